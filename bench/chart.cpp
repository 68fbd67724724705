// The readings chart of one site opened and drawn: ten years of daily readings at eight depths
// (29,200 values; goal under 0.3 s) and 100,000 readings rows (goal under 1 s), from the data file
// to the picture on the offscreen platform. Beside it, for scale, the sqlite3 shell reading the
// same rows in the same order.
//
//   chart [rows]      (rows of the large site; TW_BENCH_ROUNDS rounds)

#include <unistd.h>

#include <QApplication>
#include <QChartView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "raw_sqlite.h"
#include "engine/engine.h"
#include "sites/readings_chart.h"

namespace fs = std::filesystem;

namespace {

class NoDialogs : public ui::Dialogs {
public:
    ui::Answer message(const QString& text, ui::Buttons, ui::Icon, const QString&) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return ui::Answer::Ok;
    }
    std::optional<QString> file(const ui::FileRequest&) override { return std::nullopt; }
    std::optional<QString> parameterValue(const QString&) override { return std::nullopt; }
};

/// A readings table of `rows` daily readings at eight depths after its three reference rows.
void makeReadings(engine::Database& db, const std::string& path, const std::string& table, long rows) {
    engine::TableDef t = db.CreateTableDef(table);
    t.GetFields().Append(t.CreateField("READDATE", engine::dbDate));
    t.GetFields().Append(t.CreateField("TYPE", engine::dbInteger));
    for (int d : {10, 20, 30, 40, 50, 60, 80, 100}) t.GetFields().Append(t.CreateField("D" + std::to_string(d), engine::dbDouble));
    db.GetTableDefs().Append(t);
    std::string depths;
    for (int k = 0; k < 8; ++k) depths += ", round(20 + " + std::to_string(3 * k) + " + 6 * sin(i / 30.0 + " + std::to_string(k) + ") - (i % 7) * 0.5, 1)";
    bench::rawExec(path, "BEGIN; INSERT INTO \"" + table + "\" VALUES ('2000-01-01 00:00:00', -1, 45, 46, 47, 48, 49, 50, 51, 52),"
                  "('2000-01-01 00:00:00', -2, 30, 31, 32, 33, 34, 35, 36, 37), ('2000-01-01 00:00:00', -3, 12, 13, 14, 15, 16, 17, 18, 19);"
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows - 1) +
                      ") INSERT INTO \"" + table + "\" SELECT datetime('2000-01-01 08:00:00', '+' || i || ' days'), 1" + depths +
                      " FROM n; COMMIT;");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const long large = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = bench::rounds();
    const fs::path dir = fs::temp_directory_path() / ("tabwright-bench-chart-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "chart.mdb").string();
    try {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(file, engine::dbLangGeneral, engine::dbVersion20);
        makeReadings(db, file, "R1", 3650);
        makeReadings(db, file, "R2", large);
        db.Close();
        db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        NoDialogs dialogs;
        const std::pair<std::string, std::string> runs[] = {{"R1", "chart_29200_values"},
                                                            {"R2", "chart_" + std::to_string(large) + "_rows"}};
        for (const auto& [table, operation] : runs) {
            std::vector<double> ours, theirs;
            long peak = 0;
            for (int r = 0; r < rounds; ++r) {
                theirs.push_back(bench::timedShell("sqlite3 '" + file + "' 'SELECT * FROM \"" + table + "\" ORDER BY READDATE' > /dev/null"));
                // A fresh window each round, as the operator's first Chart... makes it.
                sites::ReadingsChart chart(dialogs);
                chart.resize(900, 560);
                chart.show();
                QApplication::processEvents();
                bench::resetPeak();
                const bench::Clock::time_point start = bench::Clock::now();
                if (chart.showSite(db, 1, "Bench", table)) throw std::runtime_error("the chart refused " + table);
                const double read = bench::secondsSince(start);
                const QPixmap drawn = chart.chartView->grab();  // the whole chart drawn once
                std::printf("%s: read and laid out %.3f s, drawn %.3f s\n", table.c_str(), read, bench::secondsSince(start) - read);
                ours.push_back(bench::secondsSince(start));
                peak = std::max(peak, bench::peakKb());
                if (drawn.isNull()) throw std::runtime_error("nothing drawn");
            }
            bench::result(operation, bench::median(ours), bench::median(theirs), operation == runs[0].second ? "s<=0.3" : "s<=1", peak);
        }
        db.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart benchmark failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    if (!std::getenv("TW_BENCH_KEEP")) fs::remove_all(dir);
    else std::printf("kept %s\n", file.c_str());
    return 0;
}
