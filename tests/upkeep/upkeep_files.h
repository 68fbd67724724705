#pragma once

// Field-data files for the compaction and repair tests, and the means to damage them: the engine
// makes the tables (so that its metadata and field rules are there), SQLite fills them quickly,
// and the pages are read and overwritten as bytes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace upkeep_test {

/// Every row of a query, its columns joined by "|"; fails the test on an SQLite error.
inline std::vector<std::string> rows(const std::string& path, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string line;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                line += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(line);
        }
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

inline std::string one(const std::string& path, const std::string& sql) {
    auto r = rows(path, sql);
    return r.empty() ? std::string() : r.front();
}

/// Runs statements on a file directly.
inline void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

/// A data file with a SITES table (a few rows) and a READINGS table of `count` rows with an index
/// on ID and a Required TYPE; with `thinned`, every other reading is deleted again, so that a
/// compaction has space to give back.
inline void makeFieldFile(const std::string& path, int count, bool thinned = false) {
    using namespace engine;
    Database db = DBEngine::instance().Workspaces(0).CreateDatabase(path, dbLangGeneral, dbVersion20);
    TableDef sites = db.CreateTableDef("SITES");
    sites.GetFields().Append(sites.CreateField("SITE", dbLong));
    sites.GetFields().Append(sites.CreateField("NAME", dbText, 40));
    db.GetTableDefs().Append(sites);
    TableDef readings = db.CreateTableDef("READINGS");
    readings.GetFields().Append(readings.CreateField("ID", dbLong));
    Field type = readings.CreateField("TYPE", dbText, 10);
    type.SetRequired(true);
    readings.GetFields().Append(type);
    readings.GetFields().Append(readings.CreateField("DEPTH", dbDouble));
    readings.GetFields().Append(readings.CreateField("NOTE", dbText, 50));
    db.GetTableDefs().Append(readings);
    Index byId = readings.CreateIndex("ByID");
    byId.GetFields().Append(byId.CreateField("ID"));
    readings.GetIndexes().Append(byId);
    for (int i = 1; i <= 3; ++i)
        db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (" + std::to_string(i) + ", 'Site " + std::to_string(i) + "')", dbFailOnError);
    db.Close();
    exec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                   ") INSERT INTO READINGS (ID, TYPE, DEPTH, NOTE) SELECT i, CASE i % 3 WHEN 0 THEN 'Full' WHEN 1 THEN "
                   "'Refill' ELSE 'PWP' END, i * 0.25, 'reading number ' || i FROM n" +
                   std::string(thinned ? "; DELETE FROM READINGS WHERE ID % 2 = 0" : ""));
}

/// The result of PRAGMA integrity_check: "ok", its first complaint, or SQLite's error.
inline std::string checked(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
        out = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

/// The readings' values in order of ID, as "ID|TYPE|DEPTH|NOTE" (a compaction may renumber row ids).
inline std::vector<std::string> readingValues(const std::string& path) {
    return rows(path, "SELECT ID, TYPE, DEPTH, NOTE FROM READINGS NOT INDEXED ORDER BY ID");
}

/// The readings by row id, as "rowid|ID|TYPE|DEPTH|NOTE".
inline std::map<std::int64_t, std::string> readings(const std::string& path) {
    std::map<std::int64_t, std::string> out;
    for (const std::string& r : rows(path, "SELECT rowid, ID, TYPE, DEPTH, NOTE FROM READINGS NOT INDEXED ORDER BY rowid"))
        out[std::stoll(r.substr(0, r.find('|')))] = r;
    return out;
}

inline int pageSize(const std::string& path) { return std::stoi(one(path, "PRAGMA page_size")); }

/// The leaf pages of a table or index, in page order.
inline std::vector<int> leafPages(const std::string& path, const std::string& name) {
    std::vector<int> out;
    for (const std::string& r : rows(path, "SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = 'leaf' ORDER BY pageno"))
        out.push_back(std::stoi(r));
    return out;
}

inline std::string readPage(const std::string& path, int page, int size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(page - 1) * size);
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), size);
    return bytes;
}

inline void writePage(const std::string& path, int page, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(page - 1) * static_cast<std::streamoff>(bytes.size()));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint64_t varint(const std::string& b, size_t& at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        const auto c = static_cast<unsigned char>(b[at++]);
        if (i == 8) return (v << 8) | c;
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) break;
    }
    return v;
}

/// The offsets of the cells of a b-tree page (not page 1).
inline std::vector<size_t> cells(const std::string& page) {
    std::vector<size_t> out;
    const int count = (static_cast<unsigned char>(page[3]) << 8) | static_cast<unsigned char>(page[4]);
    for (int i = 0; i < count; ++i)
        out.push_back((static_cast<unsigned char>(page[8 + 2 * i]) << 8) | static_cast<unsigned char>(page[9 + 2 * i]));
    return out;
}

/// The row ids held by a table leaf page.
inline std::set<std::int64_t> rowIdsOn(const std::string& page) {
    std::set<std::int64_t> out;
    for (size_t at : cells(page)) {
        varint(page, at);  // payload size
        out.insert(static_cast<std::int64_t>(varint(page, at)));
    }
    return out;
}

}  // namespace upkeep_test
