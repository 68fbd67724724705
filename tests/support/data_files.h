#pragma once

// Small data files for tests, written through the engine and closed again, so that the code under
// test opens them itself.
//
//   support::makeDataFile(dir.path("a.mdb"), {"SITES", "R12"});
//   support::makeDataFile(dir.path("b.mdb"), {"LOCAL"}, {{"ORDERS", dir.path("a.mdb"), "SITES"}});

#include <filesystem>
#include <fstream>
#include <system_error>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace support {

/// A linked table: its name in the file, the file holding the source table, the source's name.
struct Link {
    std::string name;
    std::string sourceFile;
    std::string sourceTable;
};

/// Creates a version 2.0 data file with local tables (one Long field ID each) and linked tables.
inline void makeDataFile(const std::string& path, const std::vector<std::string>& tables,
                         const std::vector<Link>& links = {}) {
    engine::Database db =
        engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral, engine::dbVersion20);
    for (const std::string& name : tables) {
        engine::TableDef table = db.CreateTableDef(name);
        table.GetFields().Append(table.CreateField("ID", engine::dbLong));
        db.GetTableDefs().Append(table);
    }
    for (const Link& link : links) {
        engine::TableDef table = db.CreateTableDef(link.name);
        table.SetConnect(";DATABASE=" + link.sourceFile + ";");
        table.SetSourceTableName(link.sourceTable);
        db.GetTableDefs().Append(table);
    }
    db.Close();
}

/// The bytes of a file ("" when it cannot be read), to show that a file was left untouched.
inline std::string fileBytes(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes a file with the given content.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

/// True when a database named exactly `path` is open in the default workspace.
inline bool isOpen(const std::string& path) {
    engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
    for (int i = 0; i < open.Count(); ++i)
        if (open.Item(i).Name() == path) return true;
    return false;
}

}  // namespace support
