// Fields' default values and validation rules: what each rule accepts and refuses, what each
// default stores, and how both live in the file (reopened, changed on a table with rows, read by
// the sqlite3 shell, refused on linked tables).

#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

// Holds one file per test, and table T when a test asks for it. The integrity check runs after
// each test, and since SQLite also tests CHECK constraints in it, a stored row that breaks its
// field's rule would fail a test that never looked for it.
class FieldRules : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("data.mdb");
        db = create(path);
    }
    void TearDown() override {
        // Some tests close the database themselves to let the shell in, so it is closed here only
        // if still open.
        if (db.isOpen()) db.Close();
        EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
    }
    // A table T of one field F with the rule (and the ValidationText, when given).
    void makeRuled(int type, long size, const std::string& rule, const std::string& text = "") {
        // The order matters: the rule and text are set on the loose field, the field joins the
        // definition, and appending the definition makes the table with the rule in place. An
        // empty rule means none. N has no rule, so tests use it to label their rows.
        TableDef t = db.CreateTableDef("T");
        Field f = t.CreateField("F", type, size);
        f.SetValidationRule(rule);
        f.SetValidationText(text);
        if (type == dbText) f.SetAllowZeroLength(true);  // so that "" meets the rule, not that property
        t.GetFields().Append(f);
        t.GetFields().Append(t.CreateField("N", dbLong));
        db.GetTableDefs().Append(t);
    }
    long long count(const std::string& where) {
        // The condition is joined on as text and must not be empty; "1=1" counts all rows.
        Recordset rs = db.OpenRecordset("SELECT Count(*) FROM T WHERE " + where);
        return rs.GetValue(0).asInt64();
    }
    TempDir dir;
    std::string path;
    Database db;
};

// The two values are pasted into an INSERT, so they carry their own quotes or # signs. They should
// sit close to either side of the rule's limit.
struct RuleCase {
    std::string rule;
    int type;
    std::string accepted;  ///< a Jet literal the rule lets in
    std::string refused;   ///< one it refuses with 3317
};

// Joins the fixture to the parameter interface, so the cases can use makeRuled and count.
class RuleTable : public FieldRules, public ::testing::WithParamInterface<RuleCase> {};

}  // namespace

TEST_P(RuleTable, AcceptsAndRefusesAsJetDoes) {
    const RuleCase& c = GetParam();
    // Only text is given a length; the other types pass 0.
    makeRuled(c.type, c.type == dbText ? 20 : 0, c.rule);
    // The accepted value goes in first, under N = 1. The refused one is then tried under 2 and 3,
    // so the counts can tell the attempts apart.
    db.Execute("INSERT INTO T (F, N) VALUES (" + c.accepted + ", 1)", dbFailOnError);
    try {
        db.Execute("INSERT INTO T (F, N) VALUES (" + c.refused + ", 2)", dbFailOnError);
        // Records the failure without leaving the test, so the counts below are still checked.
        ADD_FAILURE() << "the rule " << c.rule << " let in " << c.refused;
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::ValidationRule) << e.description();
        // Without a ValidationText the message names the rule, the table and the field.
        EXPECT_NE(e.description().find("'" + c.rule + "'"), std::string::npos) << e.description();
        EXPECT_NE(e.description().find("'F'"), std::string::npos) << e.description();
        EXPECT_NE(e.description().find("'T'"), std::string::npos) << e.description();
    }
    EXPECT_EQ(count("N = 1"), 1);
    EXPECT_EQ(count("N = 2"), 0);
    // Without dbFailOnError the row that breaks the rule is skipped, the others go in.
    db.Execute("INSERT INTO T (F, N) VALUES (" + c.refused + ", 3)");
    // The statement's single row was skipped without an error, so nothing is counted.
    EXPECT_EQ(db.RecordsAffected(), 0);
}

// The pairs lie at the limits. For [F] * 2 < 100, 49 gives 98 and passes, while 50 gives 100 and
// fails. For the currency rule, 0.4999 is the closest value below 0.5 with four decimals. In "M"
// Or "F" a bare value means equality, and 'm' passes because letter case is ignored. The pattern
// [A-C]#? wants a letter from the range, a digit and one more character, so 'd7x' fails on its
// first letter.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTable,
    ::testing::Values(RuleCase{">0", dbLong, "1", "0"}, RuleCase{"Between 1 And 10", dbInteger, "10", "11"},
                      RuleCase{"Is Null Or >=#1/1/1990#", dbDate, "#1/1/1990#", "#12/31/1989#"},
                      RuleCase{"Like \"A*\"", dbText, "'apple'", "'banana'"},  // Like ignores letter case
                      RuleCase{"Like \"[A-C]#?\"", dbText, "'b7x'", "'d7x'"}, RuleCase{"Not Like \"*x\"", dbText, "'ab'", "'abX'"},
                      RuleCase{"<>\"\"", dbText, "'a'", "''"}, RuleCase{"\"M\" Or \"F\"", dbText, "'m'", "'x'"},
                      RuleCase{">=0 And <=100", dbDouble, "100", "100.5"}, RuleCase{"In (\"N\",\"S\")", dbText, "'s'", "'E'"},
                      RuleCase{"[F] * 2 < 100", dbLong, "49", "50"}, RuleCase{">=0.5", dbCurrency, "0.5", "0.4999"},
                      RuleCase{"<>False", dbBoolean, "True", "False"}, RuleCase{"Is Not Null", dbLong, "5", "Null"}));

TEST_F(FieldRules, NullPassesARuleThatDoesNotAskForAValue) {
    makeRuled(dbLong, 0, ">0");
    // F is left out and has no default, so it is Null. Null > 0 is neither true nor false, and
    // only a false result refuses a row.
    db.Execute("INSERT INTO T (N) VALUES (1)", dbFailOnError);
    EXPECT_EQ(count("F Is Null"), 1);
}

TEST_F(FieldRules, TheValidationTextIsTheMessage) {
    makeRuled(dbLong, 0, ">0", "Give a positive count.");
    try {
        db.Execute("UPDATE T SET F = 1", dbFailOnError);  // no rows: nothing to refuse
        db.Execute("INSERT INTO T (F) VALUES (-5)", dbFailOnError);
        ADD_FAILURE() << "-5 went in";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::ValidationRule);
        // Compared whole, not searched: the text replaces the standard message instead of being
        // added to it.
        EXPECT_EQ(e.description(), "Give a positive count.");
    }
    db.Execute("INSERT INTO T (F) VALUES (3)", dbFailOnError);
    // 3 - 3 gives 0, which breaks >0, so the rule is checked on updates as well as inserts. The
    // count below shows that the row kept its 3.
    EXPECT_JET_ERROR(db.Execute("UPDATE T SET F = F - 3", dbFailOnError), err::ValidationRule);
    EXPECT_EQ(count("F = 3"), 1);
}

TEST_F(FieldRules, RulesAndDefaultsThatCannotBeKeptAreRefusedNamingFieldAndText) {
    // One of rule and defaultValue is filled and the other is empty. The test relies on this to
    // know which text the message must quote.
    struct Bad {
        int type;
        std::string rule, defaultValue;
        int number;
    };
    const Bad cases[] = {
        {dbDate, "<Date()", "", err::NotSupported},      // changes by the day: SQLite cannot check it
        {dbLong, ">[Other]", "", err::TooFewParameters},  // names another field
        {dbLong, ">>0", "", err::SyntaxInExpression},
        {dbLong, "", "\"abc\"", err::ConversionError},
        {dbByte, "", "300", err::ConversionError},
        {dbLong, "", "Rnd()", err::NotSupported},
        {dbLong, "", "1 +", err::SyntaxInExpression},
    };
    for (const Bad& b : cases) {
        // The name B is used again for each case, which works because a refused definition leaves
        // no table behind.
        TableDef t = db.CreateTableDef("B");
        Field f = t.CreateField("Qty", b.type);
        f.SetValidationRule(b.rule);
        f.SetDefaultValue(b.defaultValue);
        // Adding the field to the loose definition must not throw, since it stands outside the
        // try. The refusal is expected when the table itself is appended.
        t.GetFields().Append(f);
        try {
            db.GetTableDefs().Append(t);
            ADD_FAILURE() << "kept rule " << b.rule << " default " << b.defaultValue;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), b.number) << e.description();
            EXPECT_NE(e.description().find("'Qty'"), std::string::npos) << e.description();
            // Picks whichever text the case supplied, for example '>>0' for a rule or '300' for a
            // default.
            EXPECT_NE(e.description().find("'" + (b.rule.empty() ? b.defaultValue : b.rule) + "'"), std::string::npos) << e.description();
            if (b.rule == "<Date()") {
                EXPECT_NE(e.description().find("it uses Date(), which only this program works out"), std::string::npos) << e.description();
            }
        }
        EXPECT_JET_ERROR(db.GetTableDefs().Item("B"), err::ItemNotFound);
    }
}

TEST_F(FieldRules, DefaultsFillWhatAnInsertLeavesOut) {
    struct Default {
        int type;
        std::string text;
        std::string stored;  ///< as the sqlite3 shell prints it
    };
    // The stored form can differ from the text given. Currency is kept as a whole number of
    // ten-thousandths, so 1.25 becomes 12500. True becomes -1, the quoted "12" is converted to the
    // number 12, and #2/3/2001# is read month first, as 3 February.
    const Default cases[] = {
        {dbText, "\"abc\"", "abc"}, {dbText, "'x''y'", "x'y"}, {dbText, "0", "0"},
        {dbLong, "0", "0"},         {dbLong, "-7", "-7"},      {dbInteger, "\"12\"", "12"},
        {dbDouble, "2", "2.0"},     {dbBoolean, "True", "-1"}, {dbCurrency, "1.25", "12500"},
        {dbDate, "#2/3/2001#", "2001-02-03 00:00:00"},
    };
    TableDef t = db.CreateTableDef("D");
    t.GetFields().Append(t.CreateField("ID", dbLong));
    // The field's name carries its place in the list, F0 for the first case, so the shell query
    // below can find the matching column.
    for (size_t i = 0; i < std::size(cases); ++i) {
        Field f = t.CreateField("F" + std::to_string(i), cases[i].type, cases[i].type == dbText ? 20 : 0);
        f.SetDefaultValue(cases[i].text);
        t.GetFields().Append(f);
    }
    db.GetTableDefs().Append(t);
    // Names only ID, so all the other columns have to take their defaults.
    db.Execute("INSERT INTO D (ID) VALUES (1)", dbFailOnError);
    db.Close();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shell(path, "SELECT F" + std::to_string(i) + " FROM D;"), cases[i].stored) << cases[i].text;
    db = ws().OpenDatabase(path);
    Fields f = db.GetTableDefs().Item("D").GetFields();
    // ID is field 0, so case i is field i + 1. The property must return the text as it was
    // written, "#2/3/2001#" for example, and not the value that gets stored.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(f.Item(static_cast<int>(i) + 1).DefaultValue(), cases[i].text);
    EXPECT_EQ(f.Item(0).DefaultValue(), "");
    EXPECT_EQ(f.Item(0).ValidationRule(), "");
}

TEST_F(FieldRules, ClockDefaultsStoreTheDayOrTheTimeOfInsert) {
    TableDef t = db.CreateTableDef("C");
    t.GetFields().Append(t.CreateField("ID", dbLong));
    // The first default has a leading '=' and the others do not; both forms must be accepted.
    for (auto [name, text] : {std::pair{"D", "=Date()"}, {"N", "Now()"}, {"T", "Time()"}}) {
        Field f = t.CreateField(name, dbDate);
        f.SetDefaultValue(text);
        t.GetFields().Append(f);
    }
    db.GetTableDefs().Append(t);
    db.Execute("INSERT INTO C (ID) VALUES (1)", dbFailOnError);
    // The day at midnight; the day and a time; the time on day 0 of Jet's calendar.
    Recordset rs = db.OpenRecordset("SELECT Year(D) = Year(Now()), Hour(D) + Minute(D) + Second(D), DateValue(N) = Date(), Year(T), Month(T), Day(T) FROM C");
    // A true comparison comes back as -1, not 1.
    EXPECT_EQ(rs.GetValue(0).asInt64(), -1);
    // Hour, minute and second cannot be negative, so a sum of 0 means that all three are 0.
    EXPECT_EQ(rs.GetValue(1).asInt64(), 0);
    EXPECT_EQ(rs.GetValue(2).asInt64(), -1);
    EXPECT_EQ(rs.GetValue(3).asInt64(), 1899);
    EXPECT_EQ(rs.GetValue(4).asInt64(), 12);
    EXPECT_EQ(rs.GetValue(5).asInt64(), 30);
}

TEST_F(FieldRules, RulesLastAcrossReopenAndTheShellKeepsThemToo) {
    makeRuled(dbText, 20, "Like \"A*\" Or Is Null", "Names begin with A.");
    db.Close();
    db = ws().OpenDatabase(path);
    Field f = db.GetTableDefs().Item("T").GetFields().Item("F");
    EXPECT_EQ(f.ValidationRule(), "Like \"A*\" Or Is Null");
    EXPECT_EQ(f.ValidationText(), "Names begin with A.");
    EXPECT_JET_ERROR(db.Execute("INSERT INTO T (F) VALUES ('Bob')", dbFailOnError), err::ValidationRule);
    // Closed so that the shell can write to the file as well as read it.
    db.Close();
    // The rule needs nothing of this program: the shell checks it as well.
    EXPECT_EQ(shell(path, "INSERT INTO T (F) VALUES ('ann'); SELECT count(*) FROM T;"), "1");
    // The text looked for is SQLite's own, which shows that the refusal comes from a CHECK
    // constraint in the file.
    EXPECT_NE(shell(path, "INSERT INTO T (F) VALUES ('Bob');").find("CHECK constraint failed"), std::string::npos);
    db = ws().OpenDatabase(path);
}

TEST_F(FieldRules, ChangingRuleOrDefaultOnATableWithRowsRebuildsIt) {
    makeRuled(dbLong, 0, "");
    TableDef t = db.GetTableDefs().Item("T");
    // The last argument makes the index unique; the duplicate tried further down depends on it.
    makeIndex(t, "ByN", {"N"}, true);
    db.Execute("INSERT INTO T (F, N) VALUES (5, 1)", dbFailOnError);
    db.Execute("INSERT INTO T (F, N) VALUES (-2, 2)", dbFailOnError);
    Field f = t.GetFields().Item("F");
    // A rule that rows break is refused and changes nothing.
    EXPECT_JET_ERROR(f.SetValidationRule(">0"), err::ValidationRule);
    // The property must go back to its old value after the refusal, or it would show a rule that
    // the table does not enforce.
    EXPECT_EQ(f.ValidationRule(), "");
    EXPECT_EQ(count("1=1"), 2);
    // Both rows meet this rule, as -2 and 5 are above -10. The limit itself is excluded, so
    // inserting -10 is refused below.
    f.SetValidationRule(">-10");
    f.SetDefaultValue("7");
    EXPECT_EQ(f.ValidationRule(), ">-10");
    EXPECT_EQ(count("F = -2 OR F = 5"), 2);  // rows kept
    EXPECT_JET_ERROR(db.Execute("INSERT INTO T (F, N) VALUES (-10, 3)", dbFailOnError), err::ValidationRule);
    db.Execute("INSERT INTO T (N) VALUES (4)", dbFailOnError);
    EXPECT_EQ(count("N = 4 AND F = 7"), 1);
    // F = 1 meets the rule and N = 4 is already taken, so only the unique index can refuse this
    // row. That shows the index came through the rebuild.
    EXPECT_JET_ERROR(db.Execute("INSERT INTO T (F, N) VALUES (1, 4)", dbFailOnError), err::DuplicateKey);  // index kept
    // Renamed, the field keeps its rule, and a refusal names it by its new name.
    f.SetName("Count");
    try {
        // The name is put in brackets because Count is also the name of a function.
        db.Execute("INSERT INTO T ([Count], N) VALUES (-20, 9)", dbFailOnError);
        ADD_FAILURE() << "-20 went in";
    } catch (const Error& e) {
        EXPECT_NE(e.description().find("'Count'"), std::string::npos) << e.description();
    }
    // Cleared, they go.
    Field g = db.GetTableDefs().Item("T").GetFields().Item("Count");
    g.SetValidationRule("");
    g.SetDefaultValue("");
    // The same row that was refused above now goes in, and the next insert leaves the field Null
    // because no default is left to fill it.
    db.Execute("INSERT INTO T ([Count], N) VALUES (-20, 9)", dbFailOnError);
    db.Execute("INSERT INTO T (N) VALUES (10)", dbFailOnError);
    EXPECT_EQ(count("N = 10 AND [Count] Is Null"), 1);
}

TEST_F(FieldRules, AFieldAddedWithADefaultLeavesTheRowsThereNull) {
    makeRuled(dbLong, 0, "");
    db.Execute("INSERT INTO T (F, N) VALUES (1, 1)", dbFailOnError);
    TableDef t = db.GetTableDefs().Item("T");
    Field f = t.CreateField("Since", dbDate);
    f.SetDefaultValue("Now()");
    f.SetValidationRule(">=#1/1/2000#");
    // Appending to the fields of a table that already exists changes the file at once, while a row
    // is stored in it.
    t.GetFields().Append(f);
    db.Execute("INSERT INTO T (F, N) VALUES (2, 2)", dbFailOnError);
    // The old row is neither given the time of the change nor refused, because Null passes the new
    // rule. The row inserted afterwards gets the default.
    EXPECT_EQ(count("N = 1 AND Since Is Null"), 1);
    EXPECT_EQ(count("N = 2 AND Since Is Not Null"), 1);
    EXPECT_JET_ERROR(db.Execute("INSERT INTO T (Since) VALUES (#1/1/1999#)", dbFailOnError), err::ValidationRule);
}

TEST_F(FieldRules, ALinkedTablesFieldsRefuseRulesAndDefaults) {
    makeRuled(dbLong, 0, ">0");
    const std::string other = dir.file("other.mdb");
    Database o = create(other);
    TableDef link = o.CreateTableDef("L");
    // Points at the file that the fixture still has open, so both databases are in use during this
    // test.
    link.SetConnect(";DATABASE=" + path + ";");
    link.SetSourceTableName("T");
    o.GetTableDefs().Append(link);
    Field f = o.GetTableDefs().Item("L").GetFields().Item("F");
    EXPECT_EQ(f.ValidationRule(), ">0");  // the source table's
    // Both setters are refused with the same number, even though the new rule would be a valid one
    // for the source table.
    EXPECT_JET_ERROR(f.SetValidationRule(">1"), err::RuleOnLinkedField);
    EXPECT_JET_ERROR(f.SetDefaultValue("1"), err::RuleOnLinkedField);
    // Through the link, the source's rule holds.
    EXPECT_JET_ERROR(o.Execute("INSERT INTO L (F) VALUES (0)", dbFailOnError), err::ValidationRule);
    // Closed here because TearDown closes only the fixture's own database.
    o.Close();
}

TEST_F(FieldRules, FilesOfEarlierVersionsTakeRulesWhenFirstGiven) {
    makeRuled(dbLong, 0, "");
    db.Close();
    // A file made before fields had defaults and rules: its metadata lacks their columns.
    ASSERT_EQ(shell(path, "ALTER TABLE MSysFields DROP COLUMN DefaultValue; ALTER TABLE MSysFields DROP COLUMN ValidationRule;"), "");
    db = ws().OpenDatabase(path);
    Field f = db.GetTableDefs().Item("T").GetFields().Item("F");
    // A missing metadata column reads as an empty rule and is not an error.
    EXPECT_EQ(f.ValidationRule(), "");
    // There is no ValidationRule column to hold this text yet, so giving the first rule also has
    // to make room for it. The checks that follow read it through new objects, then after a
    // reopen, and then test it with a value at the limit.
    f.SetValidationRule("<100");
    EXPECT_EQ(db.GetTableDefs().Item("T").GetFields().Item("F").ValidationRule(), "<100");  // read again at once
    db.Close();
    db = ws().OpenDatabase(path);
    EXPECT_EQ(db.GetTableDefs().Item("T").GetFields().Item("F").ValidationRule(), "<100");
    EXPECT_JET_ERROR(db.Execute("INSERT INTO T (F) VALUES (100)", dbFailOnError), err::ValidationRule);
}

TEST_F(FieldRules, IdenticalDefinitionsGiveIdenticalColumnsAndAppendsTakeTheDefaults) {
    // Builds both tables in one loop, so the definitions differ in nothing but the table's name.
    for (const char* name : {"A", "B"}) {
        TableDef t = db.CreateTableDef(name);
        t.GetFields().Append(t.CreateField("N", dbLong));
        Field f = t.CreateField("F", dbCurrency);
        f.SetDefaultValue("5");
        f.SetValidationRule(">0");
        t.GetFields().Append(f);
        Field g = t.CreateField("G", dbText, 10);
        g.SetDefaultValue("\"x\"");
        g.SetValidationRule("Like \"[a-z]*\"");
        t.GetFields().Append(g);
        db.GetTableDefs().Append(t);
    }
    // The first row takes both defaults, 5 and "x", and the second brings its own values, so the
    // copy below carries both kinds.
    db.Execute("INSERT INTO A (N) VALUES (1)", dbFailOnError);
    db.Execute("INSERT INTO A (N, F, G) VALUES (2, 0.25, 'yes')", dbFailOnError);
    // SQLite moves rows between tables undecoded only when their columns read the same.
    const std::string columns = shell(path, "SELECT substr(sql, instr(sql, '(')) FROM sqlite_master WHERE name IN ('A', 'B');");
    // The query cuts each CREATE statement at its first bracket, which removes the table's name,
    // and the shell prints one result a line. Splitting at the line break gives the two column
    // lists, provided that neither contains a break itself.
    const size_t line = columns.find('\n');
    ASSERT_NE(line, std::string::npos) << columns;
    EXPECT_EQ(columns.substr(0, line), columns.substr(line + 1));
    db.Execute("INSERT INTO B SELECT * FROM A", dbFailOnError);
    EXPECT_EQ(db.RecordsAffected(), 2);
    // An append that leaves fields out gives them their defaults.
    db.Execute("INSERT INTO B SELECT N + 10 AS N FROM A", dbFailOnError);
    // The second append stores N as 11 and 12, so N > 10 leaves out the two rows copied first. The
    // two that remain must both have the default F and G.
    Recordset rs = db.OpenRecordset("SELECT Count(*) FROM B WHERE N > 10 AND F = 5 AND G = 'x'");
    EXPECT_EQ(rs.GetValue(0).asInt64(), 2);
}

TEST_F(FieldRules, ARuleThatNamesItsFieldFollowsARename) {
    // The field is named twice in different letter case, and the rename must replace both.
    makeRuled(dbLong, 0, "[F] * 2 < 100 Or [f] Is Null");
    db.Execute("INSERT INTO T (F, N) VALUES (10, 1)", dbFailOnError);
    Field f = db.GetTableDefs().Item("T").GetFields().Item("F");
    f.SetName("Qty");
    Field renamed = db.GetTableDefs().Item("T").GetFields().Item("Qty");
    EXPECT_EQ(renamed.ValidationRule(), "[Qty] * 2 < 100 Or [Qty] Is Null");
    // 50 * 2 is 100 and not below it, so the rule still works under the new name; 49 gives 98 and
    // goes in.
    EXPECT_JET_ERROR(db.Execute("INSERT INTO T (Qty) VALUES (50)", dbFailOnError), err::ValidationRule);
    db.Execute("INSERT INTO T (Qty) VALUES (49)", dbFailOnError);
    // The row with 10 was stored before the rename, so finding it shows that the data came along
    // with the new name.
    EXPECT_EQ(count("Qty = 10 OR Qty = 49"), 2);
}
