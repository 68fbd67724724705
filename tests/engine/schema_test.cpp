// Tables, fields, indexes and stored queries through the engine's objects.

#include <chrono>
#include <thread>

#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

// Fixture for the schema tests. Google Test builds a new object for each test, so each starts from
// its own temporary directory with a newly created data.mdb and no state carried over. A test
// changes the design through the engine's objects, then often reads the same file with the sqlite3
// shell, which shows what was really written rather than what the engine remembers.
class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("data.mdb");
        db = create(path);
    }
    // Runs even when a fatal assertion has ended the test body. The isOpen check covers a test
    // that stops between its own Close and the reopening. The engine lets go of the file before
    // the shell runs SQLite's integrity check, so a test that passes its own checks still fails if
    // it leaves a damaged file.
    void TearDown() override {
        if (db.isOpen()) db.Close();
        EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
    }
    // Builds the four-field table on a loose TableDef and stores it with one Append. The returned
    // object stays tied to the stored table, which later tests rely on when they rename it or add
    // indexes through it. NAME takes size 40 explicitly; SITE and CRNTDATE give none and get 4 and
    // 8 from their types. FROM is also an SQL keyword, so statements built from this table must
    // quote it.
    TableDef makeSites() {
        TableDef t = db.CreateTableDef("SITES");
        Fields f = t.GetFields();
        f.Append(t.CreateField("SITE", dbLong));
        f.Append(t.CreateField("NAME", dbText, 40));
        f.Append(t.CreateField("FROM", dbText, 20));
        f.Append(t.CreateField("CRNTDATE", dbDate));
        db.GetTableDefs().Append(t);
        return t;
    }
    // Members are destroyed in reverse order, so db goes before the directory that holds its file.
    // Moving dir below db would remove the directory while the database object still exists.
    TempDir dir;
    std::string path;
    Database db;
};

}  // namespace

TEST_F(Schema, TableDefsListSystemAndUserTablesByName) {
    // The expected order ignores letter case: apples comes before the MSys tables and SITES last.
    // Plain byte order would put apples after both, since capital letters have lower codes than
    // small ones.
    makeSites();
    TableDef a = db.CreateTableDef("apples");
    a.GetFields().Append(a.CreateField("X", dbByte));
    db.GetTableDefs().Append(a);
    TableDefs defs = db.GetTableDefs();
    std::vector<std::string> names;
    for (int i = 0; i < defs.Count(); ++i) names.push_back(defs.Item(i).Name());
    EXPECT_EQ(names, (std::vector<std::string>{"apples", "MSysDb", "MSysFields", "MSysIndexes", "MSysObjects", "MSysQueries", "SITES"}));
    EXPECT_EQ(defs.Item("MSysDb").Attributes(), dbSystemObject);
    // Lookup ignores case but the name comes back as it was stored.
    EXPECT_EQ(defs.Item("sites").Name(), "SITES");
    EXPECT_EQ(defs.Item("sites").Connect(), "");
    // An unknown name and a position past the end give the same error number.
    EXPECT_JET_ERROR(defs.Item("nothing"), err::ItemNotFound);
    EXPECT_JET_ERROR(defs.Item(99), err::ItemNotFound);
}

TEST_F(Schema, FieldsKeepTheirJetProperties) {
    TableDef t = makeSites();
    // Read again through the table collection, so the checks see the table as the database lists
    // it and not the object it was built with. Positions count from zero: Item(1) is NAME, the
    // second field appended.
    Fields f = db.GetTableDefs().Item("SITES").GetFields();
    ASSERT_EQ(f.Count(), 4);
    EXPECT_EQ(f.Item(1).Name(), "NAME");
    EXPECT_EQ(f.Item(1).Type(), dbText);
    EXPECT_EQ(f.Item(1).Size(), 40);
    // Text is marked variable while the Long field below is marked fixed. No other attribute was
    // asked for, so the comparison is with the one flag alone.
    EXPECT_EQ(f.Item(1).Attributes(), dbVariableField);
    EXPECT_EQ(f.Item(1).OrdinalPosition(), 1);
    EXPECT_FALSE(f.Item(1).AllowZeroLength());
    EXPECT_EQ(f.Item("site").Size(), 4);
    EXPECT_EQ(f.Item("SITE").Attributes(), dbFixedField);
    EXPECT_EQ(f.Item("CRNTDATE").Size(), 8);
    // The type can be set on a loose field, as a later test does before appending, but is
    // read-only once the field belongs to a table. The value has a different restriction: it
    // exists for fields of a recordset, not for those of a table's design.
    EXPECT_JET_ERROR(f.Item(1).SetType(dbMemo), err::ReadOnlyProperty);
    EXPECT_JET_ERROR(f.Item(1).GetValue(), err::RecordsetFieldOnly);
    // The file itself reads sensibly in the sqlite3 shell.
    EXPECT_NE(shell(path, ".schema SITES").find("\"NAME\" VARCHAR(40) COLLATE NOCASE"), std::string::npos);
}

TEST_F(Schema, InvalidAndDuplicateNamesAreRefused) {
    makeSites();
    // The nine refused names are an empty one, one with a leading space, five holding a character
    // Jet reserves, one with a control character, and one of 65 characters, a single character
    // past Jet's limit of 64.
    for (const std::string& bad : std::vector<std::string>{"", " lead", "a.b", "a!b", "a`b", "a[b", "a]b", "a\tb", std::string(65, 'x')}) {
        SCOPED_TRACE(bad);
        // Creating the object with a bad name succeeds; the name is checked when the object is
        // appended. The same holds for the field below, so both Append calls carry the expected
        // error.
        TableDef t = db.CreateTableDef(bad);
        t.GetFields().Append(t.CreateField("F", dbLong));
        EXPECT_JET_ERROR(db.GetTableDefs().Append(t), err::InvalidName);
        Field f = db.GetTableDefs().Item("SITES").CreateField(bad, dbLong);
        EXPECT_JET_ERROR(db.GetTableDefs().Item("SITES").GetFields().Append(f), err::InvalidName);
    }
    // Differs from the existing table in letter case only, which is enough to count as the same
    // name. The field called name clashes with NAME in the same way.
    TableDef dup = db.CreateTableDef("sites");
    dup.GetFields().Append(dup.CreateField("F", dbLong));
    EXPECT_JET_ERROR(db.GetTableDefs().Append(dup), err::TableExists);
    EXPECT_JET_ERROR(db.GetTableDefs().Item("SITES").GetFields().Append(Field(db.GetTableDefs().Item("SITES").CreateField("name", dbLong))),
                     err::FieldExists);
    // Nine badly named fields and one duplicate were refused, and none of them left a trace in the
    // table.
    EXPECT_EQ(db.GetTableDefs().Item("SITES").GetFields().Count(), 4);
}

TEST_F(Schema, TableWithoutFieldsGetsThemLater) {
    // SQLite cannot declare a table without columns, yet the engine must list one and report zero
    // fields until the first is appended.
    TableDef t = db.CreateTableDef("EMPTY");
    db.GetTableDefs().Append(t);
    EXPECT_EQ(db.GetTableDefs().Item("EMPTY").GetFields().Count(), 0);
    // A field can be built on its own, without a table's CreateField, as long as its name, type
    // and size are set before the Append. Afterwards the same object still answers for the stored
    // field.
    Field f;
    f.SetName("F1");
    f.SetType(dbText);
    f.SetSize(10);
    t.GetFields().Append(f);
    EXPECT_EQ(f.Size(), 10);
    db.Execute("INSERT INTO EMPTY (F1) VALUES ('abc')", dbFailOnError);
    EXPECT_EQ(db.GetTableDefs().Item("EMPTY").RecordCount(), 1);
    EXPECT_EQ(shell(path, "SELECT F1 FROM EMPTY;"), "abc");
}

TEST_F(Schema, RenameAndDeleteTables) {
    TableDef t = makeSites();
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'a')", dbFailOnError);
    // The rename goes through the table object, which follows the table to its new name. Fields,
    // sizes and rows come along, while the old name stops being found.
    t.SetName("PLACES");
    EXPECT_EQ(t.Name(), "PLACES");
    EXPECT_EQ(db.GetTableDefs().Item("PLACES").GetFields().Item("NAME").Size(), 40);
    EXPECT_EQ(db.GetTableDefs().Item("PLACES").RecordCount(), 1);
    EXPECT_JET_ERROR(db.GetTableDefs().Item("SITES"), err::ItemNotFound);
    // Deleting by name through the collection also invalidates the object held in t, so using it
    // raises ObjectInvalid instead of reading a table that is gone. A second delete reports
    // TableDoesNotExist, not the ItemNotFound that a lookup gives.
    db.GetTableDefs().Delete("places");
    EXPECT_JET_ERROR(t.GetFields().Count(), err::ObjectInvalid);
    EXPECT_JET_ERROR(db.GetTableDefs().Delete("PLACES"), err::TableDoesNotExist);
    // The engine keeps its own rows about fields in MSysFields. Rows left behind here would
    // describe a table that no longer exists.
    EXPECT_EQ(shell(path, "SELECT count(*) FROM MSysFields WHERE TableName='PLACES';"), "0");
}

TEST_F(Schema, FieldChangesOnATableWithRows) {
    TableDef t = makeSites();
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'North')", dbFailOnError);
    // This row has no NAME, and that Null is what later blocks the Required rule until it is
    // filled in.
    db.Execute("INSERT INTO SITES (SITE) VALUES (2)", dbFailOnError);
    Fields f = t.GetFields();

    // A new field is empty in every row.
    f.Append(t.CreateField("DEPTH", dbInteger));
    EXPECT_EQ(shell(path, "SELECT count(*) FROM SITES WHERE DEPTH IS NULL;"), "2");

    // Rename keeps the rows and the rules.
    f.Item("NAME").SetName("TITLE");
    // The renamed field keeps its position as well as its size and its values.
    EXPECT_EQ(f.Item(1).Name(), "TITLE");
    EXPECT_EQ(f.Item("TITLE").Size(), 40);
    EXPECT_EQ(shell(path, "SELECT TITLE FROM SITES WHERE SITE=1;"), "North");

    // Required is refused while a row holds Null, and nothing changes.
    EXPECT_JET_ERROR(f.Item("TITLE").SetRequired(true), err::RequiredNull);
    EXPECT_FALSE(f.Item("TITLE").Required());
    // Fills the last Null, after which the same change to Required is accepted.
    db.Execute("UPDATE SITES SET TITLE='South' WHERE SITE=2", dbFailOnError);
    f.Item("TITLE").SetRequired(true);
    // Fetched again through the collection, so the rule is shown to be stored and not just
    // remembered by the object that set it.
    EXPECT_TRUE(db.GetTableDefs().Item("SITES").GetFields().Item("TITLE").Required());
    EXPECT_JET_ERROR(db.Execute("INSERT INTO SITES (SITE) VALUES (3)", dbFailOnError), err::RequiredNull);
    // Still the two original rows: the refused insert added nothing.
    EXPECT_EQ(db.GetTableDefs().Item("SITES").RecordCount(), 2);

    // The same pattern as Required: allowing empty text is accepted at once, but withdrawing it is
    // refused while row 4 holds an empty TITLE, and the refused change leaves the property as it
    // was.
    f.Item("TITLE").SetAllowZeroLength(true);
    db.Execute("INSERT INTO SITES (SITE, TITLE) VALUES (4, '')", dbFailOnError);
    EXPECT_JET_ERROR(f.Item("TITLE").SetAllowZeroLength(false), err::ZeroLength);
    EXPECT_TRUE(f.Item("TITLE").AllowZeroLength());

    f.Delete("DEPTH");
    // The table had four fields and DEPTH made five, so four remain. The collection obtained
    // before these changes keeps up with them.
    EXPECT_EQ(f.Count(), 4);
    EXPECT_JET_ERROR(f.Delete("DEPTH"), err::ItemNotFound);
}

TEST_F(Schema, IndexesAreAppendedFirstAndGetTheirFieldsAfterwards) {
    TableDef t = makeSites();
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'a')", dbFailOnError);
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (2, 'b')", dbFailOnError);
    Index idx = t.CreateIndex();
    idx.SetName("BySiteName");
    idx.SetUnique(true);
    // An index may be stored while it has no fields. Its Unique setting must survive that state,
    // since there are no keys yet for it to apply to.
    t.GetIndexes().Append(idx);
    Index shown = db.GetTableDefs().Item("SITES").GetIndexes().Item("bysitename");
    EXPECT_TRUE(shown.Unique());
    EXPECT_EQ(shown.GetFields().Count(), 0);

    // Fields are added to the stored index one at a time, in key order. The existing rows must
    // satisfy the unique rule after each step: first over SITE alone, with 1 and 2, then over SITE
    // and NAME together.
    shown.GetFields().Append(shown.CreateField("SITE"));
    shown.GetFields().Append(shown.CreateField("NAME"));
    Fields keys = db.GetTableDefs().Item("SITES").GetIndexes().Item("BySiteName").GetFields();
    ASSERT_EQ(keys.Count(), 2);
    EXPECT_EQ(keys.Item(0).Name(), "SITE");
    EXPECT_EQ(keys.Item(1).Name(), "NAME");
    // NAME's key is its case-folded form, made of SQLite's own functions.
    const std::string schema = shell(path, ".schema SITES");
    // SQLite index names share one namespace across the whole file, so the table name is put in
    // front to let two tables have indexes of the same name. The GLOB test matches text holding a
    // character outside the range from space to tilde; such text goes through the replace chain,
    // and other text is used as it is.
    EXPECT_NE(schema.find("CREATE UNIQUE INDEX \"SITES.BySiteName\" ON \"SITES\" (\"SITE\", CASE WHEN \"NAME\" GLOB '*[^ -~]*' THEN replace("), std::string::npos) << schema;
    EXPECT_NE(schema.find("replace(\"NAME\",'À','à'),'Á','á')"), std::string::npos) << schema;
    EXPECT_NE(schema.find(",'Ü','ü') ELSE \"NAME\" END COLLATE NOCASE)"), std::string::npos) << schema;
    // The key (1, 'A') equals the stored (1, 'a') once case is ignored, so the insert breaks the
    // unique rule.
    EXPECT_JET_ERROR(db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'A')", dbFailOnError), err::DuplicateKey);

    shown.SetName("Renamed");
    EXPECT_EQ(db.GetTableDefs().Item("SITES").GetIndexes().Item("Renamed").GetFields().Count(), 2);

    // A field of the index renamed points the index at another field of the table.
    Field key = db.GetTableDefs().Item("SITES").GetIndexes().Item("Renamed").GetFields().Item(1);
    // Setting the name of an index field does not rename the table's field: the second key changes
    // from NAME to CRNTDATE. The new name must therefore belong to a field of the table, which
    // NOSUCH does not.
    key.SetName("CRNTDATE");
    EXPECT_EQ(db.GetTableDefs().Item("SITES").GetIndexes().Item("Renamed").GetFields().Item(1).Name(), "CRNTDATE");
    EXPECT_JET_ERROR(key.SetName("NOSUCH"), err::ItemNotFound);

    // A field used by an index cannot be deleted; once out of the index it can.
    EXPECT_JET_ERROR(t.GetFields().Delete("SITE"), err::FieldInIndex);
    // Taking SITE out leaves a unique index on CRNTDATE, which is Null in both rows. SQLite treats
    // Nulls in a unique index as different from one another, so the index is still allowed.
    db.GetTableDefs().Item("SITES").GetIndexes().Item("Renamed").GetFields().Delete("SITE");
    db.GetTableDefs().Item("SITES").GetIndexes().Delete("Renamed");
    EXPECT_EQ(t.GetIndexes().Count(), 0);
    t.GetFields().Delete("SITE");
}

TEST_F(Schema, IndexRulesGiveJetErrors) {
    TableDef t = makeSites();
    // The two names differ in letter case only. That is harmless for an index on SITE, but makes a
    // unique index on NAME impossible.
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'same')", dbFailOnError);
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (2, 'SAME')", dbFailOnError);
    // Unlike the previous test, the fields are in place before the index is appended, so the index
    // rules are checked together in one Append. A refusal leaves the helper as an exception and
    // reaches the assertion around the call.
    auto index = [&](const std::string& name, bool primary, bool unique, std::vector<std::string> fields) {
        Index i = t.CreateIndex(name);
        i.SetPrimary(primary);
        i.SetUnique(unique);
        for (auto& f : fields) i.GetFields().Append(i.CreateField(f));
        t.GetIndexes().Append(i);
        return i;
    };
    Index pk = index("PrimaryKey", true, false, {"SITE"});
    // The helper asked for a primary index that is not unique. Primary wins: the stored index
    // reports itself unique, and the setting can no longer be changed.
    EXPECT_TRUE(pk.Unique());
    EXPECT_JET_ERROR(pk.SetUnique(false), err::ReadOnlyProperty);
    EXPECT_JET_ERROR(index("Second", true, false, {"NAME"}), err::PrimaryKeyExists);
    EXPECT_JET_ERROR(index("primarykey", false, false, {"NAME"}), err::IndexExists);
    EXPECT_JET_ERROR(index("ByName", false, true, {"NAME"}), err::DuplicateKey);  // text compares without case
    EXPECT_JET_ERROR(index("Ghost", false, false, {"NOPE"}), err::ItemNotFound);
    // Four appends were refused after the primary key, so one index remains both in the engine's
    // list and in SQLite's own catalog.
    EXPECT_EQ(t.GetIndexes().Count(), 1);
    EXPECT_EQ(shell(path, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'SITES.%';"), "1");

    // Built field by field, a unique index refuses a first field that repeats, and says so.
    Index later = index("Later", false, true, {});
    // Caught by hand because the text of the error is checked as well as its number: it has to
    // name the fields whose values repeat.
    try {
        later.GetFields().Append(later.CreateField("NAME"));
        ADD_FAILURE() << "built over duplicates";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::DuplicateKey);
        EXPECT_NE(e.description().find("over (NAME)"), std::string::npos) << e.description();
    }
    // The index itself stays in the list; the field that could not be added does not.
    EXPECT_EQ(t.GetIndexes().Item("Later").GetFields().Count(), 0);
}

TEST_F(Schema, ATableWhoseIndexFailsIsNotMadeAtAll) {
    TableDef t = db.CreateTableDef("HALF");
    t.GetFields().Append(t.CreateField("A", dbLong));
    Index i = t.CreateIndex("ByNothing");
    // The index field names something the table does not have. That is accepted while the objects
    // are loose and found out when the table is appended with its index.
    i.GetFields().Append(i.CreateField("NOSUCH"));
    t.GetIndexes().Append(i);
    EXPECT_JET_ERROR(db.GetTableDefs().Append(t), err::ItemNotFound);
    EXPECT_JET_ERROR(db.GetTableDefs().Item("HALF"), err::ItemNotFound);
    // Both records must be clean: SQLite's catalog and the engine's own MSysFields. A leftover in
    // either would make a later table of this name start from wrong data.
    EXPECT_EQ(shell(path, "SELECT count(*) FROM sqlite_master WHERE name='HALF';"), "0");
    EXPECT_EQ(shell(path, "SELECT count(*) FROM MSysFields WHERE TableName='HALF';"), "0");
}

TEST_F(Schema, TransactionsKeepOrUndoRowsAndDesignTogether) {
    makeSites();
    db.BeginTrans();
    // Transactions do not nest. The refused second call leaves the first open, as the insert and
    // commit that follow show.
    EXPECT_JET_ERROR(db.BeginTrans(), err::InvalidOperation);
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'kept')", dbFailOnError);
    db.CommitTrans();
    db.BeginTrans();
    db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (2, 'undone')", dbFailOnError);
    makeTable(db, "UNDONE", {{"A", dbLong}});
    // The new table is listed while the transaction is still open. After the rollback the list has
    // to forget it again, along with row 2.
    EXPECT_EQ(db.GetTableDefs().Item("UNDONE").Name(), "UNDONE");
    db.Rollback();
    EXPECT_JET_ERROR(db.GetTableDefs().Item("UNDONE"), err::ItemNotFound);
    EXPECT_EQ(db.GetTableDefs().Item("SITES").RecordCount(), 1);
    // The rollback ended the transaction, so there is nothing left to commit.
    EXPECT_JET_ERROR(db.CommitTrans(), err::InvalidOperation);
    EXPECT_EQ(shell(path, "SELECT NAME FROM SITES;"), "kept");
}

TEST_F(Schema, ATableWhoseStatementFailsInsideATransactionIsNotListedBesideTheOnesKept) {
    // Each statement runs in a savepoint of its own inside the transaction: the list read while
    // it ran must not keep the table the failed statement made and undid.
    db.BeginTrans();
    db.Execute("CREATE TABLE KEPT (A LONG)", dbFailOnError);
    EXPECT_TRUE(db.GetTableDefs().Exists("KEPT"));
    EXPECT_JET_ERROR(db.Execute("CREATE TABLE HALF (A LONG, CONSTRAINT PK PRIMARY KEY (NOSUCH))", dbFailOnError), err::ItemNotFound);
    EXPECT_FALSE(db.GetTableDefs().Exists("HALF"));
    EXPECT_TRUE(db.GetTableDefs().Exists("KEPT"));
    // Entries made and dropped one by one keep the list in name order, letter case aside.
    for (const char* made : {"zeta", "Later", "mid"}) db.Execute(std::string("CREATE TABLE ") + made + " (A LONG)", dbFailOnError);
    // Created as mid and dropped as MID, so the list must remove the entry whatever its case.
    db.Execute("DROP TABLE MID", dbFailOnError);
    db.CommitTrans();
    std::vector<std::string> names;
    for (int i = 0; i < db.GetTableDefs().Count(); ++i)
        if (db.GetTableDefs().Item(i).Name().rfind("MSys", 0) != 0) names.push_back(db.GetTableDefs().Item(i).Name());
    // MSys names were left out above, so these are the user tables alone. The shell query sorts by
    // bytes, and K, L and z come in the same order under both rules.
    EXPECT_EQ(names, (std::vector<std::string>{"KEPT", "Later", "zeta"}));
    EXPECT_EQ(shell(path, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'MSys%' ORDER BY name);"),
              "KEPT,Later,zeta");
}

TEST_F(Schema, AScopedTransactionIsUndoneUnlessCommitted) {
    makeSites();
    try {
        // The exception leaves the block before Commit is reached, and the destructor of the scope
        // undoes the insert and the new table on the way out.
        TransactionScope change(db);
        db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'undone')", dbFailOnError);
        makeTable(db, "UNDONE", {{"A", dbLong}});
        throw Error(err::InvalidOperation, "stop");
    } catch (const Error&) {
    }
    EXPECT_JET_ERROR(db.GetTableDefs().Item("UNDONE"), err::ItemNotFound);
    {
        TransactionScope change(db);
        db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (2, 'kept')", dbFailOnError);
        // Without this call the end of the block would undo the row. Site 1 from the first block
        // is absent from the result because its scope never got this far.
        change.Commit();
    }
    EXPECT_EQ(shell(path, "SELECT NAME FROM SITES;"), "kept");
    // The scope is over either way: a new transaction may begin.
    db.BeginTrans();
    db.Rollback();
}

TEST_F(Schema, ValuesAreCheckedAgainstTheirFields) {
    TableDef t = db.CreateTableDef("V");
    Fields f = t.GetFields();
    f.Append(t.CreateField("B", dbByte));
    f.Append(t.CreateField("I", dbInteger));
    f.Append(t.CreateField("L", dbLong));
    f.Append(t.CreateField("T", dbText, 5));
    f.Append(t.CreateField("D", dbDate));
    f.Append(t.CreateField("Y", dbBoolean));
    f.Append(t.CreateField("C", dbCurrency));
    f.Append(t.CreateField("M", dbMemo));
    db.GetTableDefs().Append(t);
    // The text must start with a bracket and a one-letter field name: the loop takes the character
    // at index 1 as the field that the error message has to quote.
    struct Case {
        const char* values;
        int error;  // 0: accepted
    };
    // Most cases sit on a limit or just beyond it. A Byte takes 255 but neither 256 nor -1, an
    // Integer takes -32768 but not 32768, and the text field of size 5 takes abcde but not abcdef.
    // Text that reads as a number, such as '12', is converted; 'abc' is not. Empty text is refused
    // because neither T nor M was set to allow it.
    const Case cases[] = {
        {"(B) VALUES (255)", 0},        {"(B) VALUES (256)", err::ConversionError}, {"(B) VALUES (-1)", err::ConversionError},
        {"(I) VALUES (-32768)", 0},     {"(I) VALUES (32768)", err::ConversionError}, {"(L) VALUES (2147483647)", 0},
        {"(L) VALUES (2147483648)", err::ConversionError}, {"(L) VALUES ('abc')", err::ConversionError},
        {"(L) VALUES ('12')", 0},       {"(T) VALUES ('abcde')", 0},   {"(T) VALUES ('abcdef')", err::ValueTooLong},
        {"(T) VALUES ('')", err::ZeroLength}, {"(M) VALUES ('')", err::ZeroLength}, {"(D) VALUES (#2/29/2000#)", 0},
        {"(D) VALUES ('yesterday')", err::ConversionError}, {"(Y) VALUES (True)", 0}, {"(Y) VALUES ('x')", err::ConversionError},
        {"(C) VALUES (12.3456)", 0},    {"(C) VALUES ('x')", err::ConversionError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // Counted before each statement, so a refused insert can be shown to add no row whatever
        // the earlier cases stored.
        const long long before = db.GetTableDefs().Item("V").RecordCount();
        if (c.error == 0) {
            EXPECT_NO_THROW(db.Execute(std::string("INSERT INTO V ") + c.values, dbFailOnError));
        } else {
            try {
                db.Execute(std::string("INSERT INTO V ") + c.values, dbFailOnError);
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_EQ(e.number(), c.error) << e.description();
                // The message names the field.
                const std::string field(1, std::string(c.values)[1]);
                EXPECT_NE(e.description().find("'" + field + "'"), std::string::npos) << e.description();
            }
            EXPECT_EQ(db.GetTableDefs().Item("V").RecordCount(), before);
        }
    }
    // One date was accepted, the leap day, and it is stored as text with a midnight time. The
    // accepted True is stored as -1, Jet's value for it.
    EXPECT_EQ(shell(path, "SELECT D FROM V WHERE D IS NOT NULL;"), "2000-02-29 00:00:00");
    EXPECT_EQ(shell(path, "SELECT Y FROM V WHERE Y IS NOT NULL;"), "-1");
}

// As Jet's CreateQueryDef and SQL property do, a text that is not one statement of the dialect is
// refused with its syntax error when it is given, and nothing is stored or changed.
TEST_F(Schema, AStoredQueryTextThatDoesNotParseIsRefused) {
    makeSites();
    struct Case {
        std::string sql;
        int number;
    };
    const Case cases[] = {{"SELEC * FROM SITES", err::SyntaxInStatement},
                          {"SELECT * FROM SITES WHERE", 3145},
                          {"SELECT * FROM SITES ORDER BY", 3138},
                          {"SELECT * FROM SITES; DELETE FROM SITES", 3142}};
    // A valid stored query gives the loop something to damage: after each refusal it must still be
    // the only query and keep its text.
    QueryDef kept = db.CreateQueryDef("Kept", "SELECT * FROM SITES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The text is refused at each point where it can be given: on creation with a name, on a
        // query not yet stored, and on a stored one. In the second case the error comes from
        // SetSQL, before an Append is tried.
        EXPECT_JET_ERROR(db.CreateQueryDef("Bad", c.sql), c.number);
        QueryDef unstored = db.CreateQueryDef();
        unstored.SetName("Bad");
        EXPECT_JET_ERROR(unstored.SetSQL(c.sql), c.number);
        EXPECT_JET_ERROR(kept.SetSQL(c.sql), c.number);
        EXPECT_EQ(db.GetQueryDefs().Count(), 1);
        EXPECT_EQ(db.GetQueryDefs().Item("Kept").SQL(), "SELECT * FROM SITES");
    }
}

TEST_F(Schema, StoredQueriesKeepTheirTextAndShareTheTableNamespace) {
    makeSites();
    QueryDef q = db.CreateQueryDef();
    q.SetName("AllSites");
    // The doubled spaces and the brackets are deliberate parts of the check: the text must come
    // back character for character, not rebuilt from its parsed form.
    q.SetSQL("SELECT *  FROM SITES  WHERE [SITE]>3");
    db.GetQueryDefs().Append(q);
    EXPECT_EQ(db.GetQueryDefs().Count(), 1);
    EXPECT_EQ(db.GetQueryDefs().Item("allsites").SQL(), "SELECT *  FROM SITES  WHERE [SITE]>3");
    QueryDef clash = db.CreateQueryDef();
    clash.SetName("Sites");
    clash.SetSQL("SELECT * FROM SITES");
    // Tables and queries share one set of names, compared without case, so Sites clashes with the
    // table. The next attempt clashes with the stored query in the same way.
    EXPECT_JET_ERROR(db.GetQueryDefs().Append(clash), err::ObjectExists);
    QueryDef again = db.CreateQueryDef();
    again.SetName("ALLSITES");
    again.SetSQL("SELECT * FROM SITES");
    EXPECT_JET_ERROR(db.GetQueryDefs().Append(again), err::ObjectExists);
    // Once appended, the object stands for the stored query, so these two calls change the stored
    // name and text with no further Append.
    q.SetName("Renamed");
    q.SetSQL("SELECT [NAME] FROM SITES");
    EXPECT_EQ(db.GetQueryDefs().Item(0).Name(), "Renamed");
    EXPECT_EQ(db.GetQueryDefs().Item(0).SQL(), "SELECT [NAME] FROM SITES");
    db.GetQueryDefs().Delete("renamed");
    EXPECT_EQ(db.GetQueryDefs().Count(), 0);
    // The query was deleted through the collection, so the object that still refers to it is no
    // longer valid.
    EXPECT_JET_ERROR(q.SQL(), err::ObjectInvalid);
    EXPECT_JET_ERROR(db.GetQueryDefs().Delete("renamed"), err::ItemNotFound);
    // The engine's own table of queries is no statement's to change; a query another program
    // writes there shows once the engine looks again (a tenth of a second).
    EXPECT_JET_ERROR(db.Execute("INSERT INTO MSysQueries (Name, SQL) VALUES ('Typed', 'SELECT 1')", dbFailOnError), err::ReadOnly);
    EXPECT_EQ(db.GetQueryDefs().Count(), 0);
    shell(path, "INSERT INTO MSysQueries (Name, SQL) VALUES ('Typed', 'SELECT 1');");
    // Longer than the tenth of a second mentioned above. A wait shorter than that could read the
    // list from before the shell's insert.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(db.GetQueryDefs().Item("typed").SQL(), "SELECT 1");
}

// Tables another tool made: one without SQLite's rowid, and one with a column of its own named
// rowid. Both are found under any letter case, by the names they were made with.
TEST_F(Schema, TablesWithoutRowidOrWithAColumnNamedRowidAreFoundByTheirStoredNames) {
    // The engine lets go of the file before the shell adds the tables, and finds them when it
    // opens the file again.
    db.Close();
    ASSERT_EQ(shell(path, "CREATE TABLE Gauge (Id INTEGER PRIMARY KEY, Reading REAL) WITHOUT ROWID;"
                          "INSERT INTO Gauge VALUES (7, 2.5);"
                          "CREATE TABLE Plain (rowid TEXT, Note TEXT); INSERT INTO Plain VALUES ('r1', 'kept');"),
              "");
    db = ws().OpenDatabase(path);
    TableDefs defs = db.GetTableDefs();
    EXPECT_EQ(defs.Item("GAUGE").Name(), "Gauge");
    EXPECT_EQ(defs.Item("plain").Name(), "Plain");
    EXPECT_EQ(defs.Item("gauge").GetFields().Count(), 2);
    // A table without rowid must also accept rows. The new 4 and the 2.5 already there give the
    // sum of 6.5 below.
    db.Execute("INSERT INTO GAUGE (Id, Reading) VALUES (8, 4)", dbFailOnError);
    Recordset rs = db.OpenRecordset("SELECT Sum(Reading) FROM gauge");
    EXPECT_EQ(rs.GetValue(0).asDouble(), 6.5);
    rs.Close();
    // A column named rowid hides SQLite's built-in row number. The query must therefore return the
    // stored text r1, not the number 1.
    Recordset plain = db.OpenRecordset("SELECT [rowid] & '/' & Note FROM PLAIN");
    EXPECT_EQ(plain.GetValue(0).asText(), "r1/kept");
    plain.Close();
}

// A new table's design is the same seen at once and after the file is opened again: an AutoNumber
// field asked to be Required is not (its column carries no NOT NULL), the rest as made.
TEST_F(Schema, ANewTableShowsTheDesignItWillHaveWhenOpenedAgain) {
    TableDef t = db.CreateTableDef("Readings");
    Field id = t.CreateField("ID", dbLong);
    id.SetAttributes(dbFixedField | dbAutoIncrField);
    id.SetRequired(true);
    t.GetFields().Append(id);
    Field place = t.CreateField("PLACE", dbText, 30);
    place.SetRequired(true);
    // The default is an expression kept as text, so its quotation marks are part of the value and
    // appear again in the expected line.
    place.SetDefaultValue("\"North\"");
    place.SetValidationRule("<>\"X\"");
    place.SetValidationText("No X");
    t.GetFields().Append(place);
    t.GetFields().Append(t.CreateField("COST", dbCurrency));
    db.GetTableDefs().Append(t);
    // Writes each field as one line: name, type, size and attributes, then required or zero where
    // set, then default, rule and message in brackets. Comparing these lines covers the properties
    // together, for the open database and for the reopened one.
    const auto design = [](Database& d) {
        std::vector<std::string> out;
        Fields f = d.GetTableDefs().Item("readings").GetFields();
        for (int i = 0; i < f.Count(); ++i) {
            Field x = f.Item(i);
            out.push_back(x.Name() + " " + std::to_string(x.Type()) + " " + std::to_string(x.Size()) + " " +
                          std::to_string(x.Attributes()) + (x.Required() ? " required" : "") +
                          (x.AllowZeroLength() ? " zero" : "") + " [" + x.DefaultValue() + "] [" + x.ValidationRule() +
                          "] [" + x.ValidationText() + "]");
        }
        return out;
    };
    // In the first line, 17 is the fixed flag 1 plus the AutoNumber flag 16, and the word required
    // is missing although it was asked for.
    const std::vector<std::string> expected{"ID 4 4 17 [] [] []", "PLACE 10 30 2 required [\"North\"] [<>\"X\"] [No X]",
                                            "COST 5 8 1 [] [] []"};
    EXPECT_EQ(design(db), expected);
    db.Close();
    db = ws().OpenDatabase(path);
    EXPECT_EQ(design(db), expected);
}
