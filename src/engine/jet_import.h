#pragma once

// Bringing a whole Jet file into a new data file in one step.

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

/// Follows an import as it goes, and may stop it.
class ImportProgress {
public:
    virtual ~ImportProgress() = default;
    /// The table being brought over (number `position` of `tables`, from 1; "" before the first)
    /// and its rows so far. Asked at least every tenth of a second; false stops the import.
    virtual bool onProgress(const std::string& table, int position, int tables, long long rows) = 0;
};

/// One thing an import brought over or left behind.
struct ImportItem {
    std::string kind;    ///< "table", "query", "link", "default value", "validation rule"
    std::string name;    ///< its name (for a default value or rule: "table.field")
    std::string detail;  ///< brought: what came (rows, the query's SQL); left: why not
};

/// What an import did.
struct ImportReport {
    bool cancelled = false;  ///< stopped by the operator: no file was made
    std::vector<ImportItem> brought, left;
    /// The report for the operator: a line for each table, query and link, and for each default
    /// value and validation rule left behind (with why); at most `maxLines` lines (0: all).
    std::string text(size_t maxLines = 0) const;
};

/// Makes the new data file `target` holding every user table of the Jet file `jetPath` with its
/// fields, rows and indexes, its stored queries that the dialect takes, and its links. The file
/// appears whole or not at all: when anything fails (engine::Error: 3204 `target` exists, 3024 no
/// such Jet file, 3343 not a Jet file or damaged, 3031 encrypted, 3026 not writable) or the
/// operator stops it (ImportReport::cancelled), no file `target` is left.
ImportReport importJetFile(const std::string& jetPath, const std::string& target, ImportProgress* progress = nullptr);

}  // namespace engine
