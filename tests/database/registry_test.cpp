/*
 * Runs a registry against real files in a temporary folder and checks three things after a call:
 * the returned bool, the database slot passed in, and the errors the reporter collected. Databases
 * are found again by the exact text of their path, so one path gives one shared object until it is
 * closed. Failures come back as false plus a recorded error whose label names the operation and
 * its path or statement. The open databases sit in workspace 0 of the process-wide engine, which
 * some tests also use directly to see past the registry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "database/registry.h"
#include "support/data_files.h"
#include "support/recording_reporter.h"
#include "support/temp_folder.h"

namespace {

// Member order matters: the registry is built on the reporter, so the reporter has to exist first,
// and since members are destroyed in reverse, the folder outlasts both.
class RegistryTest : public ::testing::Test {
protected:
    support::TempFolder dir;
    support::RecordingReporter reporter;
    database::Registry registry{reporter};
};

TEST(ErrorFormat, DescriptionOverPrefixAndLabel) {
    EXPECT_EQ(database::errorMessage("File not found.", "OpenDataBase: /x.mdb"),
              "File not found.\nTabwright32:OpenDataBase: /x.mdb");
    EXPECT_EQ(database::deletePrompt("SITES"), "Delete SITES ?");
    // Every message breaks its lines the same way, with no carriage return for a box to draw.
    EXPECT_EQ(database::messageLines({"Error in Update: SITES", "Field too small."}), "Error in Update: SITES\nField too small.");
    EXPECT_EQ(database::messageLines({"one"}), "one");
    // An empty first line still gets its break, so the result starts with a newline instead of
    // dropping the entry.
    EXPECT_EQ(database::messageLines({"", "second"}), "\nsecond");
}

TEST_F(RegistryTest, SamePathTwiceIsTheSameObject) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    engine::Database first, second;
    ASSERT_TRUE(registry.OpenDatabase(path, first));
    ASSERT_TRUE(registry.OpenDatabase(path, second));
    EXPECT_TRUE(first.same(second));
    EXPECT_EQ(first.Name(), path);
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(RegistryTest, AConnectionOpenedToReadOnlyIsNeverHandedOutOrClosed) {
    // The viewer reads field lists through a connection of its own that only reads; the main
    // window's slot opened after it must get a connection that writes.
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    // Opened straight from the workspace, not through the registry, so a connection with the same
    // path is already there when the registry looks for one.
    engine::Database reader = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path, true);
    engine::Database slot;
    ASSERT_TRUE(registry.OpenDatabase(path, slot));
    EXPECT_FALSE(slot.same(reader));
    EXPECT_TRUE(slot.Updatable());
    // Reader and slot share this path, so closing by path has to tell them apart: the slot closes
    // and the reader stays open.
    EXPECT_TRUE(registry.CloseDatabase(path));
    EXPECT_FALSE(slot.isOpen());
    EXPECT_TRUE(reader.isOpen());
    reader.Close();
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(RegistryTest, TwoSpellingsOfOneFileAreTwoObjects) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    // The extra "/./" leads to the same file on disk but makes a different string, and the
    // registry compares paths as written, without normalising them.
    const std::string other = dir.path() + "/./a.mdb";
    engine::Database first, second;
    ASSERT_TRUE(registry.OpenDatabase(path, first));
    ASSERT_TRUE(registry.OpenDatabase(other, second));
    EXPECT_FALSE(first.same(second));
    EXPECT_EQ(second.Name(), other);
    EXPECT_EQ(second.GetTableDefs().Item("SITES").Name(), "SITES");
}

TEST_F(RegistryTest, FilesThatCannotBeOpenedAreReportedAndLeftAlone) {
    struct Case {
        const char* what;
        // Sets up the condition on disk inside the given folder; the missing file case creates
        // nothing and only names a path.
        std::function<std::string(const support::TempFolder&)> prepare;  // returns the path to open
    };
    const Case cases[] = {
        {"missing file", [](const support::TempFolder& d) { return d.path("missing.mdb"); }},
        {"directory",
         [](const support::TempFolder& d) {
             std::filesystem::create_directory(d.path("folder.mdb"));
             return d.path("folder.mdb");
         }},
        {"not a database",
         [](const support::TempFolder& d) {
             support::writeFile(d.path("notes.mdb"), "these are not tables\n");
             return d.path("notes.mdb");
         }},
        {"quoted path",
         [](const support::TempFolder& d) {
             support::makeDataFile(d.path("q.mdb"), {"SITES"});
             // The quotes are part of the returned path, so although q.mdb exists, no file has the
             // quoted name; the registry does not strip them.
             return "\"" + d.path("q.mdb") + "\"";
         }},
    };
    const std::string keptPath = dir.path("kept.mdb");
    support::makeDataFile(keptPath, {"SITES"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One reporter serves the whole loop, so without clearing, the second case would find two
        // errors where one is expected.
        reporter.errors.clear();
        const std::string path = c.prepare(dir);
        const std::string before = support::fileBytes(path);
        engine::Database slot;
        // The slot starts each case holding a good database; an empty slot could not show whether
        // a failed open overwrites it.
        ASSERT_TRUE(registry.OpenDatabase(keptPath, slot));
        EXPECT_FALSE(registry.OpenDatabase(path, slot));
        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].label, "OpenDataBase: " + path);
        EXPECT_FALSE(reporter.errors[0].description.empty());
        EXPECT_EQ(reporter.errors[0].message(),
                  reporter.errors[0].description + "\nTabwright32:OpenDataBase: " + path);
        EXPECT_EQ(slot.Name(), keptPath) << "the slot keeps its earlier database";
        EXPECT_EQ(support::fileBytes(path), before);
        EXPECT_FALSE(support::isOpen(path));
    }
    // A failed open must not leave a new file behind at the path it was given.
    EXPECT_FALSE(std::filesystem::exists(dir.path("missing.mdb")));
}

TEST_F(RegistryTest, CreateMakesAVersionTwoFileFoundAgainByItsPath) {
    const std::string path = dir.path("new.mdb");
    engine::Database created, found;
    ASSERT_TRUE(registry.CreateDataBase(path, created));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(created.Version(), "2.0");
    // Creating also registers the database, so opening the same path finds that object and does
    // not make a second connection.
    ASSERT_TRUE(registry.OpenDatabase(path, found));
    EXPECT_TRUE(created.same(found));
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(RegistryTest, CreateOverAnExistingFileIsRefusedAndTheFileUntouched) {
    const std::string path = dir.path("old.mdb");
    support::makeDataFile(path, {"SITES"});
    const std::string before = support::fileBytes(path);
    engine::Database slot;
    EXPECT_FALSE(registry.CreateDataBase(path, slot));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].label, "Cannot create new database " + path + " - it already exists");
    // The slot was empty before the call, and a refused creation leaves it so.
    EXPECT_FALSE(slot.valid());
    EXPECT_EQ(support::fileBytes(path), before);
}

TEST_F(RegistryTest, CreateInAMissingFolderHasTheGeneralLabel) {
    const std::string path = dir.path("no/such/folder/new.mdb");
    engine::Database slot;
    EXPECT_FALSE(registry.CreateDataBase(path, slot));
    ASSERT_EQ(reporter.errors.size(), 1u);
    // Only the clash with an existing file has its own wording; a failure such as this missing
    // folder gets the operation name and path.
    EXPECT_EQ(reporter.errors[0].label, "CreateDataBase: " + path);
}

TEST_F(RegistryTest, CloseTakesTheDatabaseOutOfTheRegistry) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    engine::Database first, again;
    ASSERT_TRUE(registry.OpenDatabase(path, first));
    EXPECT_TRUE(registry.CloseDatabase(path));
    EXPECT_FALSE(support::isOpen(path));
    ASSERT_TRUE(registry.OpenDatabase(path, again));
    EXPECT_FALSE(first.same(again));
    // Closing a path that was never opened counts as success and reports nothing.
    EXPECT_TRUE(registry.CloseDatabase(dir.path("never-opened.mdb")));
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(RegistryTest, CloseAllClosesEveryDatabase) {
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    support::makeDataFile(a, {"SITES"});
    support::makeDataFile(b, {"SITES"});
    engine::Database da, db, db2;
    ASSERT_TRUE(registry.OpenDatabase(a, da));
    ASSERT_TRUE(registry.OpenDatabase(b, db));
    // A second spelling of b.mdb adds a third object, so closing everything has to cope with two
    // connections to one file.
    ASSERT_TRUE(registry.OpenDatabase(dir.path() + "/./b.mdb", db2));
    EXPECT_TRUE(registry.CloseAllDatabases());
    // The count is read from the shared workspace, so it covers whatever is open there, not just
    // the three databases of this test.
    EXPECT_EQ(engine::DBEngine::instance().Workspaces(0).GetDatabases().Count(), 0);
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(RegistryTest, ActionStatementsRunAllOrNothing) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    engine::Database db;
    ASSERT_TRUE(registry.OpenDatabase(path, db));
    EXPECT_TRUE(registry.DoActionQueryDB("INSERT INTO SITES (ID) VALUES (1)", db));
    EXPECT_EQ(db.GetTableDefs().Item("SITES").RecordCount(), 1);

    const std::string failing = "INSERT INTO NOWHERE (ID) VALUES (2)";
    EXPECT_FALSE(registry.DoActionQueryDB(failing, db));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].label, "DoActionQueryDB sql:" + failing);
    EXPECT_EQ(reporter.errors[0].message(), reporter.errors[0].description + "\nTabwright32:DoActionQueryDB sql:" + failing);

    // A statement that fails half-way changes nothing: 1 * 100000 fits a Long, 30000 * 100000 does not.
    ASSERT_TRUE(registry.DoActionQueryDB("INSERT INTO SITES (ID) VALUES (30000)", db));
    EXPECT_FALSE(registry.DoActionQueryDB("UPDATE SITES SET ID = ID * 100000", db));
    // The reporter was not cleared, so this is the error from the unknown table plus the one from
    // the overflow.
    EXPECT_EQ(reporter.errors.size(), 2u);
    engine::Recordset sum = db.OpenRecordset("SELECT SUM(ID) AS TOTAL FROM SITES");
    // 1 + 30000 = 30001 shows both rows kept their values; had the first row's update survived,
    // the sum would be 100000 + 30000 = 130000.
    EXPECT_EQ(sum.GetValue("TOTAL").asDouble(), 30001.0);
}

}  // namespace
