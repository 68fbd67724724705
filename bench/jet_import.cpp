// Reading every table of a Jet file into a new data file as an operator does it in the program:
// the Jet file opened as the first data file (the Jet reader makes its snapshot), a new second
// data file created, and each user table copied into it with all its rows through CopyTable, as
// the Data page calls it. Beside it, in the same run, mdb-export of the same tables piped into the
// sqlite3 shell's .import.
//
//   jet_import [jet file]   (default: the products fixture; TW_BENCH_ROUNDS rounds, default 15)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "database/registry.h"
#include "engine/engine.h"
#include "stderr_reporter.h"
#include "transfer/table_services.h"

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

std::vector<std::string> userTables(Database& db) {
    std::vector<std::string> out;
    TableDefs tds = db.GetTableDefs();
    for (int i = 0; i < tds.Count(); ++i)
        if (tds[i].Attributes() != dbSystemObject) out.push_back(tds[i].Name());
    return out;
}

long long rowsOf(Database& db, const std::vector<std::string>& tables) {
    long long n = 0;
    for (auto& t : tables) n += db.OpenRecordset("SELECT Count(*) FROM [" + t + "]").GetValue(0).asInt64();
    return n;
}

// Where the engine's time goes: opening the Jet file (the reader process writing its snapshot,
// then the snapshot opened and its table list read), the new data file, the copies, and closing.
struct Phases {
    double open = 0, create = 0, copy = 0, close = 0;
    double total() const { return open + create + copy + close; }
};

Phases throughProgram(const std::string& jet, const fs::path& dir, std::vector<std::string>& tables, long long& rows) {
    // A cache of its own each round, so that the snapshot is made, not reused.
    const std::string stamp = std::to_string(Clock::now().time_since_epoch().count());
    const fs::path cache = dir / ("cache-" + stamp);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string target = (dir / ("engine-" + stamp + ".mdb")).string();

    bench::StderrReporter reporter;
    database::Registry registry(reporter);
    transfer::TableServices services(registry, reporter, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); });
    Phases p;
    Database src, dst;
    auto start = Clock::now();
    if (!registry.OpenDatabase(jet, src)) std::exit(1);
    tables = userTables(src);
    p.open = since(start);

    start = Clock::now();
    if (!registry.CreateDataBase(target, dst)) std::exit(1);
    p.create = since(start);

    start = Clock::now();
    for (auto& name : tables) {
        // The Data page first makes sure that the target has no table of that name.
        if (services.TableExist(name, target) || !services.CopyTable(name, target, name, jet, true, "") || reporter.failed) std::exit(1);
    }
    p.copy = since(start);

    start = Clock::now();
    src = Database();
    dst = Database();
    registry.CloseAllDatabases();
    p.close = since(start);

    Database check = DBEngine::instance().Workspaces(0).OpenDatabase(target);
    rows = rowsOf(check, tables);
    check.Close();
    fs::remove_all(cache);
    return p;
}

double throughTools(const std::string& jet, const fs::path& dir, const std::vector<std::string>& tables) {
    const fs::path target = dir / ("tools-" + std::to_string(Clock::now().time_since_epoch().count()) + ".sqlite");
    const auto start = Clock::now();
    for (auto& name : tables) {
        const std::string cmd = "mdb-export " + shellQuote(jet) + " " + shellQuote(name) + " | sqlite3 " + shellQuote(target.string()) +
                                " " + shellQuote(".import --csv /dev/stdin \"" + name + "\"");
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", cmd.c_str());
            std::exit(1);
        }
    }
    return since(start);
}

template <class T, class Key>
T median(std::vector<T> v, Key key) {
    std::sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string jet = fs::absolute(argc > 1 ? argv[1] : TW_DEFAULT_JET).string();
    const fs::path dir = fs::temp_directory_path() / ("tw-jet-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int runs = static_cast<int>(bench::envNumber("TW_BENCH_ROUNDS", 15));
    std::vector<Phases> ours;
    std::vector<double> tools;
    std::vector<std::string> tables;
    long long rows = 0, sourceRows = 0;
    try {
        {
            Database src = DBEngine::instance().Workspaces(0).OpenDatabase(jet);
            sourceRows = rowsOf(src, userTables(src));
            src.Close();
        }
        for (int i = 0; i < runs; ++i) {
            ours.push_back(throughProgram(jet, dir, tables, rows));
            if (rows != sourceRows) {
                std::fprintf(stderr, "copied %lld rows of %lld\n", rows, sourceRows);
                return 1;
            }
            tools.push_back(throughTools(jet, dir, tables));
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
        return 1;
    }
    fs::remove_all(dir);
    auto total = [](const Phases& p) { return p.total(); };
    const Phases best = *std::min_element(ours.begin(), ours.end(), [](const Phases& a, const Phases& b) { return a.total() < b.total(); });
    const Phases mid = median(ours, total);
    const double bestTools = *std::min_element(tools.begin(), tools.end());
    const double midTools = median(tools, [](double t) { return t; });
    std::printf("%s: %zu tables, %lld rows, %d rounds\n", jet.c_str(), tables.size(), rows, runs);
    std::printf("                                 best   median (ms)\n");
    std::printf("engine, as the Data page copies: %6.1f %6.1f\n", best.total(), mid.total());
    std::printf("  open the Jet file (reader):    %6.1f %6.1f\n", best.open, mid.open);
    std::printf("  new data file:                 %6.1f %6.1f\n", best.create, mid.create);
    std::printf("  copy the tables with rows:     %6.1f %6.1f\n", best.copy, mid.copy);
    std::printf("  close both:                    %6.1f %6.1f\n", best.close, mid.close);
    std::printf("mdb-export | sqlite3 .import:    %6.1f %6.1f\n", bestTools, midTools);
    std::printf("ratio (engine / tools):          %6.3f %6.3f\n", best.total() / bestTools, mid.total() / midTools);
    // The goal is to be at least three times faster than the tools: a ratio of at most 1/3.
    bench::result("jet_import_products", best.total() / 1000.0, bestTools / 1000.0, "<=0.333", bench::peakKb());
    return 0;
}
