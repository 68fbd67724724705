// Site transfer and site-list benchmarks: moving 500 sites with 2,000 readings rows each from one
// data file to the other through the program's transfer, beside the sqlite3 shell running the same
// statements as one script; and loading 30,000 sites into a list, beside the shell's SELECT.
//
//   move_sites      (TW_BENCH_SITES sites to move, TW_BENCH_ROWS readings rows a site,
//                    TW_BENCH_HELD sites the target holds already, each with its readings table,
//                    TW_BENCH_LISTED sites to list (TW_BENCH_SKIP_LIST: none),
//                    TW_BENCH_ROUNDS rounds of each, every move
//                    round on fresh copies of the same files)

#include <sys/resource.h>

#include <QApplication>
#include <QListWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench.h"
#include "raw_sqlite.h"
#include "database/registry.h"
#include "database/reporter.h"
#include "engine/engine.h"
#include "sites/site_lists.h"
#include "sites/site_transfer.h"
#include "transfer/table_services.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

class PrintingReporter : public database::Reporter {
public:
    using database::Reporter::ShowError;
    void ShowError(const std::string& description, const std::string& label) override {
        std::cerr << "error: " << database::errorMessage(description, label) << "\n";
    }
    void ShowStatus(const std::string&) override {}
    bool ConfirmDelete(const std::string&) override { return false; }
};

/// Both files open, every site of the source selected, no window.
class BenchHost : public sites::TransferHost {
public:
    BenchHost(database::Registry& registry, sites::SiteTable& table, std::string first, std::string second)
        : registry_(registry), table_(table), paths_{std::move(first), std::move(second)} {}
    std::string path(int side) override { return paths_[side]; }
    bool openBoth() override { return registry_.OpenDatabase(paths_[0], db_[0]) && registry_.OpenDatabase(paths_[1], db_[1]); }
    engine::Database& database(int side) override { return db_[side]; }
    std::vector<int> selectedEntries(int side) override {
        std::vector<int> rows(table_.count(side));
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) rows[i] = i;
        return rows;
    }
    void LoadSites(int side) override {
        if (!openBoth()) return;
        sites::readSites(db_[side], sites::SiteOrder::Number, table_, side, nullptr);
    }
    void LoadTableList() override {}
    void say(const std::string& text) override { std::cerr << "message: " << text << "\n"; }
    bool askNextSite() override { return true; }
    void setBusy(bool) override {}
    void progress(int, int) override {}

private:
    database::Registry& registry_;
    sites::SiteTable& table_;
    std::string paths_[2];
    engine::Database db_[2];
};

void sitesTable(engine::Database& db) {
    engine::TableDef t = db.CreateTableDef("SITES");
    t.GetFields().Append(t.CreateField("SITE", engine::dbLong));
    t.GetFields().Append(t.CreateField("NAME", engine::dbText, 50));
    t.GetFields().Append(t.CreateField("FROM", engine::dbText, 50));
    t.GetFields().Append(t.CreateField("FARM", engine::dbLong));
    t.GetFields().Append(t.CreateField("CRNTDATE", engine::dbDate));
    engine::Index key = t.CreateIndex("PrimaryKey");
    key.SetPrimary(true);
    key.SetUnique(true);
    key.GetFields().Append(key.CreateField("SITE"));
    t.GetIndexes().Append(key);
    db.GetTableDefs().Append(t);
}

// Doubles the rows of `table` until it holds at least `rows`, then trims to exactly `rows`.
void grow(engine::Database& db, const std::string& table, const std::string& key, const std::string& others, int rows) {
    for (int have = 1; have < rows; have *= 2)
        db.Execute("INSERT INTO " + table + " (" + key + "," + others + ") SELECT " + key + "+" + std::to_string(have) +
                       "," + others + " FROM " + table,
                   engine::dbFailOnError);
    db.Execute("DELETE FROM " + table + " WHERE " + key + ">" + std::to_string(rows), engine::dbFailOnError);
}


}  // namespace

// What a shell command prints, without its last line break.
std::string shellOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int kSites = static_cast<int>(bench::envNumber("TW_BENCH_SITES", 500)),
              kRows = static_cast<int>(bench::envNumber("TW_BENCH_ROWS", 2000)),
              kListed = static_cast<int>(bench::envNumber("TW_BENCH_LISTED", 30000)),
              kHeld = static_cast<int>(bench::envNumber("TW_BENCH_HELD", 0));
    const fs::path dir = fs::temp_directory_path() / ("tabwright-bench-sites-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto file = [&](const char* name) { return (dir / name).string(); };

    PrintingReporter reporter;
    database::Registry registry(reporter);
    transfer::TableServices services(registry, reporter, [](const std::string& t) { std::cerr << t << "\n"; });
    engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);

    // Source: 500 sites, each readings table R<n> with 2,000 rows; target: an empty SITES.
    auto start = Clock::now();
    {
        engine::Database src = ws.CreateDatabase(file("a.mdb"), engine::dbLangGeneral, engine::dbVersion20);
        sitesTable(src);
        src.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM],[CRNTDATE]) VALUES (1,'Site','R',1,#2024-05-01#)",
                    engine::dbFailOnError);
        grow(src, "SITES", "[SITE]", "[NAME],[FROM],[FARM],[CRNTDATE]", kSites);
        src.Execute("UPDATE SITES SET [FROM]='R' & [SITE]", engine::dbFailOnError);
        engine::TableDef r = src.CreateTableDef("R1");
        r.GetFields().Append(r.CreateField("ID", engine::dbLong));
        r.GetFields().Append(r.CreateField("READDATE", engine::dbDate));
        r.GetFields().Append(r.CreateField("TYPE", engine::dbInteger));
        for (int d = 1; d <= 6; ++d) r.GetFields().Append(r.CreateField("D" + std::to_string(d), engine::dbDouble));
        src.GetTableDefs().Append(r);
        src.Execute("INSERT INTO R1 ([ID],[READDATE],[TYPE],[D1],[D2],[D3],[D4],[D5],[D6]) VALUES "
                    "(1,#2024-05-01 08:00#,1,21.5,23.1,25.7,27.2,29.9,31.4)",
                    engine::dbFailOnError);
        grow(src, "R1", "[ID]", "[READDATE],[TYPE],[D1],[D2],[D3],[D4],[D5],[D6]", kRows);
        src.Execute("UPDATE R1 SET [TYPE]=-1 WHERE [ID]<=3", engine::dbFailOnError);
        for (int s = 2; s <= kSites; ++s) services.CopyTableDB("R" + std::to_string(s), src, "R1", src, true, "");
        engine::Database dst = ws.CreateDatabase(file("b.mdb"), engine::dbLangGeneral, engine::dbVersion20);
        sitesTable(dst);
        dst.Close();
        src.Close();
        // A target that holds sites already: numbers above the moved ones, each with a readings
        // table of the same design, made through SQLite directly (not part of what is measured).
        if (kHeld > 0) {
            const int first = 100000;
            engine::Database target = ws.OpenDatabase(file("b.mdb")), source = ws.OpenDatabase(file("a.mdb"));
            services.CopyTableDB("R" + std::to_string(first), target, "R1", source, false, "");
            target.Close();
            source.Close();
            std::vector<std::string> names;
            for (int k = 1; k < kHeld; ++k) names.push_back("R" + std::to_string(first + k));
            bench::cloneTable(file("b.mdb"), "R" + std::to_string(first), names);
            bench::rawExec(file("b.mdb"), "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM n WHERE k+1<" + std::to_string(kHeld) +
                                              ") INSERT INTO SITES (SITE, NAME, \"FROM\", FARM, CRNTDATE) SELECT " + std::to_string(first) +
                                              "+k, 'Held ' || k, 'R' || (" + std::to_string(first) + "+k), 1, '2024-05-01 00:00:00' FROM n");
        }
    }
    std::printf("generated %d sites x %d rows in %.2f s (%.1f MB), the target holding %d sites (%.1f MB)\n", kSites, kRows,
                seconds(start), fs::file_size(file("a.mdb")) / 1e6, kHeld, fs::file_size(file("b.mdb")) / 1e6);

    for (int round = 0; round < bench::rounds(); ++round) {
        // Fresh copies for each round: the move empties its source.
        const std::string n = std::to_string(round);
        const std::string ours[2] = {file(("a" + n + ".mdb").c_str()), file(("b" + n + ".mdb").c_str())};
        const std::string theirs[2] = {file(("a" + n + "s.mdb").c_str()), file(("b" + n + "s.mdb").c_str())};
        fs::copy_file(file("a.mdb"), ours[0]);
        fs::copy_file(file("b.mdb"), ours[1]);
        fs::copy_file(file("a.mdb"), theirs[0]);
        fs::copy_file(file("b.mdb"), theirs[1]);

        // The program: the transfer over both files, every site selected, "Move", "All".
        const long rssBefore = bench::residentKb();
        sites::SiteTable table;
        BenchHost host(registry, table, ours[0], ours[1]);
        host.LoadSites(0);
        sites::SiteTransfer transferer(registry, reporter, services, table, host);
        bench::resetPeak();
        const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
        start = Clock::now();
        transferer.run(0, sites::TransferOptions{true, false});
        const double program = seconds(start);
        const double programCpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const long peak = bench::peakKb();
        registry.CloseAllDatabases();

        // The shell: the same statements as one script, on tables of the same design (the engine's
        // own CREATE statement, field rules included) and with the same records of their fields.
        const std::string design = shellOutput("sqlite3 '" + theirs[0] + "' \"SELECT sql FROM sqlite_master WHERE name='R1'\"");
        const std::string head = "CREATE TABLE \"R1\"";
        if (design.rfind(head, 0) != 0) std::fprintf(stderr, "unexpected design of R1: %s\n", design.c_str());
        const std::string script = file(("move" + n + ".sql").c_str());
        {
            std::ofstream out(script);
            // The program's commits: one of the target a site (its row, the readings table with
            // the records of its fields, the rows), then, once every site is copied, one of the
            // source a site (row, table and the table's records removed).
            out << "ATTACH '" << theirs[0] << "' AS s;\n";
            for (int s = 1; s <= kSites; ++s) {
                const std::string site = std::to_string(s), r = "R" + site;
                out << "BEGIN;\n"
                    << "INSERT INTO main.SITES SELECT * FROM s.SITES WHERE SITE=" << site << ";\n"
                    << "CREATE TABLE main.\"" << r << "\"" << design.substr(head.size()) << ";\n"
                    << "INSERT INTO main.MSysFields SELECT * FROM s.MSysFields WHERE TableName='" << r << "';\n"
                    << "INSERT INTO main.\"" << r << "\" SELECT * FROM s.\"" << r << "\";\n"
                    << "COMMIT;\n";
            }
            for (int s = 1; s <= kSites; ++s) {
                const std::string site = std::to_string(s), r = "R" + site;
                out << "BEGIN;\n"
                    << "DELETE FROM s.SITES WHERE SITE=" << site << ";\n"
                    << "DROP TABLE s.\"" << r << "\";\n"
                    << "DELETE FROM s.MSysObjects WHERE Name='" << r << "';\n"
                    << "DELETE FROM s.MSysFields WHERE TableName='" << r << "';\n"
                    << "DELETE FROM s.MSysIndexes WHERE TableName='" << r << "';\n"
                    << "COMMIT;\n";
            }
        }
        // Less the shell's start-up and the opening of its file: our side opened both files
        // before the clock started.
        const double setup = bench::shellSetup(theirs[1]);
        const double shellCpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
        const double sqlite = std::max(1e-6, bench::timedShell("sqlite3 '" + theirs[1] + "' < '" + script + "'") - setup);
        const double shellCpu = bench::cpuSeconds(RUSAGE_CHILDREN) - shellCpuBefore;
        std::printf("move %d sites x %d rows: program %.2f s, sqlite3 shell %.2f s, ratio %.2f (goal <= 1.2)\n", kSites,
                    kRows, program, sqlite, program / sqlite);
        // On a shared machine the wall times wander with the others' load; the processor time
        // each side used is steadier (the shell's includes its start-up, a few milliseconds).
        std::printf("processor time: program %.2f s, sqlite3 shell %.2f s\n", programCpu, shellCpu);
        std::printf("memory: %.1f MB before the move, peak %.1f MB during it (%d readings rows, %.1f MB of data)\n",
                    rssBefore / 1024.0, peak / 1024.0, kSites * kRows, fs::file_size(file("a.mdb")) / 1e6);
        bench::result("move_" + std::to_string(kSites) + "_sites" + (kHeld ? "_into_" + std::to_string(kHeld) : std::string()), program,
                      sqlite, "<=1.2", peak);
        for (const std::string& f : {ours[0], ours[1], theirs[0], theirs[1]}) fs::remove(f);
    }

    if (std::getenv("TW_BENCH_SKIP_LIST")) {
        registry.CloseAllDatabases();
        fs::remove_all(dir);
        return 0;
    }

    // Loading 30,000 sites into a list.
    {
        engine::Database big = ws.CreateDatabase(file("big.mdb"), engine::dbLangGeneral, engine::dbVersion20);
        sitesTable(big);
        big.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM],[CRNTDATE]) VALUES (1,'North Block','R',3,"
                    "#2024-05-01 10:30#)",
                    engine::dbFailOnError);
        grow(big, "SITES", "[SITE]", "[NAME],[FROM],[FARM],[CRNTDATE]", kListed);
        big.Close();
    }
    engine::Database big;
    registry.OpenDatabase(file("big.mdb"), big);
    for (int round = 0; round < bench::rounds(); ++round) {
        QListWidget list;
        bench::resetPeak();
        start = Clock::now();
        sites::SiteTable listed;
        list.setUpdatesEnabled(false);
        const int read = sites::readSites(big, sites::SiteOrder::Number, listed, 0, [&](const std::string& t, std::int32_t s) {
            auto* item = new QListWidgetItem(QString::fromStdString(t));
            item->setData(Qt::UserRole, s);
            list.addItem(item);
        });
        list.setUpdatesEnabled(true);
        const double load = seconds(start);
        const long peak = bench::peakKb();
        // The shell's SELECT alone, its start-up and the opening of the file taken off: ours has
        // the file open.
        const double select = bench::shellWork(file("big.mdb"), "SELECT SITE,NAME,\"FROM\",FARM,CRNTDATE FROM SITES ORDER BY SITE",
                                               bench::shellSetup(file("big.mdb")), 10);
        std::printf("load %d sites into a list: program %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal <= 5)\n", read, load,
                    select, load / select);
        bench::result("list_" + std::to_string(kListed) + "_sites", load, select, "<=5", peak);
    }

    registry.CloseAllDatabases();
    fs::remove_all(dir);
    return 0;
}
