// Every Text and Memo value of the fixture files, read with the reader's own decoder and with
// libmdb's conversion, which it replaced: for text inside the Basic Multilingual Plane (all the
// fixtures hold) both must read exactly the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/engine.h"
#include "engine/jet/reader/jet_file.h"

using namespace engine;
using namespace engine::jet;
namespace fs = std::filesystem;

namespace {

struct Counted {
    long values = 0, nonAscii = 0;
};

Counted compareFile(const std::string& path) {
    JetFile own(path, TextDecoding::Own), library(path, TextDecoding::Library);
    Counted n;
    for (const auto& e : own.tables()) {
        auto a = own.open(e.name), b = library.open(e.name);
        std::vector<Cell> ra, rb;
        long row = 0;
        while (a->next(ra)) {
            EXPECT_TRUE(b->next(rb)) << path << ": " << e.name;
            ++row;
            for (size_t i = 0; i < ra.size(); ++i) {
                const int type = a->columns()[i].type;
                if (type != dbText && type != dbMemo) continue;
                EXPECT_EQ(ra[i].kind, rb[i].kind) << e.name << " row " << row;
                if (ra[i].kind == Cell::Kind::Null) continue;
                EXPECT_EQ(ra[i].bytes, rb[i].bytes) << path << ": table " << e.name << ", field " << a->columns()[i].name << ", row " << row;
                ++n.values;
                for (unsigned char c : ra[i].bytes)
                    if (c >= 0x80) {
                        ++n.nonAscii;
                        break;
                    }
            }
        }
        EXPECT_FALSE(b->next(rb)) << path << ": " << e.name;
    }
    return n;
}

TEST(JetText, EveryTextAndMemoOfTheFixturesReadsAsBefore) {
    if (!fs::exists(fs::path(TW_JET_FIXTURES) / "dates-jet4.mdb")) GTEST_SKIP() << "no Jet fixtures in " << TW_JET_FIXTURES;
    // Text values that are not Null, in user and system tables, and how many of them hold letters
    // outside ASCII, as counted when this was written: every one of them was compared.
    const std::map<std::string, std::pair<long, long>> expected = {
        {"dates-jet4.mdb", {85, 0}}, {"products-jet3.mdb", {290, 18}}, {"queries-jet3.mdb", {122, 0}}, {"types-jet3.mdb", {27, 0}}};
    for (const auto& [file, counts] : expected) {
        const Counted n = compareFile((fs::path(TW_JET_FIXTURES) / file).string());
        EXPECT_EQ(n.values, counts.first) << file;
        EXPECT_EQ(n.nonAscii, counts.second) << file;
    }
}

}  // namespace
