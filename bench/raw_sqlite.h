#pragma once

// Filling a benchmark's file through SQLite directly, outside the engine, so that making the data
// costs little and is not part of what is measured.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace bench {

/// Runs SQL statements on the file at `path`; throws std::runtime_error with SQLite's message.
inline void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(text);
}

}  // namespace bench
