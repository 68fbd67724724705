#pragma once

// The check of one data file: the field-data layout (sites and their readings tables), the links,
// the engine's records and stored queries, and the storage check. It only reads: nothing read from
// the file is ever run as statement text, and names go into statements only in brackets.

#include <functional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "engine/engine.h"

namespace check {

/// Told how far the check has come: a step's words ("Readings tables") and its `done` of `total`.
using Progress = std::function<void(const std::string& step, int done, int total)>;

/// The earliest and latest year a reading may carry.
inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2100;

/// Checks the data file `db` and returns what it found, in the order: sites and readings tables,
/// links and leftovers, records and stored queries, storage. A file without SITES gets no layout
/// findings (it holds no field data). Raises engine::Error when the file cannot be read at all.
std::vector<Finding> checkFile(engine::Database& db, const Progress& progress = {});

}  // namespace check
