#pragma once

// Rows of a SELECT statement read on demand, for a grid: the rows are addressed by position, read
// a page at a time and kept in a small cache, so that a table of any size costs little memory.
// A statement over one local table is updatable: each row is identified by its storage key, and
// edits, appends and deletes are written to the table with the field rules applied.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

namespace detail {
struct DynasetImpl;
}

class Dynaset {
public:
    /// Rows per page read from the file.
    static constexpr int kPageRows = 128;
    /// Pages kept in memory at most.
    static constexpr int kCachedPages = 48;

    /// Runs a Jet SELECT on `db`. Raises engine::Error for a statement the engine rejects.
    Dynaset(const Database& db, const std::string& jetSelect);
    ~Dynaset();
    Dynaset(const Dynaset&) = delete;
    Dynaset& operator=(const Dynaset&) = delete;

    int columnCount() const;
    /// The output name of column i (the field name for a field of the table).
    const std::string& columnName(int i) const;
    /// The Jet type code of column i.
    int columnType(int i) const;

    /// True when the rows can be changed, added and deleted: the statement reads one local table
    /// of a writable file, and every column is a field of it.
    bool updatable() const;
    /// The table read when updatable, else "".
    const std::string& tableName() const;

    /// Rows known so far. The row keys of an updatable statement are collected as they are asked
    /// for (fetchMore), so that the first rows show before the whole result is read. A sorted
    /// statement's first two pages come from one top-n sort and its further keys in runs of at
    /// least 65,536, each the rows after the last one in the order (ties kept in key order).
    long long rowCount() const;
    /// True when every row of the result is known.
    bool complete() const;
    /// Collects up to `rows` more rows; returns how many were added.
    long long fetchMore(long long rows);
    /// Collects every remaining row.
    void fetchAll();

    /// The values of row `row` (0 <= row < rowCount()), one per column. The reference stays valid
    /// until the next call on this object.
    const std::vector<Value>& row(long long row);

    /// Stores a value in one field of a row. On a refusal (the field's rules) nothing changes and
    /// the engine's error is raised.
    void setValue(long long row, int column, const Value& value);
    /// Adds a row with the given values (`given[i]` false leaves column i to its default) and
    /// returns its position: the row is placed after the last row. Collects every row first.
    long long appendRow(const std::vector<Value>& values, const std::vector<bool>& given);
    /// Deletes rows first .. first+count-1, all or nothing. `deleted`, when given, is called once
    /// the rows are gone from the file and before they leave this result (a model announces the
    /// removal there, while the rows it names are still in place); it is not called on a refusal.
    void deleteRows(long long first, long long count, const std::function<void()>& deleted = {});

    /// Pages held in memory now (for tests and the benchmark).
    int cachedPages() const;

private:
    std::unique_ptr<detail::DynasetImpl> p_;
};

}  // namespace engine
