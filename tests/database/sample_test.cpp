/*
 * Checks the data file that tools::makeSample writes by opening it through the engine and reading
 * it back. The FROM field of each SITES row names the table holding that site's readings, so the
 * tests walk SITES and build a second query from each name. A small sample is used for the field
 * types, key and reference rows, a large one for the dates, and a last test for the refusal to
 * overwrite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "engine/engine.h"
#include "engine/value.h"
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

    // FROM is a reserved word in SQL, so as a field name it has to stand in brackets.
    engine::Recordset rows = db.OpenRecordset("SELECT [SITE],[FROM] FROM SITES ORDER BY SITE");
    int count = 0;
    for (; !rows.Eof(); rows.MoveNext(), ++count) {
        const std::string readings = rows.GetValue("FROM").asText();
        EXPECT_EQ(readings, "R" + rows.GetValue("SITE").asText());
        // Rows with a negative TYPE are the reference rows. Each table needs exactly three, and
        // the RecordCount check below asks for more than three so that ordinary readings exist
        // too.
        engine::Recordset reference = db.OpenRecordset("SELECT [TYPE] FROM " + readings + " WHERE [TYPE]<0");
        int negative = 0;
        for (; !reference.Eof(); reference.MoveNext()) ++negative;
        EXPECT_EQ(negative, 3) << readings;
        EXPECT_GT(db.GetTableDefs().Item(readings).RecordCount(), 3) << readings;
    }
    EXPECT_EQ(count, 4);
    db.Close();
}

// Sites start three days apart, so a sample of a few hundred runs past 2024 into the next
// February: every reading must fall on a real calendar day, a week after the one before.
TEST(SampleFile, ManySitesRunOverSeveralYears) {
    support::TempFolder dir;
    const std::string path = dir.path("many.mdb");
    const int siteCount = 200;
    tools::makeSample(path, siteCount);

    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    engine::Recordset sites = db.OpenRecordset("SELECT [SITE],[FROM],[CRNTDATE] FROM SITES ORDER BY SITE");
    int count = 0;
    bool crossedFebruary = false;
    for (; !sites.Eof(); sites.MoveNext(), ++count) {
        const std::string table = sites.GetValue("FROM").asText();
        SCOPED_TRACE(table);
        ASSERT_NO_THROW(db.GetTableDefs().Item(table));
        // The seven-day check compares neighbouring rows, so it relies on this sort bringing the
        // ordinary readings out in rising date order, after the negative types.
        engine::Recordset rows = db.OpenRecordset("SELECT [READDATE],[TYPE] FROM " + table + " ORDER BY [TYPE], [READDATE]");
        std::set<int> reference;
        double previous = 0;
        engine::DateTime last;
        int weekly = 0;
        for (; !rows.Eof(); rows.MoveNext()) {
            const engine::DateTime date = rows.GetValue("READDATE").asDate();
            // Each date makes two round trips, through ISO text and through its serial number, and
            // must come back unchanged both ways.
            const auto again = engine::DateTime::parseIso(date.iso());
            ASSERT_TRUE(again.has_value()) << date.iso();
            EXPECT_EQ(*again, date) << date.iso();
            EXPECT_EQ(engine::DateTime::fromSerial(date.serial()), date) << date.iso();
            const int type = static_cast<int>(rows.GetValue("TYPE").asDouble());
            if (type < 0) {
                reference.insert(type);
                continue;
            }
            // The whole part of the serial is the day and the fraction is the time, so flooring
            // compares calendar days whatever the hour.
            const double day = std::floor(date.serial());
            // The first reading has no predecessor and is only counted; from the second on, the
            // step must be 7.
            if (weekly++ > 0) {
                EXPECT_EQ(day - previous, 7.0) << date.iso();
            }
            previous = day;
            last = date;
            // Stays true once one reading falls in March 2025 or later in that year, which shows
            // that the dates went past the end of that February.
            crossedFebruary = crossedFebruary || (date.year == 2025 && date.month >= 3);
        }
        EXPECT_EQ(reference, (std::set<int>{-3, -2, -1}));
        EXPECT_GT(weekly, 0);
        EXPECT_EQ(sites.GetValue("CRNTDATE").asDate(), last);
    }
    EXPECT_EQ(count, siteCount);
    EXPECT_TRUE(crossedFebruary) << "the sample reaches past February 2025";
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
