/*
 * Drives the viewer window through the calls and clicks an operator's actions lead to, and checks
 * the result in the window's texts, in the grid's model and in the file itself. The window is
 * shared: showing another table reuses it, so text and order set earlier carry over until it is
 * closed. Answers and expected messages are lined up before the call that shows a box, and
 * clearing them starts the count of boxes anew. Further down, the dynaset under the grid is tested
 * by itself, with tables large enough that keys and pages load in steps.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QAction>
#include <QTest>
#include <set>

#include "engine/dynaset.h"
#include "engine/engine.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"
#include "viewer/data_control.h"
#include "viewer/frm_edit_query.h"
#include "viewer/grid_model.h"
#include "viewer/sql_builder.h"
#include "viewer/fixture.h"

using viewer::frm_EditQuery;
using viewer_tests::count;
using viewer_tests::makeSites;
using viewer_tests::ViewerTest;

namespace {

TEST(BuilderText, PiecesAndSeparators) {
    EXPECT_EQ(viewer::BuildStatement("*", "SITES", "", ""), "SELECT * FROM SITES");
    // An empty field list becomes "*" with two spaces behind it. The exact text matters, as it is
    // what the statement box shows after building with an empty list.
    EXPECT_EQ(viewer::BuildStatement("", "SITES", "", ""), "SELECT *  FROM SITES");
    EXPECT_EQ(viewer::BuildStatement("[SITE],[NAME]", "SITES", "[SITE]=3", "NAME DESC"),
              "SELECT [SITE],[NAME] FROM SITES WHERE [SITE]=3 ORDER BY NAME DESC");
    // The first field picked replaces the "*"; later ones are added behind a comma.
    EXPECT_EQ(viewer::AppendField("*", "SITE"), "[SITE]");
    EXPECT_EQ(viewer::AppendField("", "SITE"), "[SITE]");
    EXPECT_EQ(viewer::AppendField("[SITE]", "NAME"), "[SITE],[NAME]");
    EXPECT_EQ(viewer::ToggleOrder("", "[SITE]"), "[SITE] DESC");
    EXPECT_EQ(viewer::ToggleOrder("[SITE] DESC", "[SITE]"), "[SITE]");
    // The comparison heeds letter case: "[site] DESC" is not taken for the same column, so the
    // order starts afresh with DESC instead of turning to ascending.
    EXPECT_EQ(viewer::ToggleOrder("[site] DESC", "[SITE]"), "[SITE] DESC");
}

TEST(BuilderText, DateColumnsAndFormatC) {
    // Letter case does not matter, and DATE may stand inside the name, as in UPDATED.
    for (const char* name : {"DATE", "CrntDate", "UPDATED"}) EXPECT_TRUE(viewer::IsDateColumn(name)) << name;
    EXPECT_FALSE(viewer::IsDateColumn("SITE"));
    // A time of midnight is dropped, and so is the date when it is 1899-12-30, the day zero of
    // Jet's dates. The texts are those of a US English locale.
    EXPECT_EQ(viewer::FormatC({2020, 1, 2, 10, 30, 0}), "1/2/20 10:30:00 AM");
    EXPECT_EQ(viewer::FormatC({2020, 1, 2, 0, 0, 0}), "1/2/20");
    EXPECT_EQ(viewer::FormatC({1899, 12, 30, 13, 5, 0}), "1:05:00 PM");
}

TEST(GridSize, FollowsOnlyAbove4000Twips) {
    // The limit itself does not count: at 4000 twips the grid is left alone. At 4001 it becomes
    // 9000 - 150 = 8850 wide and 4001 - 1545 - 500 = 1956 high.
    EXPECT_FALSE(viewer::GridSizeForWindow(9000, 4000, 1545));
    EXPECT_EQ(viewer::GridSizeForWindow(9000, 4001, 1545), QSize(8850, 4001 - 1545 - 500));
}

TEST_F(ViewerTest, ViewWithNothingSelectedOpensWithoutQuery) {
    frm_EditQuery* w = view(file, "");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Lbl_From->text(), "");
    EXPECT_EQ(w->txt_sql[0]->text(), "");
    EXPECT_EQ(w->windowTitle(), "Tabwright");
    EXPECT_EQ(w->model->rowCount(), 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ViewerTest, ReusedAndRetargetedKeepingWhereAndOrder) {
    frm_EditQuery* w = view(file, "SITES");
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES");
    EXPECT_EQ(w->model->rowCount(), 6);  // five rows and the new-row line
    EXPECT_EQ(w->Data1->Caption(), "SITES");
    EXPECT_EQ(w->cmb_sql[1]->count(), 5);
    // Showing the table again resets this list to "*", while the WHERE and ORDER BY set below are
    // kept.
    w->txt_sql[1]->setText("[SITE]");
    w->SetWhere("[SITE]>3");
    w->SetOrder("[SITE] DESC");
    frm_EditQuery* again = view(file, "SITES");
    EXPECT_EQ(again, w);
    EXPECT_EQ(w->txt_sql[1]->text(), "*");
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES WHERE [SITE]>3 ORDER BY [SITE] DESC");
    EXPECT_EQ(cell(w, 0, 0), "5");

    // Another file: the field lists follow the file shown.
    const std::string second = dir.path("b.mdb");
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(second, engine::dbLangGeneral, engine::dbVersion20);
        engine::TableDef t = db.CreateTableDef("R12");
        t.GetFields().Append(t.CreateField("SITE", engine::dbLong));
        t.GetFields().Append(t.CreateField("V", engine::dbDouble));
        db.GetTableDefs().Append(t);
        db.Close();
    }
    // The condition and the order would otherwise be carried over into the statement for the next
    // table, as the title above shows.
    w->SetWhere("");
    w->SetOrder("");
    dialogs.expectMessages(1);  // the new path is set while the old table is still named
    view(second, "R12");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Error in LoadFieldCombo\n"));
    dialogs.clear();
    // The lists end up with the second file's two fields even though the load before it, with the
    // old table's name, was reported as failed.
    EXPECT_EQ(w->cmb_sql[3]->count(), 2);
    EXPECT_EQ(w->cmb_sql[3]->itemText(1), "V");
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ViewerTest, ClosingLoadsAFreshWindow) {
    frm_EditQuery* w = view(file, "SITES");
    w->Setsqlbuilder(1);
    w->Chk_FormatDates->setChecked(true);
    w->SetWhere("[SITE]=1");
    w->cmd_close->click();
    // The close button leaves the deletion of the window to the event loop. Without running it
    // here, view() below could get the old window back with its ticks and condition.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frm_EditQuery::Loaded(), nullptr);
    frm_EditQuery* fresh = view(file, "SITES");
    EXPECT_EQ(fresh->sqlbuilder(), 0);
    EXPECT_FALSE(fresh->Chk_FormatDates->isChecked());
    EXPECT_EQ(fresh->Where().toString(), "");
}

TEST_F(ViewerTest, BuilderShownOnlyWhenTicked) {
    frm_EditQuery* w = view(file, "SITES");
    // isHidden tells whether the control itself was hidden, whatever its parents do; isVisible
    // below also needs the window to be on the screen.
    EXPECT_TRUE(w->txt_sql[0]->isHidden());
    EXPECT_TRUE(w->cmd_refresh->isHidden());
    EXPECT_FALSE(w->Lbl_From->isHidden());
    w->chk_sqlbuilder->click();
    // The casts give the list a single element type. The controls are of different classes, from
    // which none could be deduced.
    for (QWidget* c : {(QWidget*)w->txt_sql[0], (QWidget*)w->txt_sql[1], (QWidget*)w->cmb_sql[4], (QWidget*)w->Cmd_All,
                       (QWidget*)w->lbl_text[4]})
        EXPECT_TRUE(c->isVisible()) << c->objectName().toStdString();
}

TEST_F(ViewerTest, PicksHandEditsAndAll) {
    frm_EditQuery* w = view(file, "SITES");
    w->cmb_sql[1]->setCurrentIndex(0);
    // Setting the index from code does not count as the user's choice in Qt and sends no activated
    // signal, so the handler is called directly.
    w->cmb_sql_Click(1);
    EXPECT_EQ(w->txt_sql[1]->text(), "[SITE]");
    w->cmb_sql[1]->setCurrentIndex(1);
    w->cmb_sql_Click(1);
    EXPECT_EQ(w->windowTitle(), "SELECT [SITE],[NAME] FROM SITES");
    EXPECT_EQ(w->model->columnCount(), 2);
    w->cmb_sql[4]->setCurrentIndex(1);
    w->cmb_sql_Click(4);
    EXPECT_EQ(w->txt_sql[4]->text(), "[NAME]");

    w->txt_sql[0]->setText("SELECT * FROM SITES WHERE SITE=2");
    w->cmd_refresh->click();
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES WHERE SITE=2");
    EXPECT_EQ(w->model->rowCount(), 2);
    w->Cmd_All->click();
    // The statement typed by hand ran as it stood but was not taken apart into the boxes: its
    // WHERE is gone here, while the order picked before it is still in force.
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES ORDER BY [NAME]");

    w->txt_sql[1]->setText("");
    w->cmd_DoQuery->click();
    EXPECT_EQ(w->txt_sql[0]->text(), "SELECT *  FROM SITES ORDER BY [NAME]");
    // The title follows the last statement that ran. The built text has two spaces after "*", from
    // the empty field list, and the title still has the one from Cmd_All.
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES ORDER BY [NAME]");  // built, not run
}

TEST_F(ViewerTest, HeadingClicksToggleBracketedOrder) {
    frm_EditQuery* w = view(file, "SITES");
    // Emits the header's own signal, so this first click also tests the connection to the handler,
    // which the later ones call directly.
    w->TDBGrid1->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(w->txt_sql[4]->text(), "[SITE] DESC");
    EXPECT_EQ(cell(w, 0, 0), "5");
    w->TDBGrid1_HeadClick(0);
    EXPECT_EQ(w->txt_sql[4]->text(), "[SITE]");
    EXPECT_EQ(cell(w, 0, 0), "1");
    w->TDBGrid1_HeadClick(0);
    EXPECT_EQ(w->txt_sql[4]->text(), "[SITE] DESC");
    // A field named FROM sorts too, being bracketed.
    w->TDBGrid1_HeadClick(2);
    // A click on another heading replaces the order instead of adding to it: "[SITE] DESC" is
    // gone.
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES ORDER BY [FROM] DESC");
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ViewerTest, RejectedStatementKeepsTitleAndReports) {
    frm_EditQuery* w = view(file, "SITES");
    dialogs.expectMessages(1);
    w->txt_sql[0]->setText("SELECT * FROM SITES ORDER BY SITE DESC,");
    w->cmd_refresh->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Error in Requery SQL: SELECT * FROM SITES ORDER BY SITE DESC,\n"))
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
    EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
    EXPECT_EQ(w->windowTitle(), "SELECT * FROM SITES");
    // No rows stay that the rejected statement did not give, and none can be typed into.
    EXPECT_EQ(w->model->rowCount(), 0);
    EXPECT_FALSE(w->model->setData(w->model->index(0, 1), "Stale"));
    EXPECT_EQ(count(file, "NAME='Stale'"), 0);
}

TEST_F(ViewerTest, UnknownTableReportsLoadFieldCombo) {
    dialogs.expectMessages(2);  // the field lists, then the query
    view(file, "NOSUCH");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Error in LoadFieldCombo\n"));
    EXPECT_TRUE(dialogs.boxes()[1].text.startsWith("Error in Requery SQL: SELECT * FROM NOSUCH\n"));
}

TEST_F(ViewerTest, FormatDatesCountsUpdatedAndFormatsC) {
    frm_EditQuery* w = view(file, "SITES");
    // The date columns have no format until the box is ticked. Ticking it also wipes the format
    // given to column 0, which is no date.
    EXPECT_EQ(w->model->NumberFormat(4), "");
    w->model->SetNumberFormat(0, "0.00");
    w->Chk_FormatDates->click();
    EXPECT_EQ(w->model->NumberFormat(0), "");
    EXPECT_EQ(w->model->NumberFormat(3), "c");
    EXPECT_EQ(w->model->NumberFormat(4), "c");
    EXPECT_EQ(cell(w, 0, 3), "1/2/20 10:30:00 AM");
    EXPECT_EQ(cell(w, 0, 4), "2/1/20");
}

TEST_F(ViewerTest, EditAppendAndDeleteReachTheFile) {
    frm_EditQuery* w = view(file, "SITES");
    // Watches the model's signals during the edits below. Rows added or removed without the
    // matching signals, or counts that do not agree, end the run at once.
    QAbstractItemModelTester tester(w->model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(w->model->setData(w->model->index(1, 1), "Renamed"));
    EXPECT_EQ(count(file, "NAME='Renamed' AND SITE=2"), 1);
    EXPECT_EQ(cell(w, 1, 1), "Renamed");

    EXPECT_TRUE(w->model->setData(w->model->index(5, 0), "77"));  // the new-row line
    EXPECT_EQ(count(file, "SITE=77"), 1);
    // The typed line became a stored row and a new empty line follows it, so six rows and one make
    // seven.
    EXPECT_EQ(w->model->rowCount(), 7);
    EXPECT_EQ(cell(w, 5, 0), "77");

    EXPECT_TRUE(w->model->setData(w->model->index(5, 3), "3/4/21 8:00:00 AM"));
    // The text is read month first: 3/4/21 is 4 March 2021.
    EXPECT_EQ(count(file, "SITE=77 AND CRNTDATE=#2021-03-04 08:00:00#"), 1);

    // Cells, not rows: Delete deletes nothing and asks nothing.
    w->TDBGrid1->setFocus();
    w->TDBGrid1->selectionModel()->select(w->model->index(0, 0), QItemSelectionModel::Select);
    w->TDBGrid1->selectionModel()->select(w->model->index(2, 1), QItemSelectionModel::Select);
    EXPECT_FALSE(w->act_Delete->isEnabled());
    // Called although the action is disabled, so the method has to check the selection itself and
    // not lean on the action's state.
    w->DeleteSelectedRows();
    EXPECT_EQ(count(file, "1=1"), 6);
    EXPECT_TRUE(dialogs.boxes().empty());

    // Rows picked by their headings: asked first, No keeps them, Yes deletes them.
    w->TDBGrid1->clearSelection();
    // Rows 0 and 2 hold SITE 1 and 3, with an unselected row between them, so the delete has to
    // cope with a gap.
    w->TDBGrid1->selectionModel()->select(w->model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w->TDBGrid1->selectionModel()->select(w->model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(w->act_Delete->isEnabled());
    dialogs.answerMessage(ui::Answer::No);
    w->DeleteSelectedRows();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete 2 rows from SITES?");
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(count(file, "1=1"), 6);
    dialogs.clear();
    dialogs.answerMessage(ui::Answer::Yes);
    // The key has to go through the window's shortcut handling, which needs the window to be
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->TDBGrid1, Qt::Key_Delete);  // the key, as the operator presses it
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    dialogs.clear();
    EXPECT_EQ(count(file, "SITE IN (1,3)"), 0);
    EXPECT_EQ(count(file, "1=1"), 4);
    EXPECT_EQ(w->model->rowCount(), 5);
    EXPECT_EQ(cell(w, 0, 0), "2");

    // Every row (Ctrl+A takes the new-row line too, which is no row of the table).
    w->TDBGrid1->selectAll();
    dialogs.answerMessage(ui::Answer::Yes);
    w->DeleteSelectedRows();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // Five lines are selected, but the question counts 4: the new-row line is left out. It is also
    // the one line that remains afterwards.
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete 4 rows from SITES?");
    EXPECT_EQ(count(file, "1=1"), 0);
    EXPECT_EQ(w->model->rowCount(), 1);
}

TEST_F(ViewerTest, RefusedValueKeepsOldCell) {
    frm_EditQuery* w = view(file, "SITES");
    struct Case { int column; const char* text; const char* kind; };
    for (const Case& c : {Case{1, "far too long a name", "too long"}, Case{0, "abc", "Long Integer"}, Case{3, "not a date", "Date"}}) {
        dialogs.expectMessages(1);
        const QString before = cell(w, 0, c.column);
        EXPECT_FALSE(w->model->setData(w->model->index(0, c.column), c.text));
        ASSERT_FALSE(dialogs.boxes().empty());
        // The boxes are not cleared between the cases, so the newest one is the one to read.
        const QString text = dialogs.boxes().back().text;
        EXPECT_TRUE(text.startsWith("Error in Update: SITES\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.kind)) << text.toStdString();
        EXPECT_EQ(cell(w, 0, c.column), before);
    }
    EXPECT_EQ(count(file, "SITE=1 AND NAME='N1'"), 1);
}

TEST_F(ViewerTest, ReadOnlyStatementPagesWithoutEditing) {
    frm_EditQuery* w = view(file, "SITES");
    w->txt_sql[0]->setText("SELECT SITE*2 AS DOUBLED FROM SITES ORDER BY SITE");
    w->cmd_refresh->click();
    EXPECT_FALSE(w->model->dynaset()->updatable());
    // Five rows and no sixth line: a statement that cannot be updated gets no line for new rows.
    EXPECT_EQ(w->model->rowCount(), 5);
    EXPECT_EQ(cell(w, 4, 0), "10");
    EXPECT_FALSE(w->model->flags(w->model->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ViewerTest, ResizeRules) {
    frm_EditQuery* w = view(file, "SITES");
    // A size that no rule would give, so that a resize by the window shows up at once.
    w->TDBGrid1->resize(100, 100);
    const int frame = w->frameGeometry().height() - w->height();
    const int frameWidth = w->frameGeometry().width() - w->width();
    // The rule measures the window with its frame, so the frame is taken off here. At 15 twips a
    // pixel, 266 pixels are 3990 twips and 267 are 4005, one on each side of the limit of 4000.
    w->resize(700, 266 - frame);  // 3990 twips outside: the grid keeps its size
    EXPECT_EQ(w->TDBGrid1->size(), QSize(100, 100));
    // QRect's bottom() is top + height - 1, hence the last -1.
    EXPECT_EQ(w->pic_Controls->geometry().bottom(), 266 - frame - 1);
    w->resize(700, 267 - frame);  // 4005 twips
    // The same sums as for GridSize, now in pixels: 150 twips are 10, 1545 are 103, and 500 are 33
    // with the fraction dropped.
    EXPECT_EQ(w->TDBGrid1->width(), 700 + frameWidth - 10);
    EXPECT_EQ(w->TDBGrid1->height(), 267 - 103 - 33);
}

TEST(Dynaset, LargeTableReadsPagesOnDemand) {
    support::TempFolder dir;
    const std::string path = dir.path("big.mdb");
    makeSites(path, 1);
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
        db.Execute("INSERT INTO R12 (TYPE) SELECT 1 FROM SITES", engine::dbFailOnError);
        // Each round copies the table into itself. One row doubled 14 times makes 16,384, and the
        // new-row line brings the model's count to 16,385.
        for (int i = 0; i < 14; ++i) db.Execute("INSERT INTO R12 (TYPE) SELECT TYPE FROM R12", engine::dbFailOnError);
        engine::Dynaset rows(db, "SELECT * FROM R12");
        EXPECT_TRUE(rows.updatable());
        EXPECT_LT(rows.rowCount(), 16384);  // only the first keys are read at once
        viewer::GridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDynaset(std::make_unique<engine::Dynaset>(db, "SELECT * FROM R12"));
        model.fetchAll();
        EXPECT_EQ(model.rowCount(), 16385);
        // Jumping through the whole table touches far more rows than the cache may keep, so the
        // limit below is met only if old pages are let go.
        for (int r = 0; r < 16384; r += 50) model.data(model.index(r, 0));
        EXPECT_LE(model.dynaset()->cachedPages(), engine::Dynaset::kCachedPages);
        db.Close();
    }
}

}  // namespace

namespace {

// 131,072 rows, more than two runs of a sorted statement's keys, with ties, NULLs and case
// differences in the sort keys: ID 1.., SITE = ID Mod 5, CODE a letter in either case or NULL.
void makeReadings(const std::string& path) {
    using namespace engine;
    Database db = DBEngine::instance().Workspaces(0).CreateDatabase(path, dbLangGeneral, dbVersion20);
    TableDef t = db.CreateTableDef("READ");
    t.GetFields().Append(t.CreateField("ID", dbLong));
    t.GetFields().Append(t.CreateField("SITE", dbLong));
    t.GetFields().Append(t.CreateField("CODE", dbText, 5));
    db.GetTableDefs().Append(t);
    db.Execute("INSERT INTO READ (ID) VALUES (1)", dbFailOnError);
    // Each round adds n to the IDs present, so 1..n becomes 1..2n without gaps or repeats. After
    // 17 rounds there are 131,072.
    for (long n = 1; n < 131072; n *= 2) db.Execute("INSERT INTO READ (ID) SELECT ID + " + std::to_string(n) + " FROM READ", dbFailOnError);
    // ID 1 gives Chr(65 + 1 + 32) = "b", ID 2 "C", ID 3 "a" and ID 4 "B"; ID 7 gives Null. With 5
    // sites and so few codes, very many rows tie on both sort keys.
    db.Execute("UPDATE READ SET SITE = ID Mod 5, CODE = IIf(ID Mod 7 = 0, Null, Chr(65 + (ID Mod 3) + 32 * (ID Mod 2)))", dbFailOnError);
    db.Close();
}

struct Reading {
    long long id, site;
    std::string code;  ///< upper case; "" for NULL
};

// Reads as far as the keys loaded so far, so the caller has to fetch the rest first. Codes are put
// in upper case and Null becomes "", which sorts before any letter, so a plain string comparison
// follows the statement's order.
std::vector<Reading> readAll(engine::Dynaset& rows) {
    std::vector<Reading> out;
    for (long long r = 0; r < rows.rowCount(); ++r) {
        const auto& v = rows.row(r);
        out.push_back({static_cast<long long>(v[0].asDouble()), static_cast<long long>(v[1].asDouble()),
                       v[2].isNull() ? "" : QString::fromStdString(v[2].asText()).toUpper().toStdString()});
    }
    return out;
}

TEST(Dynaset, SortedStatementShowsFirstPagesThenKeysInRuns) {
    support::TempFolder dir;
    const std::string path = dir.path("read.mdb");
    makeReadings(path);
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    // A condition with OR, to which the runs add their own terms.
    const std::string select = "SELECT * FROM READ WHERE SITE > 0 OR CODE IS NULL ORDER BY SITE DESC, CODE";
    // The expected number comes from a separate count: 131,072 less the 26,214 rows with SITE 0,
    // plus the 3,744 of those whose CODE is Null, is 108,602. AND binds tighter than OR, so a term
    // added without brackets round the condition would give wrong rows.
    engine::Recordset expected = db.OpenRecordset("SELECT Count(*) AS N FROM READ WHERE SITE > 0 OR CODE IS NULL");
    const long long total = static_cast<long long>(expected.GetValue(0).asDouble());
    expected.Close();

    engine::Dynaset rows(db, select);
    ASSERT_TRUE(rows.updatable());
    // Opening reads just two pages, so the first rows show before the rest of the keys are known.
    // rowCount() is not the total until complete() is true.
    EXPECT_EQ(rows.rowCount(), 2 * engine::Dynaset::kPageRows);  // the first screen, no full sort
    EXPECT_EQ(rows.cachedPages(), 2);
    while (!rows.complete()) rows.fetchMore(4096);
    ASSERT_EQ(rows.rowCount(), total);

    const std::vector<Reading> seen = readAll(rows);
    std::set<long long> ids;
    for (size_t i = 0; i < seen.size(); ++i) {
        ids.insert(seen[i].id);
        if (i == 0) continue;
        const Reading& a = seen[i - 1];
        const Reading& b = seen[i];
        // SITE descending, then CODE ascending without case (NULL first), ties in key order.
        const bool ordered = a.site != b.site ? a.site > b.site : a.code != b.code ? a.code < b.code : a.id < b.id;
        // The order is strict, with the ID settling ties, so a row standing twice in a row fails
        // here too. Repeats further apart, such as at the seam of two runs, are found by the set.
        ASSERT_TRUE(ordered) << "row " << i << ": " << a.id << " before " << b.id;
    }
    EXPECT_EQ(static_cast<long long>(ids.size()), total);  // no key twice, none left out

    // Every key in one go (as a write needs them) gives the same rows in the same order.
    engine::Dynaset once(db, select);
    once.fetchAll();
    const std::vector<Reading> all = readAll(once);
    // The sizes are asserted first, since the loop indexes both lists with one counter.
    ASSERT_EQ(all.size(), seen.size());
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].id, seen[i].id) << "row " << i;

    // Under the grid, the rest of the keys load between events and the model stays sound.
    viewer::GridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setDynaset(std::make_unique<engine::Dynaset>(db, select));
    // The wait keeps the event loop running, and that is where the model gets its chance to load.
    // It gives up after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.dynaset()->complete(); }, 20000));
    EXPECT_EQ(model.rowCount(), total + 1);
    // Index total - 1 is the last stored row; the new-row line stands at total.
    EXPECT_EQ(model.data(model.index(static_cast<int>(total) - 1, 0)).toString().toLongLong(), seen.back().id);
    db.Close();
}

}  // namespace

TEST(Dynaset, AYesNoCellStoresAnyNumberAsYesAndRefusesText) {
    support::TempFolder dir;
    const std::string path = dir.path("yn.mdb");
    engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral);
    db.Execute("CREATE TABLE F (ID LONG, OK BIT)", engine::dbFailOnError);
    db.Execute("INSERT INTO F VALUES (1, 0)", engine::dbFailOnError);
    engine::Dynaset rows(db, "SELECT * FROM F");
    struct Case {
        const char* typed;
        const char* stored;  ///< OK as the file holds it, "" when refused
    };
    // -0.5 counts as yes, so the number is not first rounded to a whole one, which would give 0.
    // The refused "maybe" comes after "yes", so the cell has to stay True.
    for (const Case& c : {Case{"5", "True"}, Case{"0", "False"}, Case{"-0.5", "True"}, Case{"yes", "True"}, Case{"maybe", ""}}) {
        SCOPED_TRACE(c.typed);
        // Taken before the write, since a refused value must leave the cell as it was.
        const std::string before = rows.row(0)[1].asText();
        try {
            rows.setValue(0, 1, viewer::ValueFromText(c.typed, rows.columnType(1)));
            // Reached only if nothing was thrown, so a case that should be refused fails here, and
            // one that should be stored fails in the handler.
            EXPECT_STRNE(c.stored, "") << "accepted";
        } catch (const engine::Error& e) {
            EXPECT_STREQ(c.stored, "") << e.description();
            EXPECT_EQ(e.number(), 3421);
        }
        EXPECT_EQ(rows.row(0)[1].asText(), *c.stored ? c.stored : before);
    }
    // A number handed to the engine directly is stored as -1 too.
    rows.setValue(0, 1, engine::Value::longInt(7));
    // Asks the file for -1 itself. Reading the cell as True would not show whether 7 had been
    // stored unchanged.
    EXPECT_EQ(db.OpenRecordset("SELECT OK FROM F WHERE OK = -1").RecordCount(), 1);
    db.Close();
}
