#pragma once

// Inside the engine: the undo log of a shown table's results (EditLog in dynaset.h), fed by the
// Dynaset that makes each change.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynaset.h"
#include "engine/internal.h"

namespace engine::detail {

/// A row's values as SQLite holds them (kept exactly, type and all), freed with the holder.
class SavedValues {
public:
    SavedValues() = default;
    ~SavedValues();
    SavedValues(SavedValues&& o) noexcept : v_(std::move(o.v_)) { o.v_.clear(); }
    SavedValues& operator=(SavedValues&& o) noexcept;
    SavedValues(const SavedValues&) = delete;
    SavedValues& operator=(const SavedValues&) = delete;
    /// Reads `columns` of the row with storage key `key` of `physical`; false when there is none.
    bool read(sqlite3* db, const std::string& physical, const std::vector<std::string>& columns, std::int64_t key,
              const std::string& context);
    size_t size() const { return v_.size(); }
    sqlite3_value* operator[](size_t i) const { return v_[i]; }

private:
    std::vector<sqlite3_value*> v_;
};

struct EditLogImpl {
    struct Entry {
        EditLog::Kind kind = EditLog::Kind::Edit;
        std::int64_t key = 0;           ///< edit, append: the row
        std::string column;             ///< edit: the field
        SavedValues before, after;      ///< edit: that field's value; append: the whole row after
        std::string store;              ///< delete: temp."tw_undo_N" holding the rows with their keys
        long long count = 0;            ///< delete: rows
    };

    std::shared_ptr<DatabaseImpl> db;
    std::string table;                 ///< Jet name
    std::string physical;              ///< main."T"
    std::vector<std::string> columns;  ///< every column of the table, in order
    std::string aliasColumn;           ///< the column that is the storage key itself, if any
    std::vector<Entry> entries;

    ~EditLogImpl();
    /// Binds the log to a result's table the first time; a log of another table is cleared.
    void attach(const std::shared_ptr<DatabaseImpl>& d, const std::string& jetName, const std::string& physicalName);
    void recordEdit(std::int64_t key, const std::string& column, SavedValues before);
    void recordAppend(std::int64_t key);
    /// A fresh store for the rows of a delete, created empty inside the caller's transaction.
    std::string newStore();
    void recordDelete(const std::string& store, long long count);
    void drop(Entry& e);
    void clear();
    EditLog::Kind undo();
};

}  // namespace engine::detail
