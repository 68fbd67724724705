// Statements with parameters in the viewer: each value asked for in its own small dialog, in the
// engine's order, bound when the statement runs; Cancel runs nothing. The dialog itself on the
// offscreen platform.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "fixture.h"
#include "ui/dialogs.h"
#include "ui/parameter_dialog.h"

using namespace viewer_tests;

namespace {

QStringList asked(const support::ScriptedDialogs& d) { return QStringList(d.parametersAsked().begin(), d.parametersAsked().end()); }

QString column(frm_EditQuery* w, int col) {
    QStringList out;
    for (int r = 0; r < w->model->rowCount(); ++r)
        if (!w->model->isNewRow(r)) out << w->model->data(w->model->index(r, col)).toString();
    return out.join(",");
}

}  // namespace

TEST_F(ViewerTest, AStatementsParametersAreAskedInOrderThenBound) {
    frm_EditQuery* w = view(file, "SITES");
    // Declared first, then as they appear; one used twice is asked once.
    w->txt_sql[0]->setText("SELECT SITE FROM SITES WHERE SITE > [Lowest site] AND SITE < [lowest SITE] + [Span] AND UPDATED >= [Since]");
    dialogs.answerParameter("1");
    dialogs.answerParameter("3");
    dialogs.answerParameter("2/1/2020");
    w->cmd_refresh->click();
    EXPECT_EQ(asked(dialogs), QStringList({"Lowest site", "Span", "Since"}));
    EXPECT_EQ(column(w, 0), "2,3");
    EXPECT_EQ(w->windowTitle(), w->txt_sql[0]->text());
    EXPECT_TRUE(dialogs.boxes().empty());

    // A stored query's parameters, declared ones typed: the date is read as the dialect reads dates.
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        db.CreateQueryDef("Sites since", "PARAMETERS [Forms]![Sites]![Since] DateTime; SELECT SITE, NAME FROM SITES "
                                         "WHERE CRNTDATE >= [Forms]![Sites]![Since] ORDER BY SITE");
        db.Close();
    }
    dialogs.clear();
    w->txt_sql[0]->setText("SELECT * FROM [Sites since]");
    dialogs.answerParameter("Jan 5, 2020");
    w->cmd_refresh->click();
    EXPECT_EQ(asked(dialogs), QStringList({"[Forms]![Sites]![Since]"}));
    EXPECT_EQ(column(w, 0), "4,5");

    // A value that does not read as its type runs nothing and names the parameter.
    dialogs.clear();
    dialogs.answerParameter("next week");
    dialogs.expectMessages(1);
    w->cmd_refresh->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Error in Requery SQL: SELECT * FROM [Sites since]\n")) << dialogs.boxes()[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("'next week' given for the parameter '[Forms]![Sites]![Since]'")) << dialogs.boxes()[0].text.toStdString();
}

TEST_F(ViewerTest, CancelInAParametersDialogRunsNothing) {
    frm_EditQuery* w = view(file, "SITES");
    ASSERT_EQ(column(w, 0), "1,2,3,4,5");
    // A misspelt field is a parameter, as Jet takes it: the operator is asked, and cancels.
    w->txt_sql[0]->setText("SELECT * FROM SITES WHERE SITE > [Lowest] ORDER BY NAMME");
    dialogs.answerParameter("3");
    dialogs.cancelParameter();
    w->cmd_refresh->click();
    EXPECT_EQ(asked(dialogs), QStringList({"Lowest", "NAMME"}));
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES");
    EXPECT_EQ(column(w, 0), "1,2,3,4,5");
    // Nothing typed is Null: no site is above it.
    dialogs.clear();
    w->txt_sql[0]->setText("SELECT * FROM SITES WHERE SITE > [Lowest]");
    dialogs.answerParameter("");
    w->cmd_refresh->click();
    EXPECT_EQ(w->model->rowCount(), 1);  // the new-row line only
    EXPECT_TRUE(w->model->isNewRow(0));
}

// The rows of a statement with parameters stay editable; an undo reads them again with the same
// values, and a save to CSV saves them, without asking again.
TEST_F(ViewerTest, RowsOfParametersAreEditedUndoneAndSavedWithTheirValues) {
    frm_EditQuery* w = view(file, "SITES");
    w->txt_sql[0]->setText("SELECT * FROM SITES WHERE SITE >= [From site] ORDER BY SITE DESC");
    dialogs.answerParameter("4");
    w->cmd_refresh->click();
    ASSERT_EQ(column(w, 0), "5,4");
    ASSERT_TRUE(w->model->dynaset()->updatable());
    w->TDBGrid1->selectRow(0);
    dialogs.answerMessage(ui::Answer::Yes);
    w->DeleteSelectedRows();
    EXPECT_EQ(count(file, "SITE = 5"), 0);
    w->UndoLastChange();
    EXPECT_EQ(count(file, "SITE = 5"), 1);
    EXPECT_EQ(column(w, 0), "5,4");
    EXPECT_EQ(asked(dialogs), QStringList({"From site"}));

    const std::string out = dir.path("shown.csv");
    dialogs.chooseFile(out);
    dialogs.expectMessages(1);
    w->findChild<QAction*>("act_SaveCsv")->trigger();
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "SITE,NAME,FROM,CRNTDATE,UPDATED\r\n5,N5,x,2020-01-06T10:30:00,2020-02-01\r\n4,N4,x,2020-01-05T10:30:00,2020-02-01\r\n");
    EXPECT_EQ(asked(dialogs), QStringList({"From site"}));
}

// ---- the dialog ----

TEST(ParameterDialog, AsksByNameWithTheFocusInItsEdit) {
    QWidget owner;
    owner.show();
    ui::ParameterDialog d("Beginning Date", &owner);
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_EQ(d.windowTitle(), "Tabwright");
    EXPECT_EQ(d.prompt->text(), "Enter value: Beginning Date");
    EXPECT_EQ(QApplication::focusWidget(), d.edit);
    QTest::keyClicks(QApplication::focusWidget(), " 1/1/95 ");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.value(), " 1/1/95 ");

    ui::ParameterDialog e("[Forms]![Orders]![OrderID]", &owner);
    e.show();
    QApplication::setActiveWindow(&e);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    QTest::keyClicks(e.edit, "10248");
    QTest::keyClick(e.edit, Qt::Key_Escape);
    EXPECT_EQ(e.result(), QDialog::Rejected);
}

// The program's dialogs show it modally over the window that asks, and give what was typed or
// nothing on Cancel.
TEST(ParameterDialog, TheProgramsDialogsGiveTheValueOrNothing) {
    QWidget owner;
    owner.show();
    ui::QtDialogs dialogs(&owner);
    auto answer = [](bool ok) {
        QTimer::singleShot(50, [ok] {
            auto* d = qobject_cast<ui::ParameterDialog*>(QApplication::activeModalWidget());
            if (!d) return ADD_FAILURE() << "no parameter dialog is shown";
            d->edit->setText("12");
            d->buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    };
    answer(true);
    EXPECT_EQ(dialogs.parameterValue("Site"), std::optional<QString>("12"));
    answer(false);
    EXPECT_EQ(dialogs.parameterValue("Site"), std::nullopt);
}
