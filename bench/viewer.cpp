// The table viewer's grid model on a 1,000,000-row table: the first screen of rows in the model,
// the jump to the last row, and the first screen sorted by an unindexed column, each beside the
// sqlite3 shell running the equivalent query; then the peak memory of scrolling end to end and
// back, above the program's idle size; and the time to collect a sorted statement's keys in the
// steps the grid takes between events, with the longest step. Goals: at most 2 times the shell
// for each; for the scroll, under 100 MB and at most 1.5 times the shell reading every row. Then
// deleting rows picked in the grid (every 50th, every one) beside the shell's DELETE ... WHERE
// rowid IN (...), and the growth of sixteen openings and closings of the viewer on the table.
//
//   viewer [rows]      (also TW_BENCH_ROWS; TW_BENCH_ROUNDS rounds of each operation;
//                       TW_BENCH_ONLY=scroll runs the scroll alone, for profiling it)

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench.h"
#include "raw_sqlite.h"
#include "engine/dynaset.h"
#include "engine/engine.h"
#include "ui/dialogs.h"
#include "viewer/frm_edit_query.h"
#include "viewer/grid_model.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenRows = 40;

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
    bench::rawExec(path, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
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
        const std::string screen = std::to_string(kScreenRows);
        // The shell's side is timed for its work alone (its start-up and the opening of the file
        // taken off, as ours has the file open); a screen's statements are too short to time once
        // beside the start-up, so they run kRepeat times in one shell.
        constexpr int kRepeat = 50;

        struct Step {
            const char* operation;
            std::function<void()> ours;
            std::string reference;
        };
        const bool scrollOnly = std::string(std::getenv("TW_BENCH_ONLY") ? std::getenv("TW_BENCH_ONLY") : "") == "scroll";
        const Step steps[] = {
            {"viewer_first_screen", [&] { firstScreen(model, db, "SELECT * FROM [R]"); },
             "SELECT * FROM R LIMIT " + screen},
            {"viewer_jump_to_last_row",
             [&] {
                 firstScreen(model, db, "SELECT * FROM [R]");
                 model.fetchAll();
                 touch(model, model.rowCount() - kScreenRows, kScreenRows);
             },
             // The grid must know how many rows there are to place the last one.
             "SELECT count(*) FROM R; SELECT * FROM R LIMIT " + screen + " OFFSET " +
                 std::to_string(std::max(0L, rows - kScreenRows))},
            // Text sorts by Jet's rule; the shell by SQLite's NOCASE, which folds ASCII letters only.
            {"viewer_first_screen_sorted", [&] { firstScreen(model, db, "SELECT * FROM [R] ORDER BY [NOTE]"); },
             "SELECT * FROM R ORDER BY NOTE COLLATE NOCASE LIMIT " + screen},
            {"viewer_first_screen_sorted_accents", [&] { firstScreen(model, db, "SELECT * FROM [R] ORDER BY [PLACE]"); },
             "SELECT * FROM R ORDER BY PLACE COLLATE NOCASE LIMIT " + screen},
        };
        for (const Step& step : steps) {
            if (scrollOnly) break;
            std::vector<double> ours, theirs;
            long peak = 0;
            for (int round = 0; round < rounds; ++round) {
                model.setDynaset(nullptr);
                bench::resetPeak();
                const bench::Clock::time_point start = bench::Clock::now();
                step.ours();
                const double t = bench::secondsSince(start);
                peak = std::max(peak, bench::peakKb());
                const double s = bench::shellWork(file, step.reference, bench::shellSetup(file), kRepeat);
                ours.push_back(t);
                theirs.push_back(s);
                bench::result(step.operation, t, s, "<=2", peak);
            }
            std::printf("%-28s model %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal <= 2), peak %.1f MB\n",
                        step.operation, bench::median(ours), bench::median(theirs), bench::median(ours) / bench::median(theirs), peak / 1024.0);
        }

        // The sorted statement's remaining keys, as the grid collects them between events: the
        // longest step is how long the window waits at most (no goal; the whole sort for reference).
        for (int round = 0; round < (scrollOnly ? 0 : rounds); ++round) {
            model.setDynaset(nullptr);
            engine::Dynaset sorted(db, "SELECT * FROM [R] ORDER BY [NOTE]");
            const bench::Clock::time_point start = bench::Clock::now();
            double longest = 0;
            while (!sorted.complete()) {
                const bench::Clock::time_point step = bench::Clock::now();
                const long long added = sorted.fetchMore(50000);
                longest = std::max(longest, bench::secondsSince(step));
                // As the grid does: with nothing ready, it looks again after 10 ms of events.
                if (added == 0 && !sorted.complete()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const double t = bench::secondsSince(start);
            const double s = bench::shellWork(file, "SELECT rowid FROM R ORDER BY NOTE COLLATE NOCASE", bench::shellSetup(file));
            bench::result("viewer_sorted_keys_all", t, s, "<=1.5", bench::peakKb());
            // The longest step against the 50 ms the window may wait at most.
            bench::result("viewer_sorted_keys_longest_step", longest, 0.050, "<=1", bench::peakKb());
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
            const double s = bench::shellWork(file, "SELECT * FROM R", bench::shellSetup(file));
            bench::result("viewer_scroll_end_to_end", t, s, "mem<=102400", above);
            bench::result("viewer_scroll_end_to_end_time", t, s, "<=1.5", above);
            std::printf("viewer_scroll_end_to_end     model %.3f s (%d rows, %d pages cached), sqlite3 shell reading "
                        "all rows %.3f s; peak %.1f MB above idle %.1f MB (goal < 100 MB)\n",
                        t, model.rowCount(), model.dynaset()->cachedPages(), s, above / 1024.0, idle / 1024.0);
        }
        model.setDynaset(nullptr);
        if (scrollOnly) {
            db.Close();
            fs::remove_all(dir);
            return 0;
        }

        // Deleting rows picked in the grid, on a fresh copy of the file for each side: every 50th
        // row, and every row, against the shell's DELETE ... WHERE rowid IN (...) of the same
        // rows in one transaction. Ours keeps the rows for Undo as the viewer does.
        const std::string ourCopy = (dir / "delete-ours.mdb").string(), theirCopy = (dir / "delete-theirs.mdb").string();
        for (const long every : {50L, 1L}) {
            const std::string operation = every == 1 ? "viewer_delete_all_rows" : "viewer_delete_every_50th_row";
            std::vector<engine::RowRange> ranges;
            std::string list;
            if (every == 1) ranges.push_back({0, rows});
            for (long r = 0; r < rows; r += every) {
                if (every > 1) ranges.push_back({r, 1});
                list += (list.empty() ? "" : ",") + std::to_string(r + 1);  // rowid r + 1: the rows were made in order
            }
            const std::string script = (dir / "delete.sql").string();
            {
                std::FILE* f = std::fopen(script.c_str(), "w");
                std::fprintf(f, "BEGIN;\nDELETE FROM R WHERE rowid IN (%s);\nCOMMIT;\n", list.c_str());
                std::fclose(f);
            }
            std::vector<double> ours, theirs;
            for (int round = 0; round < rounds; ++round) {
                db.Close();
                fs::copy_file(file, ourCopy, fs::copy_options::overwrite_existing);
                fs::copy_file(file, theirCopy, fs::copy_options::overwrite_existing);
                engine::Database copy = engine::DBEngine::instance().Workspaces(0).OpenDatabase(ourCopy);
                viewer::GridModel grid;
                grid.setLog(std::make_shared<engine::EditLog>());
                grid.setDynaset(std::make_unique<engine::Dynaset>(copy, "SELECT * FROM [R]"));
                grid.fetchAll();
                bench::resetPeak();
                const bench::Clock::time_point start = bench::Clock::now();
                if (!grid.deleteRows(ranges)) throw std::runtime_error("the delete was refused");
                const double t = bench::secondsSince(start);
                const long peak = bench::peakKb();
                grid.setDynaset(nullptr);
                copy.Close();
                const double s = bench::timedShell("sqlite3 '" + theirCopy + "' < '" + script + "'");
                ours.push_back(t);
                theirs.push_back(s);
                bench::result(operation, t, s, "<=2", peak);
                db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
            }
            std::printf("%-28s model %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal <= 2)\n", operation.c_str(), bench::median(ours),
                        bench::median(theirs), bench::median(ours) / bench::median(theirs));
        }

        // Opening and closing the viewer on the table sixteen times, each time until every key is
        // read: the program must not grow. The shell opens the file and reads a screen as often.
        {
            ui::QtDialogs boxes;
            auto cycle = [&] {
                viewer::frm_EditQuery* w = viewer::frm_EditQuery::Shared(boxes);
                w->SetDatabaseName(QString::fromStdString(file));
                w->Setmselect("*");
                w->SetFrom("R");
                w->Display(0);
                while (w->model->dynaset() && !w->model->dynaset()->complete()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                w->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
            };
            cycle();  // the first opening loads what stays: fonts, styles, the engine's caches
            const long before = bench::residentKb();
            const bench::Clock::time_point start = bench::Clock::now();
            for (int i = 0; i < 16; ++i) cycle();
            const double t = bench::secondsSince(start);
            const long grown = std::max(0L, bench::residentKb() - before);
            // The shell's sixteen first screens, timed for their work alone as the other steps.
            const double s = 16 * bench::shellWork(file, "SELECT * FROM R LIMIT " + screen, bench::shellSetup(file), 16);
            bench::result("viewer_open_close_16_growth", t, s, "mem<=4096", grown);
            std::printf("viewer_open_close_16_growth  16 times open and close %.3f s, resident size grew %.1f MB (goal < 4 MB)\n", t,
                        grown / 1024.0);
        }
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
