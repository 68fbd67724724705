// Objects hold what they own and never their owner: a definition that is refused or never
// appended is freed with the last handle to it. The sanitized build checks for leaks here.

#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace engine;

namespace {

// A table built field by field with an index, the way a copy with structure builds one.
TableDef definition(Database& db, const std::string& name) {
    TableDef t = db.CreateTableDef(name);
    t.GetFields().Append(t.CreateField("SITE", dbLong));
    t.GetFields().Append(t.CreateField("NAME", dbText, 40));
    Index i = t.CreateIndex("PrimaryKey");
    i.SetPrimary(true);
    i.GetFields().Append(i.CreateField("SITE"));
    t.GetIndexes().Append(i);
    return t;
}

TEST(Ownership, DefinitionsRefusedNeverAppendedOrAppendedLeaveNothingBehind) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leaks are seen only in the sanitized build";
#else
    testsupport::TempDir dir;
    {
        Database db = testsupport::create(dir.file("own.mdb"));
        db.GetTableDefs().Append(definition(db, "SITES"));
        EXPECT_JET_ERROR(db.GetTableDefs().Append(definition(db, "SITES")), err::TableExists);
        (void)definition(db, "NEVER").GetIndexes().Count();
        TableDef appended = db.GetTableDefs().Item("SITES");
        Index key = appended.GetIndexes().Item("PrimaryKey");
        EXPECT_EQ(key.GetFields().Item(0).Name(), "SITE");
        db.Close();
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
