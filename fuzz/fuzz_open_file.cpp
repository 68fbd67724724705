// A data file's bytes in: the engine opens it, lists its tables, fields, indexes and queries and
// reads the rows of every table and stored query, or fails with an engine::Error. Inputs that start with SQLite's
// header are the interesting ones; the seed corpus holds small real data files.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    const std::string path = (fuzzing::folder() / "input.mdb").string();
    std::filesystem::remove(path + "-journal");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    engine::Database db;
    fuzzing::expectOnlyEngineErrors([&] { db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path); });
    if (!db.valid()) return 0;
    fuzzing::expectOnlyEngineErrors([&] {
        engine::TableDefs tables = db.GetTableDefs();
        for (int i = 0; i < tables.Count(); ++i) {
            engine::TableDef t = tables.Item(i);
            fuzzing::expectOnlyEngineErrors([&] {
                engine::Fields fields = t.GetFields();
                for (int f = 0; f < fields.Count(); ++f) {
                    engine::Field field = fields.Item(f);
                    (void)field.Type(), (void)field.Size(), (void)field.Required(), (void)field.AllowZeroLength();
                }
                engine::Indexes indexes = t.GetIndexes();
                for (int x = 0; x < indexes.Count(); ++x) (void)indexes.Item(x).GetFields().Count();
                (void)t.RecordCount();
                fuzzing::drain(db.OpenRecordset(t.Name()), 50);
            });
        }
        engine::QueryDefs queries = db.GetQueryDefs();
        for (int q = 0; q < queries.Count(); ++q) {
            engine::QueryDef query = queries.Item(q);
            (void)query.SQL();
            // A stored query runs through the same dialect as typed text, with the same limits.
            fuzzing::expectOnlyEngineErrors([&] { fuzzing::drain(db.OpenRecordset(query.Name()), 50); });
        }
    });
    fuzzing::expectOnlyEngineErrors([&] { db.Close(); });
    return 0;
}
