// The sample maker (`tabwright --make-sample FILE --sites N`): a new file of N sites, each with its
// readings table of 15 rows, in one transaction; beside the sqlite3 shell running the same
// statements with the same commits, recorded from our run in a run of their own (see
// statement_log.h): the same tables, field rules, field records and rows. The figures are
// processor time, steadier than wall time on a shared machine (both printed).
//
//   sample_maker [SITES]   (default 3000; TW_BENCH_ROUNDS rounds; TW_BENCH_KEEP_SCRIPT=FILE keeps
//                           the shell's script there)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench.h"
#include "engine/engine.h"
#include "statement_log.h"
#include "tools/sample.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int sites = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(bench::envNumber("TW_BENCH_SITES", 3000));
    const fs::path dir = fs::temp_directory_path() / ("tabwright-bench-sample-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "sample.mdb").string(), script = (dir / "sample.sql").string(),
                      bare = (dir / "bare.sql").string();

    for (int round = 0; round < bench::rounds(); ++round) {
        {
            bench::StatementLog log;
            tools::makeSample(file, sites);
            log.write(script);
            log.write(bare, true);
            // For a reader who wants to see what the shell ran.
            if (const char* keep = std::getenv("TW_BENCH_KEEP_SCRIPT")) log.write(keep);
            if (round == 0) std::printf("%ld statements for the shell\n", log.count());
        }
        fs::remove(file);
        const bench::Timing shell = bench::shellTimedScript(file, script);
        fs::remove(file);
        // The same writes without the engine's savepoint around each statement: what the shell
        // needs at least to make the same file.
        const bench::Timing writes = bench::shellTimedScript(file, bare);
        fs::remove(file);
        bench::resetPeak();
        const double cpu = bench::cpuSeconds();
        const bench::Clock::time_point start = bench::Clock::now();
        tools::makeSample(file, sites);
        const bench::Timing program{bench::secondsSince(start), bench::cpuSeconds() - cpu};
        const long peak = bench::peakKb();
        std::printf("sample of %d sites: processor time: program %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal <= 2); "
                    "wall: %.3f s and %.3f s; %.1f MB\n",
                    sites, program.cpu, shell.cpu, program.cpu / shell.cpu, program.wall, shell.wall, fs::file_size(file) / 1e6);
        std::printf("  the shell with the writes alone, without the savepoints: %.3f s, ratio %.2f\n", writes.cpu, program.cpu / writes.cpu);
        bench::result("sample_" + std::to_string(sites) + "_sites", program.cpu, shell.cpu, "<=2", peak);
        bench::result("sample_" + std::to_string(sites) + "_sites_bare_writes", program.cpu, writes.cpu, "-", peak);
        fs::remove(file);
    }
    fs::remove_all(dir);
    return 0;
}
