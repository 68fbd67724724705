/*
 * Checks how the two site lists of the page are filled from the SITES tables of the data files,
 * and what the operator is told when that fails. Most tests write rows through the engine, close
 * the database, then open the page on it and compare the list entries with the records in
 * ma_Sites, which must stay in step. Expected messages have to be announced before the action that
 * raises them. SiteTable, which holds those records, is also tested alone up to its size limit.
 */
#include <QLabel>
#include <QRadioButton>

#include "sites/site_lists.h"
#include "sites_fixture.h"

namespace {

using SiteListsTest = SitesTest;

// option is an index into Opt_SiteOrder; entries are compared exactly, trailing blanks included.
struct OrderCase {
    int option;
    QStringList entries;
};

TEST_F(SiteListsTest, EachOrderHasItsEntryFormatAndReloadsBothLists) {
    makeSitesFile(a);
    {
        engine::Database d = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        // The sites go in as 12, 7, 30, which matches none of the expected orders, so a list left
        // unsorted fails every case.
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (12,'North Block','R12',3)", 128);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (7,Null,'R7',3)", 128);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (30,'Apple','R30',1)", 128);
        d.Close();
    }
    open(a, "");  // an empty second box: that list stays empty without a message
    // The first case is the order on opening, and the last returns to it. By name, the site with a
    // Null name comes first and its entry keeps the blank before [7].
    const OrderCase cases[] = {
        {1, {"7 (F:3) ", "12 (F:3) North Block", "30 (F:1) Apple"}},
        {1, {" [7] F:3 ", "Apple [30] F:1 ", "North Block [12] F:3 "}},
        {2, {"F:1 [30] Apple", "F:3 [7] ", "F:3 [12] North Block"}},
        {0, {"7 (F:3) ", "12 (F:3) North Block", "30 (F:1) Apple"}},
    };
    EXPECT_EQ(entries(page()->Lst_Sites[0]), cases[0].entries);
    // Starts at 1 because opening has already shown case 0. Each option differs from the one
    // before, which matters since checking a button already checked changes nothing.
    for (int k = 1; k < 4; ++k) {
        page()->Opt_SiteOrder[cases[k].option]->setChecked(true);
        EXPECT_EQ(entries(page()->Lst_Sites[0]), cases[k].entries) << "order " << cases[k].option;
        EXPECT_EQ(page()->Lst_Sites[1]->count(), 0);
        EXPECT_EQ(page()->ma_Sites().count(0), 3);
    }
    // Item data and records follow the entries.
    EXPECT_EQ(listed(0), (std::vector<int>{7, 12, 30}));
    // Records count from 1 and list rows from 0: record 2 belongs to the second entry, site 12.
    EXPECT_EQ(page()->ma_Sites().record(0, 2).ReadingsTable.asText(), "R12");
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(SiteListsTest, MissingOrEmptySitesTableIsTold) {
    // The first file has no SITES table at all, the second an empty one; each gets its own
    // message, in the order of the sides.
    support::makeDataFile(a, {"OTHER"});
    makeSitesFile(b);
    dialogs.expectMessages(2);
    open(a, b);
    EXPECT_EQ(boxTexts(), QStringList({q("No SITES table in: " + a), q("No sites in table SITES in: " + b)}));
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
    EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
    EXPECT_EQ(page()->Lst_Sites[0]->count(), 0);
    EXPECT_EQ(page()->ma_Sites().count(1), 0);
}

TEST_F(SiteListsTest, ASiteWithoutNumberStopsLoadingWithTheEntriesBefore) {
    makeSitesFile(a);
    {
        engine::Database d = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (1,'A','R1',1)", 128);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (2,'B','R2',1)", 128);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (Null,'C','R3',1)", 128);
        d.Close();
    }
    dialogs.expectMessages(1);
    open(a, "");  // in number order the site without number comes first
    EXPECT_EQ(page()->Lst_Sites[0]->count(), 0);
    // Boxes pile up, so the first load's message is cleared to let the size check below count the
    // second load alone.
    dialogs.clear();
    dialogs.expectMessages(1);
    // By name the row without number, C, comes last, so A and B are already listed when loading
    // stops, and they stay.
    page()->Opt_SiteOrder[1]->setChecked(true);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Tabwright32:LoadSites")) << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(entries(page()->Lst_Sites[0]), QStringList({"A [1] F:1 ", "B [2] F:1 "}));
    EXPECT_EQ(page()->ma_Sites().count(0), 2);
}

TEST_F(SiteListsTest, TwoHundredFiftySitesGrowTheTableInStepsOfAHundred) {
    makeSitesFile(a);
    {
        engine::Database d = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        for (int k = 0; k < 250; ++k)
            d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM]) VALUES (" + std::to_string(12 + 7 * k) +
                          ",'S','R',1)",
                      128);
        d.Close();
    }
    open(a, "");
    EXPECT_EQ(page()->Lst_Sites[0]->count(), 250);
    EXPECT_EQ(page()->ma_Sites().count(0), 250);
    // The table starts with room for 100. Record 101 makes it 201 and record 202 makes it 302,
    // which is enough for 250.
    EXPECT_EQ(page()->ma_Sites().highest(), 302);
    EXPECT_EQ(page()->ma_Sites().record(0, 250).SiteNumber, 12 + 7 * 249);
}

TEST(SiteTable, StopsBeforePassingRecord32767AndKeepsItsRow) {
    sites::SiteTable table;
    EXPECT_EQ(table.highest(), 100);
    int added = 0;
    try {
        // added goes up only after a successful add, so at the error it equals the records held,
        // and the last site number is one less.
        for (;; ++added) table.add(1, sites::SiteRecord{added, {}, {}, {}});
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.number(), 6);
    }
    // Growing in steps of 101 from 100 reaches 32723 after 323 steps. The next would give 32824,
    // past 32767, so error 6 comes before the row is added.
    EXPECT_EQ(added, 32723);
    EXPECT_EQ(table.count(1), 32723);
    EXPECT_LE(table.highest(), 32767);
    EXPECT_TRUE(table.SiteInList(1, 32722));
    // Number 5 was added to side 1 only; the sides are searched separately.
    EXPECT_FALSE(table.SiteInList(0, 5));
    table.Reset();
    EXPECT_EQ(table.count(1), 0);
    EXPECT_EQ(table.highest(), 100);
}

struct DateCase {
    const char* value;  // CRNTDATE as a Jet literal
    QString shown;
};

TEST_F(SiteListsTest, LastDateInFormatC) {
    makeSitesFile(a);
    // A time of midnight is left out, and so is the date 1899-12-30, day zero of Jet dates. A Null
    // date shows as empty text, unlike the "-" shown when no single site is selected.
    const DateCase cases[] = {
        {"#2024-03-05 14:30:15#", "3/5/24 2:30:15 PM"},
        {"#2024-03-05#", "3/5/24"},
        {"#1899-12-30 08:05:00#", "8:05:00 AM"},
        {"Null", ""},
    };
    {
        engine::Database d = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        for (int i = 0; i < 4; ++i)
            d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM],[CRNTDATE]) VALUES (" + std::to_string(i + 1) +
                          ",'S','R',1," + cases[i].value + ")",
                      128);
        d.Close();
    }
    open(a, "");
    EXPECT_EQ(page()->lbl_LastDate[0]->text(), "-");
    for (int i = 0; i < 4; ++i) {
        // Site i + 1 was inserted with the date of cases[i].
        select(0, {i + 1});
        EXPECT_EQ(page()->lbl_LastDate[0]->text(), cases[i].shown) << cases[i].value;
    }
    select(0, {1, 2});
    EXPECT_EQ(page()->lbl_LastDate[0]->text(), "-");
    EXPECT_EQ(page()->lbl_LastDate[1]->text(), "-");
}

}  // namespace
