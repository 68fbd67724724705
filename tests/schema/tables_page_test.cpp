/*
 * Exercises the Tables page: showing, adding, renaming, relinking and deleting tables, by button
 * and by menu. The boxes and buttons belong to the page, but the list of tables belongs to the
 * window, so tests move between the two. An attached table is listed with a leading star, while
 * the name box and the engine use the bare name: "*LINKED" in the list is LINKED in the file.
 * SetUp already opens a.mdb and shows the page, so a test can begin with pick() or a click.
 */
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "mainwindow/window_fixture.h"
#include "schema/tables_page.h"
#include "ui/widgets.h"

namespace {

/// a.mdb holds SITES and ORDERS, and LINKED, an attachment of other.mdb's SOURCE; the window
/// shows the Tables page.
class TablesPageTest : public WindowTest {
protected:
    std::string a, other;
    schema::TablesPage* page = nullptr;

    void SetUp() override {
        a = dir.path("a.mdb");
        other = dir.path("other.mdb");
        // The source file is written first, so that SOURCE exists by the time LINKED is made to
        // point at it.
        support::makeDataFile(other, {"SOURCE"});
        support::makeDataFile(a, {"SITES", "ORDERS"}, {{"LINKED", other, "SOURCE"}});
        start(q(a));
        window->showPage(database::PageTables);
        page = window->tablesPage;
    }
    // Takes the entry as listed, star included. A miss fails the test but returns to the caller,
    // which carries on with the old selection.
    void pick(const QString& text) {
        for (int i = 0; i < window->lst_tables()->count(); ++i)
            if (window->lst_tables()->item(i)->text() == text) return ui::selectRow(window->lst_tables(), i);
        FAIL() << "no entry " << text.toStdString();
    }
    // Opens the file by path through the window's registry, so it can also look into other.mdb,
    // which isn't in slot 0. Refresh comes before the count so that tables added or deleted a
    // moment ago are taken into account.
    bool has(const std::string& path, const std::string& table) {
        engine::Database db;
        EXPECT_TRUE(window->registry().OpenDatabase(path, db));
        engine::TableDefs tables = db.GetTableDefs();
        tables.Refresh();
        for (int i = 0; i < tables.Count(); ++i)
            if (tables.Item(i).Name() == table) return true;
        return false;
    }
};

TEST_F(TablesPageTest, SelectionShowsTheTableAndAnEditMakesItSavable) {
    pick("*LINKED");
    EXPECT_EQ(page->txt_TableName->text(), "LINKED");
    EXPECT_EQ(page->txt_TableConnect->text(), q(";DATABASE=" + other + ";"));
    EXPECT_EQ(page->txt_SourceTableName->text(), "SOURCE");
    EXPECT_FALSE(page->cmd_SaveTable->isEnabled());
    for (QLineEdit* box : {page->txt_TableName, page->txt_TableConnect, page->txt_SourceTableName}) {
        // Puts Save back to disabled before each edit, so every box has to enable it by its own
        // change and not by that of the box before.
        page->DisplayTableProperties();
        ASSERT_FALSE(page->cmd_SaveTable->isEnabled());
        box->setText(box->text() + "x");
        EXPECT_TRUE(page->cmd_SaveTable->isEnabled()) << box->objectName().toStdString();
    }
}

TEST_F(TablesPageTest, NewThenSaveAppendsALocalTableOrAnAttachment) {
    page->cmd_NewTable->click();
    EXPECT_TRUE(page->mb_NewTable);
    EXPECT_TRUE(window->lst_tables()->selectedItems().isEmpty());
    EXPECT_EQ(page->txt_TableName->text(), "");
    // With Connect left empty, Save makes a local table; the second half fills in Connect and the
    // source name and gets an attachment.
    page->txt_TableName->setText("FRESH");
    page->cmd_SaveTable->click();
    EXPECT_FALSE(page->mb_NewTable);
    EXPECT_EQ(ui::listText(window->lst_tables()), "FRESH");
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("FRESH").Connect(), "");

    page->cmd_NewTable->click();
    page->txt_TableName->setText("LINK2");
    page->txt_TableConnect->setText(q(";DATABASE=" + other + ";"));
    page->txt_SourceTableName->setText("SOURCE");
    page->cmd_SaveTable->click();
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("LINK2").SourceTableName(), "SOURCE");
    // The window remembers the bare name LINK2, which matches no entry because the list shows it
    // with a star.
    EXPECT_EQ(window->ms_Name(), "LINK2");
    EXPECT_TRUE(window->lst_tables()->selectedItems().isEmpty()) << "listed as *LINK2, so not selected again";
    EXPECT_TRUE(dialogs.boxes().empty());
}

// An empty name, one in use and one with a bracket. Unlike a refused query on the Queries page, a
// refused table ends the new state, so each round has to click New again.
TEST_F(TablesPageTest, SaveOfANewTableWithABadNameIsReportedAndEndsTheNewState) {
    for (const QString name : {"", "SITES", "A]B"}) {
        page->cmd_NewTable->click();
        page->txt_TableName->setText(name);
        dialogs.clear();
        dialogs.expectMessages(1);
        page->cmd_SaveTable_Click();  // the menu's Save runs it whether or not the button is enabled
        ASSERT_EQ(dialogs.boxes().size(), 1u) << name.toStdString();
        // The box ends with a line naming the routine that failed, here AppendTable; a failed
        // change to an existing table names SaveTable.
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:AppendTable")) << dialogs.boxes()[0].text.toStdString();
        EXPECT_FALSE(page->mb_NewTable);
    }
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"*LINKED", "ORDERS", "SITES"}));
}

TEST_F(TablesPageTest, SaveRenamesAndAnEmptyConnectKeepsTheConnection) {
    pick("*LINKED");
    page->txt_TableName->setText("RELINKED");
    // A blank Connect on an existing link means "leave it as it is". The source name typed with it
    // is not written either, so only the rename takes effect.
    page->txt_TableConnect->clear();
    page->txt_SourceTableName->setText("IGNORED");
    page->cmd_SaveTable->click();
    engine::TableDef table = window->mdb_Slot(0).GetTableDefs().Item("RELINKED");
    EXPECT_EQ(table.Connect(), ";DATABASE=" + other + ";");
    EXPECT_EQ(table.SourceTableName(), "SOURCE");

    // Renaming onto a name in use is refused, and ORDERS must still be in the file afterwards.
    pick("ORDERS");
    page->txt_TableName->setText("SITES");
    dialogs.expectMessages(1);
    page->cmd_SaveTable->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:SaveTable"));
    EXPECT_TRUE(has(a, "ORDERS"));
}

TEST_F(TablesPageTest, DeleteAsksWithTheAttachmentWordingAndKeepsTheSource) {
    struct Case {
        QString entry;
        QString question;
        ui::Answer answer;
        bool gone;
    };
    // The order matters: the Cancel row has to leave LINKED in place for the Ok row after it. The
    // two blanks in the attachment question are part of the expected text.
    const Case cases[] = {{"*LINKED", "Delete  attachment for LINKED ?", ui::Answer::Cancel, false},
                          {"*LINKED", "Delete  attachment for LINKED ?", ui::Answer::Ok, true},
                          {"ORDERS", "Delete ORDERS ?", ui::Answer::Ok, true}};
    for (const Case& c : cases) {
        pick(c.entry);
        dialogs.clear();
        dialogs.answerMessage(c.answer);
        page->cmd_DeleteTable->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, c.question);
        EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
        EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::OkCancel);
        EXPECT_EQ(entries(window->lst_tables()).contains(c.entry), !c.gone) << c.entry.toStdString();
    }
    // Deleting the link removes only its entry in a.mdb; the table it pointed to stays in the
    // other file.
    EXPECT_TRUE(has(other, "SOURCE"));
}

TEST_F(TablesPageTest, DeleteWithNothingSelectedDoesNothing) {
    ui::selectRow(window->lst_tables(), -1);
    page->cmd_DeleteTable->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // Three is the fixture's full list: SITES, ORDERS and the link.
    EXPECT_EQ(window->lst_tables()->count(), 3);
}

TEST_F(TablesPageTest, DeleteFailureShowsTheDescriptionAlone) {
    pick("ORDERS");
    // Deleting through the engine doesn't reload the list, so ORDERS is still the picked entry
    // when the button is clicked.
    window->mdb_Slot(0).GetTableDefs().Delete("ORDERS");  // gone behind the list's back
    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_DeleteTable->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_FALSE(dialogs.boxes()[0].text.contains("Tabwright32:"));
    EXPECT_FALSE(dialogs.boxes()[0].text.isEmpty());
}

TEST_F(TablesPageTest, TablesMenuBringsThePageForwardAndRunsTheCommands) {
    window->showPage(database::PageData);
    window->mnu_Tables[0]->trigger();
    EXPECT_EQ(window->SSTab1->currentIndex(), database::PageTables);
    EXPECT_TRUE(page->mb_NewTable);
    page->txt_TableName->setText("BYMENU");
    window->mnu_Tables[1]->trigger();
    EXPECT_TRUE(has(a, "BYMENU"));
    // The saved table is left selected, which gives the Delete command below something to act on.
    EXPECT_EQ(ui::listText(window->lst_tables()), "BYMENU");
    dialogs.answerMessage(ui::Answer::Ok);
    window->mnu_Tables[2]->trigger();
    EXPECT_FALSE(has(a, "BYMENU"));
}

}  // namespace

namespace {

// New after a table was picked: the boxes stay empty (the list's handling no longer refills them
// with the table just deselected) and what is typed names the new table alone.
TEST_F(TablesPageTest, NewLeavesThreeEmptyBoxesAndSaveMakesTheTypedName) {
    // Picking a table first fills the name box, so the empty boxes below prove that New cleared
    // it.
    pick("SITES");
    page->cmd_NewTable->click();
    EXPECT_EQ(page->txt_TableName->text(), "");
    EXPECT_EQ(page->txt_TableConnect->text(), "");
    EXPECT_EQ(page->txt_SourceTableName->text(), "");
    EXPECT_TRUE(window->lst_tables()->selectedItems().isEmpty());
    // New enables Save at once, before a name is typed.
    EXPECT_TRUE(page->cmd_SaveTable->isEnabled());
    page->txt_TableName->setText("CROPS");
    page->cmd_SaveTable->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // In plain character order the star comes before the letters and *LINKED would lead. CROPS
    // comes first, so entries are ordered by the bare name.
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"CROPS", "*LINKED", "ORDERS", "SITES"}));
    EXPECT_EQ(ui::listText(window->lst_tables()), "CROPS");
}

// The highlight is what a command acts on: a click on the list's empty area takes it away, and
// Delete then asks about nothing.
TEST_F(TablesPageTest, AfterAClickOnTheEmptyAreaDeleteDoesNothing) {
    pick("ORDERS");
    clickBelowEntries(window->lst_tables());
    ASSERT_TRUE(window->lst_tables()->selectedItems().isEmpty());
    page->cmd_DeleteTable->click();
    // With no highlight and no New, Save has no table to work on: it must neither rename ORDERS
    // nor add RENAMED.
    page->txt_TableName->setText("RENAMED");
    page->cmd_SaveTable->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_TRUE(has(a, "ORDERS"));
    EXPECT_FALSE(has(a, "RENAMED"));
}

// A link whose file has moved: the corrected Connect is saved under the name it already has,
// which needs nothing of the old file; the link then reads the moved file's rows.
TEST_F(TablesPageTest, ALinkWhoseFileMovedIsRepointedByItsConnect) {
    {
        engine::Database source = engine::DBEngine::instance().Workspaces(0).OpenDatabase(other);
        // Two rows go in before the move, so that the count read through the repaired link can be
        // told from that of an empty table.
        source.Execute("INSERT INTO SOURCE (ID) VALUES (7)", engine::dbFailOnError);
        source.Execute("INSERT INTO SOURCE (ID) VALUES (8)", engine::dbFailOnError);
        // Closed before the rename below, since some platforms refuse to rename a file that is
        // still open.
        source.Close();
    }
    const std::string moved = dir.path("moved.mdb");
    std::filesystem::rename(other, moved);
    pick("*LINKED");
    page->txt_TableConnect->setText(q(";DATABASE=" + moved + ";"));
    page->cmd_SaveTable->click();
    // The streamed text is evaluated only when the check fails, and then there is a first box to
    // index.
    EXPECT_TRUE(dialogs.boxes().empty()) << dialogs.boxes()[0].text.toStdString();
    engine::TableDef link = window->mdb_Slot(0).GetTableDefs().Item("LINKED");
    EXPECT_EQ(link.Connect(), ";DATABASE=" + moved + ";");
    // Counting through LINKED makes the engine follow the new Connect to the moved file; checking
    // the stored string alone would not show that the link works.
    engine::Recordset rows = window->mdb_Slot(0).OpenRecordset("SELECT COUNT(*) FROM LINKED");
    EXPECT_EQ(rows.GetValue(0).asInt64(), 2);
    rows.Close();
    EXPECT_EQ(ui::listText(window->lst_tables()), "*LINKED") << "still shown as the table just saved";
}

}  // namespace
