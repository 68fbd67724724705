#pragma once

// The statements an operation of ours makes SQLite run, recorded so that the sqlite3 shell can run
// the very same ones: every statement that writes to a file and every statement that begins or
// ends a transaction or savepoint, with its bound values written in, in the order run. What the
// engine only reads (its look-ups of versions, names and field records) is not recorded: that is
// the engine's own overhead, which the comparison is meant to show.
//
// The recording is made in a run of its own, never in a timed one: the log is installed on every
// connection opened while a StatementLog lives (SQLite's automatic extensions) and removed after.

#include <sqlite3.h>
#include <strings.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

class StatementLog {
public:
    StatementLog() {
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementLog::install));
    }
    ~StatementLog() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementLog::install));
        current() = nullptr;
    }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    /// The recorded statements, one a line, each ended by ";".
    const std::string& script() const { return script_; }
    /// How many statements were recorded.
    long count() const { return count_; }

    /// The script without the engine's savepoints (SAVEPOINT, RELEASE and ROLLBACK TO): the
    /// bare writes in their transactions, where the engine's savepoints sit inside one.
    const std::string& bareScript() const { return bare_; }

    /// Writes the script (or the bare one) to `path`.
    void write(const std::string& path, bool bare = false) const {
        std::ofstream out(path);
        out << (bare ? bare_ : script_);
        if (!out) throw std::runtime_error("cannot write " + path);
    }

private:
    static StatementLog*& current() {
        static StatementLog* log = nullptr;
        return log;
    }

    static int install(sqlite3* db, char**, const void*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::onStatement, nullptr);
        return SQLITE_OK;
    }

    // Statements that SQLite counts as reading only but that the shell needs as well: the
    // transactions and savepoints that group the writes, and the files attached for them.
    static bool transactionControl(const char* sql) {
        while (*sql == ' ' || *sql == '\n' || *sql == '\t') ++sql;
        for (const char* word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "ATTACH", "DETACH"})
            if (strncasecmp(sql, word, std::strlen(word)) == 0) return true;
        return false;
    }

    static bool savepoint(const char* sql) {
        while (*sql == ' ' || *sql == '\n' || *sql == '\t') ++sql;
        return strncasecmp(sql, "SAVEPOINT", 9) == 0 || strncasecmp(sql, "RELEASE", 7) == 0 || strncasecmp(sql, "ROLLBACK TO", 11) == 0;
    }

    static int onStatement(unsigned, void*, void* p, void* x) {
        StatementLog* log = current();
        auto* st = static_cast<sqlite3_stmt*>(p);
        const char* text = static_cast<const char*>(x);
        // A trigger's own statements are announced as comments: the shell runs them by itself.
        if (!log || !text || std::strncmp(text, "--", 2) == 0) return 0;
        if (sqlite3_stmt_readonly(st) && !transactionControl(text)) return 0;
        // Only the statements that run against the files: a PRAGMA that sets a connection's
        // behaviour is the connection's set-up, made once at its opening on both sides.
        if (strncasecmp(text, "PRAGMA", 6) == 0) return 0;
        char* expanded = sqlite3_expanded_sql(st);
        const std::string line = std::string(expanded ? expanded : text) + ";\n";
        sqlite3_free(expanded);
        log->script_ += line;
        ++log->count_;
        if (!savepoint(text)) log->bare_ += line;
        return 0;
    }

    std::string script_, bare_;
    long count_ = 0;
};

}  // namespace bench
