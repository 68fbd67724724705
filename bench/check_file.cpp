// Checking a field-data file of 3,000 sites (File > Check File..., tabwright-sql --check), beside
// the sqlite3 shell's PRAGMA integrity_check of the same file, in one run. Goal: under 2 s. The
// shell does only the storage check, one part of ours: its time is shown beside ours, not matched.
//
//   check_file [folder]   (default: a fresh folder under /tmp; sites from TW_BENCH_SITES, rounds
//                          from TW_BENCH_ROUNDS)

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "check/file_check.h"
#include "engine/engine.h"
#include "tools/sample.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("tabwright-bench-check-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string data = (folder / "FIELD.MDB").string();
    const int sites = static_cast<int>(bench::envNumber("TW_BENCH_SITES", 3000));
    fs::remove(data);
    tools::makeSample(data, sites);
    const double setup = bench::shellSetup(data);

    engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);
    for (int round = 0; round < bench::rounds(); ++round) {
        const double shell = bench::shellWork(data, "PRAGMA integrity_check", setup);
        bench::resetPeak();
        // As the window does: the file opened, then checked; the opening is charged to ours.
        const bench::Clock::time_point start = bench::Clock::now();
        engine::Database db = ws.OpenDatabase(data);
        // When each step of the check began, to say where the time goes.
        std::vector<std::pair<std::string, double>> steps{{"open and sites", 0.0}};
        const size_t findings = check::checkFile(db, [&](const std::string& step, int, int) {
                                    if (steps.back().first != step) steps.emplace_back(step, bench::secondsSince(start));
                                }).size();
        db.Close();
        const double ours = bench::secondsSince(start);
        steps.emplace_back("", ours);
        for (size_t i = 0; i + 1 < steps.size(); ++i)
            std::printf("  %-16s %.3f s\n", steps[i].first.c_str(), steps[i + 1].second - steps[i].second);
        const long peak = bench::peakKb();
        std::printf("file: %d sites, %.1f MB; findings: %zu\n", sites, static_cast<double>(fs::file_size(data)) / 1048576.0, findings);
        std::printf("sqlite3 shell PRAGMA integrity_check: %.3f s\n", shell);
        std::printf("check of the file (open, check, close): %.3f s (goal: under 2 s); ratio to the storage check alone: %.2f\n",
                    ours, ours / shell);
        bench::result("check_file_" + std::to_string(sites) + "_sites", ours, shell, "s<=2", peak);
    }
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
