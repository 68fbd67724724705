// Inputs from the fuzz runs (fuzz/), kept as ordinary cases: statement texts the Jet SQL layer must
// answer with rows or an engine::Error, and file contents that must open or be refused cleanly.

#include <chrono>

#include "reliability/reliability.h"
#include "support/data_files.h"
#include "support/temp_folder.h"

namespace {

/// Statement texts: the fuzz target's own first fault (an empty statement), and the shapes the
/// runs kept for new coverage: unbalanced brackets and quotes, deep nesting, stray date marks,
/// a PARAMETERS clause without a statement, a TRANSFORM without PIVOT.
const char* const kStatements[] = {
    "",
    " ",
    ";",
    "SELECT",
    "SELECT * FROM [SITES",
    "SELECT 'unterminated FROM SITES",
    "SELECT #2001-13-45# FROM SITES",
    "SELECT ##",
    "SELECT ((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))",
    "PARAMETERS p Long;",
    "TRANSFORM Sum(DEPTH) SELECT SITE FROM R12 GROUP BY SITE",
    "SELECT TOP -1 * FROM SITES",
    "SELECT TOP 0 PERCENT * FROM SITES",
    "SELECT * FROM SITES WHERE NAME Like '[' ",
    "SELECT 1 \\ 0, 1 Mod 0, 1 / 0 FROM SITES",
    "INSERT INTO SITES SELECT * FROM SITES",
    "UPDATE SITES SET SITE = SITE & 'x'",
    "DELETE FROM [MSysObjects]",
    "UPDATE MSysFields SET Type=99",
    "INSERT INTO MSysObjects (Name, Type) VALUES ('Ghost', 1)",
    "DELETE FROM MSysQueries",
    "DELETE * FROM MSysIndexes",
    "DROP TABLE MSysFields",
    "CREATE TABLE [a]]b] (x LONG)",
    "ALTER TABLE SITES ADD COLUMN",
    "SELECT * INTO SITES FROM R12",
    "SELECT DateAdd('q', 99999999, #1/1/2000#) FROM SITES",
    "SELECT Format(1E308 * 10, 'yyyy') FROM SITES",
    "SELECT Mid('abc', -5, -1), Left('abc', -1), String(-3, 'x') FROM SITES",
};

TEST(FuzzRegressions, StatementsGiveRowsOrAnEngineError) {
    support::TempFolder dir;
    const std::string path = dir.path("fixture.mdb");
    engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral);
    db.Execute("CREATE TABLE SITES (SITE LONG, NAME TEXT(40))", engine::dbFailOnError);
    db.Execute("CREATE TABLE R12 (SITE LONG, TYPE INTEGER, DEPTH DOUBLE)", engine::dbFailOnError);
    db.Execute("INSERT INTO SITES VALUES (1, 'North')", engine::dbFailOnError);
    db.Execute("INSERT INTO R12 VALUES (1, -1, 0.5)", engine::dbFailOnError);
    db.Execute("CREATE INDEX BySite ON R12 (SITE)", engine::dbFailOnError);
    support::makeDataFile(dir.path("other.mdb"), {"FARMS"});
    engine::TableDef link = db.CreateTableDef("FARMS");
    link.SetConnect(";DATABASE=" + dir.path("other.mdb") + ";");
    link.SetSourceTableName("FARMS");
    db.GetTableDefs().Append(link);
    db.CreateQueryDef("NORTH", "SELECT * FROM SITES WHERE NAME = 'North'");
    for (const char* sql : kStatements) {
        SCOPED_TRACE(std::string("statement: ") + sql);
        for (int way = 0; way < 2; ++way) {
            try {
                if (way == 0) {
                    engine::Recordset rs = db.OpenRecordset(sql);
                    for (int n = 0; n < 100 && !rs.Eof(); ++n, rs.MoveNext())
                        for (int i = 0; i < rs.GetFields().Count(); ++i) (void)rs.GetValue(i).asText();
                    rs.Close();
                } else {
                    db.Execute(sql, engine::dbFailOnError);
                }
            } catch (const engine::Error& e) {
                EXPECT_FALSE(e.description().empty());
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not an engine error: " << e.what();
            }
        }
    }
    // Whatever the statements did, the objects and their metadata still name each other.
    EXPECT_TRUE(db.GetTableDefs().Exists("FARMS"));
    EXPECT_EQ(db.GetQueryDefs().Item("NORTH").SQL(), "SELECT * FROM SITES WHERE NAME = 'North'");
    db.Close();
    reliability::expectSound(path);
    EXPECT_EQ(reliability::metadataMissing(path), std::vector<std::string>());
}

/// File contents: a Jet header over garbage (the runs' slowest inputs), SQLite's header over
/// garbage, and SQLite's header alone.
TEST(FuzzRegressions, DamagedFileContentsAreRefusedQuickly) {
    std::string jet(96256, '\0');
    const std::string jetHeader = std::string("\x00\x01\x00\x00", 4) + "Standard Jet DB";
    jet.replace(0, jetHeader.size(), jetHeader);
    for (size_t i = jetHeader.size(); i < jet.size(); ++i) jet[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string sqlite = std::string("SQLite format 3") + '\0';
    std::string sqliteGarbage = sqlite + std::string(8192, '\x5a');
    support::TempFolder dir;
    for (const std::string& bytes : {jet, sqlite, sqliteGarbage}) {
        const std::string path = dir.path("input.mdb");
        support::writeFile(path, bytes);
        const auto t0 = std::chrono::steady_clock::now();
        try {
            engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
            engine::TableDefs tables = db.GetTableDefs();
            for (int i = 0; i < tables.Count(); ++i) (void)tables.Item(i).GetFields().Count();
            db.Close();
        } catch (const engine::Error& e) {
            EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
        }
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 25.0);
        EXPECT_EQ(support::fileBytes(path), bytes);
    }
}

}  // namespace
