// Two programs on one file, and a full disk: statements wait a short while for the other program,
// then fail with a clear message; nothing is corrupted or lost.

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <iostream>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "database/registry.h"
#include "engine/dynaset.h"
#include "reliability/reliability.h"
#include "support/data_files.h"
#include "support/recording_reporter.h"
#include "support/temp_folder.h"
#include "tools/sample.h"
#include "transfer/table_services.h"
#include "upkeep/upkeep.h"

namespace {

/// Moves every site of `a` into `b` as the Move Sites page does, with both files open through a
/// registry of its own and a host of type `Host`; returns the boxes the transfer showed.
template <class Host = reliability::SitesHost>
std::vector<std::string> moveEverySite(support::RecordingReporter& reporter, const std::string& a, const std::string& b) {
    database::Registry registry(reporter);
    transfer::TableServices services(registry, reporter, [](const std::string&) {});
    sites::SiteTable table;
    Host host(registry, table, a, b);
    EXPECT_TRUE(host.openBoth());
    host.LoadSites(0);
    host.LoadSites(1);
    sites::SiteTransfer(registry, reporter, services, table, host).run(0, sites::TransferOptions{});
    registry.CloseAllDatabases();
    return host.said;
}


namespace fs = std::filesystem;
using reliability::one;

TEST(TwoPrograms, ACopyIntoAFileAnotherProgramIsWritingWaitsThenFailsClearly) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    upkeep_test::makeFieldFile(a, 5000);
    support::makeDataFile(b, {"LOCAL"});
    const std::string before = support::fileBytes(b);
    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    transfer::TableServices services(registry, reporter, [](const std::string&) {});
    {
        reliability::Holder holder(b, "INSERT INTO LOCAL (ID) VALUES (99)");
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(services.CopyTable("READINGS", b, "READINGS", a, true, ""));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(seconds, 1.5);  // the engine waited for the other program...
        EXPECT_LT(seconds, 8.0);  // ...a short while
        ASSERT_FALSE(reporter.errors.empty());
        EXPECT_NE(reporter.errors[0].message().find("locked"), std::string::npos) << reporter.errors[0].message();
    }
    registry.CloseAllDatabases();
    EXPECT_EQ(support::fileBytes(b), before);
    reliability::expectSound(b);
    // Once the other program is gone, the same copy goes through.
    reporter.errors.clear();
    EXPECT_TRUE(services.CopyTable("READINGS", b, "READINGS", a, true, ""));
    EXPECT_EQ(one(b, "SELECT count(*) FROM READINGS"), "5000");
    registry.CloseAllDatabases();
}

TEST(TwoPrograms, TheViewerEditsRowsWhileTheMainWindowCopiesIntoTheSameFile) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    upkeep_test::makeFieldFile(a, 20000);
    support::makeDataFile(b, {"LOCAL"});
    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    engine::Database target;
    ASSERT_TRUE(registry.OpenDatabase(b, target));
    for (int i = 1; i <= 300; ++i) target.Execute("INSERT INTO LOCAL (ID) VALUES (" + std::to_string(i) + ")", engine::dbFailOnError);
    // The viewer is a second Database object on the file, as it is in the program.
    engine::Database viewerDb = engine::DBEngine::instance().Workspaces(0).OpenDatabase(b);
    engine::Dynaset grid(viewerDb, "SELECT * FROM LOCAL ORDER BY ID");
    grid.fetchAll();
    transfer::TableServices services(registry, reporter, [](const std::string&) {});
    int edits = 0;
    // Each repaint tick of the copy is a moment the operator may have edited; the edit waits for
    // the copy's write (or fails with the engine's message) and never half-applies.
    services.setTick([&] { ++edits; });
    grid.setValue(0, 0, engine::Value::longInt(1001));
    EXPECT_TRUE(services.CopyTable("READINGS", b, "READINGS", a, true, ""));
    grid.setValue(1, 0, engine::Value::longInt(1002));
    grid.appendRow({engine::Value::longInt(5000)}, {true});
    EXPECT_EQ(one(b, "SELECT count(*) FROM READINGS"), "20000");
    EXPECT_EQ(one(b, "SELECT count(*), sum(ID) FROM LOCAL"), "301|" + std::to_string(300 * 301 / 2 - 1 - 2 + 1001 + 1002 + 5000));
    viewerDb.Close();
    registry.CloseAllDatabases();
    reliability::expectSound(b);
}

/// A small tmpfs of the test's own; empty when the test may not mount one (not root, or a
/// container without the right).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& where) : where_(where) {
        fs::create_directories(where);
        if (geteuid() == 0 && mount("tabwright-test", where.c_str(), "tmpfs", 0, "size=2m") == 0) mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

TEST(FullDisk, CopyingAndCompactionFailClearlyAndLeaveTheFiles) {
    support::TempFolder dir;
    SmallDisk disk(dir.path("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "no small file system could be mounted here (needs root)";
    const std::string a = dir.path("a.mdb"), b = dir.path("disk/b.mdb"), c = dir.path("disk/DATA.MDB");
    upkeep_test::makeFieldFile(a, 60000);
    support::makeDataFile(b, {"LOCAL"});
    upkeep_test::makeFieldFile(c, 12000, true);
    const std::string bytesA = support::fileBytes(a), bytesB = support::fileBytes(b), bytesC = support::fileBytes(c);
    // Fill most of what is left, so that the compaction's copy of c cannot fit either.
    {
        const auto space = fs::space(dir.path("disk"));
        support::writeFile(dir.path("disk/filler"), std::string(space.available - fs::file_size(c) / 3, 'x'));
    }
    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    transfer::TableServices services(registry, reporter, [](const std::string&) {});
    EXPECT_FALSE(services.CopyTable("READINGS", b, "READINGS", a, true, ""));
    ASSERT_FALSE(reporter.errors.empty());
    EXPECT_NE(reporter.errors.back().message().find("space on disk"), std::string::npos) << reporter.errors.back().message();
    registry.CloseAllDatabases();
    EXPECT_EQ(support::fileBytes(a), bytesA);
    reliability::expectSound(b);
    EXPECT_EQ(one(b, "SELECT count(*) FROM READINGS"), "0");
    EXPECT_EQ(reliability::objectsNamed(b, "TempTable"), std::vector<std::string>());

    struct NoScreen : upkeep::Screen {
        void setHourglass() override {}
        void setDefaultPointer() override {}
        void keepAlive() override {}
    } screen;
    reporter.errors.clear();
    EXPECT_FALSE(upkeep::Upkeep(registry, reporter, screen).compact(c));
    ASSERT_FALSE(reporter.errors.empty());
    EXPECT_NE(reporter.errors.back().message().find("space on disk"), std::string::npos) << reporter.errors.back().message();
    EXPECT_EQ(support::fileBytes(c), bytesC);
    EXPECT_FALSE(fs::exists(dir.path("disk/TEMP.MDB"))) << "a failed compaction leaves its scratch file";
    registry.CloseAllDatabases();
}

/// The count and sums of a site's readings in a file, or "" when the file does not hold the site
/// whole (its row and its readings table).
std::string siteInFile(const std::string& path, int site) {
    const std::string table = "R" + std::to_string(site);
    if (one(path, "SELECT count(*) FROM SITES WHERE SITE = " + std::to_string(site)) != "1" ||
        one(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'") != "1")
        return "";
    return one(path, "SELECT count(*), sum(TYPE), sum(D10) FROM \"" + table + "\"");
}

// The target on a small disk with room for a site's row, or for that too and the small sites, but
// never for the large one (R12, about 500 KB): each site that cannot fit stays whole in the source
// and leaves nothing of itself in the target; the failure names the disk.
TEST(FullDisk, ASiteMoveFailsClearlyAndLeavesBothFiles) {
    struct Case {
        std::uintmax_t room;
        std::vector<int> moved;  ///< the small sites that fit
    };
    for (const Case& c : {Case{8 * 1024, {}}, Case{96 * 1024, {19, 26}}}) {
        SCOPED_TRACE("room " + std::to_string(c.room));
        support::TempFolder dir;
        SmallDisk disk(dir.path("disk"));
        if (!disk.mounted()) GTEST_SKIP() << "no small file system could be mounted here (needs root)";
        const std::string a = dir.path("a.mdb"), b = dir.path("disk/b.mdb");
        tools::makeSample(a, 3);
        tools::makeSample(b, 0);
        for (int i = 0; i < 9; ++i) upkeep_test::exec(a, "INSERT INTO R12 SELECT * FROM R12");
        const std::map<int, std::string> before = {{12, siteInFile(a, 12)}, {19, siteInFile(a, 19)}, {26, siteInFile(a, 26)}};
        for (const auto& [site, digest] : before) ASSERT_NE(digest, "") << site;
        {
            const auto space = fs::space(dir.path("disk"));
            support::writeFile(dir.path("disk/filler"), std::string(space.available - c.room, 'x'));
        }
        support::RecordingReporter reporter;
        std::vector<std::string> messages = moveEverySite(reporter, a, b);
        for (const auto& e : reporter.errors) messages.push_back(e.message());
        ASSERT_FALSE(messages.empty()) << "a failed move said nothing";
        for (const std::string& m : messages) EXPECT_NE(m.find("space on disk"), std::string::npos) << m;
        for (const auto& [site, digest] : before) {
            SCOPED_TRACE("site " + std::to_string(site));
            const bool moved = std::find(c.moved.begin(), c.moved.end(), site) != c.moved.end();
            EXPECT_EQ(siteInFile(moved ? b : a, site), digest);
            EXPECT_EQ(one(moved ? a : b, "SELECT count(*) FROM SITES WHERE SITE = " + std::to_string(site)), "0");
            EXPECT_EQ(one(moved ? a : b, "SELECT count(*) FROM sqlite_master WHERE name = 'R" + std::to_string(site) + "'"), "0");
        }
        reliability::expectSound(a);
        reliability::expectSound(b);
        EXPECT_EQ(reliability::objectsNamed(b, "SITESTEMP"), std::vector<std::string>());
        EXPECT_EQ(one(b, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'SITESTEMP'"), "0");
        for (const std::string& m : messages) std::cout << "[full disk] " << m.substr(0, m.find('\n')) << "\n";
    }
}

}  // namespace

namespace {

// After moving the three sites of a sample file while another program added a reading to site
// 12's table: site 12 stays whole in the source, with that reading, and its copy is in the target
// too; the others left the source.
void expectSite12StayedWithTheAddedReading(const std::string& a, const std::string& b) {
    EXPECT_EQ(one(a, "SELECT group_concat(SITE) FROM SITES"), "12");
    EXPECT_EQ(one(a, "SELECT count(*) FROM R12"), "16");
    EXPECT_EQ(one(a, "SELECT count(*) FROM sqlite_master WHERE name IN ('R19', 'R26')"), "0");
    EXPECT_EQ(one(b, "SELECT count(*) FROM R12"), "15");
    EXPECT_EQ(one(b, "SELECT group_concat(SITE) FROM (SELECT SITE FROM SITES ORDER BY SITE)"), "12,19,26");
    reliability::expectSound(a);
    reliability::expectSound(b);
}

// Another program adds a reading to the first site's table once that site is in the target, while
// the later sites still arrive: the first site must not leave the source, where that reading is.
class AddingHost : public reliability::SitesHost {
public:
    AddingHost(database::Registry& registry, sites::SiteTable& table, std::string a, std::string b)
        : SitesHost(registry, table, a, b), source_(std::move(a)) {}
    void progress(int done, int) override {
        if (done == 2) upkeep_test::exec(source_, "INSERT INTO R12 SELECT * FROM R12 WHERE rowid = 1");
    }

private:
    std::string source_;
};

}  // namespace

TEST(TwoPrograms, AReadingAddedToAMovedSiteBeforeItLeavesKeepsItInTheSource) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    tools::makeSample(a, 3);
    tools::makeSample(b, 0);
    const std::string r12 = one(a, "SELECT count(*) FROM R12");
    ASSERT_EQ(r12, "15");
    support::RecordingReporter reporter;
    const std::vector<std::string> said = moveEverySite<AddingHost>(reporter, a, b);

    EXPECT_TRUE(reporter.errors.empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("Site ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(" stays in " + a + ": R12 in " + b + " holds 15 rows, but 16 rows of R12 in " + a + " were to be copied."),
              std::string::npos)
        << said[0];
    expectSite12StayedWithTheAddedReading(a, b);
}

namespace {

// Another program holds a write to the source, not yet committed, while sites leave it: the first
// site cannot leave. When its failure is reported, and when the next question is asked, nothing
// of ours may hold the source: that program commits then, without waiting.
class CommittingReporter : public support::RecordingReporter {
public:
    explicit CommittingReporter(sqlite3* other) : other_(other) {}
    using support::RecordingReporter::ShowError;
    void ShowError(const std::string& description, const std::string& label) override {
        RecordingReporter::ShowError(description, label);
        if (commitRc == -1) commitRc = sqlite3_exec(other_, "COMMIT", nullptr, nullptr, nullptr);
    }
    int commitRc = -1;  ///< what the other program's COMMIT gave while the first error was shown

private:
    sqlite3* other_;
};

}  // namespace

TEST(TwoPrograms, ASiteThatCannotLeaveALockedSourceIsReportedWithTheSourceFree) {
    support::TempFolder dir;
    const std::string a = dir.path("a.mdb"), b = dir.path("b.mdb");
    tools::makeSample(a, 3);
    tools::makeSample(b, 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(a.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO R12 SELECT * FROM R12 WHERE rowid = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    CommittingReporter reporter(other);
    const std::vector<std::string> said = moveEverySite(reporter, a, b);
    const int closed = sqlite3_close(other);

    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].label, "DoActionQueryDB sql:DELETE * FROM [SITES] WHERE [SITES].[SITE]=12");
    EXPECT_NE(reporter.errors[0].description.find("locked"), std::string::npos) << reporter.errors[0].description;
    EXPECT_EQ(reporter.commitRc, SQLITE_OK) << "the other program's commit waited on the transfer";
    EXPECT_EQ(closed, SQLITE_OK);
    EXPECT_TRUE(said.empty());
    expectSite12StayedWithTheAddedReading(a, b);
}

namespace {

struct NoScreen : upkeep::Screen {
    void setHourglass() override {}
    void setDefaultPointer() override {}
    void keepAlive() override {}
};

// A second program of ours writing into DATA.MDB: in stretches it opens the file (itself, or
// another file that links its LOG table), inserts a row every half millisecond and closes it
// again. After each commit it writes the row's id to `committed`.
void writeInStretches(const std::string& data, const std::string& through, int committed, std::chrono::milliseconds length) {
    std::mt19937 gen(17);
    const auto end = std::chrono::steady_clock::now() + length;
    std::int32_t id = 0;
    while (std::chrono::steady_clock::now() < end) {
        try {
            engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(through.empty() ? data : through);
            const int rows = 5 + static_cast<int>(gen() % 40);
            for (int r = 0; r < rows; ++r) {
                db.Execute("INSERT INTO " + std::string(through.empty() ? "LOG" : "LOGLINK") + " (ID) VALUES (" + std::to_string(id + 1) + ")",
                           engine::dbFailOnError);
                ++id;
                (void)!write(committed, &id, sizeof id);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            db.Close();
        } catch (const engine::Error&) {
            // The file was being compacted for longer than an open waits: try again.
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + gen() % 3000));
    }
}

}  // namespace

// The other program commits rows while this one compacts the file again and again. A compaction
// goes ahead only while the other has the file closed, and an open there waits while one runs, so
// that every committed row is in the file at the end. Run with the file opened directly and with
// rows written through a link from another file.
TEST(TwoPrograms, CompactionLosesNoRowAnotherProgramCommits) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "the file itself");
        support::TempFolder dir;
        const std::string path = dir.path("DATA.MDB"), other = dir.path("OTHER.MDB");
        upkeep_test::makeFieldFile(path, 2000, true);
        {
            engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
            db.Execute("CREATE TABLE LOG (ID LONG)", engine::dbFailOnError);
            db.Close();
        }
        support::makeDataFile(other, {"LOCAL"}, {{"LOGLINK", path, "LOG"}});
        int committed[2];
        ASSERT_EQ(pipe(committed), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(committed[0]);
            writeInStretches(path, throughLink ? other : "", committed[1], std::chrono::milliseconds(2500));
            _exit(0);
        }
        close(committed[1]);
        int done = 0, refused = 0;
        support::RecordingReporter reporter;
        database::Registry registry(reporter);
        NoScreen screen;
        while (waitpid(writer, nullptr, WNOHANG) != writer) {
            reporter.errors.clear();
            if (upkeep::Upkeep(registry, reporter, screen).compact(path)) {
                ++done;
            } else {
                ASSERT_EQ(reporter.errors.size(), 1u);
                EXPECT_NE(reporter.errors[0].description.find("Could not use '" + path + "'; file already in use"), std::string::npos)
                    << reporter.errors[0].description;
                ++refused;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::set<std::int32_t> ids;
        std::int32_t id = 0;
        while (read(committed[0], &id, sizeof id) == sizeof id) ids.insert(id);
        close(committed[0]);
        std::cout << "[two programs] " << ids.size() << " rows committed; " << done << " compactions done, " << refused << " refused\n";
        // Both sides of the race were run: compactions that went ahead and ones that were refused.
        EXPECT_GT(done, 0);
        EXPECT_GT(refused, 0);
        ASSERT_GT(ids.size(), 100u);
        std::set<std::int32_t> stored;
        for (const std::string& r : reliability::rows(path, "SELECT ID FROM LOG")) stored.insert(std::stoi(r));
        std::vector<std::int32_t> lost;
        std::set_difference(ids.begin(), ids.end(), stored.begin(), stored.end(), std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << lost.size() << " committed rows lost, the first " << lost.front();
        reliability::expectSound(path);
    }
}
