// Statements the program runs, recordsets, and linked tables across two files.

#include <algorithm>

#include "engine/internal.h"
#include "engine/repair.h"
#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

// Two data files: A with SITES (3 rows) and readings table R12, B empty.
class TwoFiles : public ::testing::Test {
protected:
    // Later tests count on the exact rows made here: SITE 12, 7 and 30 in that insertion order,
    // and a Null date for SITE 7. Changing a value here means changing the expected counts and
    // lists further down.
    void SetUp() override {
        pathA = dir.file("a.mdb");
        pathB = dir.file("b.mdb");
        a = create(pathA);
        b = create(pathB);
        // One field is called FROM, an SQL keyword, so a statement that names it has to write it
        // in brackets.
        makeTable(a, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 40}, {"FROM", dbText, 20}, {"FARM", dbLong}, {"CRNTDATE", dbDate}});
        // Date literals are read month first: #3/4/2001# is 4 March, which the first test checks
        // as DateTime{2001, 3, 4, ...}.
        a.Execute("INSERT INTO SITES VALUES (12, 'North Block', 'R12', 3, #3/4/2001 10:20:30#)", dbFailOnError);
        a.Execute("INSERT INTO SITES VALUES (7, 'south', 'R7', 1, Null)", dbFailOnError);
        a.Execute("INSERT INTO SITES VALUES (30, 'East', 'R30', 3, #1/1/1999#)", dbFailOnError);
        makeTable(a, "R12", {{"READDATE", dbDate}, {"TYPE", dbInteger}, {"D1", dbDouble}});
        // Gives ten rows dated 1 to 10 January 2020. TYPE is -1 when i is 0, 3, 6 or 9, so four
        // rows match TYPE<0. D1 runs from 0.5 to 9.5 and adds up to 50.
        for (int i = 0; i < 10; ++i)
            a.Execute("INSERT INTO R12 VALUES (#1/" + std::to_string(i + 1) + "/2020#, " + std::to_string(i % 3 == 0 ? -1 : 1) + ", " +
                          std::to_string(i) + ".5)",
                      dbFailOnError);
    }
    // The databases are closed first, so the shell checks the files as they were left on disk.
    // This runs after each test of the fixture, so a statement that damages either file fails the
    // test that ran it.
    void TearDown() override {
        a.Close();
        b.Close();
        EXPECT_EQ(shell(pathA, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(shell(pathB, "PRAGMA integrity_check;"), "ok");
    }
    // Makes a link that is stored in the file, through Append; tests that want one that is not
    // stored call AppendTemporary themselves. The connect string has the form ";DATABASE=<path>;".
    // A missing source table or file raises an error out of this helper, so callers can wrap the
    // whole call in EXPECT_JET_ERROR.
    TableDef link(Database& into, const std::string& alias, const std::string& source, const std::string& file) {
        TableDef t = into.CreateTableDef(alias);
        t.SetConnect(";DATABASE=" + file + ";");
        t.SetSourceTableName(source);
        into.GetTableDefs().Append(t);
        return t;
    }
    // Turns a result into text, row by row, so that it can be compared with a literal. A Null
    // comes out as an empty string, so an expected "" can stand for a Null date.
    std::vector<std::vector<std::string>> rows(Database& db, const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        Recordset rs = db.OpenRecordset(sql);
        const int n = rs.GetFields().Count();
        for (; !rs.Eof(); rs.MoveNext()) {
            std::vector<std::string> r;
            for (int i = 0; i < n; ++i) r.push_back(rs.GetValue(i).asText());
            out.push_back(r);
        }
        rs.Close();
        return out;
    }
    // Members are destroyed in reverse order, so the database handles below go before the folder
    // is removed. Keep dir declared first.
    TempDir dir;
    std::string pathA, pathB;
    Database a, b;
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST_F(TwoFiles, RecordsetOnATableHasItsFieldsValuesAndCount) {
    Recordset rs = a.OpenRecordset("SITES");
    EXPECT_EQ(rs.RecordCount(), 3);
    Fields f = rs.GetFields();
    ASSERT_EQ(f.Count(), 5);
    // Positions count from 0, so Item(2) is the third field.
    EXPECT_EQ(f.Item(2).Name(), "FROM");
    EXPECT_EQ(f.Item("CRNTDATE").Type(), dbDate);
    EXPECT_EQ(f.Item("SITE").Type(), dbLong);
    EXPECT_FALSE(rs.Eof());
    // The field taken from the recordset gives the value in the current row, here the first one
    // inserted, SITE 12.
    Value d = f.Item("CRNTDATE").GetValue();
    ASSERT_EQ(d.kind(), Value::Kind::Date);
    EXPECT_EQ(d.asDate(), (DateTime{2001, 3, 4, 10, 20, 30}));
    EXPECT_EQ(rs.GetValue("SITE").asInt64(), 12);
    rs.MoveNext();
    EXPECT_TRUE(rs.GetValue("CRNTDATE").isNull());
    // From the second row, one move reaches the third and the next goes past the end. Eof turns
    // true after that last move, not on the last row.
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
    // Moving on from past the end is an error, not a silent no-op, but MoveFirst still brings the
    // recordset back to its first row.
    EXPECT_JET_ERROR(rs.MoveNext(), err::NoCurrentRecord);
    rs.MoveFirst();
    EXPECT_EQ(rs.GetValue(0).asInt64(), 12);
    rs.Close();
    // A closed recordset refuses even a plain question such as Eof.
    EXPECT_JET_ERROR(rs.Eof(), err::ObjectInvalid);
}

TEST_F(TwoFiles, SiteListStatementOrdersAndComparesWithoutCase) {
    // FARM 1 comes first, then the two sites of FARM 3 by SITE number. A date given without a time
    // reads back as midnight.
    EXPECT_EQ(rows(a, "SELECT [SITE],[NAME],[FROM],[FARM],[CRNTDATE] FROM SITES ORDER BY [FARM],[SITE]"),
              (Rows{{"7", "south", "R7", "1", ""}, {"12", "North Block", "R12", "3", "2001-03-04 10:20:30"}, {"30", "East", "R30", "3", "1999-01-01 00:00:00"}}));
    EXPECT_EQ(rows(a, "SELECT [SITE] FROM SITES ORDER BY [NAME]"), (Rows{{"30"}, {"12"}, {"7"}}));
    // The stored name is "south", so the match depends on = ignoring case.
    EXPECT_EQ(rows(a, "SELECT SITE FROM SITES WHERE NAME = 'SOUTH'"), (Rows{{"7"}}));
    // SITE 12 matches by its name and SITE 30 by its date, one day before the limit. SITE 7
    // matches neither: its date is Null, and a comparison with Null is not true.
    EXPECT_EQ(rows(a, "SELECT SITE FROM SITES WHERE NAME Like 'n*' Or CRNTDATE < #1/2/1999#"), (Rows{{"12"}, {"30"}}));
    Recordset empty = a.OpenRecordset("SELECT * FROM SITES WHERE SITE=99");
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.RecordCount(), 0);
    // An unknown name in a statement is taken for a parameter with no value, so the error is about
    // parameters and not about a missing field.
    EXPECT_JET_ERROR(a.OpenRecordset("SELECT NOSUCH FROM SITES"), err::TooFewParameters);
    EXPECT_JET_ERROR(a.OpenRecordset("SELECT * FROM NOSUCH"), err::InputTableNotFound);
    // Execute takes statements that change something; a SELECT has to go through OpenRecordset.
    EXPECT_JET_ERROR(a.Execute("SELECT * FROM SITES", dbFailOnError), err::NotActionQuery);
}

TEST_F(TwoFiles, LinkedTableReadsAndWritesTheOtherFile) {
    TableDef l = link(b, "SITESTEMP", "SITES", pathA);
    EXPECT_EQ(l.Connect(), ";DATABASE=" + pathA + ";");
    EXPECT_EQ(b.GetTableDefs().Item("SITESTEMP").SourceTableName(), "SITES");
    // The attribute tells a link from a table of b's own, while the fields and their sizes below
    // come from the source table in a's file.
    EXPECT_EQ(b.GetTableDefs().Item("SITESTEMP").Attributes(), dbAttachedTable);
    EXPECT_EQ(b.GetTableDefs().Item("SITESTEMP").GetFields().Count(), 5);
    EXPECT_EQ(b.GetTableDefs().Item("SITESTEMP").GetFields().Item("NAME").Size(), 40);
    EXPECT_EQ(rows(b, "SELECT T.NAME FROM SITESTEMP as T WHERE T.SITE=12"), (Rows{{"North Block"}}));
    b.Execute("UPDATE SITESTEMP SET NAME='Renamed' WHERE SITE=7", dbFailOnError);
    // The shell reads a's file directly, so the update made through the link has to be in that
    // file already, with both databases still open.
    EXPECT_EQ(shell(pathA, "SELECT NAME FROM SITES WHERE SITE=7;"), "Renamed");
    // Deleting a link removes the entry in b and leaves the source table with its rows.
    b.GetTableDefs().Delete("SITESTEMP");
    EXPECT_EQ(a.GetTableDefs().Item("SITES").RecordCount(), 3);
    EXPECT_JET_ERROR(b.GetTableDefs().Item("SITESTEMP"), err::ItemNotFound);

    // A link to a table that is not there, or to a file that is not there, is refused.
    EXPECT_JET_ERROR(link(b, "L1", "NOSUCH", pathA), err::ObjectNotFound);
    EXPECT_JET_ERROR(link(b, "L2", "SITES", dir.file("nofile.mdb")), err::FileNotFound);
    // At this point b has no user table and its good link is deleted, so the five entries are
    // those the file has by itself. A refused link that left an entry behind would raise the
    // count.
    EXPECT_EQ(b.GetTableDefs().Count(), 5);
}

TEST_F(TwoFiles, ALinkToAFileOpenHereShowsThatFilesCommittedDesign) {
    // Looks the table up afresh on each call, so the names reflect the present state and not an
    // earlier handle.
    auto fieldsOf = [](Database& db, const std::string& table) {
        std::vector<std::string> names;
        Fields f = db.GetTableDefs().Item(table).GetFields();
        const int n = f.Count();
        for (int i = 0; i < n; ++i) names.push_back(f.Item(i).Name());
        return names;
    };
    // A field added inside a's own change is not yet the file's: a link made meanwhile shows the
    // design as committed, and after the rollback the table is as it was.
    a.BeginTrans();
    // This handle gets the field D3, which the rollback takes back. The second half therefore
    // fetches R12 again instead of reusing it.
    TableDef r = a.GetTableDefs().Item("R12");
    r.GetFields().Append(r.CreateField("D3", dbDouble));
    EXPECT_EQ(fieldsOf(a, "R12"), (std::vector<std::string>{"READDATE", "TYPE", "D1", "D3"}));
    link(b, "L1", "R12", pathA);
    EXPECT_EQ(fieldsOf(b, "L1"), (std::vector<std::string>{"READDATE", "TYPE", "D1"}));
    a.Rollback();
    // A field added and committed through a's objects is in every link made after it, and a
    // statement over the link reads it.
    TableDef again = a.GetTableDefs().Item("R12");
    again.GetFields().Append(again.CreateField("D2", dbDouble));
    link(b, "L2", "R12", pathA);
    EXPECT_EQ(fieldsOf(b, "L2"), (std::vector<std::string>{"READDATE", "TYPE", "D1", "D2"}));
    // COUNT of a field skips Nulls. The ten rows have no value in the new D2, so the result is 0,
    // and the statement can only run if the link knows the field.
    EXPECT_EQ(rows(b, "SELECT COUNT(D2) FROM L2"), (Rows{{"0"}}));
    b.GetTableDefs().Delete("L1");
    b.GetTableDefs().Delete("L2");
}

TEST_F(TwoFiles, StatementOnAMissingTableNeverReachesAnAttachedFile) {
    link(b, "TempTable705", "R12", pathA);
    b.OpenRecordset("SELECT * FROM TempTable705").Close();  // the source file is attached now
    // SITES exists in a's file but not in b. SQLite looks up an unqualified name in attached
    // databases too, so without the engine's own check this DELETE could reach a's table.
    EXPECT_JET_ERROR(b.Execute("DELETE * FROM SITES WHERE SITES.SITE=12", dbFailOnError), err::InputTableNotFound);
    // R12 is reachable in b under its link name, TempTable705, and not under the name it has in
    // a's file.
    EXPECT_JET_ERROR(b.Execute("DROP TABLE R12", dbFailOnError), err::TableDoesNotExist);
    EXPECT_EQ(a.GetTableDefs().Item("SITES").RecordCount(), 3);
    EXPECT_EQ(a.GetTableDefs().Item("R12").RecordCount(), 10);
}

TEST_F(TwoFiles, CopyTableFlowThroughATemporaryLink) {
    // The structure copy and the row copy the program makes: attach, copy, remove the link.
    link(b, "TempTable705", "R12", pathA);
    TableDef src = b.GetTableDefs().Item("TempTable705");
    TableDef copy = b.CreateTableDef("R12");
    // Builds a new Field from the name, type, size and attributes of each source field, in order,
    // so the copy depends on the link for nothing but these values.
    for (int i = 0; i < src.GetFields().Count(); ++i) {
        Field s = src.GetFields().Item(i);
        Field f;
        f.SetName(s.Name());
        f.SetType(s.Type());
        f.SetSize(s.Size());
        f.SetAttributes(s.Attributes());
        copy.GetFields().Append(f);
    }
    b.GetTableDefs().Append(copy);
    // Copies the rows with i = 0, 3, 6 and 9, so four are reported as affected.
    b.Execute("INSERT INTO R12 SELECT DISTINCTROW * FROM TempTable705  WHERE [TYPE]<0", dbFailOnError);
    EXPECT_EQ(b.RecordsAffected(), 4);
    // Empties the copy first, so the full copy that follows ends with ten rows and not fourteen.
    b.Execute("DELETE * FROM R12", dbFailOnError);
    b.Execute("INSERT INTO R12 SELECT DISTINCTROW * FROM TempTable705 ", dbFailOnError);
    EXPECT_EQ(b.RecordsAffected(), 10);
    b.GetTableDefs().Delete("TempTable705");
    // The sum shows that the values came across as well as the rows: 0.5 + 1.5 + ... + 9.5 = 50.
    EXPECT_EQ(shell(pathB, "SELECT count(*), sum(D1) FROM R12;"), "10|50.0");
    // The deleted link leaves no row in MSysObjects, and the ordinary table R12 has none there
    // either.
    EXPECT_EQ(shell(pathB, "SELECT count(*) FROM MSysObjects;"), "0");
}

TEST_F(TwoFiles, InsertMatchesColumnsByName) {
    // The target has its fields in another order than the SELECT below, plus one the SELECT does
    // not supply. Matching by position would put 12 into NAME; matching by name fills both fields
    // rightly and leaves EXTRA Null.
    makeTable(b, "SITES", {{"NAME", dbText, 40}, {"SITE", dbLong}, {"EXTRA", dbText, 5}});
    link(b, "SITESTEMP", "SITES", pathA);
    b.Execute("INSERT INTO SITES SELECT T.SITE,T.NAME FROM SITESTEMP as T WHERE T.SITE=12", dbFailOnError);
    EXPECT_EQ(shell(pathB, "SELECT NAME, SITE, EXTRA IS NULL FROM SITES;"), "North Block|12|1");
    b.Execute("DELETE * FROM SITES WHERE SITES.SITE=12", dbFailOnError);
    EXPECT_EQ(b.RecordsAffected(), 1);
    b.GetTableDefs().Delete("SITESTEMP");
}

TEST_F(TwoFiles, FailingStatementChangesNothing) {
    // The unique index on a's SITES is what makes the repeated SITE 12 fail near the end of this
    // test.
    makeIndex(a.GetTableDefs().Item("SITES"), "BySite", {"SITE"}, true);
    makeTable(b, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 5}});
    link(b, "SITESTEMP", "SITES", pathA);
    // "North Block" does not fit in NAME TEXT(5): the whole statement is undone.
    EXPECT_JET_ERROR(b.Execute("INSERT INTO SITES SELECT SITE, NAME FROM SITESTEMP", dbFailOnError), err::ValueTooLong);
    // "south" and "East" would fit, so a count of 0 shows that no row of the failed statement was
    // kept.
    EXPECT_EQ(b.GetTableDefs().Item("SITES").RecordCount(), 0);
    // Without the fail-on-error option the rows that break a rule are skipped.
    b.Execute("INSERT INTO SITES SELECT SITE, NAME FROM SITESTEMP", 0);
    EXPECT_EQ(b.RecordsAffected(), 2);  // "North Block" is too long; "south" and "East" fit
    EXPECT_JET_ERROR(a.Execute("INSERT INTO SITES (SITE, NAME) VALUES (12, 'x')", dbFailOnError), err::DuplicateKey);
    // The count is still three, so the refused duplicate left nothing behind.
    EXPECT_EQ(a.GetTableDefs().Item("SITES").RecordCount(), 3);
    b.GetTableDefs().Delete("SITESTEMP");
}

TEST_F(TwoFiles, AFileReplacedByItsCompactedCopyIsFollowed) {
    // B reads A's SITES through a link, so A is attached to B's connection.
    link(b, "SITESTEMP", "SITES", pathA);
    // Reading through the link makes b open a's file before that file is replaced.
    EXPECT_EQ(rows(b, "SELECT Count(*) FROM SITESTEMP"), (Rows{{"3"}}));
    // With this handle, a's file is held open three ways during the swap: by a, by other and by
    // b's link.
    Database other = ws().OpenDatabase(pathA);  // a second window on A
    EXPECT_EQ(other.GetTableDefs().Item("SITES").RecordCount(), 3);

    // A compaction puts a fresh file in A's place.
    const std::string scratch = dir.file("TEMP.MDB");
    DBEngine::instance().CompactDatabase(pathA, scratch);
    // From here the path names a different file from the one the open connections started with.
    // Each must move over to it, or its writes would go to the old file and be lost.
    replaceDataFile(scratch, pathA);

    // Writes through the old connection and through the link land in the file now at A's path.
    other.Execute("INSERT INTO SITES (SITE, NAME) VALUES (40, 'West')", dbFailOnError);
    b.Execute("INSERT INTO SITESTEMP (SITE, NAME) VALUES (41, 'Far')", dbFailOnError);
    // The shell opens the path anew and so reads the file now in place: the three first sites, 40
    // written through other, and 41 written through the link.
    EXPECT_EQ(shell(pathA, "SELECT group_concat(SITE) FROM (SELECT SITE FROM SITES ORDER BY SITE);"), "7,12,30,40,41");
    other.Close();
    b.GetTableDefs().Delete("SITESTEMP");
}

TEST_F(TwoFiles, TheTableListStaysInOrderThroughChangesOfOurOwn) {
    // Leaves out the engine's own tables, whose attribute is dbSystemObject, and keeps the order
    // in which the list gives the rest.
    auto names = [&] {
        std::vector<std::string> out;
        TableDefs tds = b.GetTableDefs();
        for (int i = 0; i < tds.Count(); ++i)
            if (tds[i].Attributes() != dbSystemObject) out.push_back(tds[i].Name());
        return out;
    };
    const std::vector<std::string> before = names();
    // The names are added out of order and in mixed case, so each has to be put in its place and
    // not just at the end.
    for (const char* n : {"mid", "Alpha", "zulu"}) {
        TableDef t = b.CreateTableDef(n);
        t.GetFields().Append(t.CreateField("F", dbLong));
        b.GetTableDefs().Append(t);
    }
    // This local hides the fixture's link() helper inside the test. The link is set up by hand
    // because the helper would store it in the file.
    TableDef link = b.CreateTableDef("Beta");
    link.SetConnect(";DATABASE=" + pathA + ";");
    link.SetSourceTableName("R12");
    b.GetTableDefs().AppendTemporary(link);
    // Removes an entry from the middle of the list, so those after it move up; the look-ups by
    // name below would show an entry paired with the wrong fields.
    b.GetTableDefs().Delete("mid");
    std::vector<std::string> expected = before;
    for (const char* n : {"Alpha", "Beta", "zulu"}) expected.push_back(n);
    // Sorts by the engine's own folded form of the names, the same rule the list is expected to
    // follow, so case does not affect the order.
    std::sort(expected.begin(), expected.end(), [](const std::string& x, const std::string& y) {
        return detail::foldName(x) < detail::foldName(y);
    });
    EXPECT_EQ(names(), expected);
    // Each entry is found under its own name, with its own fields.
    EXPECT_EQ(b.GetTableDefs().Item("BETA").GetFields().Count(), 3);
    EXPECT_EQ(b.GetTableDefs().Item("zulu").GetFields().Item(0).Name(), "F");
    EXPECT_FALSE(b.GetTableDefs().Exists("mid"));
    b.GetTableDefs().Delete("Beta");
    EXPECT_TRUE(b.GetTableDefs().Exists("Alpha"));
    EXPECT_FALSE(b.GetTableDefs().Exists("Beta"));
}

// A name made, dropped, made again in another spelling and taken by a temporary link in turn,
// inside a transaction and outside one: each look-up shows what the file (or the link) holds at
// that moment, as a window opened afresh on the file reads it.
TEST_F(TwoFiles, ANameMadeDroppedAndLinkedInTurnShowsWhatHoldsItNow) {
    // A's file is attached before any change begins, as a transfer does: no file can be attached
    // inside one.
    TableDef reach = b.CreateTableDef("REACH");
    reach.SetConnect(";DATABASE=" + pathA + ";");
    reach.SetSourceTableName("SITES");
    b.GetTableDefs().AppendTemporary(reach);
    // The count reads a's file through the link, so it is attached before the first round opens
    // its transaction.
    EXPECT_EQ(rows(b, "SELECT Count(*) FROM REACH"), (std::vector<std::vector<std::string>>{{"3"}}));
    // Both rounds run the same steps, and each ends by deleting MID, so the second starts with the
    // name free again.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        if (inTransaction) b.BeginTrans();
        makeTable(b, "mid", {{"F", dbLong}});
        b.GetTableDefs().Delete("MID");
        EXPECT_FALSE(b.GetTableDefs().Exists("mid"));
        // The new table differs from the first in spelling, number of fields and types, so a
        // remembered entry for the old "mid" would show in one of the checks below.
        makeTable(b, "Mid", {{"G", dbText, 10}, {"H", dbDouble}});
        TableDef made = b.GetTableDefs().Item("MID");
        EXPECT_EQ(made.Name(), "Mid");
        ASSERT_EQ(made.GetFields().Count(), 2);
        EXPECT_EQ(made.GetFields().Item(0).Name(), "G");
        EXPECT_EQ(made.GetFields().Item(1).Type(), dbDouble);
        b.Execute("INSERT INTO [mid] (G, H) VALUES ('x', 1.5)", dbFailOnError);
        // Drops the table by a statement this time, not through TableDefs; the list has to notice
        // either way.
        b.Execute("DROP TABLE [MID]", dbFailOnError);
        EXPECT_FALSE(b.GetTableDefs().Exists("Mid"));
        TableDef link = b.CreateTableDef("MID");
        link.SetConnect(";DATABASE=" + pathA + ";");
        link.SetSourceTableName("R12");
        // In the transaction round this works because REACH has already attached a's file.
        b.GetTableDefs().AppendTemporary(link);
        EXPECT_EQ(b.GetTableDefs().Item("mid").Attributes(), dbAttachedTable);
        EXPECT_EQ(b.GetTableDefs().Item("mid").GetFields().Item(0).Name(), "READDATE");
        EXPECT_EQ(rows(b, "SELECT Count(*) FROM [Mid]"), (std::vector<std::vector<std::string>>{{"10"}}));
        b.GetTableDefs().Delete("mid");
        EXPECT_FALSE(b.GetTableDefs().Exists("MID"));
        makeTable(b, "MID", {{"K", dbLong}});
        // The commit has to come before the checks below, since another connection does not see
        // changes that are still uncommitted.
        if (inTransaction) b.CommitTrans();
        EXPECT_EQ(b.GetTableDefs().Item("mid").Name(), "MID");
        EXPECT_EQ(b.GetTableDefs().Item("mid").GetFields().Item(0).Name(), "K");
        Database fresh = ws().OpenDatabase(pathB);
        EXPECT_EQ(fresh.GetTableDefs().Item("mid").Name(), "MID");
        EXPECT_EQ(fresh.GetTableDefs().Item("mid").GetFields().Count(), 1);
        fresh.Close();
        // group_concat would join any further field rows filed under MID, so a bare "K" means the
        // table has just its present field on record.
        EXPECT_EQ(shell(pathB, "SELECT group_concat(FieldName) FROM MSysFields WHERE TableName='MID';"), "K");
        b.GetTableDefs().Delete("MID");
        // Ignoring case here also catches a table left behind under one of the earlier spellings.
        EXPECT_EQ(shell(pathB, "SELECT count(*) FROM sqlite_master WHERE name='MID' COLLATE NOCASE;"), "0");
    }
    b.GetTableDefs().Delete("REACH");
}

TEST_F(TwoFiles, ATemporaryLinkWorksButNeverReachesTheFile) {
    TableDef t = b.CreateTableDef("TempTable705");
    t.SetConnect(";DATABASE=" + pathA + ";");
    t.SetSourceTableName("R12");
    b.GetTableDefs().AppendTemporary(t);
    EXPECT_EQ(b.GetTableDefs().Item("temptable705").Attributes(), dbAttachedTable);
    EXPECT_EQ(b.GetTableDefs().Item("TempTable705").GetFields().Count(), 3);
    EXPECT_EQ(rows(b, "SELECT Count(*) FROM TempTable705 WHERE [TYPE]<0"), (Rows{{"4"}}));
    // A stored link has a row in MSysObjects; this one works in b's connection while the file
    // holds no trace of it.
    EXPECT_EQ(shell(pathB, "SELECT count(*) FROM MSysObjects;"), "0");
    Database other = ws().OpenDatabase(pathB);  // another window on B sees no such table
    EXPECT_FALSE(other.GetTableDefs().Exists("TempTable705"));
    other.Close();
    // A table definition without a connect string is not a link, and AppendTemporary refuses it.
    EXPECT_JET_ERROR(b.GetTableDefs().AppendTemporary(b.CreateTableDef("NoLink")), err::InvalidOperation);
    b.GetTableDefs().Delete("TempTable705");
    EXPECT_FALSE(b.GetTableDefs().Exists("TempTable705"));
    // Deleting the link also ends the handle it was made from.
    EXPECT_JET_ERROR(t.Connect(), err::ObjectInvalid);
}

// The engine's own tables are read by statements but never changed by one: typed, stored, through
// a link to another file's, or by a trigger another program left on an ordinary table.
TEST_F(TwoFiles, StatementsCannotChangeTheSystemTables) {
    link(b, "SITESTEMP", "SITES", pathA);
    link(b, "FIELDSOFA", "MSysFields", pathA);
    b.CreateQueryDef("Wipe", "DELETE FROM MSysObjects");
    // A trigger made by another SQLite program: inserting into SITES would empty A's field list.
    shell(pathA, "CREATE TABLE Notes (x); CREATE TRIGGER forget AFTER INSERT ON Notes BEGIN DELETE FROM MSysFields; END;");
    // The snapshots are taken after the links, the stored query and the trigger are in place, so a
    // later difference can only come from the statements under test.
    const std::string metaA = shell(pathA, "SELECT * FROM MSysObjects; SELECT * FROM MSysFields; SELECT * FROM MSysIndexes;");
    const std::string metaB = shell(pathB, "SELECT * FROM MSysObjects; SELECT * FROM MSysFields; SELECT * FROM MSysQueries;");
    // The table member is the name the error must give. It can differ from the one in the
    // statement: an update of FIELDSOFA must report MSysFields, and so must an insert into Notes,
    // because of its trigger.
    struct Case {
        Database* db;
        std::string sql, table;
    };
    const std::vector<Case> cases = {
        {&b, "DELETE FROM [MSysObjects]", "MSysObjects"},
        {&b, "DELETE * FROM msysobjects WHERE Type = 6", "MSysObjects"},
        {&b, "UPDATE MSysFields SET Type=99", "MSysFields"},
        {&b, "INSERT INTO MSysObjects (Name, Type) VALUES ('Ghost', 1)", "MSysObjects"},
        {&b, "DELETE FROM MSysQueries", "MSysQueries"},
        {&b, b.GetQueryDefs().Item("Wipe").SQL(), "MSysObjects"},
        {&b, "UPDATE FIELDSOFA SET Size = 1", "MSysFields"},
        {&a, "INSERT INTO Notes (x) VALUES (1)", "MSysFields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Without dbFailOnError, rows that break a rule are skipped quietly elsewhere. Here the
        // refusal must be raised with either option.
        for (int options : {0, static_cast<int>(dbFailOnError)}) {
            try {
                c.db->Execute(c.sql, options);
                ADD_FAILURE() << "the statement went through";
            } catch (const Error& e) {
                EXPECT_EQ(e.number(), err::ReadOnly) << e.description();
                // The table name is looked for with its quotes, in the spelling of the system
                // table, even where the statement wrote msysobjects.
                EXPECT_NE(e.description().find("'" + c.table + "'"), std::string::npos) << e.description();
            }
        }
    }
    EXPECT_EQ(shell(pathA, "SELECT * FROM MSysObjects; SELECT * FROM MSysFields; SELECT * FROM MSysIndexes;"), metaA);
    EXPECT_EQ(shell(pathB, "SELECT * FROM MSysObjects; SELECT * FROM MSysFields; SELECT * FROM MSysQueries;"), metaB);
    // Reading them, and changing ordinary tables, goes on as before.
    EXPECT_EQ(rows(b, "SELECT Count(*) FROM MSysObjects WHERE Name = 'SITESTEMP'"), (Rows{{"1"}}));
    // An ordinary table stays writable through its link: a's SITES goes from three rows to four.
    b.Execute("INSERT INTO SITESTEMP (SITE, NAME) VALUES (50, 'West')", dbFailOnError);
    EXPECT_EQ(shell(pathA, "SELECT count(*) FROM SITES;"), "4");
    b.GetTableDefs().Delete("SITESTEMP");
    b.GetTableDefs().Delete("FIELDSOFA");
}
