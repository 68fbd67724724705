// Repair of damaged data files: every row that can still be read survives, in a file that passes
// its check and keeps the engine's metadata and the tables' own definitions.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/engine.h"
#include "engine/repair.h"
#include "support/data_files.h"
#include "support/temp_folder.h"
#include "upkeep_files.h"

using namespace upkeep_test;

namespace {

// The schema as SQLite holds it, and the engine's own metadata rows.
std::vector<std::string> schemaOf(const std::string& path) {
    // Names beginning with sqlite_ are SQLite's own and are left out. Sorting by name makes the
    // comparison independent of the order in which a repair makes the entries again.
    return rows(path, "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
}
// Each row is prefixed with its table's name, so a row that ended up in another metadata table
// would show as a difference. Row id order keeps the result comparable before and after a repair.
std::vector<std::string> metadataOf(const std::string& path) {
    std::vector<std::string> all;
    for (const std::string& t : rows(path, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'MSys%' ORDER BY name"))
        for (const std::string& r : rows(path, "SELECT * FROM \"" + t + "\" ORDER BY rowid")) all.push_back(t + ": " + r);
    return all;
}

// Asked from the file, since the index is stored under a name other than the engine's ByID.
// Indexes SQLite makes by itself for a constraint have no SQL text and are passed over.
std::string physicalIndex(const std::string& path) {
    return one(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'READINGS' AND sql IS NOT NULL");
}

// Damage done to a file; returns the row ids of READINGS it makes unreadable.
using Damage = std::function<std::set<std::int64_t>(const std::string& path)>;

// Makes one index entry point at a wrong row while the table stays whole. The page remains well
// formed, so the damage shows up only when index and table are compared.
std::set<std::int64_t> wrongIndexEntry(const std::string& path) {
    const int size = pageSize(path);
    const int page = leafPages(path, physicalIndex(path)).at(1);
    std::string bytes = readPage(path, page, size);
    // 0x0A marks an index leaf in SQLite's file format; the byte arithmetic below holds for that
    // kind of page.
    EXPECT_EQ(bytes[0], 0x0A);
    // The last byte of an index entry is the low byte of the row id it points at.
    size_t at = cells(bytes).at(5);
    // The cell starts with the length of its payload, and varint moves at past that length. With a
    // length of 5 stored in one byte at 3000, at becomes 3001 and the last payload byte is 3001 +
    // 5 - 1 = 3005.
    const auto payload = varint(bytes, at);
    // Flipping the lowest bit changes the byte whatever its value: an even id goes up by one, an
    // odd id goes down by one.
    bytes[at + payload - 1] ^= 0x01;
    writePage(path, page, bytes);
    // No row becomes unreadable, so the repair is expected to bring back the whole table.
    return {};
}

std::set<std::int64_t> overwrittenPages(const std::string& path) {
    const int size = pageSize(path);
    const std::vector<int> leaves = leafPages(path, "READINGS");
    std::set<std::int64_t> gone;
    // With 30 leaves these are numbers 10, 20 and 21 of the list: one page by itself and two
    // neighbours, so both a single-page gap and a longer one have to be crossed.
    for (int page : {leaves.at(leaves.size() / 3), leaves.at(leaves.size() * 2 / 3), leaves.at(leaves.size() * 2 / 3 + 1)}) {
        const std::string before = readPage(path, page, size);
        // Collected from the copy read before the overwrite, as the garbage no longer holds the
        // ids.
        for (auto id : rowIdsOn(before)) gone.insert(id);
        std::string garbage(static_cast<size_t>(size), '\0');
        // The pattern is computed, not random, so each run damages the file in the same way.
        for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) & 0xff);
        garbage[0] = static_cast<char>(0xEE);  // no page type at all
        writePage(path, page, garbage);
    }
    return gone;
}

std::set<std::int64_t> truncatedFile(const std::string& path) {
    const int size = pageSize(path);
    const auto pages = static_cast<int>(std::filesystem::file_size(path) / static_cast<std::uintmax_t>(size));
    // Multiplied before dividing, as 3 / 5 alone would be 0 in whole numbers. A file of 101 pages
    // keeps 303 / 5 = 60.
    const int keep = pages * 3 / 5;
    std::set<std::int64_t> gone;
    // SQLite counts pages from 1, so pages 1 to keep survive and those above it are lost. Their
    // row ids have to be read before the file is cut.
    for (int page : leafPages(path, "READINGS"))
        if (page > keep)
            for (auto id : rowIdsOn(readPage(path, page, size))) gone.insert(id);
    // The cut falls on a page boundary, so no page is left half there.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(keep) * static_cast<std::uintmax_t>(size));
    return gone;
}

struct DamageCase {
    const char* name;
    Damage damage;
    // Tells the two ways of repair apart: making the indexes again when the tables are whole, or
    // saving the rows into a new set of tables when pages are gone.
    engine::RepairReport::Outcome outcome;
};

class RepairDamaged : public ::testing::TestWithParam<DamageCase> {};

}  // namespace

// Everything to be compared is read before the damage. The damage then says which READINGS rows it
// cost, and the repaired file must hold exactly the others, with the schema, metadata and SITES
// unchanged.
TEST_P(RepairDamaged, KeepsEveryReadableRowInASoundFile) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 6000);
    const auto schema = schemaOf(path);
    const auto metadata = metadataOf(path);
    const auto sites = rows(path, "SELECT * FROM SITES ORDER BY rowid");
    auto expected = readings(path);

    const std::set<std::int64_t> gone = GetParam().damage(path);
    // The damage has to be visible to the check; otherwise the repair would find a sound file and
    // the test would pass without testing anything.
    ASSERT_NE(checked(path), "ok");
    // What remains is the exact expected result: a row missing, added or altered by the repair
    // makes the comparison fail.
    for (auto id : gone) expected.erase(id);

    const engine::RepairReport report = engine::repairDatabase(path);
    EXPECT_EQ(report.outcome, GetParam().outcome) << report.summary();
    EXPECT_EQ(rows(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(readings(path), expected);
    EXPECT_EQ(schemaOf(path), schema);
    EXPECT_EQ(metadataOf(path), metadata);
    EXPECT_EQ(rows(path, "SELECT * FROM SITES ORDER BY rowid"), sites);
    if (gone.empty()) {
        EXPECT_TRUE(report.lost.empty()) << report.summary();
    } else {
        // The count covers all the tables, not READINGS alone. If 200 of its 6000 rows are gone,
        // it is 5800 plus the rows of SITES and of the metadata tables.
        EXPECT_EQ(report.rowsSaved, static_cast<long long>(expected.size() + sites.size() + metadata.size())) << report.summary();
        EXPECT_NE(report.summary().find("table READINGS: the rows after id"), std::string::npos) << report.summary();
    }
    // Nothing of the work is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    // The field rules came back with the tables' definitions: the engine still refuses a Null TYPE.
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    // These go through the engine and not plain SQL, because they show that it can still read its
    // metadata and match it to the rebuilt tables.
    EXPECT_TRUE(db.GetTableDefs().Item("READINGS").GetFields().Item("TYPE").Required());
    EXPECT_EQ(db.GetTableDefs().Item("READINGS").GetIndexes().Item("ByID").GetFields().Item(0).Name(), "ID");
    EXPECT_THROW(db.Execute("INSERT INTO READINGS (ID) VALUES (1)", engine::dbFailOnError), engine::Error);
    db.Close();
}

// The last argument names each test after its case, so a failure shows the kind of damage and not
// just a number.
INSTANTIATE_TEST_SUITE_P(Damage, RepairDamaged,
                         ::testing::Values(DamageCase{"WrongIndex", wrongIndexEntry, engine::RepairReport::Outcome::IndexesRebuilt},
                                           DamageCase{"OverwrittenPages", overwrittenPages, engine::RepairReport::Outcome::Salvaged},
                                           DamageCase{"Truncated", truncatedFile, engine::RepairReport::Outcome::Salvaged}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Repair, SoundFileIsLeftByteForByte) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB");
    // The same kind of file as the compaction tests shrink: room that could be reclaimed is no
    // damage, and the repair must not tidy it up.
    makeFieldFile(path, 500, true);
    const std::string before = support::fileBytes(path);
    const engine::RepairReport report = engine::repairDatabase(path);
    EXPECT_EQ(report.outcome, engine::RepairReport::Outcome::Sound);
    EXPECT_EQ(report.summary(), "the file was sound");
    EXPECT_EQ(support::fileBytes(path), before);
    // The engine's member reports a loss by throwing, so for a sound file it has to return
    // quietly.
    EXPECT_NO_THROW(engine::DBEngine::instance().RepairDatabase(path));
}

// The error here does not mean that the repair failed: the file is repaired first and the throw
// then tells what could not be saved. That is why the file is still expected to pass its check at
// the end.
TEST(Repair, EngineMemberReportsWhatWasLost) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 3000);
    overwrittenPages(path);
    try {
        engine::DBEngine::instance().RepairDatabase(path);
        ADD_FAILURE() << "a repair that lost rows must say so";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.number(), engine::err::CorruptFile);
        EXPECT_NE(e.description().find("The file '" + path + "' was repaired, but not all of it could be saved"), std::string::npos);
        EXPECT_NE(e.description().find("table READINGS"), std::string::npos);
    }
    EXPECT_EQ(checked(path), "ok");
}

TEST(Repair, RefusesWhatIsNoDataFileAndChangesNothing) {
    support::TempFolder dir;
    support::writeFile(dir.path("notes.mdb"), "field notes, not a data file");
    std::filesystem::create_directory(dir.path("folder.mdb"));
    struct Case {
        std::string path;
        int number;
    };
    // Each kind of bad path has its own error number, so a caller can tell a missing file from one
    // that is no database and from a folder.
    for (const Case& c : {Case{"", engine::err::FileNotFound}, Case{dir.path("missing.mdb"), engine::err::FileNotFound},
                          Case{dir.path("notes.mdb"), engine::err::UnrecognizedFormat}, Case{dir.path("folder.mdb"), engine::err::NotOpenable}}) {
        try {
            engine::repairDatabase(c.path);
            ADD_FAILURE() << "repaired " << c.path;
        } catch (const engine::Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.path << ": " << e.description();
            // An empty path is skipped because searching for an empty string succeeds in any text
            // and would prove nothing.
            if (!c.path.empty()) {
                EXPECT_NE(e.description().find(c.path), std::string::npos) << e.description();
            }
        }
    }
    EXPECT_EQ(support::fileBytes(dir.path("notes.mdb")), "field notes, not a data file");
    EXPECT_FALSE(std::filesystem::exists(dir.path("missing.mdb")));
}

TEST(Repair, FileWhoseTableListIsGoneIsRefusedAndLeftAsItWas) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 200);
    // Page 1 holds the list of tables after the 100-byte file header.
    std::string first = readPage(path, 1, pageSize(path));
    // The first 100 bytes are kept, so the file is still recognised as a database and has a valid
    // page size. The refusal is then about the table list and not about the format.
    for (size_t i = 100; i < first.size(); ++i) first[i] = static_cast<char>(0xEE);
    writePage(path, 1, first);
    const std::string damaged = support::fileBytes(path);
    try {
        engine::repairDatabase(path);
        ADD_FAILURE() << "repaired a file without its table list";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.number(), engine::err::CorruptFile);
        EXPECT_NE(e.description().find("the list of its tables cannot be read"), std::string::npos) << e.description();
    }
    // The refusal must come before anything is written, so that the damaged file stays available
    // for other attempts.
    EXPECT_EQ(support::fileBytes(path), damaged);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// A damaged file whose list of tables hides more than each entry's own CREATE: repair makes only
// what each entry claims, leaves the rest out and names it, and no other file is touched or made.
TEST(Repair, RunsNothingButEachEntrysOwnCreate) {
    struct Case {
        const char* what;
        std::string entry;  ///< the schema entry whose text is changed
        std::string sql;    ///< its new text; {other} and {dir} stand for the other file and the folder
        bool keeps;         ///< whether the entry is still made
    };
    const Case cases[] = {
        {"attach and delete", "SITES", "{sql}; ATTACH '{other}' AS v; DELETE FROM v.Precious", false},
        {"a file made elsewhere", "SITES", "{sql}; ATTACH '{dir}/made.mdb' AS n; CREATE TABLE n.x (y)", false},
        {"a second table", "SITES", "{sql};CREATE TABLE Extra (x)", false},
        {"another name", "SITES", "CREATE TABLE Elsewhere (SITE INTEGER)", false},
        {"a temporary table", "SITES", "CREATE TEMP TABLE SITES (SITE INTEGER)", false},
        {"a table for an index", "{index}", "CREATE TABLE Sneak (x)", false},
        {"an attach alone", "SITES", "ATTACH '{dir}/made.mdb' AS n", false},
        {"a comment and a semicolon after", "SITES", "{sql} ; -- made by hand\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempFolder dir;
        const std::string path = dir.path("DATA.MDB"), other = dir.path("other.mdb");
        makeFieldFile(path, 3000);
        makeFieldFile(other, 10);
        // Gives the statement of the first case real rows to delete, so that running it would
        // change this file.
        exec(other, "CREATE TABLE Precious (x); INSERT INTO Precious VALUES (1), (2), (3)");
        const std::string otherBytes = support::fileBytes(other);
        // The stored name of the index is looked up in the file just made, while it is still
        // undamaged.
        const std::string entry = c.entry == "{index}" ? physicalIndex(path) : c.entry;
        // The lost pages make a salvage necessary, in which the tables are made again from their
        // schema texts. That is the step these texts are aimed at.
        overwrittenPages(path);
        std::string sql = c.sql;
        // Replaces the mark until none is left, searching from the start each time. The inserted
        // text must therefore not contain the mark itself, or the loop would not end.
        auto put = [&](const std::string& mark, const std::string& text) {
            for (size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, mark.size(), text);
        };
        // The entry's own CREATE is put in first, so most cases begin with a valid definition and
        // differ just in what follows it.
        put("{sql}", one(path, "SELECT sql FROM sqlite_master WHERE name = '" + entry + "'"));
        put("{other}", other);
        put("{dir}", dir.path());
        std::string quoted;
        // Quotes are doubled because the text becomes an SQL string literal: '/x/made.mdb' is
        // written as ''/x/made.mdb'' and stored with single quotes again.
        for (char ch : sql) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        // With writable_schema on, SQLite lets the schema table be updated like any other and
        // stores the text without running it.
        exec(path, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = '" + quoted + "' WHERE name = '" + entry + "'");

        const engine::RepairReport report = engine::repairDatabase(path);
        EXPECT_EQ(checked(path), "ok");
        EXPECT_EQ(support::fileBytes(other), otherBytes) << "the other file was changed";
        EXPECT_FALSE(std::filesystem::exists(dir.path("made.mdb")));
        // group_concat over no rows gives Null, which the helper returns as the text NULL; one
        // leftover table would show up by its name.
        EXPECT_EQ(one(path, "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('Extra', 'Elsewhere', 'Sneak')"), "NULL");
        const std::string summary = report.summary();
        const bool named = summary.find(std::string(c.entry == "{index}" ? "index " : "table ") + entry + ": left out") != std::string::npos;
        // A kept entry must not be named as left out, and one left out must not go unmentioned.
        EXPECT_EQ(named, !c.keeps) << summary;
        EXPECT_EQ(one(path, "SELECT count(*) FROM sqlite_master WHERE name = '" + entry + "'"), c.keeps ? "1" : "0") << summary;
        // A refused entry must not cost the other tables their rows. READINGS starts with 3000 and
        // loses those of three pages, so well over 2000 have to be there.
        EXPECT_GT(std::stoi(one(path, "SELECT count(*) FROM READINGS")), 2000);
    }
}
