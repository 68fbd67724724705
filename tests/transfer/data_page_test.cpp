/*
 * Drives the data page of a real main window over two small files on disk and checks what its copy
 * and attach buttons ask, tell and leave behind. Button index 0 works from the first file to the
 * second and index 1 the other way; slots 0 and 1 number the same two files. Each test picks a
 * list entry, fills the page's boxes, queues the dialog answers and only then clicks, because the
 * boxes come up during the click and an unqueued one fails the test. Results are read back through
 * the window's own open databases, the two lists and the raw file bytes.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "mainwindow/window_fixture.h"
#include "transfer/data_page.h"
#include "ui/widgets.h"

namespace {

/// a.mdb (first box) holds ORDERS with rows of TYPE -2, -1, 3 and SITES; b.mdb (second box)
/// holds SITES and LINKED, an attachment of a.mdb's ORDERS.
class DataPageTest : public WindowTest {
protected:
    std::string a, b;
    // Borrowed from the window at the end of SetUp; null until then.
    transfer::DataPage* page = nullptr;

    // The order counts: the first file gets ORDERS before the second file's link names it, both
    // files are closed before the window starts, and the lists are loaded only once both file
    // names are set.
    void SetUp() override {
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
        support::makeDataFile(a, {"SITES"});
        {
            // makeDataFile gives a table a single ID field, so ORDERS with its TYPE field is built
            // by hand here. The block ends these engine objects before the window opens the file.
            engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
            engine::TableDef t = db.CreateTableDef("ORDERS");
            t.GetFields().Append(t.CreateField("ID", engine::dbLong));
            t.GetFields().Append(t.CreateField("TYPE", engine::dbInteger));
            db.GetTableDefs().Append(t);
            // Two negative TYPE values and one positive make the filter [TYPE]<0 tell itself apart
            // from a full copy: 2 rows against 3.
            db.Execute("INSERT INTO ORDERS (ID, TYPE) VALUES (1, -2)", engine::dbFailOnError);
            db.Execute("INSERT INTO ORDERS (ID, TYPE) VALUES (2, -1)", engine::dbFailOnError);
            db.Execute("INSERT INTO ORDERS (ID, TYPE) VALUES (3, 3)", engine::dbFailOnError);
            db.Close();
        }
        support::makeDataFile(b, {"SITES"}, {{"LINKED", a, "ORDERS"}});
        start(q(a));
        window->txt_mdbfile(1)->setText(q(b));
        window->LoadMainList();
        page = window->dataPage;
    }

    // Matches the entry's displayed text exactly, case included. Attached tables are listed with a
    // leading "*", so LINKED is found only as "*LINKED". Returns -1 when nothing matches.
    static int row(const QListWidget* list, const QString& text) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == text) return i;
        return -1;
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with
    // the old selection.
    void pick(QListWidget* list, const QString& text) {
        ASSERT_GE(row(list, text), 0) << text.toStdString();
        ui::selectRow(list, row(list, text));
    }
    // Counts through the window's connection for that slot, so an attached table would give the
    // row count of its source.
    long long rows(int slot, const std::string& table) {
        return window->mdb_Slot(slot).OpenRecordset("SELECT Count(*) FROM [" + table + "]").GetValue(0).asInt64();
    }
    bool has(int slot, const std::string& table) {
        // Refreshed first, so that tables added or removed since the collection was last read are
        // seen. The name comparison is case-sensitive.
        engine::TableDefs tables = window->mdb_Slot(slot).GetTableDefs();
        tables.Refresh();
        for (int i = 0; i < tables.Count(); ++i)
            if (tables.Item(i).Name() == table) return true;
        return false;
    }
    // A copy reaches its source through an attachment in the destination file whose name starts
    // with TempTable. Only the prefix is checked, in either case, as the rest of the name is not
    // fixed here.
    bool noTemporaries(int slot) {
        engine::TableDefs tables = window->mdb_Slot(slot).GetTableDefs();
        tables.Refresh();
        for (int i = 0; i < tables.Count(); ++i)
            if (QString::fromStdString(tables.Item(i).Name()).startsWith("TempTable", Qt::CaseInsensitive)) return false;
        return true;
    }
    // rowsLine goes in untouched, so its leading space counts: " with all data" has one, "with no
    // data" has none.
    QString confirmation(const QString& table, const QString& from, const QString& as, const QString& to,
                         const QString& rowsLine) const {
        return "Copy table: " + table + "\nIn: " + from + "\nAs: " + as + "\nTo: " + to + "\n" + rowsLine;
    }
};

TEST_F(DataPageTest, CopyAsksWithFiveLinesAndCopiesTheRowsAsked) {
    struct Case {
        bool withData;
        QString where;
        QString rowsLine;
        long long copied;
    };
    // From TYPE values -2, -1 and 3, no filter copies 3 rows and [TYPE]<0 copies 2. Without data
    // the table is still created, with 0 rows.
    const Case cases[] = {{true, "", " with all data", 3}, {true, "[TYPE]<0", " with data where [TYPE]<0", 2},
                          {false, "", "with no data", 0}};
    int n = 0;
    for (const Case& c : cases) {
        // COPY0, COPY1 and COPY2: a new name for each case, since a copy to an existing name is
        // refused.
        const QString name = QString("COPY%1").arg(n++);
        pick(window->lst_tables(), "ORDERS");
        page->txt_As->setText(name);
        page->chk_WithData->setChecked(c.withData);
        page->txt_CopyWhere->setText(c.where);
        // Drops the previous case's box, so that index 0 below is this case's confirmation.
        dialogs.clear();
        dialogs.answerMessage(ui::Answer::Ok);
        page->cmd_copy[0]->click();

        ASSERT_EQ(dialogs.boxes().size(), 1u) << c.rowsLine.toStdString();
        EXPECT_EQ(dialogs.boxes()[0].text, confirmation("ORDERS", q(a), name, q(b), c.rowsLine));
        EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::OkCancel);
        EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
        EXPECT_EQ(rows(1, name.toStdString()), c.copied) << c.rowsLine.toStdString();
        EXPECT_EQ(ui::listText(window->lst_RHtables()), name);
        EXPECT_TRUE(window->lst_RHtables()->currentItem()->isSelected());
        EXPECT_EQ(page->txt_As->text(), name);
        EXPECT_EQ(window->ms_Name(), name);
        EXPECT_TRUE(noTemporaries(1));
    }
}

TEST_F(DataPageTest, CopyBackIntoTheFirstFileSelectsItThere) {
    pick(window->lst_RHtables(), "*LINKED");
    EXPECT_EQ(page->txt_As->text(), "LINKED") << "a click on the second list names the table";
    page->txt_As->setText("BACK");
    page->chk_WithData->setChecked(true);
    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_copy[1]->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, confirmation("LINKED", q(b), "BACK", q(a), " with all data"));
    EXPECT_EQ(rows(0, "BACK"), 3);
    // LINKED is itself an attachment, yet its copy must be a local table: an empty connect string
    // shows that the rows were copied and not linked again.
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("BACK").Connect(), "");
    EXPECT_EQ(ui::listText(window->lst_tables()), "BACK");
    EXPECT_TRUE(noTemporaries(0));
}

TEST_F(DataPageTest, CopyToAnExistingNameIsRefusedAfterTheConfirmation) {
    pick(window->lst_tables(), "SITES");
    // Differs from the existing SITES only in case, which must still count as the same name.
    page->txt_As->setText("sites");
    const std::string before = support::fileBytes(b);
    dialogs.answerMessage(ui::Answer::Ok);
    dialogs.expectMessages(1);
    page->cmd_copy[0]->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].text, "Table: sites already exists in: " + q(b));
    EXPECT_EQ(dialogs.boxes()[1].buttons, ui::Buttons::Ok);
    EXPECT_EQ(dialogs.boxes()[1].icon, ui::Icon::None);
    EXPECT_EQ(support::fileBytes(b), before);
}

TEST_F(DataPageTest, CancelledCopyChangesNothing) {
    pick(window->lst_tables(), "ORDERS");
    const std::string before = support::fileBytes(b);
    dialogs.answerMessage(ui::Answer::Cancel);
    page->cmd_copy[0]->click();
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_FALSE(has(1, "ORDERS"));
    EXPECT_EQ(support::fileBytes(b), before);
}

TEST_F(DataPageTest, FailedCopyIsReportedLeavesNoAttachmentAndReloadsTheLists) {
    pick(window->lst_tables(), "ORDERS");
    page->chk_WithData->setChecked(true);
    page->txt_CopyWhere->setText("[NOSUCH]=1");
    pick(window->lst_RHtables(), "SITES");
    // Set after the pick above, because selecting in the second list overwrites this box with the
    // selected name.
    page->txt_As->setText("ORD2");
    dialogs.answerMessage(ui::Answer::Ok);
    dialogs.expectMessages(1);
    page->cmd_copy[0]->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    // The temporary table's full name varies, so the text is checked in two pieces around it.
    EXPECT_TRUE(dialogs.boxes()[1].text.contains(
        "\nTabwright32:DoActionQueryDB sql:INSERT INTO [ORD2] SELECT DISTINCTROW * FROM [TempTable"))
        << dialogs.boxes()[1].text.toStdString();
    EXPECT_TRUE(dialogs.boxes()[1].text.endsWith("  WHERE [NOSUCH]=1"));
    EXPECT_TRUE(has(1, "ORD2"));
    // The table is created before its rows are inserted, so a bad filter leaves it there but
    // empty.
    EXPECT_EQ(rows(1, "ORD2"), 0);
    EXPECT_TRUE(noTemporaries(1));
    // The empty table the failed copy left is listed, so that a retry is not refused by a table
    // nobody sees; the selection stays where it was.
    EXPECT_NE(row(window->lst_RHtables(), "ORD2"), -1);
    EXPECT_EQ(ui::listText(window->lst_RHtables()), "SITES");
    EXPECT_EQ(ui::listText(window->lst_tables()), "ORDERS");
}

TEST_F(DataPageTest, CommandsStopWhenAFileIsNotOpen) {
    struct Case {
        QString second;
        int boxes;  // the registry's report comes first for a missing file
    };
    const Case cases[] = {{"", 1}, {q(dir.path("missing.mdb")), 2}};
    pick(window->lst_tables(), "ORDERS");
    for (const Case& c : cases) {
        window->txt_mdbfile(1)->setText(c.second);
        // Copy and attach must both stop, for an empty name as well as for a missing file.
        for (QPushButton* button : {page->cmd_copy[0], page->cmd_attach[0]}) {
            dialogs.clear();
            dialogs.expectMessages(c.boxes);
            button->click();
            ASSERT_EQ(dialogs.boxes().size(), static_cast<size_t>(c.boxes));
            EXPECT_EQ(dialogs.boxes().back().text, "Open a database");
            EXPECT_EQ(dialogs.boxes().back().icon, ui::Icon::Information);
        }
    }
}

TEST_F(DataPageTest, ClearingWithDataEmptiesTheWhereBox) {
    page->chk_WithData->setChecked(true);
    page->txt_CopyWhere->setText("[TYPE]<0");
    page->chk_WithData->setChecked(false);
    EXPECT_EQ(page->txt_CopyWhere->text(), "");
    page->txt_CopyWhere->setText("[TYPE]>0");
    page->chk_WithData->setChecked(true);
    EXPECT_EQ(page->txt_CopyWhere->text(), "[TYPE]>0") << "ticking changes nothing";
}

TEST_F(DataPageTest, AttachTellsThenLinksTheTableIntoTheOtherFile) {
    pick(window->lst_tables(), "ORDERS");
    page->txt_As->setText("ORD_A");
    dialogs.expectMessages(1);
    page->cmd_attach[0]->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              "Attaching:ORDERS as:ORD_A SourceFile:" + q(a) + " DestinationFile:" + q(b));
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::Ok);
    engine::TableDef link = window->mdb_Slot(1).GetTableDefs().Item("ORD_A");
    EXPECT_EQ(link.Connect(), ";DATABASE=" + a + ";");
    EXPECT_EQ(link.SourceTableName(), "ORDERS");
    // The new link shows as "*ORD_A". After an attach the destination list looks for the source's
    // name, ORDERS, which the second file lacks, so nothing ends up selected.
    EXPECT_GE(row(window->lst_RHtables(), "*ORD_A"), 0);
    EXPECT_TRUE(window->lst_RHtables()->selectedItems().isEmpty()) << "no entry reads ORDERS";

    // Back the other way, where a plain table of the source's name exists: it is selected.
    pick(window->lst_RHtables(), "SITES");
    page->txt_As->setText("SITES_B");
    dialogs.expectMessages(1);
    page->cmd_attach[1]->click();
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("SITES_B").Connect(), ";DATABASE=" + b + ";");
    EXPECT_EQ(ui::listText(window->lst_tables()), "SITES");
}

TEST_F(DataPageTest, ChainAttachIsRefusedAfterTheAttachingBox) {
    pick(window->lst_RHtables(), "*LINKED");
    const std::string before = support::fileBytes(a);
    // One OK for the Attaching box and one for the refusal. The alias was filled in by the pick,
    // without the "*".
    dialogs.expectMessages(2);
    page->cmd_attach[1]->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Attaching:LINKED as:LINKED SourceFile:"));
    EXPECT_EQ(dialogs.boxes()[1].text, "Cannot 'chain-attach' LINKED\nIt is an 'attached table' in " + q(b));
    EXPECT_FALSE(has(0, "LINKED"));
    EXPECT_EQ(support::fileBytes(a), before);
}

TEST_F(DataPageTest, AttachFailuresAreReported) {
    // Nothing selected: nothing to attach, and nothing is asked or told.
    ui::selectRow(window->lst_tables(), -1);
    page->cmd_attach[0]->click();
    EXPECT_TRUE(dialogs.boxes().empty());

    // An alias in use: the service's own report after the Attaching box.
    pick(window->lst_tables(), "ORDERS");
    page->txt_As->setText("SITES");
    dialogs.clear();
    dialogs.expectMessages(2);
    page->cmd_attach[0]->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.endsWith("\nTabwright32:Attach table: ORDERS from:" + q(a) + " to: " + q(b)));
    // Still an empty connect string: the local SITES was not replaced by a link.
    EXPECT_EQ(window->mdb_Slot(1).GetTableDefs().Item("SITES").Connect(), "");
}

}  // namespace

namespace {

// The files this process holds open that were deleted or replaced since: "<path> (deleted)".
int handlesOn(const std::string& path) {
    int n = 0;
    // Linux lists each open descriptor here as a symlink to its file. A link that cannot be read
    // gives an empty path, which matches nothing.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec).string() == path) ++n;
    }
    return n;
}

int deletedHandles(const std::string& path) {
    int found = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        // The kernel appends " (deleted)" to the link target once the opened file has been
        // unlinked or replaced.
        if (!ec && target.string() == path + " (deleted)") ++found;
    }
    return found;
}

// A copy, done or failed, lets go of the first file it reached from the second: once the first
// file is compacted (replaced by its compacted copy), no handle on the old one stays open.
TEST_F(DataPageTest, ACopyDoneOrFailedLeavesNoHandleOnTheFileItCopiedFrom) {
    // Unlike b.mdb, this second file has no attachment to a.mdb, so a handle beyond the usual two
    // can only come from the copy.
    const std::string c = dir.path("c.mdb");
    support::makeDataFile(c, {"SITES"});
    window->txt_mdbfile(1)->setText(q(c));
    window->LoadMainList();
    // The first file's own connection, and this program's hold on it (no other program of ours
    // replaces the file while it is open here).
    ASSERT_EQ(handlesOn(a), 2);
    pick(window->lst_tables(), "ORDERS");
    page->chk_WithData->setChecked(true);
    page->txt_As->setText("ORD2");
    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_copy[0]->click();  // done
    EXPECT_EQ(handlesOn(a), 2);
    ASSERT_TRUE(has(1, "ORD2"));
    pick(window->lst_tables(), "ORDERS");
    page->txt_As->setText("ORD3");
    page->txt_CopyWhere->setText("[NOSUCH]=1");
    dialogs.answerMessage(ui::Answer::Ok);
    dialogs.expectMessages(1);
    page->cmd_copy[0]->click();  // failed at its rows
    EXPECT_EQ(handlesOn(a), 2);
    // Nothing was cleared in between: two confirmations and one error report. Compacting adds the
    // fourth box.
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    ASSERT_TRUE(has(1, "ORD3"));

    window->showPage(database::PageRepair);
    dialogs.answerMessage(ui::Answer::Yes);
    window->mnu_File[4]->trigger();  // Compact
    ASSERT_EQ(dialogs.boxes().size(), 4u);
    EXPECT_TRUE(window->lbl_Status->text().startsWith("Finished...")) << window->lbl_Status->text().toStdString();
    // Compacting has replaced a.mdb, so a handle kept by either copy would now show up as deleted.
    EXPECT_EQ(deletedHandles(a), 0);
    EXPECT_EQ(rows(1, "ORD2"), 3);
}

}  // namespace
