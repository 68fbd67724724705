// The check of a data file and its mends, on sample field-data files damaged by plain SQL as other
// programs damage them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "check/mends.h"
#include "check/file_check.h"
#include "tools/sample.h"
#include "support/data_files.h"
#include "support/raw_sql.h"
#include "support/temp_folder.h"
#include "upkeep/upkeep_files.h"

namespace fs = std::filesystem;

namespace {

/// "heading: object", and " [mend]" when the finding offers one.
inline std::string line(const check::Finding& f) {
    std::string out = check::kindLabel(f.kind) + ": " + f.object;
    // The suffix puts the offered mend into the comparison too: an orphan reads "Readings table of
    // no site: R47 [Attach to a site...]", while a finding without a mend ends after its object.
    if (f.mend != check::Mend::None) out += " [" + check::mendLabel(f.mend) + "]";
    return out;
}

inline std::vector<std::string> lines(const std::vector<check::Finding>& findings) {
    // Order is kept, so a comparison with an expected list also checks the order in which the
    // findings are reported.
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(line(f));
    return out;
}

/// Checks the file at `path` on a database of its own, closed again afterwards.
inline std::vector<check::Finding> checkPath(const std::string& path) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    std::vector<check::Finding> found = check::checkFile(db);
    // Closed before returning, because callers go on to replace the file, open it again or read
    // its bytes. If the check throws, the fixture's destructor closes the database instead.
    db.Close();
    return found;
}

/// Replaces every "{name}" in `text` by `value`.
inline std::string fill(std::string text, const std::string& name, const std::string& value) {
    const std::string key = "{" + name + "}";
    // The search goes on behind the inserted value, so a value that itself holds the key is not
    // replaced again and the loop ends. With "a{dir}b" and the value "/t", the key at 1 becomes
    // "a/tb" and the next search starts at 3.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) text.replace(at, key.size(), value);
    return text;
}

// One way a file goes wrong: the plain SQL that does it ({file}: the data file, {dir}: its folder,
// {other}: a second sample file) and the findings a check must give.
struct DamageCase {
    // Also the test's name suffix, so it must be unique and hold just letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    const char* sql;
    // In the order the check reports them, written in the form line() gives; placeholders are
    // allowed here as well.
    std::vector<std::string> findings;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// One damage can give several findings, and the list must name them all. In TwoSitesNameOneTable
// site 26 is set to 'r12': the name matches R12 in spite of its case, so R12 is shared, and R26 is
// left without a site. In TypeRenamed the column's old record is stale and its new one is absent,
// which adds two record findings to the missing TYPE. In DatesOutsideTheCentury three rows become
// a single finding for R40. A new case is picked up by all the DamagedFiles tests.
const DamageCase kCases[] = {
    {"SoundSample", "", {}},
    {"ReadingsTableDropped", "DROP TABLE R19",
     {"Readings table missing: River Flat [19]", "Records of what is gone: R19 [Remove the records]"}},
    {"SiteRowDeleted", "DELETE FROM SITES WHERE SITE=47", {"Readings table of no site: R47 [Attach to a site...]"}},
    {"TwoSitesNameOneTable", "UPDATE SITES SET [FROM]='r12' WHERE SITE=26",
     {"Readings table shared: R12", "Readings table of no site: R26 [Attach to a site...]"}},
    {"FromValuesTheTransferRefuses",
     "UPDATE SITES SET [FROM]='SITESTEMP' WHERE SITE=12; UPDATE SITES SET [FROM]=NULL WHERE SITE=19;"
     "UPDATE SITES SET [FROM]='MSysObjects' WHERE SITE=26; UPDATE SITES SET [FROM]='TempTable3' WHERE SITE=33",
     {"Readings table name refused: North Paddock [12]", "Readings table name refused: River Flat [19]",
      "Readings table name refused: Hill Block [26]", "Readings table name refused: Orchard East [33]",
      "Readings table of no site: R12 [Attach to a site...]", "Readings table of no site: R19 [Attach to a site...]",
      "Readings table of no site: R26 [Attach to a site...]", "Readings table of no site: R33 [Attach to a site...]"}},
    {"TypeRenamed", "ALTER TABLE R33 RENAME COLUMN TYPE TO KIND",
     {"No numeric TYPE: R33", "Records of what is gone: R33 [Remove the records]", "Records missing: R33 [Write the records]"}},
    {"TypeHoldsText", "DROP TABLE R40; CREATE TABLE R40 (READDATE DATETIME, TYPE VARCHAR(10)); INSERT INTO R40 VALUES ('2024-03-01 00:00:00', 'Full')",
     {"No numeric TYPE: R40", "Records of what is gone: R40 [Remove the records]", "Records missing: R40 [Write the records]"}},
    {"DatesOutsideTheCentury",
     "INSERT INTO R40 (READDATE, TYPE) VALUES ('1850-02-03 00:00:00', 1), ('2150-01-01 12:00:00', 1), ('2100-12-31 23:00:00', 1)",
     {"Dates out of range: R40"}},
    {"BrokenLinks",
     "INSERT INTO MSysObjects (Name, Type, Connect, SourceTableName) VALUES ('Far', 6, ';DATABASE={dir}/moved.mdb;', 'SITES'),"
     "('Self', 6, ';DATABASE={file};', 'SITES'), ('Vanished', 6, ';DATABASE={other};', 'R99'), ('NoFile', 6, ';PWD=x;', 'SITES'),"
     "('Garbage', 6, ';DATABASE={dir}/notes.txt;', 'SITES')",
     {"Link to a missing file: Far [Repoint link...]", "Link cannot be read: Garbage [Repoint link...]",
      "Link to a missing file: NoFile [Repoint link...]", "Link into this file: Self [Repoint link...]",
      "Link to a missing table: Vanished [Repoint link...]"}},
    {"Leftovers",
     "INSERT INTO MSysObjects (Name, Type, Connect, SourceTableName) VALUES ('SITESTEMP', 6, ';DATABASE={other};', 'SITES'),"
     "('TempTable7', 6, ';DATABASE={dir}/gone.mdb;', 'R12'); CREATE TABLE TempTable12 (A INTEGER); INSERT INTO TempTable12 VALUES (1), (2)",
     {"Left by another program: SITESTEMP [Drop the leftover link]", "Left by another program: TempTable12",
      "Left by another program: TempTable7 [Drop the leftover link]", "Records missing: TempTable12 [Write the records]"}},
    {"StaleAndMissingRecords",
     "INSERT INTO MSysFields (TableName, FieldName, Type, Size, Attributes, AllowZeroLength, ValidationText) VALUES ('OLD', 'X', 4, 4, 1, 0, ''); INSERT INTO MSysIndexes VALUES ('R12', 'ByDate', 'R12.ByDate', 0, 0, 0, 0, 0);"
     "CREATE TABLE NOTES (T VARCHAR(20), N INTEGER); DELETE FROM MSysIndexes WHERE TableName='SITES'",
     {"Records missing: NOTES [Write the records]", "Records of what is gone: OLD [Remove the records]",
      "Records of what is gone: R12 [Remove the records]", "Records missing: SITES [Write the records]"}},
    {"StoredQueries",
     "INSERT INTO MSysQueries VALUES ('Late', 'SELECT * FROM SITES WHERE [CRNTDATE] > #2024-05-01#'), ('Bad', 'SELECT FROM WHERE'),"
     "('Gone', 'SELECT * FROM R99'), ('Two', 'SELECT 1; DROP TABLE SITES')",
     {"Query does not read: Bad", "Query names a missing table: Gone", "Query does not read: Two"}},
    {"IndexDisagreesWithItsTable",
     "CREATE INDEX \"R12.ByD10\" ON R12 (D10); PRAGMA writable_schema=ON;"
     "UPDATE sqlite_master SET sql='CREATE INDEX \"R12.ByD10\" ON R12 (D20)' WHERE name='R12.ByD10'",
     {"Records missing: R12 [Write the records]", "Storage: {file}"}},
};

// Answers every question Yes (or No), picks the file `file` for a link and a new site for an orphan.
class Operator : public check::MendHost {
public:
    explicit Operator(bool yes, std::string file = "") : yes_(yes), file_(std::move(file)) {}
    // Kept so that a test can tell both how often it was asked and in what words.
    std::vector<std::string> questions;
    std::optional<check::SiteChoice> site;  ///< the pick; a new site when unset
    std::vector<check::SiteOffer> offered;
    std::int32_t offeredNumber = 0;

    bool confirm(const std::string& question) override {
        questions.push_back(question);
        return yes_;
    }
    // Gives a pick in every case, so a cancelled file choice is not played by this host.
    std::optional<std::string> pickFile(const std::string&, const std::string&) override { return file_; }
    std::optional<check::SiteChoice> pickSite(const std::string&, const std::vector<check::SiteOffer>& offers, std::int32_t number) override {
        // The offers and the proposed number are kept for the test to inspect after the mend has
        // returned.
        offered = offers;
        offeredNumber = number;
        // Without a preset site the proposed number is accepted for a new one, which lets the same
        // host mend any orphan in the case table.
        return site ? *site : check::SiteChoice{true, number};
    }

private:
    bool yes_;
    std::string file_;
};

class FileCheck : public ::testing::Test {
protected:
    support::TempFolder dir;
    // These paths depend on dir, which is declared first. FOUND.MDB is the good target for a
    // repoint, OTHER.MDB one that lacks R99.
    std::string file = dir.path("FIELD.MDB"), other = dir.path("OTHER.MDB"), found = dir.path("FOUND.MDB");

    void SetUp() override {
        tools::makeSample(other, 2);
        tools::makeSample(found, 2);
        // One picked file has to satisfy all the links of the case table, and the link Vanished
        // wants R99 where the others want SITES.
        support::rawSql(found, "CREATE TABLE R99 (READDATE TEXT, TYPE INTEGER)");
        // Exists but is no database, so the link Garbage is reported as unreadable and not as
        // leading to a missing file.
        support::writeFile(dir.path("notes.txt"), "not a data file\n");
    }
    ~FileCheck() override {
        // The destructor's body runs before the members are destroyed, so the databases are closed
        // while their folder still exists. This also covers a test that stopped at a failed
        // assertion before its own Close.
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }
    std::string withPaths(const std::string& text) const {
        return fill(fill(fill(text, "file", file), "dir", dir.path()), "other", other);
    }
    // A fresh sample file with the case's damage.
    void damaged(const DamageCase& c) {
        // One test may call this many times, so the earlier file goes first and the sample starts
        // anew; a missing file is no error for remove. No database may still be open on the path.
        fs::remove(file);
        tools::makeSample(file, 6);
        // An empty text marks the undamaged sample, for which no SQL is run.
        if (*c.sql) support::rawSql(file, withPaths(c.sql));
    }
    std::vector<std::string> expected(const DamageCase& c) const {
        std::vector<std::string> out;
        for (const std::string& f : c.findings) out.push_back(withPaths(f));
        return out;
    }
};

class DamagedFiles : public FileCheck, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFiles, GiveTheirFindings) {
    damaged(GetParam());
    // The whole list is compared, so an extra finding fails the test just as a missing or
    // misplaced one does.
    EXPECT_EQ(lines(checkPath(file)), expected(GetParam()));
}

// Each mend, answered Yes, takes its own finding away and leaves every other as it was.
TEST_P(DamagedFiles, EachMendClearsItsFindingOnTheSecondCheck) {
    damaged(GetParam());
    // Taken once and used for all the rounds below. This relies on damaged() building the same
    // content each time, so that a finding from this file still fits the next copy.
    const std::vector<check::Finding> before = checkPath(file);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].mend == check::Mend::None) continue;
        SCOPED_TRACE(line(before[i]));
        // Undoes the previous round's mend, so each mend is judged alone against the full damage.
        damaged(GetParam());
        Operator yes(true, found);
        {
            engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
            EXPECT_EQ(check::mend(db, before[i], yes), check::Outcome::Mended);
            // The mend's own database is closed before checkPath opens the file afresh, so the
            // second check sees what was really stored.
            db.Close();
        }
        EXPECT_EQ(yes.questions.size(), 1u);
        std::vector<std::string> rest = lines(before);
        // The expected rest is the first list without entry i. For BrokenLinks with i = 1, mending
        // Garbage must leave Far, NoFile, Self and Vanished in that order.
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        EXPECT_EQ(lines(checkPath(file)), rest);
        // Every file the program writes passes the storage check (unless it failed it before).
        if (std::none_of(before.begin(), before.end(), [](const check::Finding& f) { return f.kind == check::Kind::Storage; })) {
            // SQLite answers a sound file with the single row "ok". In the case table just
            // IndexDisagreesWithItsTable has a Storage finding and skips this line: writing
            // records does not repair its index.
            EXPECT_EQ(upkeep_test::one(file, "PRAGMA integrity_check"), "ok");
        }
    }
}

// A No leaves the file byte for byte as it was.
TEST_P(DamagedFiles, AnsweringNoChangesNothing) {
    damaged(GetParam());
    const std::vector<check::Finding> before = checkPath(file);
    // Read after the first check has closed the file, so the comparison covers the declined mend
    // alone. One damaged file serves all the findings, because a No must not change it.
    const std::string bytes = support::fileBytes(file);
    for (const check::Finding& f : before) {
        if (f.mend == check::Mend::None) continue;
        SCOPED_TRACE(line(f));
        Operator no(false, found);
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        EXPECT_EQ(check::mend(db, f, no), check::Outcome::Declined);
        // Closed before the bytes are read, so that a write made as late as the closing would show
        // up too.
        db.Close();
        EXPECT_EQ(no.questions.size(), 1u);
        // A plain truth test keeps two whole binary files out of the failure message, where
        // EXPECT_EQ would print both.
        EXPECT_TRUE(support::fileBytes(file) == bytes);
    }
}

// The case name ends the test name, as in Check/DamagedFiles.GiveTheirFindings/SoundSample, so a
// single case can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Check, DamagedFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(FileCheck, FindingsSayWhatTheyMean) {
    tools::makeSample(file, 6);
    support::rawSql(file,
                    "DROP TABLE R19; DELETE FROM SITES WHERE SITE=47; UPDATE SITES SET [FROM]='R12' WHERE SITE=26;"
                    "INSERT INTO R40 (READDATE, TYPE) VALUES ('1850-02-03 00:00:00', 1), ('2150-01-01 12:00:00', 1)");
    // This local list hides the fixture's path of the same name.
    const std::vector<check::Finding> found = checkPath(file);
    std::vector<std::string> texts;
    for (const auto& f : found) texts.push_back(f.text);
    // Guards the four indexes below. More findings are expected, such as the orphan R47, but their
    // texts are not compared here.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Site River Flat [19] names the readings table R19, which is not in the file: the site has no readings to show, chart or move.");
    EXPECT_EQ(texts[1], "Sites North Paddock [12] and Hill Block [26] both name the readings table R12: moving one of them takes the readings of the others with it.");
    // Both bad rows are counted in one finding, and the text gives the earliest and the latest of
    // their dates.
    EXPECT_EQ(texts[2], "2 rows of the readings table R40 of site Vineyard Row 4 [40] are dated outside 1900-2100 in READDATE (from 1850-02-03 to 2150-01-01): "
                        "most likely mistyped dates, which charts and date conditions misplace.");
    EXPECT_EQ(texts[3], "The readings table R26 (15 rows) belongs to no site: no row of SITES names it in FROM, so its readings are never listed, charted or moved.");
}

TEST_F(FileCheck, AnOrphanIsAttachedToASiteThatLostItsTable) {
    tools::makeSample(file, 6);
    support::rawSql(file, "DELETE FROM SITES WHERE SITE=47; DROP TABLE R19");
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
    const std::vector<check::Finding> before = check::checkFile(db);
    // Looked up by kind, since the missing table R19 is reported as well. The iterator points into
    // before, which stays unchanged until the mend is done.
    const auto orphan = std::find_if(before.begin(), before.end(), [](const check::Finding& f) { return f.kind == check::Kind::OrphanReadings; });
    ASSERT_NE(orphan, before.end());
    Operator yes(true);
    // False picks an existing site, here 19, whose table R19 was dropped; true would make a new
    // one.
    yes.site = check::SiteChoice{false, 19};
    EXPECT_EQ(check::mend(db, *orphan, yes), check::Outcome::Mended);
    ASSERT_EQ(yes.offered.size(), 1u) << "only the site whose readings table is missing is offered";
    EXPECT_EQ(yes.offered[0].label, "River Flat [19]");
    // Site 47 is deleted, so 40 is the highest number left and 41 the next.
    EXPECT_EQ(yes.offeredNumber, 41) << "a new site would take the number after the highest";
    EXPECT_EQ(yes.questions, std::vector<std::string>{"Let site River Flat [19] take R47 as its readings table?"});
    engine::Recordset rs = db.OpenRecordset("SELECT [FROM] FROM SITES WHERE SITE=19");
    EXPECT_EQ(rs.GetValue(0).asText(), "R47");
    rs.Close();
    // One mend settles two findings, as site 19 has a table again and R47 has a site. The records
    // of the dropped R19 are a matter of their own and stay.
    EXPECT_EQ(lines(check::checkFile(db)), std::vector<std::string>{"Records of what is gone: R19 [Remove the records]"});
    db.Close();
}

TEST_F(FileCheck, ARepointToAFileWithoutTheTableOrIntoTheFileItselfIsRefused) {
    tools::makeSample(file, 6);
    support::rawSql(file, withPaths("INSERT INTO MSysObjects (Name, Type, Connect, SourceTableName) VALUES ('Vanished', 6, ';DATABASE={other};', 'R99')"));
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
    const check::Finding link = check::checkFile(db).at(0);
    ASSERT_EQ(line(link), "Link to a missing table: Vanished [Repoint link...]");
    // Taken with the database open and compared after it is closed, so the refused attempts must
    // not leave a late write either.
    const std::string bytes = support::fileBytes(file);
    // Two grounds for refusal: OTHER.MDB has no table R99, and the second pick is the very file
    // that holds the link.
    for (const std::string& pick : {other, file}) {
        SCOPED_TRACE(pick);
        Operator yes(true, pick);
        try {
            check::mend(db, link, yes);
            ADD_FAILURE() << "the repoint went through";
        } catch (const engine::Error& e) {
            // The message has to name the picked file, so the operator can tell which choice was
            // refused.
            EXPECT_NE(e.description().find(pick), std::string::npos) << e.description();
        }
        EXPECT_TRUE(yes.questions.empty()) << "refused before the question";
    }
    // The open database must still show the old target; the bytes below say the same of the stored
    // file.
    EXPECT_EQ(db.GetTableDefs().Item("Vanished").Connect(), ";DATABASE=" + other + ";");
    db.Close();
    EXPECT_TRUE(support::fileBytes(file) == bytes);
}

// Names, FROM values and stored query text are data: none of them runs as a statement.
TEST_F(FileCheck, HostileNamesAndTextsRunNothing) {
    tools::makeSample(file, 6);
    // Placed unescaped between single quotes, this would end the text and the parenthesis, run the
    // DELETE and turn the remainder into a comment. The CREATE TABLE below spells the same name
    // inside double quotes, so the two must be changed together.
    const std::string hostile = "x'); DELETE FROM SITES; --";
    support::rawSql(file, "CREATE TABLE \"x'); DELETE FROM SITES; --\" (READDATE DATETIME, TYPE INTEGER);"
                          "UPDATE SITES SET [FROM]='R26]; DELETE FROM SITES; --' WHERE SITE=26;"
                          "INSERT INTO MSysQueries VALUES ('Q', 'SELECT 1; DELETE FROM SITES')");
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
    const std::vector<check::Finding> found = check::checkFile(db);
    EXPECT_EQ(lines(found), (std::vector<std::string>{"Readings table name refused: Hill Block [26]",
                                                      "Readings table of no site: R26 [Attach to a site...]",
                                                      "Readings table of no site: " + hostile + " [Attach to a site...]",
                                                      "Records missing: " + hostile + " [Write the records]", "Query does not read: Q"}));
    Operator yes(true);
    // Index 2 is the orphan with the hostile name. Attaching it sends the name through the
    // question and into a new row of SITES.
    EXPECT_EQ(check::mend(db, found.at(2), yes), check::Outcome::Mended);
    engine::Recordset rs = db.OpenRecordset("SELECT COUNT(*), MAX([SITE]) FROM SITES");
    // Six sample sites and the new one make 7, and the new number is the highest, 47, plus one. A
    // DELETE that ran would show in both values.
    EXPECT_EQ(rs.GetValue(0).asInt64(), 7) << "every site is still there, and one more";
    EXPECT_EQ(rs.GetValue(1).asInt64(), 48);
    rs.Close();
    rs = db.OpenRecordset("SELECT [NAME], [FROM] FROM SITES WHERE SITE=48");
    // The new site takes the table's name as its NAME and FROM, letter for letter, with nothing
    // escaped or cut off.
    EXPECT_EQ(rs.GetValue(0).asText(), hostile);
    EXPECT_EQ(rs.GetValue(1).asText(), hostile);
    rs.Close();
    db.Close();
}

// A damaged readings table stops only its own part of the check: the rest of the file is checked,
// and the storage check says what it found.
TEST_F(FileCheck, ADamagedTableIsReportedAndTheCheckGoesOn) {
    tools::makeSample(file, 6);
    support::rawSql(file, "DELETE FROM SITES WHERE SITE=47");
    const int size = upkeep_test::pageSize(file);
    // sqlite_master gives the number of the page where the table's tree starts; spoiling that page
    // makes the whole table unreadable while the rest of the file still opens.
    const int page = std::stoi(upkeep_test::one(file, "SELECT rootpage FROM sqlite_master WHERE name='R26'"));
    upkeep_test::writePage(file, page, std::string(static_cast<size_t>(size), '\x5a'));
    const std::vector<check::Finding> found = checkPath(file);
    // R26 is reported when its rows cannot be read, and the file as a whole by the storage check
    // at the end. The orphan R47 between them shows that the check went on after the failure.
    EXPECT_EQ(lines(found), (std::vector<std::string>{"Storage: R26", "Readings table of no site: R47 [Attach to a site...]", "Storage: " + file}));
    ASSERT_EQ(found.size(), 3u);
    // rfind with position 0 can match at the very start alone, so this tests the beginning of the
    // text and leaves the engine's own wording in the parentheses open.
    EXPECT_EQ(found[0].text.rfind("The table R26 could not be read (", 0), 0u) << found[0].text;
    EXPECT_EQ(found[2].text.rfind("The storage check found ", 0), 0u) << found[2].text;
}

TEST_F(FileCheck, AFileWithoutSitesGetsNoLayoutFindings) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(file, engine::dbLangGeneral);
    engine::TableDef t = db.CreateTableDef("PARTS");
    // A text TYPE is a finding for a readings table, as the case TypeHoldsText shows. Here there
    // is no table SITES, so PARTS must not be judged by that layout.
    t.GetFields().Append(t.CreateField("TYPE", engine::dbText, 10));
    db.GetTableDefs().Append(t);
    // The table was made through the engine and not by plain SQL, so its records exist and no
    // "Records missing" is due either.
    EXPECT_TRUE(check::checkFile(db).empty());
    db.Close();
}

}  // namespace
