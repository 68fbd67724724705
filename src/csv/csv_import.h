#pragma once

// Rows of a CSV file appended to a table of a data file: the header's names pick the fields, every
// value is read as its field's type and checked by the field's rules, and the rows go in all
// together or not at all.

#include <string>

#include "csv/csv.h"
#include "engine/engine.h"

namespace csv {

/// Appends the records of the CSV file `csvPath` to the local table `table` of `db`, in one
/// transaction. The first record names fields of the table (letter case ignored; fields not
/// named are left to their defaults). An empty field is Null; a quoted empty field is a
/// zero-length text. A file the table refuses raises engine::Error whose description begins with
/// the file, line and column, and names the field and the reason; no row is appended then, and
/// none when `progress` cancels.
Outcome appendCsv(engine::Database& db, const std::string& table, const std::string& csvPath, Progress* progress = nullptr);

/// What a value read for a field must meet: the field's type, size and rules, read once.
struct FieldRules {
    int type = 0;
    long size = 0;
    bool required = false, allowZeroLength = false, autoNumber = false;
    static FieldRules of(const engine::Field& field);
};

/// Reads the text of one field as a value for a field with these rules. Raises engine::Error
/// (3421 a value that is not of the type, 3163 too long, 3314 an empty Required field, 3315 a
/// zero-length text refused) whose description is the reason alone.
engine::Value readValue(const Field& text, const FieldRules& field);

}  // namespace csv
