#pragma once

// What the reliability tests share: the checks every file must pass after whatever happened to
// it, and child processes that do the program's work so that the test can kill or hold them.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "database/registry.h"
#include "sites/site_lists.h"
#include "sites/site_transfer.h"
#include "upkeep/upkeep_files.h"

namespace reliability {

using upkeep_test::checked;
using upkeep_test::one;
using upkeep_test::rows;

/// True when the long runs were asked for (TW_RELIABILITY_LONG=1).
inline bool longRun() {
    const char* v = std::getenv("TW_RELIABILITY_LONG");
    return v && std::string(v) == "1";
}

/// Where the engine's metadata disagrees with SQLite's schema: every MSysObjects table, every
/// MSysFields field and every built MSysIndexes index must exist in the file. Empty when they agree
/// (also for a file without metadata).
inline std::vector<std::string> metadataProblems(const std::string& path) {
    if (one(path, "SELECT count(*) FROM sqlite_master WHERE name = 'MSysObjects'") != "1") return {};
    std::vector<std::string> out;
    for (const std::string& r : rows(path, "SELECT Name FROM MSysObjects o WHERE Type = 1 AND NOT EXISTS (SELECT 1 FROM "
                                           "sqlite_master m WHERE m.type = 'table' AND m.name = o.Name COLLATE NOCASE)"))
        out.push_back("MSysObjects names a missing table " + r);
    for (const std::string& r : rows(path, "SELECT TableName || '.' || FieldName FROM MSysFields f WHERE NOT EXISTS (SELECT 1 "
                                           "FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' AND "
                                           "m.name = f.TableName COLLATE NOCASE AND p.name = f.FieldName COLLATE NOCASE)"))
        out.push_back("MSysFields names a missing field " + r);
    for (const std::string& r : rows(path, "SELECT TableName || '.' || IndexName FROM MSysIndexes x WHERE coalesce(PhysicalName, '') "
                                           "<> '' AND NOT EXISTS (SELECT 1 FROM sqlite_master m WHERE m.type = 'index' AND "
                                           "m.name = x.PhysicalName)"))
        out.push_back("MSysIndexes names a missing index " + r);
    return out;
}

/// The other way round: every field of every table of the file has its MSysFields row with a Jet
/// type code, every index the engine made has its MSysIndexes row, and every link its
/// MSysObjects row naming a file. Empty when nothing is missing (also for a file without metadata).
inline std::vector<std::string> metadataMissing(const std::string& path) {
    if (one(path, "SELECT count(*) FROM sqlite_master WHERE name = 'MSysFields'") != "1") return {};
    std::vector<std::string> out;
    for (const std::string& r : rows(path, "SELECT m.name || '.' || p.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE "
                                           "m.type = 'table' AND m.name NOT LIKE 'sqlite%' AND m.name NOT LIKE 'MSys%' AND NOT EXISTS "
                                           "(SELECT 1 FROM MSysFields f WHERE f.TableName = m.name COLLATE NOCASE AND f.FieldName = "
                                           "p.name COLLATE NOCASE AND f.Type BETWEEN 1 AND 16)"))
        out.push_back("no MSysFields row with a type for the field " + r);
    for (const std::string& r : rows(path, "SELECT m.name FROM sqlite_master m WHERE m.type = 'index' AND m.sql IS NOT NULL AND "
                                           "m.tbl_name NOT LIKE 'MSys%' AND NOT EXISTS (SELECT 1 FROM MSysIndexes x WHERE "
                                           "x.PhysicalName = m.name)"))
        out.push_back("no MSysIndexes row for the index " + r);
    for (const std::string& r : rows(path, "SELECT Name FROM MSysObjects WHERE Type = 6 AND coalesce(Connect, '') NOT LIKE ';DATABASE=%'"))
        out.push_back("the link " + r + " names no file");
    return out;
}

/// The names of the tables and links of a file the engine would list that start with `prefix`.
inline std::vector<std::string> objectsNamed(const std::string& path, const std::string& prefix) {
    if (one(path, "SELECT count(*) FROM sqlite_master WHERE name = 'MSysObjects'") != "1") return {};
    return rows(path, "SELECT Name FROM MSysObjects WHERE Name LIKE '" + prefix + "%' ORDER BY Name");
}

/// Both checks of a file after a kill: SQLite finds it sound and the metadata agrees.
inline void expectSound(const std::string& path) {
    EXPECT_EQ(checked(path), "ok") << path;
    EXPECT_EQ(metadataProblems(path), std::vector<std::string>()) << path;
}

/// Runs `work` in a child process; its exit code is 0 when work() returned true.
inline pid_t inChild(const std::function<bool()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    return pid;
}

/// Waits for a child; true when it ended with exit code 0.
inline bool waitOk(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// How long `work` takes in a child, which must succeed.
inline std::chrono::steady_clock::duration timed(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitOk(inChild(work))) << "the uninterrupted run failed";
    return std::chrono::steady_clock::now() - start;
}

/// Kills a run of `work` with SIGKILL after `fraction` of `whole`; false when it had ended already.
inline bool killAt(const std::function<bool()>& work, std::chrono::steady_clock::duration whole, double fraction) {
    const pid_t pid = inChild(work);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole * fraction));
    const bool ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (ended) return false;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return true;
}

/// The kill points of a run: a few in CI, many in the long run.
inline std::vector<double> killPoints() {
    if (longRun()) {
        // 40 points over the run, then three past its end: a killed run is often slower than the
        // measured one on a busy machine, and the long run must also see the work finished.
        std::vector<double> points;
        for (int i = 1; i <= 40; ++i) points.push_back(i / 40.0);
        for (double after : {1.3, 1.6, 2.0}) points.push_back(after);
        return points;
    }
    return {0.1, 0.35, 0.6, 0.85, 0.98};
}

/// A child process holding a write transaction on a file until it is killed.
class Holder {
public:
    /// Starts the child; it runs `write` inside BEGIN EXCLUSIVE and then waits.
    Holder(const std::string& path, const std::string& write) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, ("BEGIN EXCLUSIVE; " + write).c_str(), nullptr, nullptr, nullptr);
            (void)!::write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char c;
        (void)!::read(ready[0], &c, 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~Holder() { release(); }
    void release() {
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

/// The transfer's view of two files without a window: every site of the source list selected.
class SitesHost : public sites::TransferHost {
public:
    SitesHost(database::Registry& registry, sites::SiteTable& table, std::string a, std::string b)
        : registry_(registry), table_(table), paths_{std::move(a), std::move(b)} {}
    std::string path(int side) override { return paths_[side]; }
    bool openBoth() override { return registry_.OpenDatabase(paths_[0], db_[0]) && registry_.OpenDatabase(paths_[1], db_[1]); }
    engine::Database& database(int side) override { return db_[side]; }
    std::vector<int> selectedEntries(int side) override {
        std::vector<int> all;
        for (int i = 0; i < table_.count(side); ++i) all.push_back(i);
        return all;
    }
    void LoadSites(int side) override {
        sites::readSites(db_[side], sites::SiteOrder::Number, table_, side, [](const std::string&, std::int32_t) {});
    }
    void LoadTableList() override {}
    void say(const std::string& text) override { said.push_back(text); }
    bool askNextSite() override { return true; }
    void setBusy(bool) override {}
    void progress(int, int) override {}

    std::vector<std::string> said;  ///< every box the transfer showed, in order

private:
    database::Registry& registry_;
    sites::SiteTable& table_;
    std::string paths_[2];
    engine::Database db_[2];
};

}  // namespace reliability
