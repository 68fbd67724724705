// Memory of a file of many tables: what one SQLite connection's schema of the file costs, what the
// engine's open database with its table list costs, what a second one on the same file adds, and
// the resident size of the program with the file open in its main window (offscreen, the window
// drawn once), beside the sqlite3 shell opening the same file.
//
//   open_memory [TABLES]   (default 30000; TW_BENCH_ROUNDS rounds of the program's run)

#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "engine/engine.h"
#include "tables_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// The peak resident size (kB) of the running process `pid`, 0 once it is gone.
long childPeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

/// Runs a program with `args`, waits for it, returns its wall time and peak resident size (kB).
/// The peak is read from the running process every few milliseconds: the figure wait4 would give also counts this process, whose memory a spawned child starts from.
std::pair<double, long> runChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const bench::Clock::time_point start = bench::Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    long peak = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        peak = std::max(peak, childPeakKb(pid));
        ::usleep(5000);
    }
    const double wall = bench::secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    return {wall, peak};
}

}  // namespace

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(bench::envNumber("TW_BENCH_TABLES", 30000));
    const std::string file = bench::readingsFile(tables);
    const std::string shot = (fs::temp_directory_path() / ("tabwright-bench-open-" + std::to_string(::getpid()) + ".png")).string();
    std::printf("a file of %d readings tables (%.1f MB)\n", tables, fs::file_size(file) / 1e6);

    // One bare SQLite connection: its schema, as SQLite counts it, and as the resident size grows.
    {
        const long before = bench::residentKb();
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        int schema = 0, high = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_SCHEMA_USED, &schema, &high, 0);
        std::printf("one SQLite connection: schema %.1f MB (SQLite's count), resident size +%.1f MB\n", schema / 1048576.0,
                    (bench::residentKb() - before) / 1024.0);
        sqlite3_close(db);
    }
    // The engine's open database with its table list read, then a second one on the same file.
    {
        engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);
        const long before = bench::residentKb();
        engine::Database first = ws.OpenDatabase(file);
        std::printf("  (opened: +%.1f MB, heap %.1f MB)\n", (bench::residentKb() - before) / 1024.0, mallinfo2().uordblks / 1048576.0);
        const int listed = first.GetTableDefs().Count();
        const long one = bench::residentKb();
        engine::Database second = ws.OpenDatabase(file);
        second.GetTableDefs().Count();
        const long two = bench::residentKb();
        std::printf("the engine: one open database listing %d tables +%.1f MB, a second on the same file +%.1f MB\n", listed,
                    (one - before) / 1024.0, (two - one) / 1024.0);
        second.Close();
        first.Close();
    }

    // The program with the file open in its main window, beside the shell opening the file.
    const std::pair<double, long> shell = runChild({"/usr/bin/sqlite3", file, "SELECT count(*) FROM sqlite_master WHERE 0"});
    std::printf("sqlite3 shell opening the file: %.3f s, peak %.1f MB\n", shell.first, shell.second / 1024.0);
    for (int round = 0; round < bench::rounds(); ++round) {
        const std::pair<double, long> program = runChild({TW_PROGRAM, "--screenshot", shot, file});
        const std::pair<double, long> both = runChild({TW_PROGRAM, "--screenshot", shot, "--second", file, file});
        std::printf("the program with the file open: %.3f s, peak %.1f MB (goal < 200 MB); with the same file in both "
                    "boxes: %.3f s, peak %.1f MB\n",
                    program.first, program.second / 1024.0, both.first, both.second / 1024.0);
        bench::result("open_" + std::to_string(tables) + "_tables_program", program.first, shell.first, "rss<=204800", program.second);
        bench::result("open_" + std::to_string(tables) + "_tables_program_both_boxes", both.first, shell.first, "rss<=204800", both.second);
    }
    fs::remove(shot);
    return 0;
}
