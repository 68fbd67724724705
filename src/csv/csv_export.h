#pragma once

// Rows of a statement written as CSV: a header of field names, then one record a row, each value
// as csv::appendValue writes it, records ending in CR LF.

#include <cstdio>
#include <string>

#include "csv/csv.h"
#include "engine/engine.h"

namespace csv {

/// Writes the rows of the Jet SELECT (or table name) `statement` of `db` to `out`. `progress`
/// (optional) hears of every few thousand rows, of `total` when the caller knows it (-1 otherwise),
/// and may cancel. Raises engine::Error for the statement or a failed write.
/// `parameters` gives the values of the statement's parameters (saveCsv takes them too).
Outcome writeCsv(engine::Database& db, const std::string& statement, std::FILE* out, Progress* progress = nullptr,
                 long long total = -1, const engine::ParameterValues& parameters = {});

/// Saves the rows as the file `path`: written beside it under another name and put in its place
/// only when complete, so that a cancel, an error or a full disk leaves no half file (and an
/// existing file at `path` as it was).
Outcome saveCsv(engine::Database& db, const std::string& statement, const std::string& path, Progress* progress = nullptr,
                long long total = -1, const engine::ParameterValues& parameters = {});

}  // namespace csv
