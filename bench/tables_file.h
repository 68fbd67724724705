#pragma once

// Data files of many readings tables for the benchmarks of what grows with the number of tables.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "raw_sqlite.h"

namespace bench {

/// The depths of a readings table's fields (D10 ... D80), as the sample maker makes them.
inline const char* const kDepths[] = {"D10", "D20", "D30", "D50", "D80"};

/// Appends a readings table `name` (READDATE, TYPE and the depths) through TableDefs.Append.
inline void appendReadings(engine::Database& db, const std::string& name) {
    engine::TableDef t = db.CreateTableDef(name);
    t.GetFields().Append(t.CreateField("READDATE", engine::dbDate));
    t.GetFields().Append(t.CreateField("TYPE", engine::dbInteger));
    for (const char* d : kDepths) t.GetFields().Append(t.CreateField(d, engine::dbDouble));
    db.GetTableDefs().Append(t);
}

/// A data file of `tables` readings tables R1 ... R<tables>: R1 made by the engine, the others
/// copies of its design made through SQLite directly (not part of what is measured). Made once in
/// the temporary folder and kept there for the next benchmark of the same run: a file of 30,000
/// tables takes minutes, as SQLite reads its whole schema table again for every table it makes.
inline std::string readingsFile(int tables) {
    namespace fs = std::filesystem;
    const std::string path = (fs::temp_directory_path() / ("tabwright-bench-" + std::to_string(tables) + "-tables.mdb")).string();
    if (fs::exists(path)) return path;
    const std::string making = path + ".making";
    fs::remove(making);
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(making, engine::dbLangGeneral, engine::dbVersion20);
        if (tables > 0) appendReadings(db, "R1");
        db.Close();
    }
    std::vector<std::string> names;
    for (int k = 2; k <= tables; ++k) names.push_back("R" + std::to_string(k));
    if (!names.empty()) cloneTable(making, "R1", names);
    fs::rename(making, path);
    return path;
}

}  // namespace bench
