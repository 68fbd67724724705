#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine.h"
#include "support/data_files.h"
#include "support/temp_folder.h"
#include "tools/sample.h"

namespace {

TEST(SampleFile, SitesWithTheirReadingsTables) {
    support::TempFolder dir;
    const std::string path = dir.path("sample.mdb");
    tools::makeSample(path, 4);
    EXPECT_FALSE(support::isOpen(path)) << "the sample is closed once written";

    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    engine::TableDef sites = db.GetTableDefs().Item("SITES");
    EXPECT_EQ(sites.GetFields().Item("SITE").Type(), engine::dbLong);
    EXPECT_EQ(sites.GetFields().Item("NAME").Type(), engine::dbText);
    EXPECT_EQ(sites.GetFields().Item("FROM").Size(), 50);
    EXPECT_EQ(sites.GetFields().Item("CRNTDATE").Type(), engine::dbDate);
    engine::Index key = sites.GetIndexes().Item("PrimaryKey");
    EXPECT_TRUE(key.Primary());
    EXPECT_EQ(key.GetFields().Item(0).Name(), "SITE");

    engine::Recordset rows = db.OpenRecordset("SELECT [SITE],[FROM] FROM SITES ORDER BY SITE");
    int count = 0;
    for (; !rows.Eof(); rows.MoveNext(), ++count) {
        const std::string readings = rows.GetValue("FROM").asText();
        EXPECT_EQ(readings, "R" + rows.GetValue("SITE").asText());
        engine::Recordset reference = db.OpenRecordset("SELECT [TYPE] FROM " + readings + " WHERE [TYPE]<0");
        int negative = 0;
        for (; !reference.Eof(); reference.MoveNext()) ++negative;
        EXPECT_EQ(negative, 3) << readings;
        EXPECT_GT(db.GetTableDefs().Item(readings).RecordCount(), 3) << readings;
    }
    EXPECT_EQ(count, 4);
    db.Close();
}

TEST(SampleFile, RefusesAnExistingFile) {
    support::TempFolder dir;
    const std::string path = dir.path("taken.mdb");
    support::writeFile(path, "keep me");
    EXPECT_THROW(tools::makeSample(path, 2), engine::Error);
    EXPECT_EQ(support::fileBytes(path), "keep me");
}

}  // namespace
