#pragma once

// Filling a benchmark's file through SQLite directly, outside the engine, so that making the data
// costs little and is not part of what is measured.

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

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

/// Adds to the data file at `path` one table for each of `names`, each of the design of its table
/// `model` (the engine's own CREATE statement, field rules included) with the same records of its
/// fields: a file of thousands of readings tables made in seconds, in one transaction, outside the
/// engine. The model has no indexes (their records would need names of their own).
inline void cloneTable(const std::string& path, const std::string& model, const std::vector<std::string>& names) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    std::string design, error;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql, (SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name=?1) FROM sqlite_master "
                           "WHERE type='table' AND name=?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, model.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 1) == 0) design = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    const std::string head = "CREATE TABLE \"" + model + "\"";
    if (design.rfind(head, 0) != 0) {
        sqlite3_close(db);
        throw std::runtime_error("no table '" + model + "' without indexes to copy in " + path);
    }
    // The field records are copied column by column, whatever columns the file's records have.
    std::string columns;
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('MSysFields') WHERE name<>'TableName'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) columns += std::string(", \"") + reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + "\"";
    sqlite3_finalize(st);
    std::string sql = "BEGIN;";
    for (const std::string& n : names)
        sql += "CREATE TABLE \"" + n + "\"" + design.substr(head.size()) + ";INSERT INTO MSysFields (TableName" + columns + ") SELECT '" + n +
               "'" + columns + " FROM MSysFields WHERE TableName='" + model + "';";
    sql += "COMMIT;";
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(db);
    if (!error.empty()) throw std::runtime_error("copying table '" + model + "' in " + path + ": " + error);
}

}  // namespace bench
