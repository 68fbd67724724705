// Memory of a file of many tables: what one SQLite connection's schema of the file costs, what the
// engine's open database with its table list costs, what a second one on the same file adds, and
// the resident size of the program with the file open in its main window (offscreen, the window
// drawn once), beside the sqlite3 shell opening the same file.
//
//   open_memory [TABLES]   (default 30000; TW_BENCH_ROUNDS rounds of the program's run)

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

/// Memory in use on this process's heap, in MB.
double heapMb() { return mallinfo2().uordblks / 1048576.0; }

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
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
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

    // One bare SQLite connection, reading and writing or reading only: its schema, as SQLite
    // counts it (a connection that may write keeps every table's CHECK rules parsed).
    for (const int flags : {SQLITE_OPEN_READWRITE, SQLITE_OPEN_READONLY}) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        int schema = 0, high = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_SCHEMA_USED, &schema, &high, 0);
        std::printf("one SQLite connection %s: schema %.1f MB (SQLite's count), %.0f bytes a table\n",
                    flags == SQLITE_OPEN_READONLY ? "that only reads" : "that may write", schema / 1048576.0,
                    tables ? static_cast<double>(schema) / tables : 0.0);
        sqlite3_close(db);
    }
    // The engine's open database with its table list read, then a second one on the same file, then
    // one that only reads; each as the memory in use on the heap grows (the resident size of this
    // process would count pages freed by the connections above and used again).
    {
        engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);
        const double before = heapMb();
        engine::Database first = ws.OpenDatabase(file);
        const int listed = first.GetTableDefs().Count();
        const double one = heapMb();
        engine::Database second = ws.OpenDatabase(file);
        second.GetTableDefs().Count();
        const double two = heapMb();
        engine::Database reader = ws.OpenDatabase(file, true);
        reader.GetTableDefs().Count();
        const double three = heapMb();
        std::printf("the engine (heap in use): one open database listing %d tables +%.1f MB, a second on the same file +%.1f MB, "
                    "a third opened to read only +%.1f MB\n",
                    listed, one - before, two - one, three - two);
        reader.Close();
        second.Close();
        first.Close();
    }

    // The program with the file open in its main window, beside the shell opening the file.
    const std::pair<double, long> shell = runChild({"/usr/bin/sqlite3", file, "SELECT count(*) FROM sqlite_master WHERE 0"});
    std::printf("sqlite3 shell opening the file: %.3f s, peak %.1f MB\n", shell.first, shell.second / 1024.0);
    for (int round = 0; round < bench::rounds(); ++round) {
        const std::pair<double, long> program = runChild({TW_PROGRAM, "--screenshot", shot, file});
        const std::pair<double, long> both = runChild({TW_PROGRAM, "--screenshot", shot, "--second", file, file});
        const std::pair<double, long> viewer = runChild({TW_PROGRAM, "--screenshot", shot, "--viewer", "R1", file});
        std::printf("the program with the file open: %.3f s, peak %.1f MB (goal < 200 MB); with the same file in both "
                    "boxes: %.3f s, peak %.1f MB; with the viewer open on one of its tables: %.3f s, peak %.1f MB\n",
                    program.first, program.second / 1024.0, both.first, both.second / 1024.0, viewer.first, viewer.second / 1024.0);
        bench::result("open_" + std::to_string(tables) + "_tables_program", program.first, shell.first, "rss<=204800", program.second);
        bench::result("open_" + std::to_string(tables) + "_tables_program_both_boxes", both.first, shell.first, "rss<=204800", both.second);
        bench::result("open_" + std::to_string(tables) + "_tables_program_viewer", viewer.first, shell.first, "-", viewer.second);
    }
    fs::remove(shot);
    return 0;
}
