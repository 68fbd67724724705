// The compaction steps without a window, and what a crash in the middle of one leaves behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "database/registry.h"
#include "engine/repair.h"
#include "support/data_files.h"
#include "support/recording_reporter.h"
#include "support/temp_folder.h"
#include "upkeep/upkeep.h"
#include "upkeep_files.h"

using namespace upkeep_test;

namespace {

struct CountingScreen : upkeep::Screen {
    int hourglass = 0, normal = 0, alive = 0;
    void setHourglass() override { ++hourglass; }
    void setDefaultPointer() override { ++normal; }
    void keepAlive() override { ++alive; }
};

}  // namespace

TEST(UpkeepText, ScratchPathSizesAndSavings) {
    EXPECT_EQ(upkeep::scratchPathFor("/field/DATA.MDB"), "/field/TEMP.MDB");
    EXPECT_EQ(upkeep::scratchPathFor("D:\\FIELD\\DATA.MDB"), "D:\\FIELD\\TEMP.MDB");
    EXPECT_EQ(upkeep::scratchPathFor("DATA.MDB"), "TEMP.MDB");
    EXPECT_EQ(upkeep::scratchPathFor(""), "TEMP.MDB");
    EXPECT_EQ(upkeep::sizeText(812), "812 bytes");
    EXPECT_EQ(upkeep::sizeText(14540), "14.2 KB");
    EXPECT_EQ(upkeep::sizeText(3670016), "3.5 MB");
    EXPECT_EQ(upkeep::savedText(5242880, 3984589), "1.2 MB saved (5.0 MB down to 3.8 MB)");
    EXPECT_EQ(upkeep::savedText(8192, 8192), "no space saved (8.0 KB)");
}

TEST(UpkeepSteps, CompactionReplacesTheFileAndSaysWhatItSaved) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB"), scratch = dir.path("TEMP.MDB");
    makeFieldFile(path, 4000, true);
    const auto before = readingValues(path);
    const auto sizeBefore = std::filesystem::file_size(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);

    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    CountingScreen screen;
    engine::Database open = registry.workspace().OpenDatabase(path);
    EXPECT_TRUE(upkeep::Upkeep(registry, reporter, screen).compact(path));

    EXPECT_TRUE(reporter.errors.empty());
    ASSERT_EQ(reporter.statuses.size(), 4u);
    EXPECT_EQ(reporter.statuses[0], "Compacting " + path + " in to " + scratch);
    EXPECT_EQ(reporter.statuses[1], "Deleting: " + path);
    EXPECT_EQ(reporter.statuses[2], "Renaming: " + scratch + " to be " + path);
    const auto sizeAfter = std::filesystem::file_size(path);
    EXPECT_LT(sizeAfter, sizeBefore);
    // The file the test makes is the same every time: 264 KB, 164 KB once compacted.
    EXPECT_EQ(sizeBefore, 264u * 1024);
    EXPECT_EQ(sizeAfter, 164u * 1024);
    EXPECT_EQ(reporter.statuses[3], "Finished... 100.0 KB saved (264.0 KB down to 164.0 KB)");
    EXPECT_EQ(screen.hourglass, 1);
    EXPECT_EQ(screen.normal, 1);
    EXPECT_FALSE(open.isOpen());
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_EQ(readingValues(path), before);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
}

TEST(UpkeepSteps, RepairOfASoundFileSaysSoAndChangesNothing) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 100);
    const std::string bytes = support::fileBytes(path);
    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    CountingScreen screen;
    EXPECT_TRUE(upkeep::Upkeep(registry, reporter, screen).repair(path));
    EXPECT_EQ(reporter.statuses, (std::vector<std::string>{"Repair: " + path + "...", "Finished... the file was sound"}));
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_EQ(support::fileBytes(path), bytes);
}

// A child process compacts a large file and is killed at points spread over the run; whatever the
// moment, the data file afterwards opens, passes its check and holds every row.
TEST(UpkeepCrash, KilledCompactionLeavesTheWholeDataFile) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB"), scratch = dir.path("TEMP.MDB");
    makeFieldFile(path, 100000, true);
    const std::string count = one(path, "SELECT count(*) FROM READINGS");
    const std::string sum = one(path, "SELECT sum(ID), sum(DEPTH) FROM READINGS");

    auto compactInChild = [&]() -> pid_t {
        const pid_t pid = fork();
        if (pid == 0) {
            support::RecordingReporter reporter;
            database::Registry registry(reporter);
            CountingScreen screen;
            const bool ok = upkeep::Upkeep(registry, reporter, screen).compact(path);
            _exit(ok ? 0 : 1);
        }
        return pid;
    };

    // The shorter of two whole runs (the first often reads a cold cache), so that the kill points
    // fall inside the runs that are killed.
    int status = 0;
    auto run = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t whole = compactInChild();
        ASSERT_EQ(waitpid(whole, &status, 0), whole);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        run = std::min(run, std::chrono::steady_clock::now() - start);
    }

    int kills = 0;
    for (double at : {0.05, 0.3, 0.6, 0.85, 0.97, 1.0}) {
        // On a loaded machine a run may be quicker than the measured one: a child that ended before
        // its kill tested nothing, so the point is tried again sooner, up to three more times.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const pid_t pid = compactInChild();
            std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(run * (at / (1 << attempt))));
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            kills += killed;
            SCOPED_TRACE("killed at " + std::to_string(at / (1 << attempt)) + " of the run");
            EXPECT_EQ(checked(path), "ok");
            EXPECT_EQ(one(path, "SELECT count(*) FROM READINGS"), count);
            EXPECT_EQ(one(path, "SELECT sum(ID), sum(DEPTH) FROM READINGS"), sum);
            // A copy cut short stays behind as the scratch file and stops the next compaction until
            // the operator removes it; here the test does.
            std::filesystem::remove(scratch);
            if (killed) break;
        }
    }
    EXPECT_GE(kills, 5) << "only " << kills << " of 6 points had a kill land while the compaction ran";
}

namespace {

namespace fs = std::filesystem;

// Starts `work` in a child and kills it as soon as a file whose name starts with `prefix` shows in
// `folder`; returns that file's path ("" when the work ended first).
std::string killOnceMade(const std::string& folder, const std::string& prefix, const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    for (;;) {
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.find("-journal") == std::string::npos) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return e.path().string();
            }
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return "";
    }
}

fs::perms modeOf(const std::string& path) { return fs::status(path).permissions() & fs::perms::all; }

}  // namespace

// The copies a compaction and a repair make are never more open than the data file, and the
// next run on the same file removes what a stopped run of ours left, saying so; a TEMP.MDB made
// by anyone else, or for another file, stays (and still stops the compaction).
TEST(UpkeepSteps, StoppedRunsLeaveNoOpenCopiesAndTheNextRunClearsThem) {
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB"), scratch = dir.path("TEMP.MDB");
    makeFieldFile(path, 60000, true);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const auto readings = readingValues(path);
    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    CountingScreen screen;
    upkeep::Upkeep steps(registry, reporter, screen);

    // A compaction stopped while it writes its copy.
    const std::string left = killOnceMade(dir.path(), "TEMP.MDB", [&] { upkeep::Upkeep(registry, reporter, screen).compact(path); });
    ASSERT_EQ(left, scratch) << "the compaction ended before it was stopped";
    EXPECT_EQ(modeOf(scratch), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(steps.compact(path));
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_EQ(std::count(reporter.statuses.begin(), reporter.statuses.end(),
                         "Compacting " + path + " in to " + scratch + " - removed the copy an earlier compaction of this file left when it was stopped"),
              1);
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(readingValues(path), readings);

    // A repair stopped while it saves the rows of a damaged file into its copy.
    const int size = pageSize(path);
    writePage(path, leafPages(path, "READINGS").at(5), std::string(static_cast<size_t>(size), '\xEE'));
    const std::string damaged = support::fileBytes(path);
    std::string copy;
    for (int run = 0; run < 2; ++run) {
        fs::remove(copy);  // each run clears the one before; the kill may come before it does
        copy = killOnceMade(dir.path(), ".DATA.MDB.repair-", [&] { engine::repairDatabase(path); });
        ASSERT_FALSE(copy.empty()) << "the repair ended before it was stopped";
        EXPECT_EQ(modeOf(copy), fs::perms::owner_read | fs::perms::owner_write) << copy;
        EXPECT_EQ(support::fileBytes(path), damaged);
    }
    support::writeFile(dir.path(".DATA.MDB.repair-4242-journal"), "a journal left by an older run");
    // The last stopped run's copy, perhaps its journal, and the older journal.
    int leftovers = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) leftovers += e.path().filename().string().rfind(".DATA.MDB.repair-", 0) == 0;
    ASSERT_GE(leftovers, 2);
    const engine::RepairReport report = engine::repairDatabase(path);
    EXPECT_EQ(report.leftoversRemoved, leftovers) << report.summary();
    EXPECT_NE(report.summary().find("; removed " + std::to_string(leftovers) + " scratch file(s) ("), std::string::npos) << report.summary();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);

    // Copies that are not this file's own stopped ones stay.
    support::writeFile(scratch, "the operator's own file");
    const std::string otherFile = dir.path("OTHER.MDB");
    makeFieldFile(otherFile, 10);
    const std::string otherScratch = dir.path("elsewhere.mdb");
    engine::DBEngine::instance().CompactDatabase(otherFile, otherScratch);
    EXPECT_FALSE(engine::removeLeftoverCopy(scratch, path));
    EXPECT_FALSE(engine::removeLeftoverCopy(otherScratch, path));
    reporter.errors.clear();
    EXPECT_FALSE(steps.compact(path));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].description, "Database '" + scratch + "' already exists.");
    EXPECT_EQ(support::fileBytes(scratch), "the operator's own file");
    EXPECT_TRUE(fs::exists(otherScratch));
}

// A data file reached through a link: the file the link leads to is compacted and repaired in
// place, and the link stays the link it was.
TEST(UpkeepSteps, ALinkToTheDataFileStaysALink) {
    support::TempFolder dir;
    fs::create_directories(dir.path("work"));
    fs::create_directories(dir.path("real"));
    const std::string real = dir.path("real/DATA.MDB"), link = dir.path("work/DATA.MDB");
    makeFieldFile(real, 4000, true);
    fs::create_symlink(real, link);
    const auto readings = readingValues(real);
    const auto sizeBefore = fs::file_size(real);
    support::RecordingReporter reporter;
    database::Registry registry(reporter);
    CountingScreen screen;
    EXPECT_TRUE(upkeep::Upkeep(registry, reporter, screen).compact(link));
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_LT(fs::file_size(real), sizeBefore);
    EXPECT_EQ(readingValues(real), readings);
    EXPECT_FALSE(fs::exists(dir.path("work/TEMP.MDB")));

    const int size = pageSize(real);
    const auto lost = rowIdsOn(readPage(real, leafPages(real, "READINGS").at(3), size));
    writePage(real, leafPages(real, "READINGS").at(3), std::string(static_cast<size_t>(size), '\xEE'));
    EXPECT_FALSE(upkeep::Upkeep(registry, reporter, screen).repair(link));  // rows were lost: reported
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_EQ(checked(real), "ok");
    EXPECT_EQ(readingValues(real).size(), readings.size() - lost.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("real")), fs::directory_iterator()), 1);
}
