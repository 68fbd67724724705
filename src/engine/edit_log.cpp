/*
 * Keeps a stack of changes to one table and reverses the newest on request. attach binds the log
 * to a table and must come before any recording. After each write, recordEdit or recordAppend
 * reads back what the table now holds, while deleted rows wait in a temporary table made by
 * newStore and handed over through recordDelete. undo writes the inverse only if the row still
 * matches that saved state, or, for a delete, if the old keys are still free.
 */
#include "engine/edit_log.h"

#include <atomic>

namespace engine {

namespace detail {

// The values are owned copies from sqlite3_value_dup, so each needs its own sqlite3_value_free.
SavedValues::~SavedValues() {
    for (sqlite3_value* v : v_) sqlite3_value_free(v);
}

// Frees the values held so far, then empties the source so that no value is freed twice.
SavedValues& SavedValues::operator=(SavedValues&& o) noexcept {
    if (this != &o) {
        for (sqlite3_value* v : v_) sqlite3_value_free(v);
        v_ = std::move(o.v_);
        o.v_.clear();
    }
    return *this;
}

// Replaces the saved values with the row's current ones, in the order of the given columns. When
// no row has the key it returns false and the set stays empty.
bool SavedValues::read(sqlite3* db, const std::string& physical, const std::vector<std::string>& columns, std::int64_t key,
                       const std::string& context) {
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + quoteId(c);
    Statement st(db, "SELECT " + list + " FROM " + physical + " WHERE rowid=?1", context);
    st.bind(1, key);
    for (sqlite3_value* v : v_) sqlite3_value_free(v);
    v_.clear();
    if (!st.step()) return false;
    // A column value belongs to the statement and dies with it; the duplicate outlives it.
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) v_.push_back(sqlite3_value_dup(sqlite3_column_value(st.get(), i)));
    return true;
}

namespace {

// Stores of deleted rows are temporary tables of the connection: every log on it needs its own names.
std::atomic<long long> g_store{0};

// "AND "c" IS ?n COLLATE BINARY ..." for the saved values, parameters from `first` on: the row still
// holds exactly what the change left in it.
std::string unchanged(const std::vector<std::string>& columns, int first) {
    // IS matches NULL with NULL, which = would not, and BINARY makes a change of case count as a
    // change. Columns A and B with first 2 use ?2 and ?3.
    std::string s;
    for (size_t i = 0; i < columns.size(); ++i)
        s += " AND " + quoteId(columns[i]) + " IS ?" + std::to_string(first + static_cast<int>(i)) + " COLLATE BINARY";
    return s;
}

// Tells a changed row from a deleted one after an undo matched nothing.
bool exists(sqlite3* db, const std::string& physical, std::int64_t key, const std::string& context) {
    Statement st(db, "SELECT 1 FROM " + physical + " WHERE rowid=?1", context);
    st.bind(1, key);
    return st.step();
}

}  // namespace

EditLogImpl::~EditLogImpl() { clear(); }

void EditLogImpl::attach(const std::shared_ptr<DatabaseImpl>& d, const std::string& jetName, const std::string& physicalName) {
    if (db == d && physical == physicalName) return;
    // Must run before db is replaced, because drop reaches the old stores through the old
    // connection.
    clear();
    db = d;
    table = jetName;
    physical = physicalName;
    columns.clear();
    aliasColumn.clear();
    // LIMIT 0 yields the column names without reading a row.
    Statement probe(d->conn.get(), "SELECT * FROM " + physicalName + " LIMIT 0", jetName);
    int keys = 0;
    std::string key;
    for (int i = 0; i < probe.columns(); ++i) {
        columns.push_back(probe.name(i));
        const char* type = nullptr;
        int pk = 0;
        if (sqlite3_table_column_metadata(d->conn.get(), "main", sqlite3_column_table_name(probe.get(), i), columns.back().c_str(),
                                          &type, nullptr, nullptr, &pk, nullptr) == SQLITE_OK && pk) {
            ++keys;
            if (type && sqlite3_stricmp(type, "INTEGER") == 0) key = columns.back();
        }
    }
    // One INTEGER primary key column is the storage key itself: restoring it restores the key.
    if (keys == 1) aliasColumn = key;
}

// Call after the write: the new value is read from the table here, as stored, while the old one
// comes from the caller.
void EditLogImpl::recordEdit(std::int64_t key, const std::string& column, SavedValues before) {
    Entry e;
    e.kind = EditLog::Kind::Edit;
    e.key = key;
    e.column = column;
    e.before = std::move(before);
    e.after.read(db->conn.get(), physical, {column}, key, table);
    entries.push_back(std::move(e));
}

void EditLogImpl::recordAppend(std::int64_t key) {
    Entry e;
    e.kind = EditLog::Kind::Append;
    e.key = key;
    // All columns are kept, so that undo removes the row only if no field has changed.
    e.after.read(db->conn.get(), physical, columns, key, table);
    entries.push_back(std::move(e));
}

std::string EditLogImpl::newStore() {
    const std::string store = "temp.\"tw_undo_" + std::to_string(++g_store) + "\"";
    // Columns without types keep every value exactly as the table held it.
    std::string list = "tw_key";
    for (const std::string& c : columns) list += ", " + quoteId(c);
    // substr(5) cuts "temp." since TEMP already names the schema: temp."tw_undo_1" is created as
    // "tw_undo_1".
    Statement(db->conn.get(), "CREATE TEMP TABLE " + store.substr(5) + " (" + list + ")", table).run();
    return store;
}

void EditLogImpl::recordDelete(const std::string& store, long long count) {
    Entry e;
    e.kind = EditLog::Kind::Delete;
    e.store = store;
    e.count = count;
    entries.push_back(std::move(e));
}

// Edits and appends have no store and return at once. Errors are swallowed because the destructor
// also gets here, through clear.
void EditLogImpl::drop(Entry& e) {
    if (e.store.empty() || !db || !db->open) return;
    try {
        Statement(db->conn.get(), "DROP TABLE IF EXISTS " + e.store, table).run();
    } catch (const Error&) {
        // The store is temporary: it goes with the connection at the latest.
    }
    e.store.clear();
}

void EditLogImpl::clear() {
    for (Entry& e : entries) drop(e);
    entries.clear();
}

EditLog::Kind EditLogImpl::undo() {
    if (entries.empty()) throw Error(err::InvalidOperation, "Invalid operation: there is no change to undo.");
    db->checkOpen();
    db->checkWritable();
    Entry& e = entries.back();
    // Copied because e is gone after pop_back.
    const EditLog::Kind kind = e.kind;
    sqlite3* c = db->conn.get();
    const std::string row = "row " + std::to_string(e.key) + " of " + table + " in " + db->name;
    std::string changed;  // why the change can no longer be undone
    {
        Transaction tx(db->conn, "tw_undo");
        if (kind == EditLog::Kind::Edit) {
            // Check and write are one statement: ?1 is the old value, ?2 the key, ?3 the value the
            // edit left. Zero changed rows means that the row no longer matches.
            Statement st(c, "UPDATE " + physical + " SET " + quoteId(e.column) + "=?1 WHERE rowid=?2" + unchanged({e.column}, 3), table);
            sqlite3_bind_value(st.get(), 1, e.before[0]);
            st.bind(2, e.key);
            sqlite3_bind_value(st.get(), 3, e.after[0]);
            st.run();
            if (sqlite3_changes(c) == 0)
                changed = exists(c, physical, e.key, table) ? "the field '" + e.column + "' of the " + row + " has been changed since."
                                                            : "the " + row + " has been deleted since.";
        } else if (kind == EditLog::Kind::Append) {
            Statement st(c, "DELETE FROM " + physical + " WHERE rowid=?1" + unchanged(columns, 2), table);
            st.bind(1, e.key);
            for (size_t i = 0; i < e.after.size(); ++i) sqlite3_bind_value(st.get(), static_cast<int>(i + 2), e.after[i]);
            st.run();
            if (sqlite3_changes(c) == 0)
                changed = exists(c, physical, e.key, table) ? "the new " + row + " has been changed since."
                                                            : "the new " + row + " has been deleted since.";
        } else {
            // A single key in use again stops the whole restore.
            Statement taken(c, "SELECT count(*) FROM " + e.store + " WHERE tw_key IN (SELECT rowid FROM " + physical + ")", table);
            taken.step();
            if (const long long n = taken.integer(0)) {
                changed = "the keys of " + std::to_string(n) + " of the " + std::to_string(e.count) + " deleted rows of " + table +
                          " in " + db->name + " have been taken by rows added since.";
            } else {
                taken.finalize();
                std::string list;
                // The alias column is the rowid under another name, so it is left out: with ID as
                // alias beside Name, the insert lists rowid and Name.
                for (const std::string& col : columns)
                    if (col != aliasColumn) list += ", " + quoteId(col);
                Statement(c, "INSERT INTO " + physical + " (rowid" + list + ") SELECT tw_key" + list + " FROM " + e.store, table).run();
            }
        }
        if (changed.empty()) tx.commit();
    }
    // Reached after a commit and after a mismatch, so both forget the change. An error thrown
    // above skips this and keeps the entry for another try.
    drop(e);
    entries.pop_back();
    if (!changed.empty()) throw Error(err::DataChanged, "Cannot undo: " + changed + " The row is left as it is now.");
    return kind;
}

}  // namespace detail

EditLog::EditLog() : p_(std::make_unique<detail::EditLogImpl>()) {}
EditLog::~EditLog() = default;
// True even when the row has changed since; only undo finds that out.
bool EditLog::canUndo() const { return !p_->entries.empty(); }

std::string EditLog::nextText() const {
    if (p_->entries.empty()) return "";
    const detail::EditLogImpl::Entry& e = p_->entries.back();
    switch (e.kind) {
    case Kind::Edit: return "edit of " + e.column;
    case Kind::Append: return "new row";
    case Kind::Delete: return "delete of " + std::to_string(e.count) + (e.count == 1 ? " row" : " rows");
    }
    return "";
}

EditLog::Kind EditLog::undo() { return p_->undo(); }
void EditLog::clear() { p_->clear(); }

}  // namespace engine
