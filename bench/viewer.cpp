// The table viewer's grid model on a 1,000,000-row table: the first screen of rows in the model,
// the jump to the last row, and the first screen sorted by an unindexed column, each beside the
// sqlite3 shell running the equivalent query; then the peak memory of scrolling end to end and
// back, above the program's idle size; and the time to collect a sorted statement's keys in the
// steps the grid takes between events, with the longest step. Goals: at most 2 times the shell
// for each; under 100 MB.
//
//   viewer [rows]      (also TW_BENCH_ROWS; TW_BENCH_ROUNDS rounds of each operation)

#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "engine/dynaset.h"
#include "engine/engine.h"
#include "viewer/grid_model.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenRows = 40;

void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(text);
}

void makeTable(const std::string& path, long rows) {
    using namespace engine;
    Database db = DBEngine::instance().Workspaces(0).CreateDatabase(path, dbLangGeneral, dbVersion20);
    TableDef t = db.CreateTableDef("R");
    Fields f = t.GetFields();
    f.Append(t.CreateField("ID", dbLong));
    f.Append(t.CreateField("SITE", dbLong));
    f.Append(t.CreateField("TYPE", dbInteger));
    f.Append(t.CreateField("READDATE", dbDate));
    f.Append(t.CreateField("DEPTH", dbDouble));
    f.Append(t.CreateField("VALUE", dbSingle));
    f.Append(t.CreateField("FLAG", dbBoolean));
    f.Append(t.CreateField("CODE", dbText, 10));
    f.Append(t.CreateField("NOTE", dbText, 50));
    f.Append(t.CreateField("COUNT", dbByte));
    f.Append(t.CreateField("PLACE", dbText, 30));
    db.GetTableDefs().Append(t);
    Index pk = t.CreateIndex("PrimaryKey");
    pk.SetPrimary(true);
    pk.SetUnique(true);
    pk.GetFields().Append(pk.CreateField("ID"));
    t.GetIndexes().Append(pk);
    db.Close();
    // NOTE's text does not follow ID, so that sorting by it is real work.
    rawExec(path, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                      ") INSERT INTO \"R\" SELECT i, i % 500, (i % 7) - 3, "
                      "date('2000-01-01', '+' || (i % 7000) || ' days') || ' 08:30:00', "
                      "i * 0.25, (i % 1000) / 8.0, -(i % 2), 'C' || (i % 100), "
                      "'reading ' || ((i * 7919) % 1000003), i % 256, "
                      // Letters beyond ASCII at the front, where they decide most comparisons.
                      "CASE i % 4 WHEN 0 THEN 'Über ' WHEN 1 THEN 'über ' WHEN 2 THEN 'Ärger ' ELSE 'Ende ' END || "
                      "((i * 104729) % 1000003) FROM n; COMMIT;");
}

/// Reads every cell of rows first .. first+count-1, as a view painting them does.
long long touch(viewer::GridModel& model, int first, int count) {
    long long chars = 0;
    const int last = std::min(first + count, model.rowCount());
    for (int r = first; r < last; ++r)
        for (int c = 0; c < model.columnCount(); ++c) chars += model.data(model.index(r, c)).toString().size();
    return chars;
}

/// Shows a statement in the model, as the viewer does, and reads its first screen.
void firstScreen(viewer::GridModel& model, const engine::Database& db, const std::string& select) {
    model.setDynaset(std::make_unique<engine::Dynaset>(db, select));
    while (model.rowCount() < kScreenRows + 1 && model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
    touch(model, 0, kScreenRows);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : bench::envNumber("TW_BENCH_ROWS", 1000000);
    const int rounds = bench::rounds();
    const fs::path dir = fs::temp_directory_path() / ("tabwright-bench-viewer-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "view.mdb").string();

    try {
        const bench::Clock::time_point fill = bench::Clock::now();
        makeTable(file, rows);
        std::printf("generated %ld rows in %.2f s (%.1f MB)\n", rows, bench::secondsSince(fill), fs::file_size(file) / 1e6);

        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        viewer::GridModel model;
        const std::string shell = "sqlite3 '" + file + "' ";
        const std::string screen = std::to_string(kScreenRows);

        struct Step {
            const char* operation;
            std::function<void()> ours;
            std::string reference;
        };
        const Step steps[] = {
            {"viewer_first_screen", [&] { firstScreen(model, db, "SELECT * FROM [R]"); },
             shell + "'SELECT * FROM R LIMIT " + screen + "' > /dev/null"},
            {"viewer_jump_to_last_row",
             [&] {
                 firstScreen(model, db, "SELECT * FROM [R]");
                 model.fetchAll();
                 touch(model, model.rowCount() - kScreenRows, kScreenRows);
             },
             // The grid must know how many rows there are to place the last one.
             shell + "'SELECT count(*) FROM R; SELECT * FROM R LIMIT " + screen + " OFFSET " +
                 std::to_string(std::max(0L, rows - kScreenRows)) + "' > /dev/null"},
            // Text sorts by Jet's rule; the shell by SQLite's NOCASE, which folds ASCII letters only.
            {"viewer_first_screen_sorted", [&] { firstScreen(model, db, "SELECT * FROM [R] ORDER BY [NOTE]"); },
             shell + "'SELECT * FROM R ORDER BY NOTE COLLATE NOCASE LIMIT " + screen + "' > /dev/null"},
            {"viewer_first_screen_sorted_accents", [&] { firstScreen(model, db, "SELECT * FROM [R] ORDER BY [PLACE]"); },
             shell + "'SELECT * FROM R ORDER BY PLACE COLLATE NOCASE LIMIT " + screen + "' > /dev/null"},
        };
        for (const Step& step : steps) {
            std::vector<double> ours, theirs;
            long peak = 0;
            for (int round = 0; round < rounds; ++round) {
                model.setDynaset(nullptr);
                bench::resetPeak();
                const bench::Clock::time_point start = bench::Clock::now();
                step.ours();
                const double t = bench::secondsSince(start);
                peak = std::max(peak, bench::peakKb());
                const double s = bench::timedShell(step.reference);
                ours.push_back(t);
                theirs.push_back(s);
                bench::result(step.operation, t, s, "<=2", peak);
            }
            std::printf("%-28s model %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal <= 2), peak %.1f MB\n",
                        step.operation, median(ours), median(theirs), median(ours) / median(theirs), peak / 1024.0);
        }

        // The sorted statement's remaining keys, as the grid collects them between events: the
        // longest step is how long the window waits at most (no goal; the whole sort for reference).
        for (int round = 0; round < rounds; ++round) {
            model.setDynaset(nullptr);
            engine::Dynaset sorted(db, "SELECT * FROM [R] ORDER BY [NOTE]");
            const bench::Clock::time_point start = bench::Clock::now();
            double longest = 0;
            while (!sorted.complete()) {
                const bench::Clock::time_point step = bench::Clock::now();
                sorted.fetchMore(50000);
                longest = std::max(longest, bench::secondsSince(step));
            }
            const double t = bench::secondsSince(start);
            const double s = bench::timedShell(shell + "'SELECT rowid FROM R ORDER BY NOTE COLLATE NOCASE' > /dev/null");
            bench::result("viewer_sorted_keys_all", t, s, "-", bench::peakKb());
            std::printf("viewer_sorted_keys_all       model %.3f s, longest step %.3f s, sqlite3 shell sorting every key %.3f s\n", t,
                        longest, s);
        }

        // Scrolling end to end and back, a screen at a time, as a view asks for rows.
        model.setDynaset(nullptr);
        const long idle = bench::residentKb();
        for (int round = 0; round < rounds; ++round) {
            model.setDynaset(nullptr);
            bench::resetPeak();
            const bench::Clock::time_point start = bench::Clock::now();
            firstScreen(model, db, "SELECT * FROM [R]");
            for (int top = 0; top < model.rowCount(); top += kScreenRows) {
                if (model.rowCount() - top < 2 * kScreenRows && model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
                touch(model, top, kScreenRows);
            }
            for (int top = model.rowCount() - kScreenRows; top > 0; top -= kScreenRows * 50) touch(model, top, kScreenRows);
            touch(model, 0, kScreenRows);
            const double t = bench::secondsSince(start);
            const long above = bench::peakKb() - idle;
            const double s = bench::timedShell(shell + "'SELECT * FROM R' > /dev/null");
            bench::result("viewer_scroll_end_to_end", t, s, "mem<=102400", above);
            std::printf("viewer_scroll_end_to_end     model %.3f s (%d rows, %d pages cached), sqlite3 shell reading "
                        "all rows %.3f s; peak %.1f MB above idle %.1f MB (goal < 100 MB)\n",
                        t, model.rowCount(), model.dynaset()->cachedPages(), s, above / 1024.0, idle / 1024.0);
        }
        model.setDynaset(nullptr);
        db.Close();
    } catch (const engine::Error& e) {
        std::fprintf(stderr, "viewer: error %d: %s\n", e.number(), e.description().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer: %s\n", e.what());
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
