#pragma once

// SQL run on a data file straight through SQLite, as another tool (or another program changing
// the file meanwhile) would run it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace support {

/// Runs `sql` (one statement or several) on the file at `path`; a failure fails the test.
inline void rawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

}  // namespace support
