// Repair of files with a page of random bytes: whatever the bytes, the salvage ends in bounded
// time, keeps every row of the pages left whole, and reports each damaged run of rows once. The
// bytes come from a fixed seed, so a failing case repeats.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "engine/repair.h"
#include "support/data_files.h"
#include "support/temp_folder.h"
#include "tools/sample.h"
#include "upkeep_files.h"

using namespace upkeep_test;

namespace {

// A page of the file to damage, chosen once the file is made.
using PagePick = std::function<int(const std::string& path)>;

struct RandomCase {
    const char* name;
    bool sample;  ///< the program's sample file (many small readings tables), else one large table
    const char* table;  ///< the table whose page is damaged
    PagePick page;
    unsigned seed;
};

std::vector<int> pagesOf(const std::string& path, const std::string& name, const std::string& type) {
    std::vector<int> out;
    for (const std::string& r : rows(path, "SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = '" + type + "' ORDER BY pageno"))
        out.push_back(std::stoi(r));
    return out;
}

PagePick leafOf(const std::string& table, double where) {
    return [=](const std::string& path) {
        const auto leaves = pagesOf(path, table, "leaf");
        return leaves.at(static_cast<size_t>(where * static_cast<double>(leaves.size() - 1)));
    };
}

PagePick interiorOf(const std::string& table) {
    return [=](const std::string& path) { return pagesOf(path, table, "internal").at(0); };
}

// The bytes after the page header's first 8 bytes, as an operator's script would overwrite them.
void randomBytes(const std::string& path, int page, unsigned seed) {
    const int size = pageSize(path);
    std::string bytes = readPage(path, page, size);
    std::mt19937 gen(seed);
    for (int i = 8; i < 8 + 4000 && i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(gen() & 0xff);
    writePage(path, page, bytes);
}

// The rows of a table outside the leaf page `damaged`, by row id. Nothing is promised when the
// page is no leaf of the table: the rows below a damaged inner page cannot be reached.
std::map<std::int64_t, std::string> rowsOutside(const std::string& path, const std::string& table, int damaged) {
    const int size = pageSize(path);
    const std::vector<int> leaves = pagesOf(path, table, "leaf");
    const bool leaf = std::find(leaves.begin(), leaves.end(), damaged) != leaves.end();
    // A page of an index loses no row: the index is made again from the table.
    const bool ofIndex = one(path, "SELECT count(*) FROM dbstat d JOIN sqlite_master m ON m.name = d.name WHERE d.pageno = " +
                                       std::to_string(damaged) + " AND m.type = 'index'") == "1";
    if (!leaf && !ofIndex) return {};
    const std::set<std::int64_t> onPage = leaf ? rowIdsOn(readPage(path, damaged, size)) : std::set<std::int64_t>();
    std::map<std::int64_t, std::string> out;
    for (const std::string& r : rows(path, "SELECT rowid, * FROM \"" + table + "\" NOT INDEXED ORDER BY rowid")) {
        const auto id = std::stoll(r.substr(0, r.find('|')));
        if (!onPage.count(id)) out[id] = r;
    }
    return out;
}

std::map<std::int64_t, std::string> rowsOf(const std::string& path, const std::string& table) {
    std::map<std::int64_t, std::string> out;
    for (const std::string& r : rows(path, "SELECT rowid, * FROM \"" + table + "\" NOT INDEXED ORDER BY rowid"))
        out[std::stoll(r.substr(0, r.find('|')))] = r;
    return out;
}

class RepairRandomDamage : public ::testing::TestWithParam<RandomCase> {};

}  // namespace

TEST_P(RepairRandomDamage, EndsSoonKeepsTheWholePagesAndReportsTheRunOnce) {
    const RandomCase& c = GetParam();
    support::TempFolder dir;
    const std::string path = dir.path("DATA.MDB");
    if (c.sample) tools::makeSample(path, 40);
    else makeFieldFile(path, 20000);
    const std::string table = c.table;
    const int page = c.page(path);
    const auto kept = rowsOutside(path, table, page);
    randomBytes(path, page, c.seed);

    // In a child, so that a salvage that never ends fails the test instead of hanging it.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string said;
        try {
            const engine::RepairReport report = engine::repairDatabase(path);
            said = "ok\n";
            for (const std::string& line : report.lost) said += line + "\n";
        } catch (const engine::Error& e) {
            said = "error\n" + e.description() + "\n";
        }
        (void)!write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    ASSERT_TRUE(ended) << "the repair did not end within 60 s";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 20.0);
    ASSERT_EQ(said.rfind("ok\n", 0), 0u) << said;

    EXPECT_EQ(checked(path), "ok");
    const auto after = rowsOf(path, table);
    for (const auto& [id, row] : kept) {
        auto it = after.find(id);
        if (it == after.end() || it->second != row) {
            ADD_FAILURE() << "row " << id << " of a whole page was " << (it == after.end() ? "lost" : "changed to " + it->second) << "\n" << said;
            break;
        }
    }
    // One line for the damaged run of the table, not one per step of the search.
    int lines = 0;
    std::istringstream in(said.substr(3));
    for (std::string line; std::getline(in, line);)
        lines += line.rfind("table " + table + ":", 0) == 0 && line.find("could not be read") != std::string::npos;
    EXPECT_LE(lines, 1) << said;
}

INSTANTIATE_TEST_SUITE_P(Seeded, RepairRandomDamage,
                         ::testing::Values(RandomCase{"SampleR12FirstLeaf", true, "R12", leafOf("R12", 0.0), 1},
                                           RandomCase{"SampleR12FirstLeafSeed2", true, "R12", leafOf("R12", 0.0), 2},
                                           RandomCase{"SampleR12LastLeaf", true, "R12", leafOf("R12", 1.0), 3},
                                           RandomCase{"SampleSites", true, "SITES", leafOf("SITES", 0.0), 4},
                                           RandomCase{"LargeMiddleLeaf", false, "READINGS", leafOf("READINGS", 0.5), 5},
                                           RandomCase{"LargeMiddleLeafSeed6", false, "READINGS", leafOf("READINGS", 0.5), 6},
                                           RandomCase{"LargeFirstLeaf", false, "READINGS", leafOf("READINGS", 0.0), 7},
                                           RandomCase{"LargeLastLeaf", false, "READINGS", leafOf("READINGS", 1.0), 8},
                                           RandomCase{"LargeInterior", false, "READINGS", interiorOf("READINGS"), 9},
                                           RandomCase{"LargeIndexLeaf", false, "READINGS", leafOf("READINGS.ByID", 0.5), 10},
                                           RandomCase{"SampleMetadata", true, "MSysFields", leafOf("MSysFields", 0.5), 11}),
                         [](const auto& info) { return std::string(info.param.name); });
