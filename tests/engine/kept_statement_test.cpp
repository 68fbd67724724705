// The connection's store of prepared statements: a statement taken again is the one given back,
// it answers for the schema as it is now, and none outlives its connection's store.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "engine/internal.h"
#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

const char* const kCount = "SELECT count(*) FROM main.sqlite_master WHERE type='table'";

long long countTables(sqlite3* db) {
    detail::Statement st = detail::Statement::kept(db, kCount);
    EXPECT_TRUE(st.step());
    return st.integer(0);
}

}  // namespace

TEST(KeptStatements, ATakenStatementIsTheOneGivenBackAndSeesTheSchemaAsItIsNow) {
    TempDir dir;
    detail::Connection c(dir.file("kept.db"), false, true);
    sqlite3_stmt* first = nullptr;
    {
        detail::Statement st = detail::Statement::kept(c.get(), kCount);
        first = st.get();
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), 0);
    }
    c.exec("CREATE TABLE A (X INTEGER); CREATE TABLE B (Y TEXT)");
    {
        detail::Statement st = detail::Statement::kept(c.get(), kCount);
        EXPECT_EQ(st.get(), first);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), 2);
        // One of the same text taken while the first is out is another statement.
        detail::Statement second = detail::Statement::kept(c.get(), kCount);
        EXPECT_NE(second.get(), first);
        ASSERT_TRUE(second.step());
        EXPECT_EQ(second.integer(0), 2);
    }
    // Given back unbound and reset: a bound value of the last use is not carried over.
    {
        detail::Statement st = detail::Statement::kept(c.get(), "SELECT ?1 IS NULL");
        st.bind(1, std::int64_t{7});
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), 0);
    }
    detail::Statement again = detail::Statement::kept(c.get(), "SELECT ?1 IS NULL");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.integer(0), 1);
}

TEST(KeptStatements, AStatementGivenBackAfterItsConnectionClosedJoinsNoOtherStore) {
    TempDir dir;
    const std::string path = dir.file("kept.db");
    auto c = std::make_unique<detail::Connection>(path, false, true);
    c->exec("CREATE TABLE A (X INTEGER)");
    EXPECT_EQ(countTables(c->get()), 1);
    detail::Statement out = detail::Statement::kept(c->get(), kCount);
    c->close();  // the store's statements go with it; the one out is finalized when given back
    out = detail::Statement();
    c = std::make_unique<detail::Connection>(dir.file("other.db"), false, true);
    c->exec("CREATE TABLE B (Y TEXT); CREATE TABLE C (Z TEXT)");
    detail::Statement st = detail::Statement::kept(c->get(), kCount);
    EXPECT_EQ(sqlite3_db_handle(st.get()), c->get());
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), 2);
    // The first file is held by nothing: it can be removed and made again from scratch.
    std::filesystem::remove(path);
    detail::Connection fresh(path, false, true);
    EXPECT_EQ(countTables(fresh.get()), 0);
}
