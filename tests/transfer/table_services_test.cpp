/*
 * Tests the table services (attach, look up, copy, create and delete tables) on real data files in
 * a fresh folder. The fixture opens a source file and a target file through the registry, and the
 * tests then call the services with paths or open handles and inspect the result through those
 * same handles. Failures are read back from the recording reporter, whose labels are compared as
 * exact text, because they also tell at which step an operation stopped. A queue of numbers stands
 * behind the temporary table names, so a name such as TempTable705 is predictable. Each test
 * starts from the same four ORDERS rows.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <deque>
#include <string>
#include <vector>

#include "database/registry.h"
#include "engine/engine.h"
#include "support/raw_sql.h"
#include "support/data_files.h"
#include "support/recording_reporter.h"
#include "support/temp_folder.h"
#include "transfer/table_services.h"

namespace {

using engine::Database;

/// Two files: a.mdb holds ORDERS (rows with QTY -1, 0, 2, 5) and SITES; b.mdb holds LOCAL. The
/// services draw temporary numbers from a queue (705 unless the test queues others).
class TableServicesTest : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last: the folder outlives the registry, the services and
    // the database handles declared below it.
    support::TempFolder dir;
    support::RecordingReporter reporter;
    database::Registry registry{reporter};
    // Text the services pass to their message callback, kept apart from the errors that go to the
    // reporter.
    std::vector<std::string> said;
    std::deque<int> draws;
    // Counts each request for a number, also those answered with the default, so 0 proves that no
    // temporary name was drawn.
    int drawn = 0;
    // The two callbacks use said, draws and drawn through this, so those members stay declared
    // above services and exist before it does.
    transfer::TableServices services{registry, reporter, [this](const std::string& t) { said.push_back(t); },
                                     [this] {
                                         ++drawn;
                                         // An empty queue gives 705 every time. A test in which
                                         // TempTable705 is already taken must therefore queue
                                         // another number after it.
                                         if (draws.empty()) return 705;
                                         const int n = draws.front();
                                         draws.pop_front();
                                         return n;
                                     }};
    std::string a, b;
    Database dbA, dbB;

    // An ASSERT that fails here ends the setup, and GoogleTest then skips the test body, so the
    // tests can rely on both handles being open.
    void SetUp() override {
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
        support::makeDataFile(a, {"SITES"});
        support::makeDataFile(b, {"LOCAL"});
        ASSERT_TRUE(registry.OpenDatabase(a, dbA));
        ASSERT_TRUE(registry.OpenDatabase(b, dbB));
        // ORDERS is built by hand because makeDataFile gives a table just an ID field. Its fields
        // carry differing properties so that the structure test can tell those a copy keeps from
        // those it drops.
        engine::TableDef t = dbA.CreateTableDef("ORDERS");
        engine::Fields f = t.GetFields();
        f.Append(t.CreateField("ID", engine::dbLong));
        engine::Field name = t.CreateField("NAME", engine::dbText, 30);
        name.SetAllowZeroLength(true);
        name.SetValidationText("a name please");
        f.Append(name);
        engine::Field note = t.CreateField("NOTE", engine::dbMemo);
        note.SetAllowZeroLength(true);
        f.Append(note);
        engine::Field qty = t.CreateField("QTY", engine::dbLong);
        qty.SetRequired(true);
        qty.SetDefaultValue("1");
        // The rule's lower bound is the QTY of the first row, so -1 is still accepted.
        qty.SetValidationRule(">=-1");
        f.Append(qty);
        f.Append(t.CreateField("A", engine::dbInteger));
        f.Append(t.CreateField("B", engine::dbText, 10));
        dbA.GetTableDefs().Append(t);
        engine::Index pk = t.CreateIndex("PrimaryKey");
        pk.SetPrimary(true);
        pk.SetUnique(true);
        pk.GetFields().Append(pk.CreateField("ID"));
        t.GetIndexes().Append(pk);
        // The index takes B before A, the reverse of their order in the table, so a copy that
        // followed the field order would be noticed.
        engine::Index ba = t.CreateIndex("BA");
        ba.SetIgnoreNulls(true);
        ba.GetFields().Append(ba.CreateField("B"));
        ba.GetFields().Append(ba.CreateField("A"));
        t.GetIndexes().Append(ba);
        // QTY splits the rows evenly: 2 and 5 are above zero, -1 and 0 are not. Row 3 has an empty
        // NAME, which AllowZeroLength permits. NOTE, A and B are left without a value.
        for (const char* row : {"1, 'one', -1", "2, 'two', 0", "3, '', 2", "4, 'four', 5"})
            dbA.Execute(std::string("INSERT INTO ORDERS (ID, NAME, QTY) VALUES (") + row + ")", engine::dbFailOnError);
    }

    // Closes whatever is still open in the default workspace, including databases the services
    // opened by path. It runs before the members are destroyed, so the files are closed by the
    // time the folder is removed. The loop takes item 0 each time and relies on Close shortening
    // the collection.
    void TearDown() override {
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }

    /// Rows of `table`, or of those meeting `where` (a condition of the dialect) when given.
    static long long rows(Database& db, const std::string& table, const std::string& where = "") {
        // Count(*) yields one row even for an empty table, so value 0 can be read without a check.
        // The table name is put between brackets as it stands and so must not contain "]".
        return db.OpenRecordset("SELECT Count(*) FROM [" + table + "]" + (where.empty() ? "" : " WHERE " + where)).GetValue(0).asInt64();
    }
    /// The names of db's tables that begin with "TempTable" (letter case ignored).
    static std::vector<std::string> temporaries(Database& db) {
        std::vector<std::string> found;
        engine::TableDefs tables = db.GetTableDefs();
        // Read the collection anew, since the services may have added or removed tables through
        // another handle.
        tables.Refresh();
        for (int i = 0; i < tables.Count(); ++i) {
            std::string n = tables.Item(i).Name();
            std::string upper = n;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // rfind with start 0 can match at the beginning alone, which makes it a prefix test.
            // The name is returned in its own spelling, as the upper-case copy serves just the
            // comparison.
            if (upper.rfind("TEMPTABLE", 0) == 0) found.push_back(n);
        }
        return found;
    }
    // Compares names exactly, letter case included, unlike the services' own TableExistDB.
    static bool has(Database& db, const std::string& table) {
        engine::TableDefs tables = db.GetTableDefs();
        tables.Refresh();
        for (int i = 0; i < tables.Count(); ++i)
            if (tables.Item(i).Name() == table) return true;
        return false;
    }
    // Tests compare this whole list, which checks the number and order of the reports along with
    // their text. A loop that expects one report per turn must clear reporter.errors first.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& e : reporter.errors) out.push_back(e.label);
        return out;
    }
    /// Runs SQL on a file straight through SQLite, as another tool would.
    static void rawSql(const std::string& path, const std::string& sql) { support::rawSql(path, sql); }
};

TEST_F(TableServicesTest, AttachMakesALinkWhoseDeletionLeavesTheSource) {
    // The arguments run source table, alias, target file, source file. CopyTable and CreateTable
    // put the target first instead.
    ASSERT_TRUE(services.AttachTable("ORDERS", "ORD2", b, a));
    engine::TableDef link = dbB.GetTableDefs().Item("ORD2");
    EXPECT_EQ(link.Connect(), ";DATABASE=" + a + ";");
    EXPECT_EQ(link.SourceTableName(), "ORDERS");
    EXPECT_EQ(rows(dbB, "ORD2"), 4);

    services.DeleteAttachedTableDB("ORD2", dbB);
    EXPECT_FALSE(has(dbB, "ORD2"));
    EXPECT_EQ(rows(dbA, "ORDERS"), 4);
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(TableServicesTest, AttachUnderAnEmptyOrUsedAliasIsReported) {
    // The last two aliases differ in letter case alone: a name is taken whatever its case.
    for (const std::string alias : {"", "LOCAL", "local"}) {
        reporter.errors.clear();
        EXPECT_FALSE(services.AttachTableDB("ORDERS", alias, dbB, a)) << alias;
        EXPECT_EQ(labels(), std::vector<std::string>{"Attach table: ORDERS from:" + a + " to: " + b}) << alias;
    }
    EXPECT_EQ(rows(dbB, "LOCAL"), 0);
    // An empty Connect shows that LOCAL is still a stored table and was not replaced by a link.
    EXPECT_EQ(dbB.GetTableDefs().Item("LOCAL").Connect(), "");
}

TEST_F(TableServicesTest, TableExistIgnoresLetterCaseAndSeesNewTables) {
    EXPECT_TRUE(services.TableExistDB("orders", dbA));
    EXPECT_FALSE(services.TableExistDB("ORDERS", dbB));
    // Made behind the services' back by another handle on the same file.
    Database other = engine::DBEngine::instance().Workspaces(0).OpenDatabase(b);
    // dbB was opened before LATE existed, so an answer from a table list read during setup would
    // miss it.
    engine::TableDef t = other.CreateTableDef("LATE");
    t.GetFields().Append(t.CreateField("X", engine::dbLong));
    other.GetTableDefs().Append(t);
    EXPECT_TRUE(services.TableExist("late", b));
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(TableServicesTest, TableExistOnAFileThatCannotBeOpenedIsFalseAfterTheReport) {
    const std::string missing = dir.path("missing.mdb");
    EXPECT_FALSE(services.TableExist("ORDERS", missing));
    // The failed opening is the single report; the lookup adds none of its own.
    EXPECT_EQ(labels(), std::vector<std::string>{"OpenDataBase: " + missing});
}

TEST_F(TableServicesTest, CopyWithConditionMovesOnlyThoseRowsAndLeavesNoAttachment) {
    ASSERT_TRUE(services.CopyTable("ORD2", b, "ORDERS", a, true, "[QTY]>0"));
    EXPECT_EQ(rows(dbB, "ORD2"), 2);
    // Together with the total above, this shows that the two rows are the ones with QTY 2 and 5,
    // not just any two.
    EXPECT_EQ(rows(dbB, "ORD2", "[QTY] > 0"), 2);
    EXPECT_TRUE(temporaries(dbB).empty());
    EXPECT_EQ(dbB.GetTableDefs().Item("ORD2").Connect(), "") << "rows stored in the target file";
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_FALSE(reporter.statuses.empty()) << "a copy with rows shows that it is busy";
}

TEST_F(TableServicesTest, CopyWithoutConditionMovesEveryRow) {
    ASSERT_TRUE(services.CopyTable("ORDERS", b, "ORDERS", a, true, ""));
    EXPECT_EQ(rows(dbB, "ORDERS"), 4);
    EXPECT_TRUE(temporaries(dbB).empty());
}

TEST_F(TableServicesTest, StructureCopyCarriesFieldsAndIndexesAsStated) {
    ASSERT_TRUE(services.CopyTable("ORD2", b, "ORDERS", a, false, "[QTY]>0"));
    EXPECT_EQ(rows(dbB, "ORD2"), 0) << "no rows without ai_copy, whatever the condition";
    EXPECT_TRUE(temporaries(dbB).empty());

    engine::TableDef source = dbA.GetTableDefs().Item("ORDERS");
    engine::TableDef copy = dbB.GetTableDefs().Item("ORD2");
    // ASSERT rather than EXPECT, because the loop uses the source's positions to index the copy's
    // fields. Comparing by position also checks that the order is kept.
    ASSERT_EQ(copy.GetFields().Count(), source.GetFields().Count());
    for (int i = 0; i < source.GetFields().Count(); ++i) {
        engine::Field s = source.GetFields().Item(i), c = copy.GetFields().Item(i);
        EXPECT_EQ(c.Name(), s.Name());
        EXPECT_EQ(c.Type(), s.Type()) << s.Name();
        EXPECT_EQ(c.Size(), s.Size()) << s.Name();
        EXPECT_EQ(c.ValidationText(), s.ValidationText()) << s.Name();
        EXPECT_EQ(c.Attributes(), s.Attributes()) << s.Name();
    }
    EXPECT_TRUE(copy.GetFields().Item("NAME").AllowZeroLength()) << "a Text field keeps it";
    // The source's NOTE does allow zero length, so false here means the property was dropped in
    // the copy. The same holds for QTY below, which has all three properties set in the source.
    EXPECT_FALSE(copy.GetFields().Item("NOTE").AllowZeroLength()) << "a Memo field's is not carried";
    EXPECT_FALSE(copy.GetFields().Item("QTY").Required()) << "Required is not carried";
    EXPECT_EQ(copy.GetFields().Item("QTY").DefaultValue(), "") << "a default value is not carried";
    EXPECT_EQ(copy.GetFields().Item("QTY").ValidationRule(), "") << "a validation rule is not carried";

    ASSERT_EQ(copy.GetIndexes().Count(), 2);
    engine::Index pk = copy.GetIndexes().Item("PrimaryKey");
    EXPECT_TRUE(pk.Primary());
    EXPECT_TRUE(pk.Unique());
    engine::Index ba = copy.GetIndexes().Item("BA");
    EXPECT_TRUE(ba.IgnoreNulls());
    EXPECT_FALSE(ba.Primary());
    ASSERT_EQ(ba.GetFields().Count(), 2);
    EXPECT_EQ(ba.GetFields().Item(0).Name(), "B");
    EXPECT_EQ(ba.GetFields().Item(1).Name(), "A");
}

TEST_F(TableServicesTest, CopyWithinOneDatabaseReadsTheSourceDirectly) {
    // The condition picks the rows with QTY -1 and 0.
    ASSERT_TRUE(services.CopyTableDB("ORD2", dbA, "ORDERS", dbA, true, "[QTY]<=0"));
    EXPECT_EQ(rows(dbA, "ORD2"), 2);
    EXPECT_EQ(drawn, 0) << "no temporary attachment within one file";
    EXPECT_TRUE(temporaries(dbA).empty());
}

TEST_F(TableServicesTest, CopyOntoItselfIsRefused) {
    EXPECT_FALSE(services.CopyTableDB("ORDERS", dbA, "ORDERS", dbA, true, ""));
    // The refusal arrives through the message callback, not as a reported error. The uneven
    // spacing around the colons is part of the expected text.
    EXPECT_EQ(said, std::vector<std::string>{"Destination: ORDERS same as source:ORDERS"});
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_EQ(rows(dbA, "ORDERS"), 4);
}

TEST_F(TableServicesTest, CopyToANameInUseIsReportedAndRemovesTheAttachment) {
    EXPECT_FALSE(services.CopyTable("LOCAL", b, "ORDERS", a, true, ""));
    // The label names TempTable705 as the source, so the attachment already existed when creating
    // the table failed, and the copy had to remove it again.
    EXPECT_EQ(labels(), std::vector<std::string>{"CreateTable:LOCAL from:TempTable705"});
    EXPECT_TRUE(temporaries(dbB).empty());
    EXPECT_EQ(rows(dbB, "LOCAL"), 0);
}

TEST_F(TableServicesTest, RejectedConditionLeavesTheNewTableEmptyAndNoAttachment) {
    EXPECT_FALSE(services.CopyTable("ORD2", b, "ORDERS", a, true, "[NOSUCH]>0"));
    // The condition is first put to use in the INSERT, after ORD2 has been created, which is why
    // the table remains, empty. The two spaces before WHERE belong to the exact statement text.
    EXPECT_EQ(labels(), std::vector<std::string>{
                            "DoActionQueryDB sql:INSERT INTO [ORD2] SELECT DISTINCTROW * FROM [TempTable705]  WHERE [NOSUCH]>0"});
    EXPECT_TRUE(has(dbB, "ORD2"));
    EXPECT_EQ(rows(dbB, "ORD2"), 0);
    EXPECT_TRUE(temporaries(dbB).empty());
}

TEST_F(TableServicesTest, ConditionCannotAddASecondStatement) {
    for (const std::string where : {"1=1; DELETE FROM ORDERS", "1=1; DROP TABLE LOCAL", "1=1) ; DELETE FROM LOCAL; --"}) {
        reporter.errors.clear();
        EXPECT_FALSE(services.CopyTable("ORD2", b, "ORDERS", a, true, where)) << where;
        ASSERT_EQ(reporter.errors.size(), 1u) << where;
        EXPECT_EQ(reporter.errors[0].label.rfind("DoActionQueryDB sql:", 0), 0u) << where;
        EXPECT_EQ(rows(dbA, "ORDERS"), 4) << where;
        EXPECT_TRUE(has(dbB, "LOCAL")) << where;
        EXPECT_TRUE(temporaries(dbB).empty()) << where;
        // The failed INSERT leaves ORD2 behind. Without this, the next turn would stop at creating
        // the table and report a different label.
        dbB.GetTableDefs().Delete("ORD2");
    }
}

TEST_F(TableServicesTest, TemporaryNameInUseIsDrawnAgain) {
    for (const std::string used : {"TempTable705", "temptable705"}) {
        engine::TableDef own = dbB.CreateTableDef(used);
        own.GetFields().Append(own.CreateField("KEEP", engine::dbLong));
        dbB.GetTableDefs().Append(own);
        // 705 clashes with the table just made, so the copy draws again and uses 12. The second
        // turn shows that a clash is found in another letter case too.
        draws = {705, 12};
        ASSERT_TRUE(services.CopyTable("ORD2", b, "ORDERS", a, true, "")) << used;
        EXPECT_EQ(rows(dbB, "ORD2"), 4);
        EXPECT_EQ(temporaries(dbB), std::vector<std::string>{used}) << "only the file's own table remains";
        EXPECT_EQ(dbB.GetTableDefs().Item(used).GetFields().Item(0).Name(), "KEEP");
        dbB.GetTableDefs().Delete("ORD2");
        dbB.GetTableDefs().Delete(used);
    }
    // A stored query takes a name from the same namespace.
    dbB.CreateQueryDef("TempTable705", "SELECT * FROM LOCAL");
    draws = {705, 3};
    ASSERT_TRUE(services.CopyTable("ORD2", b, "ORDERS", a, true, ""));
    // The stored query keeps the name TempTable705, but temporaries() looks at tables, so an empty
    // list means that the attachment made with number 3 is gone.
    EXPECT_TRUE(temporaries(dbB).empty());
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(TableServicesTest, TableNamesCannotChangeTheStatement) {
    // Names that Jet refuses never become tables, so they never reach a statement.
    for (const std::string target : {"X]; DROP TABLE LOCAL; --", "X] SELECT 1; --", "[X]"}) {
        reporter.errors.clear();
        EXPECT_FALSE(services.CopyTable(target, b, "ORDERS", a, true, "")) << target;
        // The odd name fails at creation, before an INSERT is built from it, and the attachment
        // made by then is removed.
        EXPECT_EQ(labels(), std::vector<std::string>{"CreateTable:" + target + " from:TempTable705"}) << target;
        EXPECT_TRUE(has(dbB, "LOCAL"));
        EXPECT_TRUE(temporaries(dbB).empty()) << target;
    }
    // A table made by another tool may hold "]": between files it is read through the temporary
    // name; within one file it is refused before anything is created.
    dbA.Close();
    rawSql(a, "CREATE TABLE \"ODD]NAME\" (ID INTEGER); INSERT INTO \"ODD]NAME\" VALUES (1), (2);");
    ASSERT_TRUE(registry.OpenDatabase(a, dbA));
    reporter.errors.clear();
    ASSERT_TRUE(services.CopyTable("ODD", b, "ODD]NAME", a, true, ""));
    EXPECT_EQ(rows(dbB, "ODD"), 2);
    EXPECT_TRUE(temporaries(dbB).empty());
    // This refusal is thrown as engine::Error, whereas the failures above return false after a
    // report.
    EXPECT_THROW(services.CopyTableDB("ODD2", dbA, "ODD]NAME", dbA, true, ""), engine::Error);
    EXPECT_FALSE(has(dbA, "ODD2"));
}

TEST_F(TableServicesTest, MissingSourceIsReportedAndLeavesNothingBehind) {
    EXPECT_FALSE(services.CopyTable("ORD2", b, "GONE", a, true, ""));
    // Attaching the source is the first step of a copy between files, so its failure comes before
    // the target table is created.
    EXPECT_EQ(labels(), std::vector<std::string>{"Attach table: GONE from:" + a + " to: " + b});
    EXPECT_FALSE(has(dbB, "ORD2"));
    EXPECT_TRUE(temporaries(dbB).empty());
}

TEST_F(TableServicesTest, PathFormsStopWhenAFileCannotBeOpened) {
    const std::string missing = dir.path("missing.mdb");
    struct Case {
        // A plain function pointer is enough, since the lambdas below capture nothing. It takes
        // the target file before the source file, and each lambda reorders them for its service.
        bool (*run)(transfer::TableServices&, const std::string& target, const std::string& source);
    };
    const Case cases[] = {
        {[](transfer::TableServices& s, const std::string& t, const std::string& f) { return s.CopyTable("X", t, "ORDERS", f, true, ""); }},
        {[](transfer::TableServices& s, const std::string& t, const std::string& f) { return s.CreateTable("X", t, "ORDERS", f); }},
        {[](transfer::TableServices& s, const std::string& t, const std::string& f) { return s.AttachTable("ORDERS", "X", t, f); }},
    };
    for (const Case& c : cases) {
        reporter.errors.clear();
        EXPECT_FALSE(c.run(services, missing, a));
        EXPECT_EQ(labels(), std::vector<std::string>{"OpenDataBase: " + missing});
    }
    reporter.errors.clear();
    // Now the target opens and the source does not; the target must still be left without a new
    // table or attachment.
    EXPECT_FALSE(services.CopyTable("X", b, "ORDERS", missing, true, ""));
    EXPECT_EQ(labels(), std::vector<std::string>{"OpenDataBase: " + missing});
    EXPECT_FALSE(has(dbB, "X"));
    EXPECT_TRUE(temporaries(dbB).empty());
}

TEST_F(TableServicesTest, CreateTableCopiesTheStructureBetweenPaths) {
    ASSERT_TRUE(services.CreateTable("ORD2", b, "ORDERS", a));
    // ID, NAME, NOTE, QTY, A and B.
    EXPECT_EQ(dbB.GetTableDefs().Item("ORD2").GetFields().Count(), 6);
    EXPECT_EQ(rows(dbB, "ORD2"), 0);
    EXPECT_FALSE(services.CreateTable("ORD2", b, "ORDERS", a));
    // The label names ORDERS itself, where CopyTable's label names the temporary attachment.
    EXPECT_EQ(labels(), std::vector<std::string>{"CreateTable:ORD2 from:ORDERS"});
}

TEST_F(TableServicesTest, DeletingANameThatIsNotThereIsReported) {
    services.DeleteAttachedTableDB("NOSUCH", dbB);
    EXPECT_EQ(labels(), std::vector<std::string>{"DeleteAttachedTableDB" + std::string("NOSUCH")});
}

TEST_F(TableServicesTest, CopyOfALinkedSourceStoresItsRowsInTheTarget) {
    ASSERT_TRUE(services.AttachTableDB("ORDERS", "LINKED", dbB, a));
    ASSERT_TRUE(services.CopyTableDB("OWN", dbB, "LINKED", dbB, true, ""));
    EXPECT_EQ(dbB.GetTableDefs().Item("OWN").Connect(), "");
    // Removing the link before counting proves that OWN holds the rows itself and does not read
    // them through LINKED.
    dbB.GetTableDefs().Delete("LINKED");
    EXPECT_EQ(rows(dbB, "OWN"), 4);
}

// One reading of a link's Connect text serves the engine and the copies: the key in any letter
// case, a path holding ";", and another key before it.
TEST_F(TableServicesTest, ALinkIsFollowedWhateverTheSpellingOfItsConnectText) {
    const std::string odd = dir.path("or;ders.mdb");
    support::makeDataFile(odd, {});
    {
        Database other;
        ASSERT_TRUE(registry.OpenDatabase(odd, other));
        // Gives the oddly named file its own four orders, which the links below read.
        ASSERT_TRUE(services.CopyTableDB("ORDERS", other, "ORDERS", dbA, true, ""));
    }
    struct Case {
        std::string connect;
        std::string file;
    };
    // The key counts at the start of the text or after a ";", so XDATABASE does not match. The
    // path keeps its inner ";", as in "or;ders.mdb", and loses just a closing one, which may also
    // be absent. An empty path or a missing key gives "".
    const Case cases[] = {
        {";DATABASE=" + odd + ";", odd},
        {";database=" + odd + ";", odd},
        {";Database=" + odd, odd},
        {"Other;DATABASE=" + odd + ";", odd},
        {"DATABASE=" + odd + ";", odd},
        {";DATABASE=;", ""},
        {";PWD=x;", ""},
        {";XDATABASE=" + odd + ";", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::connectFile(c.connect), c.file) << c.connect;
    EXPECT_EQ(engine::connectText(odd), ";DATABASE=" + odd + ";");

    for (const std::string& connect : {";database=" + odd + ";", "Other;DATABASE=" + odd}) {
        SCOPED_TRACE(connect);
        engine::TableDef link = dbB.CreateTableDef("LINKED");
        link.SetConnect(connect);
        link.SetSourceTableName("ORDERS");
        dbB.GetTableDefs().Append(link);
        // Here the engine itself follows the link; the copy below must reach the same two rows.
        EXPECT_EQ(rows(dbB, "LINKED", "[QTY] > 0"), 2);
        // A copy of the link from the file it is in reads the rows in the file the link names.
        ASSERT_TRUE(services.CopyTableDB("OWN", dbA, "LINKED", dbB, true, "[QTY] > 0"));
        EXPECT_EQ(rows(dbA, "OWN"), 2);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(reporter.errors.empty()) << labels().front();
        // Both names must be free again for the next spelling.
        dbA.GetTableDefs().Delete("OWN");
        dbB.GetTableDefs().Delete("LINKED");
    }
}

}  // namespace
