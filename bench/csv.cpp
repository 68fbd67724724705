// CSV out and in on a 1,000,000-row readings table, each beside the sqlite3 shell doing the same
// work in the same run: `tabwright-sql --csv` against `sqlite3 -csv -header` on the same
// statement (goal: at most 1.5 times), and `tabwright-sql --append-csv` against the shell's
// `.import` of the same file into a table of the same design in a fresh copy of the same empty
// file (goal: at most 2 times). Both sides are processes started the same way, writing to or
// reading from files in the same folder.
//
//   csv [rows]      (also TW_BENCH_ROWS; TW_BENCH_ROUNDS rounds of each operation)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "raw_sqlite.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

/// A data file with the empty readings table R, made through the engine (its field rules included).
void makeEmpty(const std::string& path) {
    using namespace engine;
    Database db = DBEngine::instance().Workspaces(0).CreateDatabase(path, dbLangGeneral, dbVersion20);
    TableDef t = db.CreateTableDef("R");
    Fields f = t.GetFields();
    f.Append(t.CreateField("ID", dbLong));
    f.Append(t.CreateField("SITE", dbLong));
    f.Append(t.CreateField("TYPE", dbInteger));
    f.Append(t.CreateField("READDATE", dbDate));
    f.Append(t.CreateField("D10", dbDouble));
    f.Append(t.CreateField("D20", dbSingle));
    f.Append(t.CreateField("FLAG", dbBoolean));
    f.Append(t.CreateField("CODE", dbText, 10));
    f.Append(t.CreateField("NOTE", dbText, 50));
    db.GetTableDefs().Append(t);
    Index pk = t.CreateIndex("PrimaryKey");
    pk.SetPrimary(true);
    pk.SetUnique(true);
    pk.GetFields().Append(pk.CreateField("ID"));
    t.GetIndexes().Append(pk);
    db.Close();
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : bench::envNumber("TW_BENCH_ROWS", 1000000);
    const int rounds = bench::rounds();
    const fs::path dir = fs::temp_directory_path() / ("tabwright-bench-csv-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string empty = (dir / "empty.mdb").string(), full = (dir / "full.mdb").string();
    const std::string tool = TW_SQL_TOOL;
    try {
        makeEmpty(empty);
        fs::copy_file(empty, full);
        // Text with commas and quotes in every tenth row, so that quoting is part of the work.
        bench::rawExec(full, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                          ") INSERT INTO \"R\" SELECT i, i % 500, (i % 7) - 3, "
                          "date('2000-01-01', '+' || (i % 7000) || ' days') || ' 08:30:00', "
                          "i * 0.25, (i % 1000) / 8.0, -(i % 2), 'C' || (i % 100), "
                          "CASE WHEN i % 10 = 0 THEN 'reading, \"checked\" ' ELSE 'reading ' END || ((i * 7919) % 1000003) FROM n; COMMIT;");
        std::printf("generated %ld rows (%.1f MB)\n", rows, fs::file_size(full) / 1e6);

        const std::string statement = "SELECT * FROM R";
        const std::string oursOut = (dir / "ours.csv").string(), theirsOut = (dir / "theirs.csv").string();
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            theirs.push_back(bench::timedShell("sqlite3 -csv -header " + quoted(full) + " " + quoted(statement) + " > " + quoted(theirsOut)));
            ours.push_back(bench::timedShell(quoted(tool) + " --csv " + quoted(full) + " " + quoted(statement) + " > " + quoted(oursOut)));
        }
        std::printf("csv out: ours %.1f MB, sqlite3 %.1f MB\n", fs::file_size(oursOut) / 1e6, fs::file_size(theirsOut) / 1e6);
        bench::result("csv_out_" + std::to_string(rows), bench::median(ours), bench::median(theirs), "<=1.5", 0);

        // The file both sides read: the shell's own export (dates and Booleans in their stored forms,
        // which both read); the header line is skipped by the shell and read by us.
        const std::string oursDb = (dir / "ours.mdb").string(), theirsDb = (dir / "theirs.mdb").string();
        ours.clear();
        theirs.clear();
        for (int r = 0; r < rounds; ++r) {
            for (const std::string& f : {oursDb, theirsDb}) {
                fs::remove(f);
                fs::copy_file(empty, f);
            }
            theirs.push_back(bench::timedShell("sqlite3 " + quoted(theirsDb) + " \".import --csv --skip 1 " + theirsOut + " R\""));
            ours.push_back(bench::timedShell(quoted(tool) + " --append-csv " + quoted(oursDb) + " R " + quoted(theirsOut) + " 2>/dev/null"));
        }
        const std::string same = "SELECT count(*), sum(ID), sum(length(NOTE)) FROM R;";
        std::string a, b;
        for (const auto& [path, out] : {std::pair{oursDb, &a}, std::pair{theirsDb, &b}}) {
            FILE* p = ::popen(("sqlite3 " + quoted(path) + " \"" + same + "\"").c_str(), "r");
            char line[256] = {0};
            if (p && std::fgets(line, sizeof line, p)) *out = line;
            if (p) ::pclose(p);
        }
        std::printf("csv in: ours %s          sqlite3 %s", a.c_str(), b.c_str());
        if (a != b) throw std::runtime_error("the two imports differ");
        bench::result("csv_in_" + std::to_string(rows), bench::median(ours), bench::median(theirs), "<=2", 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "csv benchmark failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
