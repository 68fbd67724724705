#pragma once

// RAII wrappers over SQLite's C API, internal to the engine.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::detail {

/// Raises the engine error for an SQLite failure; `context` names the file, table or statement.
[[noreturn]] void raiseSqlite(sqlite3* db, int rc, const std::string& context);

/// Quotes an identifier for SQLite: "name" with embedded quotes doubled.
std::string quoteId(std::string_view name);
/// Quotes a text literal for SQLite: 'text' with embedded quotes doubled.
std::string quoteText(std::string_view text);

/// One SQLite connection, closed on destruction.
class Connection {
public:
    Connection() = default;
    /// Opens `path` read-write (or read-only), never creating it unless `create` is set.
    Connection(const std::string& path, bool readOnly, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept : db_(o.db_), path_(std::move(o.path_)) { o.db_ = nullptr; }
    Connection& operator=(Connection&& o) noexcept;

    sqlite3* get() const { return db_; }
    const std::string& path() const { return path_; }
    explicit operator bool() const { return db_ != nullptr; }
    /// Runs statements that return no rows.
    void exec(const std::string& sql, const std::string& context = "");
    void close();
    /// Savepoints of Transaction open on this connection now.
    int openSavepoints() const { return savepoints_; }
    /// How many savepoints of Transaction were rolled back on this connection: what was read
    /// inside one may be undone with it.
    unsigned long rollbacks() const { return rollbacks_; }

private:
    friend class Transaction;
    sqlite3* db_ = nullptr;
    std::string path_;
    int savepoints_ = 0;
    unsigned long rollbacks_ = 0;
};

/// A prepared statement, finalized on destruction.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql, const std::string& context = "");
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : db_(o.db_), st_(o.st_), context_(std::move(o.context_)), kept_(o.kept_) { o.st_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    /// A statement of fixed text that the engine runs again and again on `db` (its own look-ups
    /// and records): taken from the connection's store of prepared statements when one of that
    /// text is free there, and given back to it, reset and unbound, instead of being finalized.
    /// The text must not grow with the data (no table names in it): the store keeps every text.
    static Statement kept(sqlite3* db, std::string_view sql, const std::string& context = "");

    Statement& bind(int i, std::string_view text);
    Statement& bind(int i, std::int64_t v);
    Statement& bindInt(int i, long long v) { return bind(i, static_cast<std::int64_t>(v)); }
    Statement& bind(int i, double v);
    Statement& bindNull(int i);
    Statement& bindBlob(int i, const std::vector<std::uint8_t>& b);
    /// Steps once: true when a row is ready, false when done.
    bool step();
    /// Steps to the end.
    void run() { while (step()) {} }
    void reset();

    int columns() const { return sqlite3_column_count(st_); }
    std::string text(int i) const;
    std::int64_t integer(int i) const { return sqlite3_column_int64(st_, i); }
    double real(int i) const { return sqlite3_column_double(st_, i); }
    int type(int i) const { return sqlite3_column_type(st_, i); }
    bool isNull(int i) const { return type(i) == SQLITE_NULL; }
    std::string name(int i) const;
    sqlite3_stmt* get() const { return st_; }
    /// Takes over a statement prepared elsewhere on `db` (finalizing the one held before).
    void adopt(sqlite3* db, sqlite3_stmt* st, const std::string& context) {
        finalize();
        db_ = db;
        st_ = st;
        context_ = context;
        kept_ = 0;
    }
    void finalize();

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::string context_;
    std::uint64_t kept_ = 0;  ///< the store the statement goes back to (0: finalized when done)
};

/// Finalizes the statements kept for `db` (before it closes: a statement left would keep the file open).
void dropKeptStatements(sqlite3* db);

/// A scoped savepoint: rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c, const char* name = "tw");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& c_;
    std::string name_;
    bool done_ = false;
};

}  // namespace engine::detail
