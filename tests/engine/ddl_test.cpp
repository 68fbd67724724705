// Schema statements and make-table through Database::Execute: what the objects show afterwards,
// what the file's own schema holds, and Jet's error numbers. Each case is a script of statements
// (one a line) over a small fixture; every line but the last must succeed.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include "support/case_names.h"
#include "engine/dynaset.h"

#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

// A table as its objects show it: "name:type:size:attributes[:req]" per field, then per index
// "name flags (fields)" with P primary, U unique, R required, I ignore nulls, '-' for descending.
std::string describe(Database& db, const std::string& table) {
    // The statements under test go through SQL and not through these objects, so the collection is
    // read again before the lookup. A table that does not exist makes Item throw here.
    db.GetTableDefs().Refresh();
    TableDef t = db.GetTableDefs().Item(table);
    std::string out;
    Fields fs = t.GetFields();
    for (int i = 0; i < fs.Count(); ++i) {
        Field f = fs.Item(i);
        // A field A made as TEXT(30) comes out as "A:10:30:2", and a required one gets ":req" at
        // the end. The attributes are printed as one sum, so a COUNTER shows 17 where a plain LONG
        // shows 1.
        out += (i ? ", " : "") + f.Name() + ":" + std::to_string(f.Type()) + ":" + std::to_string(f.Size()) + ":" +
               std::to_string(f.Attributes()) + (f.Required() ? ":req" : "");
    }
    Indexes is = t.GetIndexes();
    for (int i = 0; i < is.Count(); ++i) {
        Index x = is.Item(i);
        // The letters are put together in a fixed order, so the expected strings can be compared
        // as text: a primary key reads "PUR", a unique index that ignores nulls "UI".
        std::string flags = std::string(x.Primary() ? "P" : "") + (x.Unique() ? "U" : "") + (x.Required() ? "R" : "") + (x.IgnoreNulls() ? "I" : "");
        // The space before the flags is added only when there are some, so a plain index reads " |
        // FK (SITE)" with one space.
        out += " | " + x.Name() + (flags.empty() ? "" : " " + flags) + " (";
        Fields xf = x.GetFields();
        // The attributes are tested for the dbDescending bit, not for equality, so other bits do
        // not hide it. An index on NAME DESC, SITE gives "(-NAME, SITE)".
        for (int j = 0; j < xf.Count(); ++j)
            out += (j ? ", " : "") + std::string(xf.Item(j).Attributes() & dbDescending ? "-" : "") + xf.Item(j).Name();
        out += ")";
    }
    return out;
}

// The table and objects members work as a pair: both filled means compare the description, a table
// with empty objects means the table must be absent, and an empty table skips both checks. They
// are checked after an expected error too, which is how a case proves that a refused statement
// changed nothing.
struct DdlCase {
    // Must hold at least one line that is not blank, since the last one is run as the statement
    // under test.
    const char* script;  ///< statements, one a line
    const char* table;   ///< the table to describe afterwards ("" for none)
    const char* objects; ///< its description (see describe), or "" when it must not exist
    // Looked for as a substring of the whole schema, so a fragment is enough, but it must match
    // the quoting and spacing exactly.
    const char* schema;  ///< text the sqlite3 shell's .schema must show ("" for no check)
    int error = 0;       ///< Jet's number for the last statement (0: it succeeds)
};

const DdlCase kCases[] = {
    // every type name, then every synonym
    {"CREATE TABLE T (A TEXT(30), B TEXT, C LONGTEXT, D BYTE, E SHORT, F LONG, G SINGLE, H DOUBLE, I CURRENCY, J DATETIME, "
     "K BIT, L COUNTER, M LONGBINARY, N BINARY(8), O GUID)",
     "T",
     "A:10:30:2, B:10:255:2, C:12:0:2, D:2:1:1, E:3:2:1, F:4:4:1, G:6:4:1, H:7:8:1, I:5:8:1, J:8:8:1, K:1:1:1, L:4:4:17, "
     "M:11:0:2, N:9:8:2, O:15:16:1",
     "\"T\" (\"A\" VARCHAR(30) COLLATE NOCASE"},
    {"CREATE TABLE T (A ALPHANUMERIC(5), B CHAR, C CHARACTER, D STRING, E VARCHAR(9), F MEMO, G NOTE, H LONGCHAR, I INTEGER1, "
     "J SMALLINT, K INTEGER2, L INT, M INTEGER, N INTEGER4, O REAL, P FLOAT4, Q IEEESINGLE, R FLOAT, S FLOAT8, U IEEEDOUBLE, "
     "V NUMBER, W NUMERIC, X MONEY, Y DATE, Z TIME, AA TIMESTAMP, AB YESNO, AC BOOLEAN, AD LOGICAL, AE LOGICAL1, "
     "AF GENERAL, AG OLEOBJECT, AH VARBINARY)",
     "T",
     "A:10:5:2, B:10:255:2, C:10:255:2, D:10:255:2, E:10:9:2, F:12:0:2, G:12:0:2, H:12:0:2, I:2:1:1, J:3:2:1, K:3:2:1, L:4:4:1, "
     "M:4:4:1, N:4:4:1, O:6:4:1, P:6:4:1, Q:6:4:1, R:7:8:1, S:7:8:1, U:7:8:1, V:7:8:1, W:7:8:1, X:5:8:1, Y:8:8:1, Z:8:8:1, "
     "AA:8:8:1, AB:1:1:1, AC:1:1:1, AD:1:1:1, AE:1:1:1, AF:11:0:2, AG:11:0:2, AH:9:255:2",
     ""},
    {"CREATE TABLE T (ID AUTOINCREMENT)", "T", "ID:4:4:17", ""},
    // column constraints, NOT NULL, and Jet's names for unnamed ones
    {"CREATE TABLE T (ID COUNTER CONSTRAINT PK PRIMARY KEY, CODE TEXT(10) NOT NULL CONSTRAINT UQ UNIQUE, "
     "SITE LONG CONSTRAINT FK REFERENCES SITES (SITE), N LONG UNIQUE)",
     "T", "ID:4:4:17, CODE:10:10:2:req, SITE:4:4:1, N:4:4:1 | FK (SITE) | N U (N) | PK PUR (ID) | UQ U (CODE)",
     "CREATE UNIQUE INDEX \"T.PK\" ON \"T\" (\"ID\")"},
    {"CREATE TABLE T (ID LONG PRIMARY KEY)", "T", "ID:4:4:1 | PrimaryKey PUR (ID)", ""},
    // table constraints over several fields
    {"CREATE TABLE T (A LONG, B TEXT(5), C LONG, CONSTRAINT PK PRIMARY KEY (B, A), CONSTRAINT NN NOT NULL (C), "
     "CONSTRAINT FK FOREIGN KEY (A) REFERENCES SITES (SITE))",
     "T", "A:4:4:1, B:10:5:2, C:4:4:1:req | FK (A) | PK PUR (B, A)", "'Ü','ü') ELSE \"B\" END COLLATE NOCASE, \"A\")"},
    {"CREATE TABLE T (ID LONG CONSTRAINT PK PRIMARY KEY, PARENT LONG CONSTRAINT UP REFERENCES T)", "T",
     "ID:4:4:1, PARENT:4:4:1 | PK PUR (ID) | UP (PARENT)", ""},
    // CREATE INDEX and its WITH options
    {"CREATE UNIQUE INDEX BYNAME ON SITES (NAME DESC, SITE) WITH IGNORE NULL", "SITES",
     "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2 | BYNAME UI (-NAME, SITE)",
     "'Ü','ü') ELSE \"NAME\" END COLLATE NOCASE DESC, \"SITE\")"},
    {"CREATE INDEX PK ON SITES (SITE) WITH PRIMARY", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2 | PK PUR (SITE)", ""},
    {"CREATE INDEX F ON SITES (SITE ASC) WITH DISALLOW NULL", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2 | F R (SITE)", ""},
    {"CREATE INDEX F ON SITES (FARM)\nDROP INDEX F ON SITES", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2", ""},
    // ALTER TABLE
    {"ALTER TABLE SITES ADD COLUMN AREA DOUBLE\nALTER TABLE SITES ADD CODE TEXT(12) CONSTRAINT BYCODE UNIQUE", "SITES",
     "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2, AREA:7:8:1, CODE:10:12:2 | BYCODE U (CODE)", ""},
    {"ALTER TABLE SITES DROP COLUMN FARM\nALTER TABLE SITES DROP NAME", "SITES", "SITE:4:4:1",
     "\"SITES\" (\"SITE\" INTEGER CHECK((\"SITE\" BETWEEN -2147483648 AND 2147483647 AND \"SITE\"=CAST(\"SITE\" AS INT))));"},
    {"ALTER TABLE ORDERS ADD CONSTRAINT BYSITE FOREIGN KEY (SITE) REFERENCES SITES (SITE)", "ORDERS",
     "ID:4:4:1, SITE:4:4:1, AMOUNT:5:8:1 | BYSITE (SITE)", ""},
    {"ALTER TABLE ORDERS ADD CONSTRAINT PK PRIMARY KEY (ID)\nALTER TABLE ORDERS DROP CONSTRAINT PK", "ORDERS",
     "ID:4:4:1, SITE:4:4:1, AMOUNT:5:8:1", ""},
    {"DROP TABLE ORDERS", "ORDERS", "", ""},
    // make-table: fields typed from the result, rows stored, no keys
    {"SELECT SITE, NAME, SITE * 2 AS DOUBLED, NAME & '!' AS SHOUT INTO NEWT FROM SITES WHERE SITE > 1", "NEWT",
     "SITE:4:4:1, NAME:10:40:2, DOUBLED:4:4:1, SHOUT:10:255:2",
     "\"NEWT\" (\"SITE\" INTEGER"},
    {"SELECT O.SITE, Sum(O.AMOUNT) AS TOTAL INTO TOTALS FROM ORDERS AS O GROUP BY O.SITE", "TOTALS", "SITE:4:4:1, TOTAL:7:8:1", ""},
    // errors, and nothing made by a statement that fails
    {"CREATE TABLE SITES (A LONG)", "", "", "", 3010},
    {"SELECT * INTO SITES FROM ORDERS", "", "", "", 3010},
    {"CREATE TABLE T (A FOO)", "T", "", "", 3292},
    {"CREATE TABLE T (A TEXT(300))", "T", "", "", 3259},
    {"CREATE TABLE T (A LONG, CONSTRAINT PK PRIMARY KEY (B))", "T", "", "", 3265},
    {"CREATE TABLE T (A LONG CONSTRAINT PK PRIMARY KEY, B LONG CONSTRAINT PK UNIQUE)", "T", "", "", 3375},
    {"CREATE TABLE T (A LONG CONSTRAINT FK REFERENCES NOPE)", "T", "", "", 3078},
    {"CREATE TABLE T (A LONG CONSTRAINT FK REFERENCES SITES)", "T", "", "", 3368},
    {"CREATE TABLE T (A LONG, CONSTRAINT C CHECK (A > 0))", "T", "", "", 3289},
    {"CREATE INDEX I ON NOPE (A)", "", "", "", 3376},
    {"CREATE INDEX I ON SITES (NOPE)", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2", "", 3265},
    {"CREATE INDEX I ON SITES (SITE)\nCREATE INDEX i ON SITES (NAME)", "", "", "", 3375},
    {"CREATE INDEX P ON SITES (SITE) WITH PRIMARY\nCREATE INDEX P2 ON SITES (NAME) WITH PRIMARY", "", "", "", 3283},
    {"CREATE UNIQUE INDEX F ON SITES (FARM)", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2", "", 3022},
    {"CREATE INDEX N ON SITES (NAME) WITH DISALLOW NULL", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2", "", 3058},
    {"CREATE INDEX I ON SITES (SITE) WITH", "", "", "", 3291},
    {"DROP INDEX NOPE ON SITES", "", "", "", 3371},
    {"ALTER TABLE SITES DROP CONSTRAINT NOPE", "", "", "", 3371},
    {"DROP TABLE NOPE", "", "", "", 3376},
    {"DROP VIEW V", "", "", "", 3295},
    {"ALTER TABLE SITES ADD COLUMN NAME TEXT", "", "", "", 3380},
    {"ALTER TABLE SITES ADD COLUMN X LONG NOT NULL", "SITES", "SITE:4:4:1, NAME:10:40:2, FARM:10:20:2", "", 3314},
    {"ALTER TABLE SITES ADD COLUMN X LONG CONSTRAINT N UNIQUE\n", "", "", "", 0},
    {"CREATE INDEX S ON SITES (SITE)\nALTER TABLE SITES DROP COLUMN SITE", "", "", "", 3280},
    {"ALTER TABLE SITES ALTER COLUMN NAME TEXT(5)", "", "", "", 3293},
    {"SELECT * FROM SITES", "", "", "", 3065},
    {"PARAMETERS [Lowest Site] Long; DELETE FROM SITES WHERE SITE >= [Lowest Site]", "", "", "", 3061},
};

// Gives each case a new file with the same two tables and five rows. The folder is declared ahead
// of the database, so the handle is destroyed before the folder object; keep that order when
// adding members.
class Ddl : public testing::TestWithParam<DdlCase> {
protected:
    void SetUp() override {
        path = dir.file("ddl.mdb");
        db = create(path);
        // Neither table starts with a key or an index, so the indexes a case expects all come from
        // its own script. The same lack of a key is what a REFERENCES SITES without a field list
        // meets.
        makeTable(db, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 40}, {"FARM", dbText, 20}});
        makeTable(db, "ORDERS", {{"ID", dbLong}, {"SITE", dbLong}, {"AMOUNT", dbCurrency}});
        // 'Oak' is stored in this row and the next, so a unique index on FARM must fail with 3022.
        db.Execute("INSERT INTO SITES VALUES (1, 'North', 'Oak')", dbFailOnError);
        // The Null name is what makes an index on NAME WITH DISALLOW NULL fail with 3058. The rows
        // also matter to ADD COLUMN: a NOT NULL column would be Null in them and is refused with
        // 3314, while a UNIQUE one is accepted because Nulls do not count as duplicates.
        db.Execute("INSERT INTO SITES VALUES (2, Null, 'Oak')", dbFailOnError);
        db.Execute("INSERT INTO SITES VALUES (3, 'East', Null)", dbFailOnError);
        db.Execute("INSERT INTO ORDERS VALUES (1, 1, 10.5)", dbFailOnError);
        db.Execute("INSERT INTO ORDERS VALUES (2, 1, 4.5)", dbFailOnError);
    }
    // Covers the cases where a fatal assertion leaves the test before its own Close. After a full
    // run this is a second Close on the same handle.
    void TearDown() override { db.Close(); }
    TempDir dir;
    std::string path;
    Database db;
};

TEST_P(Ddl, MakesWhatTheObjectsShow) {
    const DdlCase& c = GetParam();
    std::istringstream script(c.script);
    std::vector<std::string> lines;
    // One statement a line, blank lines dropped, so that the last entry is a real statement.
    for (std::string line; std::getline(script, line);)
        if (!line.empty()) lines.push_back(line);
    // The bound is written as i + 1 < size() because size() - 1 would wrap around on an empty
    // list. The assertion is fatal, since the last statement means nothing if its preparation
    // failed.
    for (size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_NO_THROW(db.Execute(lines[i], dbFailOnError)) << lines[i];
    if (c.error) {
        EXPECT_JET_ERROR(db.Execute(lines.back(), dbFailOnError), c.error);
    } else {
        // Caught by hand so that a failure prints Jet's number and description beside the
        // statement.
        try {
            db.Execute(lines.back(), dbFailOnError);
        } catch (const Error& e) {
            FAIL() << lines.back() << ": " << e.number() << " " << e.description();
        }
    }
    // The first character is tested, so "" counts as no table.
    if (*c.table) {
        if (*c.objects) {
            EXPECT_EQ(describe(db, c.table), c.objects) << c.script;
        } else {
            // Without the refresh a dropped table could still be found in a collection read
            // earlier.
            db.GetTableDefs().Refresh();
            EXPECT_JET_ERROR(db.GetTableDefs().Item(c.table), err::ItemNotFound);
        }
    }
    // Closed before the shell runs, so that the checks below judge what was left in the file and
    // not what the open database holds.
    db.Close();
    const std::string schema = shell(path, ".schema");
    if (*c.schema) {
        EXPECT_NE(schema.find(c.schema), std::string::npos) << schema;
    }
    if (*c.table && !*c.objects) {
        // The shell prints a table with a quoted name as CREATE TABLE IF NOT EXISTS "T" (.
        // Searching from EXISTS to the bracket finds the table itself, and neither an index on it
        // nor a table with a longer name.
        EXPECT_EQ(schema.find("EXISTS \"" + std::string(c.table) + "\" ("), std::string::npos) << schema;
    }
    // SQLite compares the indexes with the rows here, so an index left half built or stale by a
    // schema change would show up.
    EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Jet, Ddl, testing::ValuesIn(kCases), support::NameAfter(&DdlCase::script));

// The rows a make-table stores, and the count Execute reports for them.
TEST(MakeTable, StoresTheRowsAndCountsThem) {
    TempDir dir;
    Database db = create(dir.file("m.mdb"));
    makeTable(db, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 40}});
    db.Execute("INSERT INTO SITES VALUES (1, 'a')", dbFailOnError);
    db.Execute("INSERT INTO SITES VALUES (2, 'b')", dbFailOnError);
    // The condition holds for both rows, so the expected count is the whole table.
    db.Execute("SELECT * INTO COPY FROM SITES WHERE SITE > 0", dbFailOnError);
    // Read straight after the make-table, before another statement can replace the count.
    EXPECT_EQ(db.RecordsAffected(), 2);
    // Sorting on SITE while reading NAME checks that both columns were copied: in descending order
    // the row (2, 'b') comes first.
    Recordset rs = db.OpenRecordset("SELECT NAME FROM COPY ORDER BY SITE DESC");
    EXPECT_EQ(rs.GetValue(0).asText(), "b");
    rs.Close();
    db.Close();
}

// SELECT ... INTO t IN 'file': the table is made in the other file, where its objects show it,
// with the rows; a refusal leaves both files as they were. `file` is relative to the test's
// folder ("same" for the data file itself).
struct MakeInCase {
    // Must contain %F, since the result of find goes straight to replace. It also needs " INTO "
    // and " IN '" in capitals, because the test cuts the table's name out from between them.
    const char* statement;  ///< %F stands for the other file's path
    const char* file;       ///< the file named by IN: "other.mdb" (exists, holds KEEP), "same", or another name
    int error;              ///< Jet's number (0: it succeeds)
    const char* objects;    ///< the new table as describe() shows it in that file ("" for no check)
    // Columns are separated by '|' and a Null prints as nothing, so site 2 reads "2|". The rows
    // are listed in the order of the first two columns, whatever the order of the statement.
    const char* rows;       ///< its rows as the sqlite3 shell lists them ("" for no check)
};

const MakeInCase kMakeIn[] = {
    {"SELECT SITE, NAME INTO COPY IN '%F' FROM SITES WHERE SITE > 1 ORDER BY SITE", "other.mdb", 0, "SITE:4:4:1, NAME:10:40:2", "2|\n3|East"},
    {"SELECT S.SITE, O.AMOUNT * 2 AS TWICE INTO [Doubled Orders] IN '%F' FROM SITES S INNER JOIN ORDERS O ON O.SITE = S.SITE", "other.mdb", 0,
     "SITE:4:4:1, TWICE:7:8:1", "1|9.0\n1|21.0"},
    {"SELECT SITE, NAME INTO COPY IN '%F' FROM SITES", "same", 0, "SITE:4:4:1, NAME:10:40:2", "1|North\n2|\n3|East"},
    {"SELECT SITE INTO keep IN '%F' FROM SITES", "other.mdb", err::TableExists, "", ""},
    {"SELECT SITE INTO COPY IN '%F' FROM SITES", "missing.mdb", err::FileNotFound, "", ""},
    {"SELECT SITE INTO COPY IN '%F' FROM SITES", "nofolder/x.mdb", err::NotOpenable, "", ""},
    {"SELECT SITE INTO COPY IN '%F' FROM NOSUCH", "other.mdb", err::InputTableNotFound, "", ""},
};

class MakeIn : public testing::TestWithParam<MakeInCase> {};

TEST_P(MakeIn, MakesTheTableInTheOtherFile) {
    const MakeInCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("src.mdb"), otherPath = dir.file("other.mdb");
    Database db = create(path);
    makeTable(db, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 40}});
    makeTable(db, "ORDERS", {{"ID", dbLong}, {"SITE", dbLong}, {"AMOUNT", dbCurrency}});
    for (const char* row : {"INSERT INTO SITES VALUES (1, 'North')", "INSERT INTO SITES VALUES (2, Null)", "INSERT INTO SITES VALUES (3, 'East')",
                            "INSERT INTO ORDERS VALUES (1, 1, 10.5)", "INSERT INTO ORDERS VALUES (2, 1, 4.5)"})
        db.Execute(row, dbFailOnError);
    {
        // Opened and closed in its own block, so the file is finished before its bytes are read.
        Database other = create(otherPath);
        makeTable(other, "KEEP", {{"K", dbLong}});
        other.Execute("INSERT INTO KEEP VALUES (7)", dbFailOnError);
        other.Close();
    }
    // A copy of the whole file, byte for byte. A refused statement must leave exactly this, which
    // is stricter than comparing tables and rows.
    const std::string before = readAll(otherPath);
    const std::string named = std::string(c.file) == "same" ? path : dir.file(c.file);
    std::string sql = c.statement;
    // Replaces the two characters of %F, at the first place they occur.
    sql.replace(sql.find("%F"), 2, named);
    if (c.error) {
        EXPECT_JET_ERROR(db.Execute(sql, dbFailOnError), c.error);
        // Closed before the comparison, so that writes held back until closing would be noticed as
        // well.
        db.Close();
        EXPECT_EQ(readAll(otherPath), before) << "the other file was changed";
        // other.mdb was made by the test and may exist. For the other names, such as missing.mdb,
        // a file found now would have been made by the refused statement.
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.file)) && std::string(c.file) != "other.mdb") << "a file was made";
        return;
    }
    try {
        db.Execute(sql, dbFailOnError);
    } catch (const Error& e) {
        FAIL() << sql << ": " << e.number() << " " << e.description();
    }
    // The 6 is the length of " INTO ". From "SELECT SITE, NAME INTO COPY IN '..." this leaves
    // COPY.
    const std::string table = sql.substr(sql.find(" INTO ") + 6, sql.find(" IN '") - sql.find(" INTO ") - 6);
    // Takes off the first and last characters of a bracketed name, so [Doubled Orders] becomes
    // Doubled Orders, the form that Item and the shell's quoted name need.
    const std::string bare = table.front() == '[' ? table.substr(1, table.size() - 2) : table;
    // The expected count is the number of line breaks plus one: "2|\n3|East" has one break and
    // stands for two rows. An empty list would still count as one, so a case that succeeds must
    // list at least one row.
    EXPECT_EQ(db.RecordsAffected(), static_cast<long long>(std::count(c.rows, c.rows + std::strlen(c.rows), '\n') + 1));
    // When IN names the source file itself, the handle already open is used instead of opening the
    // file a second time.
    Database there = std::string(c.file) == "same" ? db : ws().OpenDatabase(named);
    EXPECT_EQ(describe(there, bare), c.objects);
    // With a separate file, the new table must be missing from the source. With the same file this
    // step is skipped, because the table belongs there and closing the handle would close the
    // source before its own Close below.
    if (!there.same(db)) {
        there.Close();
        db.GetTableDefs().Refresh();
        EXPECT_JET_ERROR(db.GetTableDefs().Item(bare), err::ItemNotFound);
    }
    db.Close();
    // The name is quoted because it may contain a space. ORDER BY 1, 2 makes the listing
    // repeatable and requires the table to have at least two columns.
    EXPECT_EQ(shell(named, "SELECT * FROM \"" + bare + "\" ORDER BY 1, 2;"), c.rows);
    EXPECT_EQ(shell(named, "PRAGMA integrity_check;"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Jet, MakeIn, testing::ValuesIn(kMakeIn), support::NameAfter(&MakeInCase::statement));

// A table read by an open recordset or a shown dynaset keeps its design: each change to it is
// refused with 3211 and changes nothing, and goes through once the reader is closed. Tables the
// reader does not read stay free.
struct InUseCase {
    // The text after the prefix is passed on as it stands, so "rs:" takes a table name as well as
    // a SELECT.
    const char* reader;  ///< "rs:" + a recordset source, or "dyn:" + a statement for a dynaset
    const char* change;  ///< a statement, or "@" + an object call (see objectChange)
    int error;           ///< 3211, or 0 when the change does not touch what is read
};

// A table counts as read when it is joined, used in a subquery or only counted, and whatever the
// letter case of its name, as rs:sites shows. The two cases with 0 change the table that the
// reader leaves alone.
const InUseCase kInUse[] = {
    {"rs:SITES", "DROP TABLE SITES", err::TableLocked},
    {"rs:SITES", "ALTER TABLE SITES ADD COLUMN X LONG", err::TableLocked},
    {"rs:SITES", "ALTER TABLE SITES DROP COLUMN FARM", err::TableLocked},
    {"rs:SITES", "CREATE INDEX I ON SITES (NAME)", err::TableLocked},
    {"rs:sites", "DROP INDEX BYSITE ON SITES", err::TableLocked},
    {"rs:SELECT S.NAME FROM SITES S INNER JOIN ORDERS O ON O.SITE = S.SITE", "ALTER TABLE ORDERS ADD CONSTRAINT U UNIQUE (ID)", err::TableLocked},
    {"rs:SELECT NAME FROM SITES WHERE SITE IN (SELECT SITE FROM ORDERS)", "DROP TABLE ORDERS", err::TableLocked},
    {"rs:SELECT Count(*) FROM ORDERS", "DROP TABLE ORDERS", err::TableLocked},
    {"dyn:SELECT * FROM SITES", "DROP TABLE SITES", err::TableLocked},
    {"dyn:SELECT * FROM SITES", "@delete table", err::TableLocked},
    {"dyn:SELECT * FROM SITES", "@append field", err::TableLocked},
    {"rs:SITES", "@delete field", err::TableLocked},
    {"rs:SITES", "@rename table", err::TableLocked},
    {"rs:SITES", "@rename field", err::TableLocked},
    {"dyn:SELECT NAME FROM SITES ORDER BY NAME", "@append index", err::TableLocked},
    {"rs:SITES", "@delete index", err::TableLocked},
    {"rs:SITES", "@rename index", err::TableLocked},
    {"dyn:SELECT * FROM SITES", "DROP TABLE ORDERS", 0},
    {"dyn:SELECT * FROM ORDERS", "@rename table", 0},
};

// Runs the change named after the '@' through the objects instead of SQL. The calls all aim at
// SITES and expect its field FARM and its index BYSITE to exist. The function returns void because
// FAIL needs that, and FAIL leaves only this function, not the test that called it.
void objectChange(Database& db, const std::string& what) {
    TableDef t = db.GetTableDefs().Item("SITES");
    if (what == "delete table") db.GetTableDefs().Delete("SITES");
    else if (what == "append field") t.GetFields().Append(t.CreateField("X", dbLong));
    else if (what == "delete field") t.GetFields().Delete("FARM");
    else if (what == "rename table") t.SetName("PLACES");
    else if (what == "rename field") t.GetFields().Item("FARM").SetName("HOLDING");
    else if (what == "append index") makeIndex(t, "BYNAME", {"NAME"});
    else if (what == "delete index") t.GetIndexes().Delete("BYSITE");
    else if (what == "rename index") t.GetIndexes().Item("BYSITE").SetName("BYSITE2");
    else FAIL() << "no object call " << what;
}

class InUse : public testing::TestWithParam<InUseCase> {};

TEST_P(InUse, DesignOfATableBeingReadIsLeftAlone) {
    const InUseCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("use.mdb");
    Database db = create(path);
    TableDef sites = makeTable(db, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 40}, {"FARM", dbText, 20}});
    // The statements and calls that drop or rename an index need this one to be there.
    makeIndex(sites, "BYSITE", {"SITE"});
    makeTable(db, "ORDERS", {{"ID", dbLong}, {"SITE", dbLong}});
    db.Execute("INSERT INTO SITES VALUES (1, 'North', 'Oak')", dbFailOnError);
    db.Execute("INSERT INTO ORDERS VALUES (1, 1)", dbFailOnError);
    // Wrapped in a lambda because the same change is tried twice: while the reader is open, and
    // again after it has closed.
    auto change = [&] {
        const std::string what = c.change;
        if (what[0] == '@') objectChange(db, what.substr(1));
        else db.Execute(what, dbFailOnError);
    };
    const std::string reader = c.reader;
    {
        // One of these two is filled, depending on the prefix. They live in an inner block so that
        // no reader is left when the change is tried again below.
        std::optional<Recordset> rs;
        std::unique_ptr<Dynaset> dyn;
        // rfind with position 0 tests for a prefix. The 3 and the 4 are the lengths of "rs:" and
        // "dyn:".
        if (reader.rfind("rs:", 0) == 0) rs = db.OpenRecordset(reader.substr(3));
        else dyn = std::make_unique<Dynaset>(db, reader.substr(4));
        // Taken after the reader is opened, so whatever opening it does to the file is not
        // mistaken for a changed design.
        const std::string schema = shell(path, ".schema");
        if (c.error) {
            EXPECT_JET_ERROR(change(), c.error);
            EXPECT_EQ(shell(path, ".schema"), schema) << "the design was changed";
            // the reader still reads its rows
            if (rs) {
                // The readers of this kind yield one row, so not being at the end means that row
                // can still be reached.
                EXPECT_FALSE(rs->Eof());
            }
            if (dyn) {
                // Fetches everything before counting. SITES holds one row, so the count must be 1.
                dyn->fetchAll();
                EXPECT_EQ(dyn->rowCount(), 1);
            }
            // The recordset is closed explicitly and the dynaset is released by destroying it.
            // Both have to be gone before the second attempt.
            if (rs) rs->Close();
            dyn.reset();
        } else {
            ASSERT_NO_THROW(change()) << c.change;
            // Ends here because the change has already been made: dropping ORDERS or renaming
            // SITES a second time would fail.
            return;
        }
    }
    // The very change that was refused must now succeed, which shows that the reader was the
    // reason and not the statement.
    ASSERT_NO_THROW(change()) << c.change << " once the reader is closed";
    db.Close();
    EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Jet, InUse, testing::ValuesIn(kInUse), support::NameAfter(&InUseCase::change));

// A crosstab reads its column headings from the file when opened as a recordset.
TEST(Crosstab, TakesItsColumnsFromTheFile) {
    TempDir dir;
    Database db = create(dir.file("x.mdb"));
    makeTable(db, "R", {{"SITE", dbLong}, {"KIND", dbText, 10}, {"N", dbLong}});
    // Site 1 has a = 2 and B = 3. Site 2 has b = 4 and two rows of a that add up to 1 + 5 = 6. 'B'
    // and 'b' must fall into one column.
    for (const char* row : {"(1, 'a', 2)", "(1, 'B', 3)", "(2, 'b', 4)", "(2, 'a', 1)", "(2, 'a', 5)"})
        db.Execute(std::string("INSERT INTO R VALUES ") + row, dbFailOnError);
    Recordset rs = db.OpenRecordset("TRANSFORM Sum(N) SELECT SITE FROM R GROUP BY SITE ORDER BY SITE PIVOT KIND");
    std::string got;
    for (int i = 0; i < rs.GetFields().Count(); ++i) got += (i ? "," : "") + rs.GetFields().Item(i).Name();
    // Reads exactly three values a row: the site and the two headings expected from KIND.
    for (; !rs.Eof(); rs.MoveNext()) got += " | " + rs.GetValue(0).asText() + "," + rs.GetValue(1).asText() + "," + rs.GetValue(2).asText();
    rs.Close();
    db.Close();
    // The merged heading may be spelled B or b, so both are accepted. The sums must be the same
    // either way.
    EXPECT_TRUE(got == "SITE,a,B | 1,2,3 | 2,6,4" || got == "SITE,a,b | 1,2,3 | 2,6,4") << got;
}

}  // namespace
