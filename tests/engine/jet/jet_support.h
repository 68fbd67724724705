#pragma once

// Shared helpers of the Jet-file tests: the fixture files and reading a file's rows and tables.

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace jetsupport {

/// A fixture file of ../shared/fixtures/jet (read there, never copied into the project).
inline std::string fixture(const std::string& name) { return (std::filesystem::path(TW_JET_FIXTURES) / name).string(); }

#define REQUIRE_FIXTURES()                                                                  \
    if (!std::filesystem::exists(jetsupport::fixture("products-jet3.mdb"))) GTEST_SKIP() << "no Jet fixtures in " << TW_JET_FIXTURES

/// Every row of a table or statement, each value as read.
inline std::vector<std::vector<engine::Value>> rowsOf(engine::Database& db, const std::string& source) {
    std::vector<std::vector<engine::Value>> out;
    engine::Recordset rs = db.OpenRecordset(source);
    const int n = rs.GetFields().Count();
    for (; !rs.Eof(); rs.MoveNext()) {
        auto& row = out.emplace_back();
        for (int i = 0; i < n; ++i) row.push_back(rs.GetValue(i));
    }
    rs.Close();
    return out;
}

/// The names of the tables that are not system tables, in the file's order.
inline std::vector<std::string> userTables(engine::Database& db) {
    std::vector<std::string> out;
    engine::TableDefs tds = db.GetTableDefs();
    for (int i = 0; i < tds.Count(); ++i)
        if (tds[i].Attributes() != engine::dbSystemObject) out.push_back(tds[i].Name());
    return out;
}

}  // namespace jetsupport
