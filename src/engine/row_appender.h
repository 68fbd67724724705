#pragma once

// Many rows added to one table in one transaction, through one prepared statement: the way files
// of rows (CSV) come in. The field rules are the table's own (the same checks every INSERT meets),
// so a value that breaks one is refused with the engine's error for it.

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

namespace detail {
struct RowAppenderImpl;
}

class RowAppender {
public:
    /// Begins a transaction on `db` and prepares the insertion of values for `fields` (names of
    /// fields of `table`, letter case ignored) into the local table `table`. Raises engine::Error:
    /// 3265 an unknown table or field, 3027 a read-only file, 3268 a linked table, 3219 a system
    /// table.
    RowAppender(Database& db, const std::string& table, const std::vector<std::string>& fields);
    /// Undoes every row appended unless commit() ran.
    ~RowAppender();
    RowAppender(const RowAppender&) = delete;
    RowAppender& operator=(const RowAppender&) = delete;

    /// The definitions of the fields given to the constructor, in that order.
    const std::vector<Field>& fields() const;
    /// Adds one row: values[i] for fields()[i] (Null for a missing trailing value). A refusal
    /// (type, size, Required, zero-length, duplicate key) raises the engine's error; the rows
    /// appended before stay pending, for the caller to commit or drop.
    void append(const std::vector<Value>& values);
    /// Keeps every row appended; raises the engine's error when the commit fails (nothing is kept).
    void commit();
    /// Rows appended so far.
    long long rows() const;

private:
    std::unique_ptr<detail::RowAppenderImpl> p_;
};

}  // namespace engine
