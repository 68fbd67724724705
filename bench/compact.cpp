// Compacting a 1,000,000-row field-data file through the engine, beside the sqlite3 shell's
// VACUUM INTO of the same file, in one run. Goal: at most 1.2 times the shell's time.
//
//   compact [folder]     (default: a fresh folder under /tmp; rows from TW_BENCH_ROWS, rounds from
//                         TW_BENCH_ROUNDS, each round on a fresh copy of the same file)

#include <sqlite3.h>

#include "bench.h"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/repair.h"

namespace fs = std::filesystem;

namespace {

void run(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", err ? err : "failed");
        std::exit(1);
    }
    sqlite3_close(db);
}

double seconds(const std::chrono::steady_clock::duration& d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("tabwright-bench-compact-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string data = (folder / "DATA.MDB").string(), scratch = (folder / "TEMP.MDB").string(),
                      shellCopy = (folder / "SHELL.MDB").string();

    using namespace engine;
    Database db = DBEngine::instance().Workspaces(0).CreateDatabase(data, dbLangGeneral, dbVersion20);
    TableDef t = db.CreateTableDef("R12");
    t.GetFields().Append(t.CreateField("ID", dbLong));
    t.GetFields().Append(t.CreateField("DATE", dbDate));
    t.GetFields().Append(t.CreateField("TYPE", dbText, 10));
    t.GetFields().Append(t.CreateField("DEPTH", dbDouble));
    t.GetFields().Append(t.CreateField("NOTE", dbText, 50));
    db.GetTableDefs().Append(t);
    Index byId = t.CreateIndex("ByID");
    byId.GetFields().Append(byId.CreateField("ID"));
    t.GetIndexes().Append(byId);
    db.Close();
    // A quarter more rows than asked for, then a fifth of them deleted: `rows` remain, with space
    // to give back.
    const long rows = bench::envNumber("TW_BENCH_ROWS", 1000000);
    run(data, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows / 4 * 5) + ") "
              "INSERT INTO R12 (ID, DATE, TYPE, DEPTH, NOTE) SELECT i, datetime('2020-01-01', '+' || (i / 10) || ' minutes'), "
              "CASE i % 3 WHEN 0 THEN 'Full' WHEN 1 THEN 'Refill' ELSE 'PWP' END, i * 0.25, 'reading ' || i FROM n; "
              "DELETE FROM R12 WHERE ID % 5 = 0;");
    const auto size = fs::file_size(data);
    const std::string pristine = (folder / "PRISTINE.MDB").string();
    fs::copy_file(data, pristine, fs::copy_options::overwrite_existing);

    for (int round = 0; round < bench::rounds(); ++round) {
        fs::copy_file(pristine, data, fs::copy_options::overwrite_existing);
        // The shell first, so that both read a file the page cache already holds.
        const std::string command = "sqlite3 '" + data + "' \"VACUUM INTO '" + shellCopy + "'\"";
        fs::remove(shellCopy);
        const double shell = bench::timedShell(command);
        fs::remove(shellCopy);

        // The same copy made durable, as a data file's replacement must be: the shell's copy flushed.
        const double shellDurable = bench::timedShell(command + " && sync '" + shellCopy + "'");
        fs::remove(shellCopy);

        bench::resetPeak();
        auto start = std::chrono::steady_clock::now();
        DBEngine::instance().CompactDatabase(data, scratch);
        const double compacted = seconds(std::chrono::steady_clock::now() - start);
        replaceDataFile(scratch, data);
        const double ours = seconds(std::chrono::steady_clock::now() - start);
        const long peak = bench::peakKb();

        std::printf("file: %.1f MB, %ld rows; compacted: %.1f MB\n", static_cast<double>(size) / 1048576.0, rows,
                    static_cast<double>(fs::file_size(data)) / 1048576.0);
        std::printf("sqlite3 shell VACUUM INTO:           %.3f s\n", shell);
        std::printf("sqlite3 shell VACUUM INTO + sync:    %.3f s\n", shellDurable);
        std::printf("engine CompactDatabase + replace:    %.3f s (the copy, flushed: %.3f s)\n", ours, compacted);
        std::printf("ratio to the shell: %.2f; to the shell with its copy flushed: %.2f (goal: at most 1.20)\n", ours / shell,
                    ours / shellDurable);
        const std::string n = std::to_string(rows);
        bench::result("compact_" + n, ours, shell, "<=1.2", peak);
        bench::result("compact_" + n + "_vs_flushed_copy", ours, shellDurable, "<=1.2", peak);
    }
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
