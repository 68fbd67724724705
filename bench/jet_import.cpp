// Reading every table of a Jet file into a new data file: through the engine (the Jet reader's
// snapshot, then one INSERT ... SELECT per table over a link) beside mdb-export piped into the
// sqlite3 shell's .import, in one run.
//
//   jet_import [jet file]   (default: the products fixture)

#include "bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/engine.h"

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

// Where the engine's time goes: opening the Jet file (the reader process and its snapshot, then
// the snapshot opened), the new data file, and the tables' links, structures and rows.
struct Phases {
    double open = 0, create = 0, copy = 0;
    double total() const { return open + create + copy; }
};

Phases throughEngine(const std::string& jet, const fs::path& dir, std::vector<std::string>& tables, long long& rows) {
    // A cache of its own, so that the snapshot is made, not reused.
    const fs::path cache = dir / ("cache-" + std::to_string(Clock::now().time_since_epoch().count()));
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path target = dir / ("engine-" + std::to_string(Clock::now().time_since_epoch().count()) + ".mdb");
    Workspace& ws = DBEngine::instance().Workspaces(0);
    const auto start = Clock::now();
    Phases p;
    Database src = ws.OpenDatabase(jet);
    tables = userTables(src);
    p.open = since(start);
    Database dst = ws.CreateDatabase(target.string(), dbLangGeneral);
    p.create = since(start) - p.open;
    rows = 0;
    for (auto& name : tables) {
        TableDef link = dst.CreateTableDef(name + " link");
        link.SetConnect(";DATABASE=" + jet + ";");
        link.SetSourceTableName(name);
        dst.GetTableDefs().Append(link);
        TableDef t = dst.CreateTableDef(name);
        Fields from = src.GetTableDefs()[name].GetFields();
        for (int i = 0; i < from.Count(); ++i) {
            Field f = t.CreateField(from[i].Name(), from[i].Type(), from[i].Size());
            f.SetAttributes(from[i].Attributes());
            f.SetRequired(from[i].Required());
            f.SetAllowZeroLength(from[i].AllowZeroLength());
            t.GetFields().Append(f);
        }
        dst.GetTableDefs().Append(t);
        dst.Execute("INSERT INTO [" + name + "] SELECT DISTINCTROW * FROM [" + name + " link]", dbFailOnError);
        rows += dst.RecordsAffected();
        dst.GetTableDefs().Delete(name + " link");
    }
    dst.Close();
    src.Close();
    p.copy = since(start) - p.open - p.create;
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
            std::cerr << "failed: " << cmd << "\n";
            return -1;
        }
    }
    return since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string jet = fs::absolute(argc > 1 ? argv[1] : TW_DEFAULT_JET).string();
    const fs::path dir = fs::temp_directory_path() / ("tw-jet-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr int runs = 5;
    Phases best{1e18, 0, 0};
    double bestTools = 1e18;
    std::vector<std::string> tables;
    long long rows = 0;
    try {
        for (int i = 0; i < runs; ++i) {
            const Phases p = throughEngine(jet, dir, tables, rows);
            if (p.total() < best.total()) best = p;
            const double t = throughTools(jet, dir, tables);
            if (t < 0) return 1;
            bestTools = std::min(bestTools, t);
        }
    } catch (const Error& e) {
        std::cerr << "error " << e.number() << ": " << e.description() << "\n";
        return 1;
    }
    fs::remove_all(dir);
    std::printf("%s: %zu tables, %lld rows\n", jet.c_str(), tables.size(), rows);
    std::printf("engine (reader + copy):        %8.1f ms (best of %d)\n", best.total(), runs);
    std::printf("  open (reader, snapshot):     %8.1f ms\n", best.open);
    std::printf("  new data file:               %8.1f ms\n", best.create);
    std::printf("  links, tables, rows:         %8.1f ms\n", best.copy);
    std::printf("mdb-export | sqlite3 .import:  %8.1f ms (best of %d)\n", bestTools, runs);
    std::printf("speed-up: %.1fx\n", bestTools / best.total());
    // The goal is to be at least three times faster than the tools: a ratio of at most 1/3.
    bench::result("jet_import_products", best.total() / 1000.0, bestTools / 1000.0, "<=0.333", bench::peakKb());
    return 0;
}
