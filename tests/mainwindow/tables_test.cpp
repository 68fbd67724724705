/*
 * Checks how the two table lists are filled, marked and kept in step with the selection, the pages
 * and the menus. A test chooses the first file through start() and the second by setting its box,
 * which loads nothing until LoadRHTableList or a page change follows. Selecting a table in the
 * first list runs its click handling, which puts the bare table name into New Name. Reloading
 * restores the selection through that same handling, so several tests watch New Name to learn
 * whether it ran.
 */
#include <QAction>
#include <QPushButton>
#include <QTabWidget>

#include "transfer/data_page.h"
#include "ui/widgets.h"
#include "window_fixture.h"

namespace {

/// Two files: a.mdb with SITES and R12; b.mdb with its own tables, one attached from a.mdb, a
/// table whose name begins with "msys" in lower case and one beginning with "MSys".
class TableListTest : public WindowTest {
protected:
    std::string a, b;
    // No window is started here, since each test chooses which of the files stands in the first
    // box. The first file is made before the second, whose ORDERS table is attached to SITES in
    // it.
    void SetUp() override {
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
        support::makeDataFile(a, {"SITES", "R12"});
        support::makeDataFile(b, {"msysNotes", "MSysOwn", "SITES"}, {{"ORDERS", a, "SITES"}});
    }
    // Compares the text as listed, so an attached table is looked up with its star. Call it after
    // the list is loaded, and again after a reload, as rows may shift; -1 means no such entry.
    int row(const QString& text) const {
        for (int i = 0; i < window->lst_tables()->count(); ++i)
            if (window->lst_tables()->item(i)->text() == text) return i;
        return -1;
    }
};

TEST_F(TableListTest, HidesMSysTablesAndMarksAttachedOnes) {
    start(q(b));
    // The prefix is matched with its case: MSysOwn is hidden and msysNotes stays. The star plays
    // no part in the order, or *ORDERS would stand first.
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"msysNotes", "*ORDERS", "SITES"}));
}

TEST_F(TableListTest, SecondListShowsTheSecondFile) {
    start(q(a));
    window->txt_mdbfile(1)->setText(q(b));
    ASSERT_TRUE(window->LoadRHTableList());
    EXPECT_EQ(entries(window->lst_RHtables()), QStringList({"msysNotes", "*ORDERS", "SITES"}));
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"R12", "SITES"}));
}

TEST(TableName, StripsTheAttachedMark) {
    struct Case {
        QString entry, name;
    };
    // At most one star is taken off, and from the front: "**X" keeps its second star and "A*" is
    // unchanged.
    const Case cases[] = {{"*ORDERS", "ORDERS"}, {"SITES", "SITES"}, {"", ""}, {"*", ""}, {"**X", "*X"}, {"A*", "A*"}};
    for (const Case& c : cases) EXPECT_EQ(database::GetTableName(c.entry), c.name) << c.entry.toStdString();
}

TEST_F(TableListTest, SelectionPutsTheTableNameIntoNewName) {
    start(q(b));
    ui::selectRow(window->lst_tables(), row("*ORDERS"));
    EXPECT_EQ(window->dataPage->txt_As->text(), "ORDERS");
}

TEST_F(TableListTest, ReloadSelectsTheSameTableAgainWhileItExists) {
    start(q(a));
    ui::selectRow(window->lst_tables(), row("SITES"));
    // Emptied so that the name can come back by one way alone, the handling of the reselection
    // during the reload.
    window->dataPage->txt_As->clear();
    ASSERT_TRUE(window->LoadTableList());
    EXPECT_EQ(ui::listText(window->lst_tables()), "SITES");
    EXPECT_TRUE(window->lst_tables()->item(row("SITES"))->isSelected());
    EXPECT_EQ(window->dataPage->txt_As->text(), "SITES") << "the reselection is handled as a click";

    // Deleted through the engine, behind the list's back. The reload then finds nothing to
    // reselect and leaves New Name as it was.
    window->mdb_Slot(0).GetTableDefs().Delete("SITES");
    ASSERT_TRUE(window->LoadTableList());
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"R12"}));
    EXPECT_TRUE(window->lst_tables()->selectedItems().isEmpty());
    EXPECT_EQ(window->dataPage->txt_As->text(), "SITES") << "emptying the list is no click";
}

TEST_F(TableListTest, EmptyFirstBoxGivesAnEmptyListSilently) {
    start(q(a));
    window->txt_mdbfile(0)->clear();
    // False with an empty list and no box: an empty path is a normal state, not an error to
    // report.
    EXPECT_FALSE(window->LoadTableList());
    EXPECT_EQ(window->lst_tables()->count(), 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(TableListTest, ClickHandlingDoesNotRunAgainFromWithin) {
    start(q(a));
    // Something the click handling sets off selects another table: that nested selection must not
    // be handled while the first one is.
    int nested = 0;
    // Setting New Name to SITES fires textChanged, which selects R12 while the click on SITES is
    // still being handled. The counter stops the slot from selecting a second time.
    QObject::connect(window->dataPage->txt_As, &QLineEdit::textChanged, [&] {
        if (++nested == 1) ui::selectRow(window->lst_tables(), row("R12"));
    });
    ui::selectRow(window->lst_tables(), row("SITES"));
    // Had the nested selection been handled too, New Name would have changed to R12 and the count
    // would be 2. Instead the highlight moves to R12 and New Name stays at SITES.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(ui::listText(window->lst_tables()), "R12");
    EXPECT_EQ(window->dataPage->txt_As->text(), "SITES");
}

TEST_F(TableListTest, AttachedTablesAreRefusedForChanges) {
    start(q(b));
    // The same file goes into both boxes, so each list has an attached table to refuse.
    window->txt_mdbfile(1)->setText(q(b));
    ASSERT_TRUE(window->LoadRHTableList());
    ui::selectRow(window->lst_tables(), row("SITES"));
    // The first argument picks the list, 0 or 1. True means the table is attached and the operator
    // has been told, so a caller must stop; false comes without a message.
    EXPECT_FALSE(window->CheckAttachedTable(0, false));
    EXPECT_TRUE(dialogs.boxes().empty());

    ui::selectRow(window->lst_tables(), row("*ORDERS"));
    dialogs.expectMessages(1);
    EXPECT_TRUE(window->CheckAttachedTable(0, false));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "The properties of an attached tables cannot be changed");
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);

    ui::selectRow(window->lst_RHtables(), 1);  // "*ORDERS" in the second list
    dialogs.expectMessages(1);
    EXPECT_TRUE(window->CheckAttachedTable(1, true));
}

TEST_F(TableListTest, NoSelectionLeavesTheLookupErrorToTheCaller) {
    // After the start no table is selected. The lookup's error passes through as an exception and
    // no box is shown, so a caller must be ready to catch it.
    start(q(a));
    EXPECT_THROW(window->CheckAttachedTable(0, false), engine::Error);
}

TEST_F(TableListTest, SecondRowIsShownOnlyOnDataAndMoveSites) {
    start(q(a));
    const bool shown[7] = {true, false, false, false, false, false, true};
    // The order covers the changes that matter: hidden to shown (5 to 6), shown to shown (6 to 0),
    // shown to hidden (0 to 5) and back again (5 to 0).
    for (int page : {1, 2, 3, 4, 5, 6, 0, 5, 0}) {
        window->showPage(page);
        EXPECT_EQ(window->mi_CurrentTab(), page);
        for (QWidget* w : {static_cast<QWidget*>(window->txt_mdbfile(1)), static_cast<QWidget*>(window->lbl_open[1]),
                           static_cast<QWidget*>(window->cmd_Getmdbfile[1]),
                           static_cast<QWidget*>(window->cmd_Getmdbfile[3])})
            EXPECT_EQ(w->isVisible(), shown[page]) << "page " << page << ", " << w->objectName().toStdString();
        EXPECT_TRUE(window->txt_mdbfile(0)->isVisible());
    }
}

TEST_F(TableListTest, ChangingThePageReloadsTheTableList) {
    start(q(a));
    engine::TableDef added = window->mdb_Slot(0).CreateTableDef("ADDED");
    added.GetFields().Append(added.CreateField("ID", engine::dbLong));
    window->mdb_Slot(0).GetTableDefs().Append(added);
    // Still two entries: a table appended through the engine does not reach the list until
    // something reloads it.
    EXPECT_EQ(window->lst_tables()->count(), 2);
    window->showPage(database::PageTables);
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"ADDED", "R12", "SITES"}));
}

TEST_F(TableListTest, MenusBringTheirPageForwardFirst) {
    start(q(a));
    struct Case {
        QAction* item;
        int page;
    };
    // Consecutive rows name different pages, and the first differs from the start page 0, so no
    // row can pass because its page was already in front.
    const Case cases[] = {{window->mnu_Queries[0], 1}, {window->mnu_Indexes[4], 2}, {window->mnu_Fields[2], 3},
                          {window->mnu_Tables[1], 4},  {window->mnu_File[2], 0},    {window->mnu_Fields[0], 3}};
    for (const Case& c : cases) {
        c.item->trigger();
        EXPECT_EQ(window->SSTab1->currentIndex(), c.page) << c.item->text().toStdString();
        EXPECT_EQ(window->mi_CurrentTab(), c.page) << "LoadMainList ran for " << c.item->text().toStdString();
    }
}

}  // namespace

namespace {

// What the list shows highlighted is its selection: once a click on its empty area took the
// highlight away, nothing brings a table back by itself, and New Name keeps what was typed.
TEST_F(TableListTest, AListWithoutHighlightStaysSoThroughPageChanges) {
    start(q(a));
    ui::selectRow(window->lst_tables(), row("SITES"));
    // A real mouse click, since clearing the selection in code would not show what the list does
    // with an operator's click on its empty area.
    clickBelowEntries(window->lst_tables());
    ASSERT_TRUE(window->lst_tables()->selectedItems().isEmpty());
    // A text that is no table's name, so any handled selection would overwrite it and be noticed.
    window->dataPage->txt_As->setText("MINE");
    window->txt_mdbfile(1)->setText(q(b));
    // Going away and back reloads the lists twice, and neither reload may bring the old selection
    // back.
    window->showPage(database::PageQueries);
    window->showPage(database::PageData);
    EXPECT_TRUE(window->lst_tables()->selectedItems().isEmpty());
    EXPECT_EQ(ui::listText(window->lst_tables()), "");
    EXPECT_EQ(window->dataPage->txt_As->text(), "MINE");
    // With no table highlighted the copy has nothing to copy and asks nothing.
    window->dataPage->cmd_copy[0]->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // The second box was filled in without a load call, so these entries show that the page
    // changes loaded the second list as well.
    EXPECT_EQ(entries(window->lst_RHtables()), QStringList({"msysNotes", "*ORDERS", "SITES"}));
}

}  // namespace
