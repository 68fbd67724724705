// The program killed (SIGKILL) in the middle of its long operations. Each operation runs in a child
// process, once uninterrupted to learn how long it takes, then again from the same files at kill
// points spread over that time. After every kill both files must be sound (SQLite's check, and the
// engine's metadata naming only what exists), hold every row they held, and a moved site must be
// whole on at least one side.

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "reliability/reliability.h"
#include "database/registry.h"
#include "sites/site_lists.h"
#include "sites/site_transfer.h"
#include "support/data_files.h"
#include "support/recording_reporter.h"
#include "support/temp_folder.h"
#include "tools/sample.h"
#include "transfer/table_services.h"
#include "upkeep/upkeep.h"

namespace {

using namespace reliability;
namespace fs = std::filesystem;

/// Rows of the table a copy moves; the other operations' tables, of which there are more, are smaller
/// in CI to keep the whole program short under the sanitizers.
int copyRows() { return longRun() ? 1000000 : 100000; }
int bigRows() { return longRun() ? 1000000 : 30000; }

/// What a killed run leaves behind is what the next start of the program opens: SQLite rolls a hot
/// journal back on the first read-write open, so the checks look at the file after that.
void reopenAsTheProgramWould(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

/// The files of a test, saved once made, and put back before each run.
class Snapshot {
public:
    void save(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) bytes_[p] = support::fileBytes(p);
    }
    void restore() const {
        for (const auto& [path, bytes] : bytes_) {
            std::error_code ignored;
            fs::remove(path + "-journal", ignored);
            fs::remove(fs::path(path).parent_path() / "TEMP.MDB", ignored);
            support::writeFile(path, bytes);
        }
    }
    const std::string& bytes(const std::string& path) const { return bytes_.at(path); }

private:
    std::map<std::string, std::string> bytes_;
};

/// How many of the kill points must find the operation still running: a third of those inside the
/// measured run, and at least two. A kill that came after the end tests nothing, so too few landed
/// kills fail the test rather than pass it. (The quickest changes, a field renamed in 0.03 s, end
/// before many of their kill points even on a quiet machine.)
size_t killsWanted() {
    const std::vector<double> points = killPoints();
    const auto inside = static_cast<size_t>(std::count_if(points.begin(), points.end(), [](double p) { return p <= 1.0; }));
    return std::max<size_t>(2, inside / 3);
}

/// Kills `work` at every kill point and calls `check` after each (also after a run that ended
/// before its kill). Expects that most kills landed while the work ran, and prints what the kills
/// left behind, for docs/reliability.md.
void killRepeatedly(const std::string& what, const Snapshot& files, const std::vector<std::string>& paths,
                    const std::function<bool()>& work, const std::function<void(bool killed)>& check) {
    // The shorter of two runs: the first of them often runs on a cold cache, and kill points
    // spread over a run longer than the next ones would mostly come after their end.
    files.restore();
    auto whole = timed(work);
    files.restore();
    whole = std::min(whole, timed(work));
    size_t kills = 0;
    const bool failedBefore = ::testing::Test::HasFailure();
    for (double at : killPoints()) {
        files.restore();
        const bool killed = killAt(work, whole, at);
        kills += killed;
        for (const std::string& p : paths) reopenAsTheProgramWould(p);
        SCOPED_TRACE(what + (killed ? " killed at " : " ended before ") + std::to_string(at) + " of its run");
        for (const std::string& p : paths) expectSound(p);
        check(killed);
        // The first failure of this operation ends its kills (an earlier case's does not).
        if (!failedBefore && ::testing::Test::HasFailure()) return;
    }
    std::cout << "[crash] " << what << ": run " << std::chrono::duration<double>(whole).count() << " s, " << kills
              << " kills of " << killPoints().size() << " points\n";
    EXPECT_GE(kills, killsWanted()) << what << ": only " << kills << " of " << killPoints().size()
                                    << " kills came while the work ran";
}

/// Expects both outcomes among the states a long run saw: a kill before the change took effect
/// (any of the states in `notDone`) and one after (in CI's few points either may be missing).
void expectBothStates(const std::map<std::string, int>& states, const std::vector<std::string>& notDone, const std::string& done) {
    for (const auto& [state, n] : states) std::cout << "[crash]   " << state << " x" << n << "\n";
    if (!longRun()) return;
    std::string named;
    bool seen = false;
    for (const std::string& state : notDone) {
        seen = seen || states.count(state);
        named += (named.empty() ? "\"" : " or \"") + state + "\"";
    }
    EXPECT_TRUE(seen) << "no kill left the state " << named;
    EXPECT_TRUE(states.count(done)) << "no kill left the state \"" << done << "\"";
}

/// A data file with one table READINGS of `count` rows, made as the upkeep tests make it.
void bigFile(const std::string& path, int count) { upkeep_test::makeFieldFile(path, count); }

std::string readingsDigest(const std::string& path, const std::string& table = "READINGS") {
    return one(path, "SELECT count(*), sum(ID), sum(DEPTH), sum(length(NOTE)) FROM \"" + table + "\"");
}

bool hasTable(const std::string& path, const std::string& table) {
    return one(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'") == "1";
}

TEST(Killed, CopyingALargeTableLeavesTheSourceWholeAndTheTargetWithAllOrNoRows) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    bigFile(a, copyRows());
    support::makeDataFile(b, {"LOCAL"});
    Snapshot files;
    files.save({a, b});
    const std::string digest = readingsDigest(a);
    std::set<std::string> leftovers;
    std::map<std::string, int> states;

    killRepeatedly("copying " + std::to_string(copyRows()) + " rows", files, {a, b},
        [&] {
            support::RecordingReporter reporter;
            database::Registry registry(reporter);
            transfer::TableServices services(registry, reporter, [](const std::string&) {});
            return services.CopyTable("READINGS", b, "READINGS", a, true, "");
        },
        [&](bool) {
            EXPECT_EQ(support::fileBytes(a), files.bytes(a)) << "the source changed";
            if (!hasTable(b, "READINGS")) {
                ++states["no table yet"];
            } else {
                const std::string rows = one(b, "SELECT count(*) FROM READINGS");
                EXPECT_TRUE(rows == "0" || readingsDigest(b) == digest) << "a partial copy of " << rows << " rows";
                ++states[rows == "0" ? "table made, no rows" : "every row"];
            }
            EXPECT_EQ(one(b, "SELECT count(*) FROM LOCAL"), "0");
            for (const std::string& t : objectsNamed(b, "TempTable")) leftovers.insert(t);
        });
    // Not copied yet, whether or not the empty table was made: on a fast machine every kill
    // point may come after the table is.
    expectBothStates(states, {"no table yet", "table made, no rows"}, "every row");
    for (const std::string& t : leftovers) std::cout << "[crash]   left in the target: link " << t << "\n";
}

// The make-table statement into another file: the new table there arrives with every row or not
// at all, so that the same statement can simply be run again.
TEST(Killed, MakingATableInAnotherFileLeavesItWholeOrAbsent) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    bigFile(a, copyRows());
    support::makeDataFile(b, {"LOCAL"});
    Snapshot files;
    files.save({a, b});
    const std::string digest = readingsDigest(a);
    std::map<std::string, int> states;
    killRepeatedly("SELECT ... INTO a table of another file, " + std::to_string(copyRows()) + " rows", files, {a, b},
        [&] {
            engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
            db.Execute("SELECT * INTO COPIED IN '" + b + "' FROM READINGS", engine::dbFailOnError);
            db.Close();
            return true;
        },
        [&](bool) {
            EXPECT_EQ(support::fileBytes(a), files.bytes(a)) << "the source changed";
            if (!hasTable(b, "COPIED")) {
                ++states["no table"];
                EXPECT_EQ(one(b, "SELECT count(*) FROM MSysFields WHERE TableName = 'COPIED'"), "0");
            } else {
                EXPECT_EQ(readingsDigest(b, "COPIED"), digest) << "a table with part of the rows";
                ++states["every row"];
            }
        });
    for (const auto& [state, n] : states) std::cout << "[crash]   target: " << state << " x" << n << "\n";
}

TEST(Killed, MovingSitesLeavesEverySiteWholeOnOneSide) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    // 200 sites take 13 s a run under the sanitizers; CI moves fewer.
    const int count = longRun() ? 200 : 30;
    tools::makeSample(a, count);
    tools::makeSample(b, 0);
    Snapshot files;
    files.save({a, b});
    std::map<int, std::string> readings;  // site -> its readings' digest in the source
    for (const std::string& r : rows(a, "SELECT SITE, \"FROM\" FROM SITES ORDER BY SITE")) {
        const int site = std::stoi(r.substr(0, r.find('|')));
        readings[site] = one(a, "SELECT count(*), sum(TYPE), sum(D10) FROM \"" + r.substr(r.find('|') + 1) + "\"");
    }
    ASSERT_EQ(readings.size(), static_cast<size_t>(count));
    std::set<std::string> leftovers;
    std::map<std::string, int> states;

    killRepeatedly("moving " + std::to_string(count) + " sites", files, {a, b},
        [&] {
            support::RecordingReporter reporter;
            database::Registry registry(reporter);
            transfer::TableServices services(registry, reporter, [](const std::string&) {});
            sites::SiteTable table;
            SitesHost host(registry, table, a, b);
            if (!host.openBoth()) return false;
            host.LoadSites(0);
            host.LoadSites(1);
            sites::SiteTransfer(registry, reporter, services, table, host).run(0, sites::TransferOptions{});
            return reporter.errors.empty() && one(a, "SELECT count(*) FROM SITES") == "0";
        },
        [&](bool) {
            int moved = 0, both = 0;
            for (const auto& [site, digest] : readings) {
                const std::string name = "R" + std::to_string(site);
                auto rowIn = [&](const std::string& file) {
                    return one(file, "SELECT count(*) FROM SITES WHERE SITE = " + std::to_string(site)) == "1";
                };
                auto whole = [&](const std::string& file) {
                    return rowIn(file) && hasTable(file, name) &&
                           one(file, "SELECT count(*), sum(TYPE), sum(D10) FROM \"" + name + "\"") == digest;
                };
                const bool inA = whole(a), inB = whole(b);
                EXPECT_TRUE(inA || inB) << "site " << site << " is whole on neither side";
                // The target holds a site whole or not at all: no row without its readings, no
                // readings table without its row.
                if (!inB) {
                    EXPECT_FALSE(rowIn(b)) << "site " << site << " has its row in the target without its readings";
                    EXPECT_FALSE(hasTable(b, name)) << "the target holds " << name << " without the row of site " << site;
                }
                moved += inB && !inA;
                both += inA && inB;
            }
            std::cout << "[crash]   " << moved << " sites moved, " << both << " on both sides\n";
            const int arrived = moved + both;
            ++states[arrived == 0 ? "no site in the target" : arrived == count ? "every site in the target" : "some sites in the target"];
            for (const std::string& t : objectsNamed(b, "SITESTEMP")) leftovers.insert(t);
        });
    expectBothStates(states, {"some sites in the target"}, "every site in the target");
    for (const std::string& t : leftovers) std::cout << "[crash]   left in the target: link " << t << "\n";
}

/// The work of the compaction and repair steps without a screen.
struct NoScreen : upkeep::Screen {
    void setHourglass() override {}
    void setDefaultPointer() override {}
    void keepAlive() override {}
};

TEST(Killed, CompactingAndRepairingKeepEveryRow) {
    support::TempFolder dir;
    const std::string a = dir.path("DATA.MDB");
    upkeep_test::makeFieldFile(a, bigRows(), true);
    Snapshot files;
    files.save({a});
    const std::string digest = readingsDigest(a);
    for (const bool compacting : {true, false}) {
        int scratchLeft = 0;
        killRepeatedly(compacting ? "compacting" : "repairing", files, {a},
            [&] {
                support::RecordingReporter reporter;
                database::Registry registry(reporter);
                NoScreen screen;
                upkeep::Upkeep steps(registry, reporter, screen);
                return compacting ? steps.compact(a) : steps.repair(a);
            },
            [&](bool) {
                EXPECT_EQ(readingsDigest(a), digest);
                scratchLeft += fs::exists(dir.path("TEMP.MDB"));
            });
        std::cout << "[crash]   scratch file TEMP.MDB left by " << scratchLeft << " runs\n";
    }
}

/// Runs one schema change on the READINGS table of a file through the engine.
bool changeSchema(const std::string& path, const std::function<void(engine::TableDef&)>& change) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    engine::TableDef t = db.GetTableDefs().Item("READINGS");
    change(t);
    db.Close();
    return true;
}

struct SchemaCase {
    const char* what;
    std::function<void(engine::TableDef&)> change;
    /// SQL on the file giving "1" when the change is in place, "0" when not; anything else is half-made.
    const char* done;
};

TEST(Killed, SchemaChangesOnALargeTableAreWholeOrAbsent) {
    const SchemaCase cases[] = {
        {"adding a field",
         [](engine::TableDef& t) {
             engine::Field f = t.CreateField("EXTRA", engine::dbText, 20);
             f.SetRequired(false);
             t.GetFields().Append(f);
         },
         "SELECT (SELECT count(*) FROM pragma_table_info('READINGS') WHERE name = 'EXTRA') || "
         "(SELECT count(*) FROM MSysFields WHERE TableName = 'READINGS' AND FieldName = 'EXTRA')"},
        {"making a field Required (the table is rebuilt)",
         [](engine::TableDef& t) { t.GetFields()["NOTE"].SetRequired(true); },
         // The stored definition of the table, read as text, against SQLite's reading of it; and
         // no table of a rebuild left beside it.
         "WITH d(r) AS (SELECT substr(sql, instr(sql, '\"NOTE\" ')) FROM sqlite_master WHERE type = 'table' AND "
         "name = 'READINGS') SELECT (SELECT instr(r, ' NOT NULL') BETWEEN 1 AND instr(r || ',', ',') FROM d) || (SELECT \"notnull\" FROM pragma_table_info('READINGS') WHERE "
         "name = 'NOTE') || (SELECT CASE count(*) WHEN 0 THEN '' ELSE ' and a rebuild table' END FROM sqlite_master "
         "WHERE type = 'table' AND name LIKE 'READINGS.%')"},
        {"giving a field a validation rule and a default (the table is rebuilt)",
         [](engine::TableDef& t) {
             t.GetFields()["DEPTH"].SetValidationRule(">=0");
             t.GetFields()["TYPE"].SetDefaultValue("\"Full\"");
         },
         // The rule in the stored definition and in the metadata, and no table of a rebuild left;
         // the default, a second rebuild, must be either in both or in neither.
         "SELECT (SELECT instr(sql, '[DEPTH] validation rule: >=0') > 0 FROM sqlite_master WHERE type = 'table' AND name = 'READINGS') || "
         "(SELECT count(*) FROM MSysFields WHERE TableName = 'READINGS' AND FieldName = 'DEPTH' AND ValidationRule = '>=0') || "
         "(SELECT CASE (SELECT instr(sql, 'DEFAULT ''Full''') > 0 FROM sqlite_master WHERE type = 'table' AND name = 'READINGS') WHEN "
         "(SELECT count(*) FROM MSysFields WHERE TableName = 'READINGS' AND FieldName = 'TYPE' AND DefaultValue = '\"Full\"') THEN '' "
         "ELSE ' and the default half-made' END) || "
         "(SELECT CASE count(*) WHEN 0 THEN '' ELSE ' and a rebuild table' END FROM sqlite_master WHERE type = 'table' AND name LIKE 'READINGS.%')"},
        {"renaming a field",
         [](engine::TableDef& t) { t.GetFields()["NOTE"].SetName("REMARK"); },
         "SELECT (SELECT count(*) FROM pragma_table_info('READINGS') WHERE name = 'REMARK') || "
         "(SELECT count(*) FROM MSysFields WHERE TableName = 'READINGS' AND FieldName = 'REMARK')"},
        {"creating a unique index",
         [](engine::TableDef& t) {
             engine::Index x = t.CreateIndex("UniqueID");
             x.SetUnique(true);
             x.GetFields().Append(x.CreateField("ID"));
             t.GetIndexes().Append(x);
         },
         "SELECT (SELECT count(*) FROM sqlite_master m JOIN MSysIndexes x ON m.name = x.PhysicalName WHERE "
         "x.IndexName = 'UniqueID') || (SELECT count(*) FROM MSysIndexes WHERE IndexName = 'UniqueID')"},
    };
    for (const SchemaCase& c : cases) {
        support::TempFolder dir;
        const std::string a = dir.path("a.mdb");
        bigFile(a, bigRows());
        Snapshot files;
        files.save({a});
        const std::string digest = readingsDigest(a);
        std::map<std::string, int> states;
        killRepeatedly(c.what, files, {a}, [&] { return changeSchema(a, c.change); },
            [&](bool) {
                const std::string state = one(a, c.done);
                EXPECT_TRUE(state == "00" || state == "11") << "half-made: " << state;
                ++states[state == "11" ? "done" : "not done"];
                const std::string after = hasTable(a, "READINGS") ? (one(a, "SELECT count(*) FROM pragma_table_info('READINGS') "
                                                                            "WHERE name = 'REMARK'") == "1"
                                                                         ? one(a, "SELECT count(*), sum(ID), sum(DEPTH), "
                                                                                  "sum(length(REMARK)) FROM READINGS")
                                                                         : readingsDigest(a))
                                                                  : "no READINGS table";
                EXPECT_EQ(after, digest);
            });
        expectBothStates(states, {"not done"}, "done");
    }
}

TEST(Killed, AppendingAndSavingCsvLeaveAllRowsOrNone) {
    support::TempFolder dir;
    const std::string a = dir.path("DATA.MDB"), in = dir.path("in.csv"), out = dir.path("OUT.CSV");
    bigFile(a, bigRows());
    auto withDb = [&](const std::function<void(engine::Database&)>& work) {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        work(db);
        db.Close();
        return true;
    };
    withDb([&](engine::Database& db) { csv::saveCsv(db, "READINGS", in); });
    const std::string rows = support::fileBytes(in);
    Snapshot files;
    files.save({a});
    const std::string before = readingsDigest(a);
    const std::string doubled = one(a, "SELECT 2 * count(*), 2 * sum(ID), 2 * sum(DEPTH), 2 * sum(length(NOTE)) FROM READINGS");
    std::map<std::string, int> states;
    killRepeatedly("appending a CSV file of " + std::to_string(bigRows()) + " rows", files, {a},
        [&] { return withDb([&](engine::Database& db) { csv::appendCsv(db, "READINGS", in); }); },
        [&](bool killed) {
            const std::string now = readingsDigest(a);
            EXPECT_TRUE(now == before || now == doubled) << "half appended: " << now;
            states["append killed"] += killed;
            ++states[now == doubled ? "appended" : "not appended"];
        });
    // The file is written, under its name only once complete: a kill leaves the old file (here none)
    // or the whole new one, and no partial file of any name beside it.
    killRepeatedly("saving " + std::to_string(bigRows()) + " rows as CSV", files, {a},
        [&] { return withDb([&](engine::Database& db) { csv::saveCsv(db, "READINGS", out); }); },
        [&](bool killed) {
            states["save killed"] += killed;
            if (fs::exists(out)) {
                EXPECT_TRUE(support::fileBytes(out) == rows) << "a half file of " << fs::file_size(out) << " bytes";
            }
            ++states[fs::exists(out) ? "saved" : "not saved"];
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
            names.erase("DATA.MDB-journal");
            std::set<std::string> expected{"DATA.MDB", "in.csv"};
            if (fs::exists(out)) expected.insert("OUT.CSV");
            EXPECT_EQ(names, expected);
            std::error_code ignored;
            fs::remove(out, ignored);
        });
    for (const auto& [state, n] : states) std::cout << "[crash]   " << state << " x" << n << "\n";
    // The kills landed, and one of them in the middle of each run.
    EXPECT_GE(states["append killed"], 1);
    EXPECT_GE(states["not appended"], 1);
    EXPECT_GE(states["save killed"], 1);
    EXPECT_GE(states["not saved"], 1);
}

}  // namespace
