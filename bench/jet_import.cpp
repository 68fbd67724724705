// Importing a whole Jet file into a new data file (File > Import Jet File..., tabwright-sql
// --import): the reader process writes the new file, which is synced and put in place. Beside it,
// in the same run, the tools' way to the same end: the schema from mdb-schema into the sqlite3
// shell, then mdb-export of every table piped into the shell's .import.
//
//   jet_import [jet file ...]   (default: every fixture; TW_BENCH_ROUNDS rounds, default 15)
//
// It prints, per file, best and median times of both and their ratio, and for the largest table
// of each file the rows per second of each side (ours: from the moment the reader says it starts
// that table until it says the next one starts, or the import ends).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "engine/engine.h"
#include "engine/jet_import.h"

using namespace engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void system(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

struct Table {
    std::string name;
    long long rows = 0;
};

// When each table began, as the import's progress tells it.
struct Timing : ImportProgress {
    Clock::time_point start = Clock::now();
    std::vector<std::pair<std::string, double>> began;  // table, ms from the start
    bool onProgress(const std::string& table, int, int, long long) override {
        if (!table.empty() && (began.empty() || began.back().first != table)) began.emplace_back(table, since(start));
        return true;
    }
};

struct Round {
    double total = 0, largest = 0;  // ms: the whole import, the largest table alone
};

Round throughProgram(const std::string& jet, const fs::path& dir, const std::string& largest) {
    const fs::path target = dir / ("engine-" + std::to_string(Clock::now().time_since_epoch().count()) + ".mdb");
    Timing timing;
    const ImportReport report = importJetFile(jet, target.string(), &timing);
    Round r;
    r.total = since(timing.start);
    for (size_t i = 0; i < timing.began.size(); ++i)
        if (timing.began[i].first == largest) r.largest = (i + 1 < timing.began.size() ? timing.began[i + 1].second : r.total) - timing.began[i].second;
    if (report.cancelled) std::exit(1);
    fs::remove(target);
    return r;
}

Round throughTools(const std::string& jet, const fs::path& dir, const std::vector<Table>& tables, const std::string& largest) {
    const fs::path target = dir / ("tools-" + std::to_string(Clock::now().time_since_epoch().count()) + ".sqlite");
    const auto start = Clock::now();
    system("mdb-schema " + shellQuote(jet) + " sqlite | sqlite3 " + shellQuote(target.string()));
    Round r;
    for (auto& t : tables) {
        const auto begun = Clock::now();
        system("mdb-export " + shellQuote(jet) + " " + shellQuote(t.name) + " | sqlite3 " + shellQuote(target.string()) + " " +
               shellQuote(".import --csv --skip 1 /dev/stdin \"" + t.name + "\""));
        if (t.name == largest) r.largest = since(begun);
    }
    r.total = since(start);
    fs::remove(target);
    return r;
}

template <class T, class Key>
T median(std::vector<T> v, Key key) {
    std::sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> jets;
    for (int i = 1; i < argc; ++i) jets.push_back(fs::absolute(argv[i]).string());
    if (jets.empty())
        for (const char* f : {"products-jet3.mdb", "types-jet3.mdb", "queries-jet3.mdb", "dates-jet4.mdb"})
            jets.push_back((fs::path(TW_JET_FIXTURES) / f).string());
    const fs::path dir = fs::temp_directory_path() / ("tw-jet-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The table lists are read through a snapshot: in a cache of the benchmark's own.
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const int runs = static_cast<int>(bench::envNumber("TW_BENCH_ROUNDS", 15));
    try {
        for (auto& jet : jets) {
            std::vector<Table> tables;
            {
                Database src = DBEngine::instance().Workspaces(0).OpenDatabase(jet);
                TableDefs tds = src.GetTableDefs();
                for (int i = 0; i < tds.Count(); ++i)
                    if (tds[i].Attributes() != dbSystemObject) tables.push_back({tds[i].Name(), tds[i].RecordCount()});
                src.Close();
            }
            const Table largest = *std::max_element(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.rows < b.rows; });
            std::vector<Round> ours, tools;
            for (int i = 0; i < runs; ++i) {
                ours.push_back(throughProgram(jet, dir, largest.name));
                tools.push_back(throughTools(jet, dir, tables, largest.name));
                bench::result("jet_import_" + fs::path(jet).stem().string(), ours.back().total / 1000.0, tools.back().total / 1000.0, "<=0.333",
                              bench::peakKb());
            }
            auto total = [](const Round& r) { return r.total; };
            auto best = [&](const std::vector<Round>& v) { return *std::min_element(v.begin(), v.end(), [](const Round& a, const Round& b) { return a.total < b.total; }); };
            const Round bo = best(ours), bt = best(tools), mo = median(ours, total), mt = median(tools, total);
            long long rows = 0;
            for (auto& t : tables) rows += t.rows;
            std::printf("%s: %zu tables, %lld rows, %d rounds\n", fs::path(jet).filename().c_str(), tables.size(), rows, runs);
            std::printf("                                        best   median (ms)\n");
            std::printf("  import (reader, sync, rename):     %7.1f %7.1f\n", bo.total, mo.total);
            std::printf("  mdb-schema + mdb-export | sqlite3: %7.1f %7.1f\n", bt.total, mt.total);
            std::printf("  ratio (ours / tools):              %7.3f %7.3f\n", bo.total / bt.total, mo.total / mt.total);
            const auto perSecond = [&](const std::vector<Round>& v) {
                const double ms = median(v, [](const Round& r) { return r.largest; }).largest;
                return ms > 0 ? static_cast<double>(largest.rows) / ms * 1000.0 : 0.0;
            };
            std::printf("  largest table '%s' (%lld rows), median rows per second: ours %.0f, tools %.0f\n", largest.name.c_str(), largest.rows,
                        perSecond(ours), perSecond(tools));
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
