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
struct EditLogImpl;
}

/// A run of rows of a result: rows first .. first+count-1.
struct RowRange {
    long long first = 0;
    long long count = 0;
};

/// The changes made through the results of one table, newest last, so that they can be undone
/// while that table is shown (a sorted or filtered result of the same table shares the log). Rows
/// are named by their storage key, so an undo finds its row whatever the order shown.
class EditLog {
public:
    EditLog();
    ~EditLog();
    EditLog(const EditLog&) = delete;
    EditLog& operator=(const EditLog&) = delete;

    /// What an undone change was.
    enum class Kind { Edit, Append, Delete };

    /// True when there is a change to undo.
    bool canUndo() const;
    /// The newest change, for a menu entry: "edit of NAME", "new row", "delete of 3 rows".
    std::string nextText() const;
    /// Writes the inverse of the newest change in one transaction and forgets the change. When its
    /// row has changed since (edited again, deleted, its key taken by another row), nothing is
    /// written, the change is forgotten and error 3197 names the row and what changed; a refusal
    /// of the field rules is raised as such and the change stays to be tried again.
    Kind undo();
    /// Forgets every change (the rows kept for undoing deletes included).
    void clear();

private:
    friend class Dynaset;
    std::unique_ptr<detail::EditLogImpl> p_;
};

class Dynaset {
public:
    /// Rows per page read from the file: a screen and a little more, so that the first screen
    /// waits for few rows it does not show.
    static constexpr int kPageRows = 48;
    /// Pages kept in memory at most.
    static constexpr int kCachedPages = 128;

    /// Runs a Jet SELECT on `db`, with values for its parameters (as Database::OpenRecordset).
    /// Raises engine::Error for a statement the engine rejects.
    Dynaset(const Database& db, const std::string& jetSelect, const ParameterValues& parameters = {});
    ~Dynaset();
    Dynaset(const Dynaset&) = delete;
    Dynaset& operator=(const Dynaset&) = delete;

    int columnCount() const;
    /// The output name of column i (the field name for a field of the table).
    const std::string& columnName(int i) const;
    /// The Jet type code of column i.
    int columnType(int i) const;
    /// The size of column i: characters for Text, bytes for the other types (0 for Memo).
    long columnSize(int i) const;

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
    /// Deletes the rows of `ranges` (ascending, not overlapping) from the file in one transaction,
    /// all or nothing, in batches of keys; with a log, the rows are kept for its undo.
    /// `progress(done, total)` is asked between batches: false cancels, nothing is deleted and
    /// false returned. On success the rows are still in this result, shown empty, until the
    /// caller takes them out with dropRows (so that a model announces the removal first).
    bool deleteRows(const std::vector<RowRange>& ranges, const std::function<bool(long long, long long)>& progress = {});
    /// Takes the rows of `ranges` (ascending, not overlapping) out of this result, not the file.
    void dropRows(const std::vector<RowRange>& ranges);
    /// Keys per batch of a delete.
    static constexpr int kDeleteBatch = 8192;

    /// Records every change made through this result in `log` (nullptr: none). The log must serve
    /// this result's table of this result's database only.
    void setLog(std::shared_ptr<EditLog> log);
    /// Forgets the rows read so far, so that the next reads show the file as it is now.
    void forgetRows();

    /// Pages held in memory now (for tests and the benchmark).
    int cachedPages() const;

private:
    std::unique_ptr<detail::DynasetImpl> p_;
};

}  // namespace engine
