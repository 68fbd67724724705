// Inputs from the fuzz runs (fuzz/), kept as ordinary cases: statement texts the Jet SQL layer must
// answer with rows or an engine::Error, and file contents that must open or be refused cleanly.

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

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

/// Runs each statement as a recordset and as an action with dbFailOnError on a small field-data
/// file: rows or an engine::Error, within `seconds`, and the file sound afterwards.
void expectRowsOrEngineErrors(const std::vector<std::string>& statements, double seconds) {
    support::TempFolder dir;
    const std::string path = dir.path("fixture.mdb");
    engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral);
    db.Execute("CREATE TABLE SITES (SITE LONG, NAME TEXT(40), LASTDATE DATETIME, ACTIVE BIT)", engine::dbFailOnError);
    db.Execute("CREATE TABLE R12 (SITE LONG, TYPE INTEGER, DEPTH DOUBLE, VAL CURRENCY, B BYTE)", engine::dbFailOnError);
    db.Execute("INSERT INTO SITES VALUES (1, 'North', #1999-03-04#, True)", engine::dbFailOnError);
    db.Execute("INSERT INTO R12 VALUES (1, -1, 0.5, 12.25, 7)", engine::dbFailOnError);
    db.Execute("CREATE INDEX BySite ON R12 (SITE)", engine::dbFailOnError);
    support::makeDataFile(dir.path("other.mdb"), {"FARMS"});
    engine::TableDef link = db.CreateTableDef("FARMS");
    link.SetConnect(";DATABASE=" + dir.path("other.mdb") + ";");
    link.SetSourceTableName("FARMS");
    db.GetTableDefs().Append(link);
    db.CreateQueryDef("NORTH", "SELECT * FROM SITES WHERE NAME = 'North'");
    for (const std::string& sql : statements) {
        SCOPED_TRACE("statement: " + sql.substr(0, 160));
        for (int way = 0; way < 2; ++way) {
            const auto t0 = std::chrono::steady_clock::now();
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
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), seconds);
        }
    }
    // Whatever the statements did, the objects and their metadata still name each other.
    EXPECT_TRUE(db.GetTableDefs().Exists("FARMS"));
    EXPECT_EQ(db.GetQueryDefs().Item("NORTH").SQL(), "SELECT * FROM SITES WHERE NAME = 'North'");
    db.Close();
    reliability::expectSound(path);
    EXPECT_EQ(reliability::metadataMissing(path), std::vector<std::string>());
}

TEST(FuzzRegressions, StatementsGiveRowsOrAnEngineError) {
    expectRowsOrEngineErrors(std::vector<std::string>(std::begin(kStatements), std::end(kStatements)), 25.0);
}

std::string repeated(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}
std::string chain(const std::string& term, const std::string& op, int n) {
    std::string r = term;
    for (int i = 1; i < n; ++i) r += op + term;
    return r;
}
std::string numbered(const std::string& pattern, const std::string& op, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) {
        std::string t = pattern;
        for (size_t at; (at = t.find('#')) != std::string::npos;) t.replace(at, 1, std::to_string(i));
        r += (i ? op : "") + t;
    }
    return r;
}

/// What the runs with deep, long and huge seeds kept: every one of these aborted the engine
/// (stack overflow, SIGFPE, an uncaught out_of_range, undefined behaviour) or took minutes and
/// gigabytes before the engine bounded them.
TEST(FuzzRegressions, DeepLongAndHugeStatementsGiveRowsOrAnEngineError) {
    const std::vector<std::string> statements = {
        "SELECT " + repeated("(", 5000) + "1" + repeated(")", 5000) + " FROM SITES",
        "SELECT " + chain("1", "+", 10000) + " FROM SITES",
        // Run 3's slowest: a name that is no field in the middle of a sum (5 s and 1.4 GB before).
        "SELECT " + chain("1", "+", 5000) + "+PARAMETERS1+" + chain("1", "+", 12500) + " FROM SITES",
        "SELECT * FROM SITES WHERE " + numbered("SITE = #", " OR ", 3000),
        "SELECT * FROM R12 WHERE " + numbered("(TYPE > # OR B < #)", " AND ", 1000),
        "SELECT * FROM SITES WHERE " + repeated("NOT ", 20000) + "ACTIVE",
        "SELECT " + repeated("-", 20000) + "1 FROM SITES",
        "SELECT " + repeated("Abs(", 5000) + "SITE" + repeated(")", 5000) + " FROM SITES",
        "SELECT " + chain("NAME", " & ", 5000) + " FROM SITES",
        "SELECT -9223372036854775808 \\ -1 FROM SITES",
        "SELECT -9223372036854775808 Mod -1, 9223372036854775807 + 1, -9223372036854775807 - 2 FROM SITES",
        "SELECT DEPTH * 1e20 \\ -1, DEPTH * 1e20 Mod 3, 1e20 \\ 3 FROM R12",
        "SELECT DEPTH * 1e20 \\ -1, CLng(DEPTH * 1e10), CInt(1e300), CByte(-1), CCur(1e300) FROM R12",
        "SELECT TOP 99999999999999999999 * FROM SITES",
        "SELECT TOP 99999999999999999999 PERCENT * FROM SITES ORDER BY SITE",
        "CREATE TABLE T3 (A TEXT(99999999999999999999), B TEXT(0), C TEXT(256))",
        "SELECT SITE, NAME FROM SITES ORDER BY 12345678901234567890123, -1, 0",
        "SELECT * FROM SITES WHERE SITE BETWEEN 1e999 AND 2 OR SITE = -1e999 OR SITE = 1e-999",
        "SELECT DateAdd('d', 1e300, LASTDATE), DateSerial(1e300,1,1), TimeSerial(0,0,1e300), DateAdd('yyyy', 1, #12/31/9999#), "
        "DateAdd('q', -99999999, #1/1/100#) FROM SITES",
        "SELECT Hex(1e300), Oct(-1e300), Hex(-9223372036854775808), Weekday(LASTDATE, 1e300), Weekday(LASTDATE, 8), Chr(1e300), "
        "Mid('abc', 1e300), Left('abc', 9223372036854775807) FROM SITES",
        "SELECT Len(Space(999999999)), Len(String(2e9, 'x')), Space(1e300), String(-9223372036854775808, 'x') FROM SITES",
        "SELECT Format(1, String(100000, '0')), Format(1.5, String(50000, '#') & '.' & String(50000, '0')), "
        "Format(LASTDATE, String(20000, 'y')) FROM SITES",
        "INSERT INTO R12 (SITE, VAL) VALUES (9, 922337203685477.5807)",
        "INSERT INTO R12 (SITE, VAL) VALUES (9, -922337203685477.5808)",
        "UPDATE R12 SET VAL = 0.1 * 3 WHERE VAL * 10000 > 0",
    };
    expectRowsOrEngineErrors(statements, 10.0);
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
