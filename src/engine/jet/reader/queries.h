#pragma once

// Stored queries of a Jet file: Jet keeps each one as rows of its MSysQueries table (one row per
// clause part) and no SQL text for most kinds; their SQL is rebuilt from those rows.

#include <optional>
#include <string>
#include <vector>

namespace engine::jet {

/// One row of MSysQueries.
struct QueryRow {
    int attribute = 0;
    std::string name1, name2, expression;
    std::optional<long> flag;
};

/// The SQL of the stored query made of `rows` (in stored order), ending in ";".
std::string rebuildQuerySql(const std::vector<QueryRow>& rows);

}  // namespace engine::jet
