// Jet's rule for text, run on two real files with the same rows: one made by this program, one by
// the sqlite3 shell (whose columns have no collation). Each case is a script of statements; the
// last one's rows (or the first error) are compared.

#include <sqlite3.h>

#include <sstream>

#include "engine/internal.h"
#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

struct Case {
    const char* script;    ///< statements, one per line; the last one's rows are compared
    const char* rows;      ///< "a|b;c|d", or "" when an error is expected
    int error = 0;         ///< the Jet error number expected, 0 for none
    bool ownFile = false;  ///< only on a file of this program (the rule is a CHECK of its own)
};

const char* kRows =
    "INSERT INTO S VALUES (1, 'a', 'East', 0, 'Long');"
    "INSERT INTO S VALUES (2, 'A', 'east', 0, 'LONG');"
    "INSERT INTO S VALUES (3, 'B', 'North', 0, NULL);"
    "INSERT INTO S VALUES (4, 'b', 'north', 0, NULL);"
    "INSERT INTO S VALUES (5, 'c', 'South', 0, NULL);"
    "INSERT INTO S VALUES (6, 'Umsätze', 'x', 0, NULL);"
    "INSERT INTO S VALUES (7, 'UMSÄTZE', 'y', 0, NULL);"
    "INSERT INTO S VALUES (8, 'äb', 'z', 0, NULL);"
    "INSERT INTO S VALUES (9, 'ac', 'z', 0, NULL);"
    "INSERT INTO T VALUES ('EAST', 1);"
    "INSERT INTO T VALUES ('North', 2);";

const Case kCases[] = {
    // = <> < > Between In, Memo too
    {"SELECT ID FROM S WHERE NAME = 'a' ORDER BY ID", "1;2"},
    {"SELECT ID FROM S WHERE [NAME] = 'umsätze' ORDER BY ID", "6;7"},
    {"SELECT ID FROM S WHERE FARM = 'EAST' ORDER BY ID", "1;2"},
    {"SELECT ID FROM S WHERE NAME < 'B' ORDER BY ID", "1;2;8;9"},
    {"SELECT ID FROM S WHERE NAME <> 'A' AND NAME < 'C' ORDER BY ID", "3;4;8;9"},
    {"SELECT ID FROM S WHERE NAME > 'Umsatze' ORDER BY ID", "6;7"},
    {"SELECT ID FROM S WHERE NAME BETWEEN 'b' AND 'A' ORDER BY ID", "1;2;3;4;8;9"},
    {"SELECT ID FROM S WHERE NAME IN ('B', 'UMSÄTZE') ORDER BY ID", "3;4;6;7"},
    {"SELECT ID FROM S WHERE NOTE = 'long' ORDER BY ID", "1;2"},
    {"SELECT ID FROM S WHERE NAME Like 'umsä*' ORDER BY ID", "6;7"},
    {"SELECT StrComp('äb', 'AC'), StrComp('UMSÄTZE', 'umsätze') FROM S WHERE ID = 1", "-1|0"},
    // ORDER BY: the a's (ä among them), then the b's; ties keep the next key's order
    {"SELECT NAME FROM S ORDER BY NAME, ID", "a;A;äb;ac;B;b;c;Umsätze;UMSÄTZE"},
    {"SELECT NAME FROM S ORDER BY NAME DESC, ID", "Umsätze;UMSÄTZE;c;B;b;ac;äb;a;A"},
    {"SELECT TOP 1 ID FROM S ORDER BY NAME", "1;2"},
    // DISTINCT, UNION, GROUP BY, Min, Max
    {"SELECT count(*) FROM (SELECT DISTINCT FARM FROM S) AS D", "6"},
    {"SELECT count(*) FROM (SELECT NAME FROM S WHERE ID < 3 UNION SELECT NAME FROM S WHERE ID IN (2, 6, 7)) AS D", "2"},
    {"SELECT Min(ID), count(*) FROM S GROUP BY FARM ORDER BY Min(ID)", "1|2;3|2;5|1;6|1;7|1;8|2"},
    {"SELECT Min(NAME), Max(NAME) FROM S WHERE ID <> 1", "A|Umsätze"},
    // joins
    {"SELECT S.ID, T.CODE FROM S INNER JOIN T ON S.FARM = T.FARM ORDER BY S.ID", "1|1;2|1;3|2;4|2"},
    // unique and primary indexes
    {"CREATE UNIQUE INDEX UQ ON S (NAME)", "", 3022},
    {"DELETE FROM S WHERE ID IN (2, 4, 7)\nCREATE UNIQUE INDEX UQ ON S (NAME)\nINSERT INTO S (ID, NAME) VALUES (20, 'C')", "", 3022},
    {"DELETE FROM S WHERE ID IN (2, 4, 7)\nCREATE UNIQUE INDEX UQ ON S (NAME DESC)\nINSERT INTO S (ID, NAME) VALUES (20, 'umsätze')", "", 3022},
    {"DELETE FROM S WHERE ID IN (2, 4, 7)\nCREATE UNIQUE INDEX UQ ON S (NAME)\nINSERT INTO S (ID, NAME) VALUES (20, 'Umsatze')\n"
     "SELECT count(*) FROM S",
     "7"},
    {"CREATE TABLE P (K TEXT(10) CONSTRAINT PK PRIMARY KEY, N LONG)\nINSERT INTO P VALUES ('one', 1)\nINSERT INTO P VALUES ('ONE', 2)", "", 3022},
    {"CREATE TABLE P (K TEXT(10), N LONG, CONSTRAINT PK PRIMARY KEY (N, K))\nINSERT INTO P VALUES ('Äpfel', 1)\n"
     "INSERT INTO P VALUES ('äPFEL', 1)",
     "", 3022},
    // names differ by more than case, beyond ASCII too
    {"CREATE TABLE Umsätze (A LONG)\nCREATE TABLE UMSÄTZE (B LONG)", "", 3010},
    {"CREATE TABLE Umsätze (A LONG)\nINSERT INTO umsÄtze VALUES (1)\nSELECT [a] FROM UMSÄTZE", "1"},
    {"CREATE TABLE G (Größe LONG, GRÖßE LONG)", "", 3191},
    // Function names that are keywords too
    {"SELECT Asc('A'), Asc(NAME) FROM S WHERE ID = 8", "65|228"},
    {"SELECT ID FROM S ORDER BY Asc(NAME) DESC, ID", "8;5;4;1;9;6;7;3;2"},
    {"SELECT ID FROM S WHERE Asc(NAME) = 66 ORDER BY ID ASC", "3"},
    // Yes/No: any number other than 0 is True
    {"UPDATE S SET OK = 5 WHERE ID = 1\nSELECT ID FROM S WHERE OK = True ORDER BY ID", "1"},
    {"INSERT INTO S (ID, OK) VALUES (11, -0.5)\nINSERT INTO S (ID, OK) VALUES (12, 0)\nSELECT ID, OK FROM S WHERE ID > 10 ORDER BY ID",
     "11|True;12|False"},
    {"INSERT INTO S (ID, OK) SELECT ID + 100, ID FROM S WHERE ID < 3\nSELECT count(*) FROM S WHERE OK = -1", "2"},
    {"INSERT INTO S (ID, OK) VALUES (11, 'x')", "", 3421, true},
    // a Text field compared with a number
    {"SELECT ID FROM S WHERE FARM = 3", "", 3464},
    {"SELECT ID FROM S WHERE 3 <> FARM", "", 3464},
    {"SELECT ID FROM S WHERE FARM IN ('x', 3)", "", 3464},
    {"SELECT ID FROM S WHERE NAME BETWEEN -1 AND 2", "", 3464},
    {"SELECT ID FROM S WHERE ID = 3", "3"},
};

class TextRule : public ::testing::TestWithParam<bool> {
protected:
    void make() {
        path = dir.file("t.mdb");
        std::filesystem::remove(path);
        if (GetParam()) {
            Database db = create(path);
            db.Execute("CREATE TABLE S (ID LONG, NAME TEXT(20), FARM TEXT(20), OK BIT, NOTE MEMO)", dbFailOnError);
            db.Execute("CREATE TABLE T (FARM TEXT(20), CODE LONG)", dbFailOnError);
            std::stringstream rows(kRows);
            for (std::string st; std::getline(rows, st, ';');) db.Execute(st, dbFailOnError);
            db.Close();
        } else {
            ASSERT_EQ(shell(path, "CREATE TABLE S (ID INTEGER, NAME VARCHAR(20), FARM VARCHAR(20), OK BOOLEAN, NOTE TEXT);"
                                  "CREATE TABLE T (FARM VARCHAR(20), CODE INTEGER);" +
                                      std::string(kRows)),
                      "");
        }
    }
    TempDir dir;
    std::string path;
};

std::string rowsOf(Database& db, const std::string& sql) {
    std::string out;
    Recordset rs = db.OpenRecordset(sql);
    const int n = rs.GetFields().Count();
    for (; !rs.Eof(); rs.MoveNext()) {
        out += out.empty() ? "" : ";";
        for (int i = 0; i < n; ++i) out += (i ? "|" : "") + rs.GetValue(i).asText();
    }
    rs.Close();
    return out;
}

}  // namespace

TEST_P(TextRule, HoldsForEveryComparisonSortAndIndex) {
    for (const Case& c : kCases) {
        if (c.ownFile && !GetParam()) continue;
        SCOPED_TRACE(c.script);
        make();
        Database db = ws().OpenDatabase(path);
        std::vector<std::string> statements;
        std::stringstream script(c.script);
        for (std::string line; std::getline(script, line);) statements.push_back(line);
        try {
            for (size_t i = 0; i + 1 < statements.size(); ++i) db.Execute(statements[i], dbFailOnError);
            const std::string& last = statements.back();
            if (last.rfind("SELECT", 0) == 0) {
                EXPECT_EQ(rowsOf(db, last), c.rows);
            } else {
                db.Execute(last, dbFailOnError);
            }
            EXPECT_EQ(c.error, 0) << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.error) << e.description();
        }
        db.Close();
        // Whatever the statements did, the file stays whole and open to the plain shell.
        EXPECT_EQ(shell(path, "PRAGMA integrity_check; SELECT count(*) > 0 FROM S;"), "ok\n1");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TextRule, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "MadeHere" : "MadeByTheShell"; });

namespace {

// A file with table K keyed by its Text field NAME, holding one row.
void makeKeyed(const std::string& path, const std::string& name) {
    Database db = create(path);
    db.Execute("CREATE TABLE K (NAME TEXT(20) CONSTRAINT PK PRIMARY KEY, N LONG)", dbFailOnError);
    db.Execute("INSERT INTO K VALUES ('" + name + "', 1)", dbFailOnError);
    db.Close();
}

}  // namespace

TEST(TextRuleShell, AFileWithFoldedKeysStaysWritableByTheShellAndItsIndexRefusesCaseDuplicates) {
    TempDir dir;
    const std::string path = dir.file("k.mdb");
    makeKeyed(path, "Umsätze");
    // The shell has no collation of ours and needs none: its writes meet the same index.
    EXPECT_EQ(shell(path, "INSERT INTO K VALUES ('Zoo', 2); SELECT count(*) FROM K;"), "2");
    EXPECT_NE(shell(path, "INSERT INTO K VALUES ('UMSÄTZE', 3);").find("UNIQUE constraint failed"), std::string::npos);
    EXPECT_EQ(shell(path, "PRAGMA integrity_check; SELECT count(*) FROM K WHERE NAME = 'zoo';"), "ok\n1");
    // The engine still reads the index's field from the folded key.
    Database again = ws().OpenDatabase(path);
    Fields keys = again.GetTableDefs().Item("K").GetIndexes().Item("PK").GetFields();
    ASSERT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys.Item(0).Name(), "NAME");
    again.Close();
}

TEST(TextRuleShell, AnIndexMadeByAnEarlierVersionKeepsOpeningAndWorking) {
    TempDir dir;
    const std::string path = dir.file("old.mdb");
    makeKeyed(path, "one");
    // Earlier versions keyed the index by the column itself, whose collation is NOCASE.
    ASSERT_EQ(shell(path, "DROP INDEX \"K.PK\"; CREATE UNIQUE INDEX \"K.PK\" ON \"K\" (\"NAME\");"), "");
    Database old = ws().OpenDatabase(path);
    Index pk = old.GetTableDefs().Item("K").GetIndexes().Item("PK");
    EXPECT_TRUE(pk.Primary());
    ASSERT_EQ(pk.GetFields().Count(), 1);
    EXPECT_EQ(pk.GetFields().Item(0).Name(), "NAME");
    EXPECT_JET_ERROR(old.Execute("INSERT INTO K VALUES ('ONE', 2)", dbFailOnError), 3022);
    EXPECT_EQ(old.OpenRecordset("SELECT N FROM K WHERE NAME = 'One'").GetValue(0).asInt64(), 1);
    // Made again, the index takes the folded key.
    old.Execute("DROP INDEX PK ON K", dbFailOnError);
    old.Execute("CREATE UNIQUE INDEX PK ON K (NAME) WITH PRIMARY", dbFailOnError);
    old.Execute("INSERT INTO K VALUES ('Umsätze', 3)", dbFailOnError);
    EXPECT_JET_ERROR(old.Execute("INSERT INTO K VALUES ('UMSÄTZE', 4)", dbFailOnError), 3022);
    old.Close();
    EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
}

TEST(TextRuleShell, AnEqualityOnAFoldedKeyIsLookedUpInItsIndex) {
    TempDir dir;
    const std::string path = dir.file("plan.mdb");
    makeKeyed(path, "Umsätze");
    Database db = ws().OpenDatabase(path);
    db.Execute("INSERT INTO K VALUES ('Œuvre', 2)", dbFailOnError);
    auto plan = [&](const std::string& jet) {
        detail::DatabaseImpl& d = *detail::implOf(db);
        detail::Statement st(d.conn.get(), "EXPLAIN QUERY PLAN " + detail::translateFor(d, jet, true).sql, path);
        std::string out;
        while (st.step()) out += st.text(3) + ";";
        return out;
    };
    struct Case {
        const char* select;
        bool indexed;  ///< looked up through K's primary key
        long long n;   ///< N of the row found, 0 for none
    };
    const Case cases[] = {
        {"SELECT N FROM K WHERE NAME = 'UMSÄTZE'", true, 1},
        {"SELECT N FROM K AS X WHERE 'umsätze' = X.[name]", true, 1},
        {"SELECT N FROM K WHERE NAME = 'umsatze'", true, 0},
        // Œ is one of the letters the key leaves as it is: the rule itself decides.
        {"SELECT N FROM K WHERE NAME = 'œuvre'", false, 2},
        {"SELECT N FROM K WHERE NAME > 'T'", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        EXPECT_EQ(plan(c.select).find("USING INDEX") != std::string::npos, c.indexed) << plan(c.select);
        Recordset rs = db.OpenRecordset(c.select);
        EXPECT_EQ(rs.Eof() ? 0 : rs.GetValue(0).asInt64(), c.n);
        rs.Close();
    }
    db.Close();
}
