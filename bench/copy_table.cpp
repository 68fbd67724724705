// Copying a 1,000,000-row, 10-column table to a second data file through CopyTable, as the Data
// page calls it (temporary attachment, structure copy, one INSERT inside the target, attachment
// removed), with and without a row condition; beside the sqlite3 shell doing ATTACH + CREATE
// TABLE + INSERT ... SELECT on the same files in the same run.
//
//   copy_table [rows] [folder]   (rows also from TW_BENCH_ROWS; TW_BENCH_ROUNDS rounds of each copy)

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "raw_sqlite.h"
#include "database/registry.h"
#include "engine/engine.h"
#include "stderr_reporter.h"
#include "transfer/table_services.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The statements that made `table` and its indexes in `path`, so that the shell builds the very
// same table (types, rules, indexes) as the structure copy does.
std::string schemaOf(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE tbl_name=?1 AND sql IS NOT NULL ORDER BY type='index'",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ";\n";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The shell's run of the same copy, less what starting the shell and opening a file costs
// (`setup`): our side's target is open already.
double shellCopy(const std::string& source, const std::string& target, const std::string& schema,
                 const std::string& where, double setup) {
    const std::string script = std::filesystem::path(target).replace_extension(".sql").string();
    {
        FILE* f = std::fopen(script.c_str(), "w");
        std::fprintf(f, "ATTACH '%s' AS src;\n%sINSERT INTO main.\"R\" SELECT * FROM src.\"R\"%s;\n", source.c_str(),
                     schema.c_str(), where.empty() ? "" : (" WHERE " + where).c_str());
        std::fclose(f);
    }
    const Clock::time_point start = Clock::now();
    const std::string command = "sqlite3 '" + target + "' < '" + script + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("sqlite3 shell failed: " + command);
    return std::max(1e-6, seconds(start) - setup);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : bench::envNumber("TW_BENCH_ROWS", 1000000);
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "tabwright-copy-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "source.mdb").string();

    try {
        engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);
        {
            engine::Database db = ws.CreateDatabase(source, engine::dbLangGeneral, engine::dbVersion20);
            engine::TableDef t = db.CreateTableDef("R");
            engine::Fields f = t.GetFields();
            f.Append(t.CreateField("ID", engine::dbLong));
            f.Append(t.CreateField("SITE", engine::dbLong));
            f.Append(t.CreateField("TYPE", engine::dbInteger));
            f.Append(t.CreateField("READ_ON", engine::dbDate));
            f.Append(t.CreateField("DEPTH", engine::dbDouble));
            f.Append(t.CreateField("VALUE", engine::dbSingle));
            f.Append(t.CreateField("FLAG", engine::dbBoolean));
            f.Append(t.CreateField("CODE", engine::dbText, 10));
            f.Append(t.CreateField("NOTE", engine::dbText, 50));
            f.Append(t.CreateField("COUNT", engine::dbByte));
            db.GetTableDefs().Append(t);
            engine::Index pk = t.CreateIndex("PrimaryKey");
            pk.SetPrimary(true);
            pk.SetUnique(true);
            pk.GetFields().Append(pk.CreateField("ID"));
            t.GetIndexes().Append(pk);
            // A Text key is kept case-folded: the copy must still move rows and keys undecoded.
            engine::Index byNote = t.CreateIndex("ByNote");
            byNote.SetUnique(true);
            byNote.GetFields().Append(byNote.CreateField("NOTE"));
            t.GetIndexes().Append(byNote);
            db.Close();
        }
        // Filling through SQLite directly: the engine made the table and its rules, this only
        // supplies values that keep to them.
        const Clock::time_point fill = Clock::now();
        bench::rawExec(source, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) +
                            ") INSERT INTO \"R\" SELECT i, i % 500, (i % 7) - 3, "
                            "date('2000-01-01', '+' || (i % 7000) || ' days') || ' 00:00:00', "
                            "i * 0.25, (i % 1000) / 8.0, -(i % 2), 'C' || (i % 100), "
                            "'reading number ' || i, i % 256 FROM n; COMMIT;");
        std::printf("generated %ld rows in %.2f s\n", rows, seconds(fill));

        bench::StderrReporter reporter;
        database::Registry registry(reporter);
        transfer::TableServices services(registry, reporter, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); });

        struct Run {
            const char* what;
            const char* operation;
            std::string where;
        };
        const Run runs[] = {{"all rows", "copy_all", ""}, {"rows where [TYPE]<0", "copy_where", "[TYPE]<0"}};
        int n = 0;
        for (const Run& run : runs) {
            for (int round = 0; round < bench::rounds(); ++round) {
                const std::string ours = (folder / ("ours" + std::to_string(n) + ".mdb")).string();
                const std::string shell = (folder / ("shell" + std::to_string(n) + ".mdb")).string();
                ++n;
                engine::Database target = ws.CreateDatabase(ours, engine::dbLangGeneral, engine::dbVersion20);
                // The shell starts from the same file: a new data file as ours is before the copy.
                std::filesystem::copy_file(ours, shell);

                bench::resetPeak();
                const Clock::time_point start = Clock::now();
                if (!services.CopyTable("R", ours, "R", source, true, run.where) || reporter.failed) return 1;
                const double oursTime = seconds(start);
                const long peak = bench::peakKb();

                // The shell's condition in SQLite's own words.
                const double setup = bench::shellSetup(source);
                const double shellTime =
                    shellCopy(source, shell, schemaOf(ours, "R"), run.where.empty() ? "" : "\"TYPE\"<0", setup);

                engine::Database check = ws.OpenDatabase(ours);
                const long long copied = check.OpenRecordset("SELECT Count(*) FROM R").GetValue(0).asInt64();
                check.Close();
                target.Close();
                std::printf("%-22s CopyTable %.3f s, sqlite3 shell %.3f s, ratio %.2f (%lld rows), peak %.1f MB\n", run.what,
                            oursTime, shellTime, oursTime / shellTime, copied, peak / 1024.0);
                bench::result(std::string(run.operation) + "_" + std::to_string(rows), oursTime, shellTime, "<=1.2", peak);
                std::filesystem::remove(ours);
                std::filesystem::remove(shell);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "copy_table: %s\n", e.what());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
