// File > Check File... in the real main window: the list of findings, the meaning of the selected
// one, and its mend behind a question answered Yes or No.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "check/check_dialog.h"
#include "mainwindow/frm_maintenance.h"
#include "support/data_files.h"
#include "support/raw_sql.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"
#include "tools/sample.h"

namespace {

// Drives the check dialog through the real main window: a sample file is damaged with plain SQL,
// the window loads it, the menu action opens the dialog, and clicks on its list and buttons do the
// rest. One ScriptedDialogs object is shared with the window, so a test queues its answers there
// and afterwards reads back which boxes and file requests came up. The order matters: the file is
// damaged before start(), and an answer is queued before the click that asks for it. Results are
// read from the dialog's widgets, the window's table list and status line, and the stored link.
class CheckDialogTest : public ::testing::Test {
protected:
    // Declaration order counts: file takes its path from dir, and on destruction the window goes
    // before the dialogs it was given and before the folder.
    support::TempFolder dir;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<mainwindow::Frm_Maintenance> window;
    std::string file = dir.path("FIELD.MDB");

    void start(const std::string& path) {
        window = std::make_unique<mainwindow::Frm_Maintenance>(dialogs);
        window->Form_Load(QString::fromStdString(path));
        window->show();
    }
    void TearDown() override {
        window.reset();
        // Databases live in the engine's shared workspace, so one left open would carry into the
        // next test. The loop counts on Close taking the database out of the collection, which
        // brings the next one to position 0.
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }
    // The dialog File > Check File... opened.
    check::CheckDialog* openCheck() {
        window->mnu_File_Check->trigger();
        auto* dialog = window->findChild<check::CheckDialog*>("frm_Check");
        // ASSERT macros need a void function, so this one expects, tests the pointer and returns
        // it; the callers assert on it before they use it.
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }
    static QStringList rows(const QTreeWidget* list) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1);
        return out;
    }
    // An operator's click on row `row` of the list.
    static void clickRow(QTreeWidget* list, int row) {
        // visualItemRect gives viewport coordinates, and an item view takes its mouse events on
        // the viewport, so both events go there and not to the list itself. The release names the
        // left button as the cause but NoButton as the state, since nothing is held down any more.
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QApplication::sendEvent(list->viewport(), &release);
    }
    bool tableListed(const QString& name) const {
        const QListWidget* list = window->lst_tables();
        // text() returns a copy, so stripping stars and blanks for the comparison leaves the list
        // entry as it is.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().remove('*').trimmed() == name) return true;
        return false;
    }
};

TEST_F(CheckDialogTest, ListsTheFindingsAndMendsTheSelectedOneAfterYes) {
    tools::makeSample(file, 6);
    // Two separate findings: R47 loses its site, and SITESTEMP links to a file that was not
    // created. The leftover name decides the second heading, not the missing target.
    support::rawSql(file, "DELETE FROM SITES WHERE SITE=47; INSERT INTO MSysObjects (Name, Type, Connect, SourceTableName) VALUES "
                          "('SITESTEMP', 6, ';DATABASE=" + dir.path("GONE.MDB") + ";', 'SITES')");
    start(file);
    ASSERT_TRUE(tableListed("SITESTEMP"));
    check::CheckDialog* dialog = openCheck();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->lbl_File->text(), QString::fromStdString("Checked " + file));
    EXPECT_EQ(rows(dialog->lst_Findings), QStringList({"Readings table of no site | R47", "Left by another program | SITESTEMP"}));
    EXPECT_EQ(dialog->lbl_Summary->text(), "2 findings");

    clickRow(dialog->lst_Findings, 1);
    EXPECT_TRUE(dialog->txt_Meaning->toPlainText().startsWith("The link SITESTEMP (to " + QString::fromStdString(dir.path("GONE.MDB"))));
    EXPECT_EQ(dialog->cmd_Mend->text(), "Drop the leftover link");
    // click() does nothing on a disabled button, so the steps below would have no effect without
    // this.
    ASSERT_TRUE(dialog->cmd_Mend->isEnabled());

    // No: the question is asked and nothing changes.
    dialogs.answerMessage(ui::Answer::No);
    dialog->cmd_Mend->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Drop the leftover link SITESTEMP?")) << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    EXPECT_EQ(dialog->lst_Findings->topLevelItemCount(), 2);
    EXPECT_TRUE(tableListed("SITESTEMP"));

    // Yes: the link goes, the window's table list and the findings show it.
    dialogs.answerMessage(ui::Answer::Yes);
    dialog->cmd_Mend->click();
    EXPECT_EQ(rows(dialog->lst_Findings), QStringList({"Readings table of no site | R47"}));
    EXPECT_FALSE(tableListed("SITESTEMP"));
    EXPECT_EQ(window->lbl_Status->text(), "Drop the leftover link: SITESTEMP - done");

    // The orphan goes to a new site through the picker.
    std::vector<check::SiteOffer> offered;
    // Stands in for the site dialog: it records the offers and accepts the proposed number for a
    // new site. With site 47 deleted the highest number left is 40, so 41 is proposed and appears
    // in the question below.
    dialog->setSitePicker([&](const std::string& table, const std::vector<check::SiteOffer>& offers, std::int32_t number) {
        EXPECT_EQ(table, "R47");
        offered = offers;
        return std::optional<check::SiteChoice>(check::SiteChoice{true, number});
    });
    // The list was filled again after the first mend, so the orphan is now its single row.
    clickRow(dialog->lst_Findings, 0);
    EXPECT_EQ(dialog->cmd_Mend->text(), "Attach to a site...");
    dialogs.answerMessage(ui::Answer::Yes);
    dialog->cmd_Mend->click();
    EXPECT_TRUE(offered.empty()) << "every other site has its readings table";
    EXPECT_EQ(dialogs.boxes().back().text, "Make a new site 41 whose readings table is R47?");
    EXPECT_EQ(dialog->lst_Findings->topLevelItemCount(), 0);
    EXPECT_EQ(dialog->lbl_Summary->text(), "Nothing found: the file fits together.");
    EXPECT_FALSE(dialog->cmd_Mend->isEnabled());
    dialog->cmd_Close->click();
    QApplication::processEvents();
    // processEvents leaves deferred deletions alone, so they are sent explicitly here; after this
    // the dialog pointer must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<check::CheckDialog*>("frm_Check"), nullptr) << "the closed dialog is gone";
}

TEST_F(CheckDialogTest, RepointLinkTakesTheFileTheOperatorPicks) {
    tools::makeSample(file, 6);
    const std::string moved = dir.path("MOVED.MDB");
    // The new target needs a table SITES, the source the link names, or the repoint would be
    // refused.
    tools::makeSample(moved, 2);
    support::rawSql(file, "INSERT INTO MSysObjects (Name, Type, Connect, SourceTableName) VALUES ('FarSites', 6, ';DATABASE=" +
                              dir.path("OLD/PLACE.MDB") + ";', 'SITES')");
    start(file);
    check::CheckDialog* dialog = openCheck();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(rows(dialog->lst_Findings), QStringList({"Link to a missing file | FarSites"}));
    EXPECT_EQ(dialog->cmd_Mend->text(), "Repoint link...") << "the first finding is selected";

    // A cancelled file dialog asks nothing more.
    dialogs.cancelFile();
    dialog->cmd_Mend->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    dialogs.chooseFile(moved);
    dialogs.answerMessage(ui::Answer::Yes);
    dialog->cmd_Mend->click();
    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    // Both attempts are recorded, so index 1 is the one that was not cancelled. It starts from the
    // link's old path even though no file is there.
    EXPECT_EQ(dialogs.fileRequests()[1].initialPath, QString::fromStdString(dir.path("OLD/PLACE.MDB")));
    EXPECT_EQ(dialogs.fileRequests()[1].caption, "The file that holds FarSites");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QString::fromStdString("Point the link FarSites at the table SITES in " + moved + "?"));
    EXPECT_EQ(dialog->lst_Findings->topLevelItemCount(), 0);
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("FarSites").Connect(), ";DATABASE=" + moved + ";");
}

TEST_F(CheckDialogTest, WithoutAFileOrWithAFileThatCannotBeOpenedNothingIsChecked) {
    start("");
    dialogs.expectMessages(1);
    // Triggered directly, because openCheck() expects a dialog to appear.
    window->mnu_File_Check->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Open a database");
    EXPECT_EQ(window->findChild<check::CheckDialog*>("frm_Check"), nullptr);

    // Forgets the first box, so that the count below starts from zero again.
    dialogs.clear();
    support::writeFile(file, "not a data file\n");
    // The path is entered after Form_Load ran with none, so the check works on what the text box
    // holds at the moment of the menu click.
    window->txt_mdbfile(0)->setText(QString::fromStdString(file));
    dialogs.expectMessages(1);
    check::CheckDialog* dialog = openCheck();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains(QString::fromStdString(file))) << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(dialog->lbl_File->text(), QString::fromStdString("Could not check " + file));
    EXPECT_EQ(dialog->lbl_Summary->text(), "The file could not be checked.");
    EXPECT_FALSE(dialog->cmd_Mend->isEnabled());
}

}  // namespace
