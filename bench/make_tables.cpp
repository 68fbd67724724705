// Making tables in a file that already holds many: 100 readings tables made through
// TableDefs.Append and through CREATE TABLE, each in its own commit and all in one, in a file of
// TABLES readings tables; beside the sqlite3 shell running the same statements with the same
// commits. The statements are those our run made SQLite run (recorded in a run of their own, see
// statement_log.h), so both sides write the same tables, field rules and field records. The
// figures are processor time (the shell's as its `.timer` gives it for each statement, added up),
// steadier than wall time on a shared machine; both sides make the same commits.
//
//   make_tables [TABLES]   (default 3000; TW_BENCH_ROUNDS rounds of each operation, each on a
//                           fresh copy of the same file)

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "engine/engine.h"
#include "raw_sqlite.h"
#include "statement_log.h"
#include "tables_file.h"

namespace {

namespace fs = std::filesystem;

const int kMade = 100;
using bench::appendReadings;
using bench::kDepths;

std::string createReadings(const std::string& name) {
    std::string sql = "CREATE TABLE [" + name + "] ([READDATE] DATETIME, [TYPE] SHORT";
    for (const char* d : kDepths) sql += std::string(", [") + d + "] DOUBLE";
    return sql + ")";
}

std::string newName(int k) { return "NEW" + std::to_string(k); }

/// One operation of the benchmark: what it is called and what it does to an open file.
struct Operation {
    std::string name;
    std::function<void(engine::Database&)> run;
};

std::vector<Operation> operations() {
    const auto each = [](auto make) {
        return [make](engine::Database& db) {
            for (int k = 1; k <= kMade; ++k) make(db, newName(k));
        };
    };
    const auto together = [](auto make) {
        return [make](engine::Database& db) {
            engine::TransactionScope change(db);
            for (int k = 1; k <= kMade; ++k) make(db, newName(k));
            change.Commit();
        };
    };
    const auto append = [](engine::Database& db, const std::string& n) { appendReadings(db, n); };
    const auto create = [](engine::Database& db, const std::string& n) { db.Execute(createReadings(n), engine::dbFailOnError); };
    return {{"append_each", each(append)},
            {"append_one_commit", together(append)},
            {"create_table_each", each(create)},
            {"create_table_one_commit", together(create)}};
}

/// Our time for `op` on a fresh copy of `base` at `path`: the file is open and its table list read
/// before the clock starts, as in the program, where the list is on the screen.
bench::Timing ours(const Operation& op, const std::string& base, const std::string& path, long& peak) {
    fs::copy_file(base, path, fs::copy_options::overwrite_existing);
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    db.GetTableDefs().Count();
    bench::resetPeak();
    const double cpu = bench::cpuSeconds();
    const bench::Clock::time_point start = bench::Clock::now();
    op.run(db);
    const bench::Timing took{bench::secondsSince(start), bench::cpuSeconds() - cpu};
    peak = bench::peakKb();
    if (db.GetTableDefs().Count() < kMade) {
        std::fprintf(stderr, "%s made too few tables\n", op.name.c_str());
        std::exit(1);
    }
    db.Close();
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(bench::envNumber("TW_BENCH_TABLES", 3000));
    const fs::path dir = fs::temp_directory_path() / ("tabwright-bench-tables-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string work = (dir / "work.mdb").string(), script = (dir / "work.sql").string();

    const bench::Clock::time_point made = bench::Clock::now();
    const std::string base = bench::readingsFile(tables);
    std::printf("a file of %d readings tables, made or found in %.2f s (%.1f MB)\n", tables, bench::secondsSince(made),
                fs::file_size(base) / 1e6);

    for (const Operation& op : operations()) {
        for (int round = 0; round < bench::rounds(); ++round) {
            // The statements, recorded in a run that is not timed.
            long peak = 0;
            {
                bench::StatementLog log;
                ours(op, base, work, peak);
                log.write(script);
                if (round == 0) std::printf("%s: %ld statements for the shell\n", op.name.c_str(), log.count());
            }
            // The shell on a fresh copy, timing its statements itself after it has read the file's
            // schema, as our side did before its clock started.
            fs::copy_file(base, work, fs::copy_options::overwrite_existing);
            const bench::Timing shell = bench::shellTimedScript(work, script);
            const bench::Timing program = ours(op, base, work, peak);
            std::printf("%s, %d tables in a file of %d: processor time: program %.3f s, sqlite3 shell %.3f s, ratio %.2f "
                        "(goal <= 1.2); wall: %.3f s and %.3f s\n",
                        op.name.c_str(), kMade, tables, program.cpu, shell.cpu, program.cpu / shell.cpu, program.wall, shell.wall);
            bench::result("tables_" + op.name + "_" + std::to_string(tables), program.cpu, shell.cpu, "<=1.2", peak);
        }
    }
    fs::remove_all(dir);
    return 0;
}
