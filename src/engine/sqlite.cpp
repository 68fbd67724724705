#include "engine/sqlite.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/constraints.h"
#include "engine/error.h"
#include "engine/sql/functions.h"
#include "engine/sql/text_order.h"

namespace engine::detail {

namespace {

std::string withContext(const std::string& msg, const std::string& context) {
    return context.empty() ? msg : msg + " (" + context + ")";
}

}  // namespace

void raiseSqlite(sqlite3* db, int rc, const std::string& context) {
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int primary = rc & 0xff;
    switch (primary) {
    case SQLITE_CONSTRAINT:
        throw constraintError(msg, context, db);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error(3260, withContext("Could not update: the file is locked by another program or window; try again when it is free.", context));
    case SQLITE_READONLY:
        throw Error(err::ReadOnly, withContext("Cannot update: the database or object is read-only.", context));
    case SQLITE_FULL:
        throw Error(3026, withContext("Not enough space on disk.", context));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw Error(err::CorruptFile, withContext("The file is damaged or is not a data file (" + msg + ").", context));
    case SQLITE_IOERR:
        throw Error(3043, withContext("Disk or file error (" + msg + ").", context));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        throw Error(err::FileLocked, withContext("The file cannot be opened (" + msg + ").", context));
    case SQLITE_TOOBIG:
        throw Error(3163, withContext("The value is too large (" + msg + ").", context));
    default:
        break;
    }
    // A function or operator of the dialect failed (Overflow, invalid procedure call, ...).
    if (const int number = sql::expressionErrorNumber(msg))
        throw Error(number, withContext(msg, context));
    // SQLite's own bounds on a statement's shape: what our translation of a long or deep
    // statement runs into.
    for (const char* tooComplex : {"parser stack overflow", "Expression tree is too large", "too many terms in compound SELECT",
                                   "too many arguments on function", "too many FROM clause terms", "too many columns"})
        if (msg.rfind(tooComplex, 0) == 0)
            throw Error(err::QueryTooComplex, withContext("Query is too complex (" + msg + ").", context));
    if (msg.rfind("no such column: ", 0) == 0)
        throw Error(err::TooFewParameters, withContext("Too few parameters. Expected 1. (unknown name " + msg.substr(16) + ")", context));
    if (msg.rfind("no such table: ", 0) == 0)
        throw Error(err::InputTableNotFound, withContext("The engine cannot find the input table or query '" + msg.substr(15) + "'.", context));
    throw Error(3000, withContext(msg, context));
}

std::string quoteId(std::string_view name) {
    std::string s = "\"";
    for (char c : name) {
        if (c == '"') s += '"';
        s += c;
    }
    return s + "\"";
}

std::string quoteText(std::string_view text) {
    std::string s = "'";
    for (char c : text) {
        if (c == '\'') s += '\'';
        s += c;
    }
    return s + "'";
}

Connection::Connection(const std::string& path, bool readOnly, bool create) : path_(path) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create) flags |= SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(err::FileLocked, "The file '" + path + "' cannot be opened (" + msg + ").");
    }
    sqlite3_extended_result_codes(db_, 1);
    // Every statement of the engine may compare text by Jet's rule, also those over its own tables.
    sql::registerTextCollation(db_);
    // A second window or program may hold a write for a moment; wait a little before failing.
    sqlite3_busy_timeout(db_, 2000);
}

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        close();
        db_ = o.db_;
        path_ = std::move(o.path_);
        o.db_ = nullptr;
    }
    return *this;
}

void Connection::exec(const std::string& sql, const std::string& context) {
    char* errmsg = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &errmsg);
    sqlite3_free(errmsg);
    if (rc != SQLITE_OK) raiseSqlite(db_, rc, context.empty() ? path_ : context);
}

void Connection::close() {
    if (db_) {
        dropKeptStatements(db_);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Statement::Statement(sqlite3* db, std::string_view sql, const std::string& context) : db_(db), context_(context) {
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) {
        st_ = nullptr;
        raiseSqlite(db, rc, context);
    }
}

namespace {

// Prepared statements of fixed texts, per connection: preparing one of the engine's look-ups
// (parsing it, resolving its names in a schema of thousands of tables) costs more than running
// it, and a site transfer runs the same few dozen of them for every site. Each store has a number
// of its own, so that a statement given back after its connection closed (and another opened at
// the same address) is finalized instead of joining the wrong store. SQLite prepares a kept
// statement again by itself when the schema changed since.
struct KeptStore {
    std::uint64_t id = 0;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> free;
};
std::mutex keptMutex;
std::unordered_map<sqlite3*, KeptStore> keptStores;
std::uint64_t keptNext = 0;

}  // namespace

Statement Statement::kept(sqlite3* db, std::string_view sql, const std::string& context) {
    Statement s;
    {
        std::lock_guard<std::mutex> lock(keptMutex);
        KeptStore& store = keptStores[db];
        if (store.id == 0) store.id = ++keptNext;
        s.kept_ = store.id;
        const auto it = store.free.find(std::string(sql));
        if (it != store.free.end() && !it->second.empty()) {
            s.st_ = it->second.back();
            it->second.pop_back();
        }
    }
    s.db_ = db;
    s.context_ = context;
    if (s.st_) return s;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s.st_, nullptr);
    if (rc != SQLITE_OK) {
        s.st_ = nullptr;
        raiseSqlite(db, rc, context);
    }
    return s;
}

void dropKeptStatements(sqlite3* db) {
    std::lock_guard<std::mutex> lock(keptMutex);
    const auto it = keptStores.find(db);
    if (it == keptStores.end()) return;
    for (auto& [sql, list] : it->second.free)
        for (sqlite3_stmt* st : list) sqlite3_finalize(st);
    keptStores.erase(it);
}

Statement::~Statement() { finalize(); }

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        finalize();
        db_ = o.db_;
        st_ = o.st_;
        context_ = std::move(o.context_);
        kept_ = o.kept_;
        o.st_ = nullptr;
    }
    return *this;
}

void Statement::finalize() {
    if (!st_) return;
    if (kept_ != 0) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        std::lock_guard<std::mutex> lock(keptMutex);
        const auto it = keptStores.find(db_);
        if (it != keptStores.end() && it->second.id == kept_) {
            it->second.free[sqlite3_sql(st_)].push_back(st_);
            st_ = nullptr;
            return;
        }
    }
    sqlite3_finalize(st_);
    st_ = nullptr;
}

Statement& Statement::bind(int i, std::string_view text) {
    sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
}
Statement& Statement::bind(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
}
Statement& Statement::bindNull(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
}
Statement& Statement::bindBlob(int i, const std::vector<std::uint8_t>& b) {
    sqlite3_bind_blob(st_, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(st_);
    raiseSqlite(db_, rc, context_);
}

void Statement::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

std::string Statement::text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, i))) : std::string();
}

std::string Statement::name(int i) const {
    const char* p = sqlite3_column_name(st_, i);
    return p ? p : "";
}

Transaction::Transaction(Connection& c, const char* name) : c_(c), name_(quoteId(name)) {
    // Every statement and design change runs in one: the savepoint's few words are kept
    // prepared rather than parsed at each.
    Statement::kept(c_.get(), "SAVEPOINT " + name_, c_.path()).run();
    ++c_.savepoints_;
}

Transaction::~Transaction() {
    --c_.savepoints_;
    if (!done_) {
        ++c_.rollbacks_;
        // Rolling back must not throw from a destructor; a failure here leaves SQLite to undo
        // the savepoint when the connection closes.
        sqlite3_exec(c_.get(), ("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str(), nullptr, nullptr, nullptr);
        // After an I/O failure (a full disk, say) SQLite may keep the undo journal for the next
        // reader to play back; read once now, so that this connection puts the file right at
        // once and no other program finds it half-written.
        if (sqlite3_get_autocommit(c_.get()))
            sqlite3_exec(c_.get(), "SELECT count(*) FROM main.sqlite_master", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    Statement::kept(c_.get(), "RELEASE " + name_, c_.path()).run();
    done_ = true;
}

}  // namespace engine::detail
