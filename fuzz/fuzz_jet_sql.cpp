// Statement text in, rows or an engine::Error out, over a small field-data file made once and
// restored from its bytes before every input (so that DDL and action statements of one input do
// not change what the next one sees).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"

namespace {

const std::string& fixtureBytes() {
    static const std::string bytes = [] {
        const std::string path = (fuzzing::folder() / "fixture.mdb").string();
        std::filesystem::remove(path);
        engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral);
        db.Execute("CREATE TABLE SITES (SITE LONG, NAME TEXT(40), LASTDATE DATETIME, ACTIVE BIT)", engine::dbFailOnError);
        db.Execute("CREATE UNIQUE INDEX PrimaryKey ON SITES (SITE) WITH PRIMARY", engine::dbFailOnError);
        db.Execute("CREATE TABLE R12 (SITE LONG, TYPE INTEGER, DEPTH DOUBLE, VAL CURRENCY, NOTE MEMO, B BYTE, S SINGLE)",
                   engine::dbFailOnError);
        db.Execute("CREATE INDEX BySite ON R12 (SITE, TYPE DESC)", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES VALUES (1, 'North', #1999-03-04#, True)", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES VALUES (2, 'South''s', #2001-12-31 10:30:00#, False)", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES (SITE) VALUES (3)", engine::dbFailOnError);
        db.Execute("INSERT INTO R12 VALUES (1, -1, 0.5, 12.25, 'memo', 7, 1.5)", engine::dbFailOnError);
        db.Execute("INSERT INTO R12 VALUES (1, 2, 1.5, -3, Null, 255, -2)", engine::dbFailOnError);
        db.Execute("INSERT INTO R12 VALUES (2, 3, 2.5, 0, 'x', 0, 0)", engine::dbFailOnError);
        // A named QueryDef is stored as it is made.
        db.CreateQueryDef("qSites", "SELECT SITE, NAME FROM SITES WHERE SITE > 1");
        db.Close();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Room for deep nesting and long chains (a 5,000-deep statement is 10 KB); larger inputs only slow the run.
    if (size > 128 * 1024) return 0;
    const std::string& bytes = fixtureBytes();
    const std::string path = (fuzzing::folder() / "work.mdb").string();
    std::filesystem::remove(path + "-journal");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const std::string sql(reinterpret_cast<const char*>(data), size);
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    fuzzing::expectOnlyEngineErrors([&] { fuzzing::drain(db.OpenRecordset(sql)); });
    fuzzing::expectOnlyEngineErrors([&] { db.Execute(sql, engine::dbFailOnError); });
    fuzzing::expectOnlyEngineErrors([&] { db.Execute(sql); });
    // The file must still be one the engine reads whole.
    fuzzing::expectOnlyEngineErrors([&] {
        engine::TableDefs tables = db.GetTableDefs();
        for (int i = 0; i < tables.Count(); ++i) {
            engine::TableDef t = tables.Item(i);
            (void)t.GetFields().Count();
            (void)t.GetIndexes().Count();
        }
    });
    db.Close();
    return 0;
}
