// The grid's changes as the operator makes them: deleting rows (whole rows only, asked first, one
// transaction however many), storing Null, undoing, and the values as the grid shows and reads them.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "database/main_context.h"
#include "engine/dynaset.h"
#include "support/raw_sql.h"
#include "viewer/data_control.h"
#include "viewer/fixture.h"
#include "ui/date_format.h"
#include "viewer/sql_builder.h"

using viewer::frm_EditQuery;
using viewer_tests::count;
using viewer_tests::makeSites;
using viewer_tests::ViewerTest;

namespace {

using support::rawSql;

// R12 of the fixture with `rows` readings: TYPE 1 .. rows.
void fillReadings(const std::string& path, int rows) {
    // The count starts from an unconditional SELECT 1 and stops when i reaches `rows`: for 3 it
    // gives 1, 2, and 3, since 3 < 3 fails. For 0 it would still insert one row, so `rows` has to
    // be at least 1.
    rawSql(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                      ") INSERT INTO R12 (TYPE) SELECT i FROM n;");
}

// Counts over a connection of its own and not through the grid, so the tests can compare what the
// file holds with what the model shows. The count comes back as a Double, which is exact for
// numbers of this size.
long long readings(const std::string& path) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    engine::Recordset rs = db.OpenRecordset("SELECT Count(*) AS N FROM R12");
    const long long n = static_cast<long long>(rs.GetValue(0).asDouble());
    rs.Close();
    return n;
}

// Naming column 0 is enough because the Rows flag widens the selection to the whole row. Without
// that flag only cells would be selected, and a delete takes whole rows. The Select flag adds to
// what is there, hence the clearing first.
void selectRows(frm_EditQuery* w, std::initializer_list<int> rows) {
    w->TDBGrid1->clearSelection();
    for (int r : rows) w->TDBGrid1->selectionModel()->select(w->model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}


TEST_F(ViewerTest, LargeDeleteIsOneTransactionWithProgressAndCancel) {
    // The batch size is 8,192, so this is 3 * 8,192 + 100 = 24,676. The text of the question below
    // spells that number out, so a change of kDeleteBatch has to be followed there.
    const int rows = 3 * engine::Dynaset::kDeleteBatch + 100;  // four batches
    fillReadings(file, rows);
    frm_EditQuery* w = view(file, "R12");
    // selectAll reaches just the rows the model has loaded. Without this call the selection could
    // stop short of the table's end and fewer than four batches would run.
    w->model->fetchAll();
    std::vector<std::pair<long long, long long>> asked;

    // Cancel in the third batch: nothing is deleted.
    w->deleteProgress = [&](long long done, long long total) {
        asked.emplace_back(done, total);
        // Returning false cancels. The third call reports 2 * 8,192 = 16,384 rows done, which is
        // no longer below the limit, so two batches have already been deleted inside the
        // transaction when the cancel comes.
        return done < 2 * engine::Dynaset::kDeleteBatch;
    };
    w->TDBGrid1->selectAll();
    dialogs.answerMessage(ui::Answer::Yes);
    w->DeleteSelectedRows();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // selectAll also takes the new-row line, yet the question counts 24,676 and not 24,677: that
    // line is no row of the table.
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete 24,676 rows from R12?");
    ASSERT_EQ(asked.size(), 3u);
    // Both casts are needed: std::pair compares here with a pair of the same types, and `asked`
    // holds long long.
    EXPECT_EQ(asked[2], std::make_pair(static_cast<long long>(2 * engine::Dynaset::kDeleteBatch), static_cast<long long>(rows)));
    EXPECT_EQ(readings(file), rows);
    // The extra one is the new-row line at the end. Row index rows - 1 is therefore the last
    // stored row and holds TYPE `rows`.
    EXPECT_EQ(w->model->rowCount(), rows + 1);
    EXPECT_EQ(cell(w, rows - 1, 0), QString::number(rows));

    // A row the file refuses to let go of, in the last batch: nothing is deleted, the refusal is
    // reported naming the table.
    rawSql(file, "CREATE TRIGGER keep BEFORE DELETE ON R12 WHEN old.TYPE = " + std::to_string(rows - 5) +
                      " BEGIN SELECT RAISE(ABORT, 'row kept'); END;");
    // The earlier callback would cancel in the third batch, before the delete got to the row that
    // the trigger guards. Dropping it also lets go of the references to this test's locals.
    w->deleteProgress = nullptr;
    w->TDBGrid1->selectAll();
    dialogs.clear();
    dialogs.answerMessage(ui::Answer::Yes);
    dialogs.expectMessages(1);
    w->DeleteSelectedRows();
    // The first box is the question and the second the error, counted from the clear above.
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.startsWith("Error in Delete: R12\n")) << dialogs.boxes()[1].text.toStdString();
    // The guarded row has TYPE 24,671, behind the 24,576 rows of the first three batches, so these
    // had gone through when it was refused. RAISE(ABORT) takes back its own statement and leaves
    // the transaction open; the full count shows that the earlier batches were rolled back as
    // well.
    EXPECT_EQ(readings(file), rows);
    EXPECT_EQ(w->model->rowCount(), rows + 1);
    rawSql(file, "DROP TRIGGER keep;");

    // Scattered rows, many runs at once: exactly those go, from the file and the grid.
    dialogs.clear();
    w->TDBGrid1->clearSelection();
    // Takes rows 0, 3, 6 and so on, that is TYPE 1, 4, 7. No two are neighbours, so each selected
    // row is a run by itself and nothing can be joined into ranges.
    for (int r = 0; r < rows; r += 3) w->TDBGrid1->selectionModel()->select(w->model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialogs.answerMessage(ui::Answer::Yes);
    w->DeleteSelectedRows();
    // (rows + 2) / 3 rounds up, because row 0 is among those taken: 24,678 / 3 = 8,226 rows go and
    // 16,450 stay. The first left are 2, 3 and 5, as 1 and 4 are gone.
    const long long left = rows - (rows + 2) / 3;
    EXPECT_EQ(readings(file), left);
    EXPECT_EQ(w->model->rowCount(), left + 1);
    EXPECT_EQ(cell(w, 0, 0), "2");
    EXPECT_EQ(cell(w, 1, 0), "3");
    EXPECT_EQ(cell(w, 2, 0), "5");
}

TEST_F(ViewerTest, SetToNullWhereEmptyTextIsRefused) {
    frm_EditQuery* w = view(file, "SITES");
    // Clearing the cell stores "", which a field without zero-length strings refuses.
    dialogs.expectMessages(1);
    EXPECT_FALSE(w->model->setData(w->model->index(0, 1), ""));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    dialogs.clear();
    // Ctrl+0 on the current cell stores Null, even while the cell is being typed in.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // The keys below are sent to whichever widget has the focus. After edit() that is the cell's
    // editor and not the grid, so Ctrl+0 has to work from inside an open editor.
    w->TDBGrid1->setFocus();
    w->TDBGrid1->setCurrentIndex(w->model->index(0, 1));
    w->TDBGrid1->edit(w->model->index(0, 1));
    QTest::keyClicks(w->TDBGrid1->focusWidget(), "typed");
    QTest::keyClick(w->TDBGrid1->focusWidget(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(count(file, "SITE=1 AND NAME IS NULL"), 1);
    EXPECT_EQ(count(file, "NAME LIKE '*typed*'"), 0);  // what was typed is not stored first
    EXPECT_EQ(cell(w, 0, 1), "");
    EXPECT_EQ(w->act_Undo->text(), "&Undo edit of NAME");
    w->act_Undo->trigger();
    EXPECT_EQ(count(file, "SITE=1 AND NAME='N1'"), 1);
    // One undo empties the log, which shows that the refused "" above left no entry and that
    // storing Null counted as a single change.
    ASSERT_FALSE(w->act_Undo->isEnabled());
    // The same from the grid's menu, on a date.
    w->TDBGrid1->setCurrentIndex(w->model->index(1, 3));
    EXPECT_EQ(w->act_SetNull->text(), "Set to &Null");
    EXPECT_TRUE(w->mnu_Grid->actions().contains(w->act_SetNull));
    w->act_SetNull->trigger();
    EXPECT_EQ(count(file, "SITE=2 AND CRNTDATE IS NULL"), 1);
    // Counted since the clear after the refused "": neither storing Null, from the key or the
    // menu, nor the undo put up a box.
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ViewerTest, UndoWritesTheInverseOfEachChange) {
    frm_EditQuery* w = view(file, "SITES");
    EXPECT_FALSE(w->act_Undo->isEnabled());
    ASSERT_TRUE(w->model->setData(w->model->index(1, 1), "Renamed"));
    // The table has five rows, so index 5 is the new-row line, and writing to it appends.
    ASSERT_TRUE(w->model->setData(w->model->index(5, 0), "77"));  // a new row
    // Grid rows 2 and 3 hold SITE 3 and 4. The table then has 5 + 1 - 2 = 4 rows.
    selectRows(w, {2, 3});
    dialogs.answerMessage(ui::Answer::Yes);
    w->DeleteSelectedRows();
    dialogs.clear();
    ASSERT_EQ(count(file, "1=1"), 4);

    // A requery of the same table (a heading click) keeps what can be undone.
    w->TDBGrid1_HeadClick(0);
    // The click has turned the order to descending, so the deleted rows' old positions in the grid
    // mean nothing now. The undo has to bring the rows back by their values and not by their
    // places.
    EXPECT_EQ(w->act_Undo->text(), "&Undo delete of 2 rows");
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->TDBGrid1->setFocus();
    QTest::keyClick(w->TDBGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(count(file, "SITE IN (3, 4) AND CRNTDATE IS NOT NULL AND [FROM]='x'"), 2);  // every field back
    // Four rows and the two restored make six, and the new-row line makes seven. The changes come
    // back last first: the delete, then the new row, then the edit.
    EXPECT_EQ(w->model->rowCount(), 7);
    EXPECT_EQ(w->act_Undo->text(), "&Undo new row");
    w->act_Undo->trigger();
    EXPECT_EQ(count(file, "SITE=77"), 0);
    EXPECT_EQ(w->act_Undo->text(), "&Undo edit of NAME");
    w->UndoLastChange();
    EXPECT_EQ(count(file, "SITE=2 AND NAME='N2'"), 1);
    EXPECT_FALSE(w->act_Undo->isEnabled());
    EXPECT_EQ(count(file, "1=1"), 5);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ViewerTest, UndoReportsARowChangedSince) {
    frm_EditQuery* w = view(file, "SITES");
    struct Case {
        const char* change;  ///< what another program does after the grid's edit
        const char* says;
    };
    // In the first case the row is still there with another NAME, so the message names the field.
    // In the second the row itself is gone, so the message names just the row.
    for (const Case& c : {Case{"UPDATE SITES SET NAME = 'Other' WHERE SITE = 1", "field 'NAME' of the row 1 of SITES"},
                          Case{"DELETE FROM SITES WHERE SITE = 1", "row 1 of SITES"}}) {
        ASSERT_TRUE(w->model->setData(w->model->index(0, 1), "Mine"));
        rawSql(file, c.change);
        dialogs.expectMessages(1);
        w->UndoLastChange();
        ASSERT_EQ(dialogs.boxes().size(), 1u) << c.change;
        const QString text = dialogs.boxes()[0].text;
        EXPECT_TRUE(text.startsWith("Error in Undo: SITES\nCannot undo: ")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_EQ(count(file, "NAME = 'Mine'"), 0);
        EXPECT_EQ(count(file, "NAME = 'N1'"), 0);  // the other program's change stays
        // An undo that fails is taken off the log all the same. Kept, it would stand in front of
        // older changes and fail again on each try.
        EXPECT_FALSE(w->act_Undo->isEnabled());
        dialogs.clear();
        // Reads the file again, so that the second case edits the row as it now stands, with NAME
        // 'Other', and not the grid's old copy.
        w->ReQuery();
    }
}

TEST_F(ViewerTest, OpeningAndClosingKeepsNoConnectionOpen) {
    const std::string second = dir.path("b.mdb");
    makeSites(second, 2);
    // The collection is fetched once and its Count asked again after each step, so the checks
    // below rest on it following the connections as they open and close.
    engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
    const int before = open.Count();
    for (int i = 0; i < 3; ++i) {
        frm_EditQuery* w = view(file, "SITES");
        view(second, "SITES");  // another file: the connections to the first go
        // The viewer holds two connections for the file it shows. Had those to the first file
        // stayed open, the count would be higher than before + 2.
        EXPECT_EQ(open.Count(), before + 2) << "round " << i;
        w->cmd_close->click();
        // Closing only schedules the window's deletion. Sending the deferred deletes here carries
        // it out at once; until then Loaded() could still give the window and its connections
        // would still count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(frm_EditQuery::Loaded(), nullptr);
        EXPECT_EQ(open.Count(), before) << "round " << i;
    }
}

TEST_F(ViewerTest, AnotherTableStartsWithNothingToUndoAndOwnWidths) {
    frm_EditQuery* w = view(file, "SITES");
    ASSERT_TRUE(w->model->setData(w->model->index(0, 1), "Mine"));
    EXPECT_TRUE(w->act_Undo->isEnabled());
    view(file, "R12");
    // The entry for SITES names a row and a field of that table and must not be written into R12,
    // so both the action and the log behind it have to be empty.
    EXPECT_FALSE(w->act_Undo->isEnabled());
    EXPECT_EQ(w->model->log()->canUndo(), false);
}

TEST_F(ViewerTest, ColumnWidthsFollowTheFieldAndStayWhereTheyWere) {
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        engine::TableDef t = db.CreateTableDef("NUMS");
        t.GetFields().Append(t.CreateField("D", engine::dbDouble));
        t.GetFields().Append(t.CreateField("L", engine::dbLong));
        db.GetTableDefs().Append(t);
        db.Execute("INSERT INTO NUMS (D, L) VALUES (1, 1)", engine::dbFailOnError);
        // The second row holds the long texts: a Double with all 15 digits and a sign, and the
        // lowest Long. Widths measured from the first row alone would fit just "1".
        db.Execute("INSERT INTO NUMS (D, L) VALUES (-0.142857142857143, -2147483648)", engine::dbFailOnError);
        db.Close();
    }
    frm_EditQuery* w = view(file, "NUMS");
    const QFontMetrics metrics(w->TDBGrid1->font());
    // Wide enough for the widest value of the field, though the first row holds small ones.
    EXPECT_GE(w->TDBGrid1->columnWidth(0), metrics.horizontalAdvance("-0.142857142857143") + 6);
    EXPECT_GE(w->TDBGrid1->columnWidth(1), metrics.horizontalAdvance("-2147483648") + 6);
    EXPECT_EQ(cell(w, 1, 0), "-0.142857142857143");
    const int first = w->TDBGrid1->columnWidth(0), second = w->TDBGrid1->columnWidth(1);
    // A second click at the same place sorts the same column: the headings do not move.
    const int x = w->TDBGrid1->horizontalHeader()->sectionViewportPosition(1) + 5;
    w->TDBGrid1_HeadClick(w->TDBGrid1->horizontalHeader()->logicalIndexAt(x));
    EXPECT_EQ(w->TDBGrid1->columnWidth(1), second);
    w->TDBGrid1_HeadClick(w->TDBGrid1->horizontalHeader()->logicalIndexAt(x));
    // The first click gives "[L] DESC" and the second turns it to "[L]". Had the second hit column
    // D, the text would be "[D] DESC".
    EXPECT_EQ(w->txt_sql[4]->text(), "[L]");
    // A width the operator drags stays across requeries.
    w->TDBGrid1->horizontalHeader()->resizeSection(0, first + 40);
    w->cmd_refresh_Click();
    EXPECT_EQ(w->TDBGrid1->columnWidth(0), first + 40);
    EXPECT_EQ(w->TDBGrid1->columnWidth(1), second);
}

TEST(GridValues, NumbersShownAndTypedAsJetDoes) {
    struct Shown {
        engine::Value value;
        const char* text;
    };
    // The fixed form holds up to 15 digits before the point: 123456789012345 is written out, while
    // 1e15 needs 16 and takes an exponent. Small numbers change over between 0.0001 and 0.00001.
    // Rounding comes before the choice, so 9999999999999999 becomes 1E+16 and 0.1 + 0.2 becomes
    // 0.3.
    for (const Shown& c : {Shown{engine::Value::dbl(1.0 / 7), "0.142857142857143"}, Shown{engine::Value::dbl(12.5), "12.5"},
                           Shown{engine::Value::dbl(1e15), "1E+15"}, Shown{engine::Value::dbl(123456789012345.0), "123456789012345"},
                           Shown{engine::Value::dbl(0.00001), "1E-05"}, Shown{engine::Value::dbl(-0.0), "0"},
                           Shown{engine::Value::single(0.1f), "0.1"}, Shown{engine::Value::single(1.0f / 3), "0.3333333"},
                           Shown{engine::Value::dbl(-0.25), "-0.25"}, Shown{engine::Value::dbl(0.0001), "0.0001"},
                           Shown{engine::Value::dbl(-12345.6789), "-12345.6789"}, Shown{engine::Value::dbl(100), "100"},
                           Shown{engine::Value::dbl(999999999999999.0), "999999999999999"},
                           Shown{engine::Value::dbl(9999999999999999.0), "1E+16"}, Shown{engine::Value::dbl(0.1 + 0.2), "0.3"},
                           Shown{engine::Value::dbl(5e-324), "4.94065645841247E-324"},
                           // Where a Single's step is coarser than its seventh digit.
                           Shown{engine::Value::single(9876543210.0f), "9.876543E+09"},
                           Shown{engine::Value::single(8.5f), "8.5"}, Shown{engine::Value::single(-1e-5f), "-1E-05"},
                           Shown{engine::Value::longInt(-2147483647 - 1), "-2147483648"}, Shown{engine::Value::longInt(0), "0"},
                           Shown{engine::Value::integer(-32768), "-32768"}, Shown{engine::Value::byte(255), "255"}})
        EXPECT_EQ(viewer::DisplayText(c.value), c.text) << c.text;
    // Numbers of every kind against the general form rounded to 15 (Double) and 7 (Single)
    // significant digits: decimals of few places, sums that are not, and arbitrary bit patterns.
    auto general = [](double d, int digits) {
        char buf[48];
        // With a precision, to_chars writes as printf's %g does in the C locale, without trailing
        // zeros. It adds no terminating null, so the string is built from the two pointers. At
        // most 15 digits with sign, point and exponent fit well within the buffer.
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
        std::string s(buf, r.ptr);
        for (char& ch : s)
            if (ch == 'e') ch = 'E';
        return s;
    };
    std::uint64_t bits = 0x9E3779B97F4A7C15ULL;
    for (int i = 1; i < 200000; ++i) {
        // A xorshift step. Its state must not be zero, since zero would stay zero. The start is
        // fixed, so a failing `i` gives the same number in the next run.
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double arbitrary;
        // memcpy takes over the bits unchanged; a cast would convert the number instead of reading
        // its pattern as a double.
        std::memcpy(&arbitrary, &bits, sizeof arbitrary);
        float single;
        const auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(&single, &low, sizeof single);
        for (const double d : {i * 0.25, i / 1000.0, (i % 1000) / 8.0, -i * 0.1, i * 1e-6, i * 1234567.891, arbitrary}) {
            // Patterns that are no finite number have no digits to compare. Zero is left out
            // because general() writes "-0" for negative zero, where the grid shows "0".
            if (!std::isfinite(d) || d == 0) continue;
            ASSERT_EQ(viewer::DisplayText(engine::Value::dbl(d)).toStdString(), general(d, 15)) << i;
        }
        for (const float f : {static_cast<float>(i) / 8, static_cast<float>(i) * 0.1f, static_cast<float>(i) * 65536.5f, single}) {
            if (!std::isfinite(f) || f == 0) continue;
            // The float widens to double without loss, so general() rounds the Single's exact
            // value to 7 digits and not an already rounded text.
            ASSERT_EQ(viewer::DisplayText(engine::Value::single(f)).toStdString(), general(f, 7)) << i;
        }
    }

    struct Typed {
        const char* text;
        int type;
        const char* stored;  ///< the value's text; a text kept as typed is for the engine to refuse
    };
    // Halves go to the even neighbour: 12.5 becomes 12 and 13.5 becomes 14. For a Byte, -2.5 still
    // becomes -2, though the type holds no negatives, while 5000000000.4, beyond a Long, stays as
    // typed.
    for (const Typed& c : {Typed{"12.7", engine::dbInteger, "13"}, Typed{"12.5", engine::dbInteger, "12"}, Typed{"13.5", engine::dbLong, "14"},
                           Typed{"-2.5", engine::dbByte, "-2"}, Typed{"1e3", engine::dbLong, "1000"}, Typed{"abc", engine::dbInteger, "abc"},
                           Typed{"5000000000.4", engine::dbLong, "5000000000.4"}}) {
        const engine::Value v = viewer::ValueFromText(c.text, c.type);
        EXPECT_EQ(v.kind() == engine::Value::Kind::Double ? viewer::DisplayText(v).toStdString() : v.asText(), c.stored) << c.text;
    }
}

TEST(GridValues, DatesShownAsTheFormatCOfEachLocale) {
    // The grid's own writing of the format "c" gives exactly the toolkit's, locale by locale.
    const QLocale kept;
    // Among these are midnights, where the time is left out, and 1899-12-30, the day zero of Jet's
    // dates, where only the time is shown. A leap day and a year long before 1900 are there too.
    const engine::DateTime dates[] = {{2020, 1, 2, 10, 30, 0}, {2020, 11, 28, 0, 0, 0}, {1899, 12, 30, 13, 5, 9},
                                      {1999, 12, 31, 23, 59, 59}, {2024, 2, 29, 0, 0, 1}, {1066, 10, 14, 12, 0, 0}};
    for (const char* name : {"en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "ko_KR", "ar_EG", "fa_IR", "C"}) {
        QLocale::setDefault(QLocale(name));
        for (const engine::DateTime& d : dates)
            EXPECT_EQ(viewer::FormatC(d), ui::formatC(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second))) << name << " " << d.iso();
    }
    // The default locale belongs to the whole process, and other tests expect dates in a certain
    // form. The loop uses EXPECT and not ASSERT, so a mismatch does not return before this line.
    QLocale::setDefault(kept);
}

TEST_F(ViewerTest, TypedFractionIsRoundedIntoAnIntegerField) {
    frm_EditQuery* w = view(file, "R12");
    EXPECT_TRUE(w->model->setData(w->model->index(0, 0), "12.7"));  // the new-row line
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
    engine::Recordset rs = db.OpenRecordset("SELECT TYPE FROM R12");
    EXPECT_EQ(rs.GetValue(0).asText(), "13");
    rs.Close();
    dialogs.expectMessages(1);
    // Row 0 is now the stored row and no longer the new-row line, so this is an edit. 40000.2
    // rounds to 40000, above an Integer's 32767.
    EXPECT_FALSE(w->model->setData(w->model->index(0, 0), "40000.2"));  // out of an Integer's range
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("Integer")) << dialogs.boxes()[0].text.toStdString();
}

// The main window's side of View, standing in for it with its boxes and lists.
class ViewContext : public database::MainContext {
public:
    explicit ViewContext(ui::Dialogs& dialogs) : dialogs_(dialogs) {
        files_[0].setObjectName("txt_mdbfile(0)");
        files_[1].setObjectName("txt_mdbfile(1)");
    }
    engine::Database& mdb_Slot(int index) override { return slots_[index]; }
    // Throwing makes a test fail loudly should View begin to use this, where a dummy object would
    // hide it.
    database::Registry& registry() override { throw std::logic_error("not used by View"); }
    database::Reporter& reporter() override { throw std::logic_error("not used by View"); }
    ui::Dialogs& dialogs() override { return dialogs_; }
    QWidget* window() override { return nullptr; }
    QString& ms_Name() override { return name_; }
    int mi_CurrentTab() const override { return 0; }
    QLineEdit* txt_mdbfile(int index) override { return &files_[index]; }
    QListWidget* lst_tables() override { return &lists_[0]; }
    QListWidget* lst_RHtables() override { return &lists_[1]; }
    bool OpenDataFile(int) override { return true; }
    bool OpenBothDatabases() override { return true; }
    void LoadMainList() override {}
    bool LoadTableList() override { return true; }
    bool LoadRHTableList() override { return true; }
    bool CheckAttachedTable(int, bool) override { return false; }
    void showPage(int) override {}

    // An added item does not become the current one by itself, so the row is set after the list is
    // filled. `index` picks the file box and the list together and must be 0 or 1.
    void pick(int index, const std::string& path, const QString& table) {
        files_[index].setText(QString::fromStdString(path));
        lists_[index].clear();
        lists_[index].addItem(table);
        lists_[index].setCurrentRow(0);
    }

private:
    ui::Dialogs& dialogs_;
    engine::Database slots_[2];
    QString name_;
    QLineEdit files_[2];
    QListWidget lists_[2];
};

TEST_F(ViewerTest, ViewOfTheSecondFileListsItsOwnTableAndComesToTheFront) {
    const std::string second = dir.path("b.mdb");
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(second, engine::dbLangGeneral, engine::dbVersion20);
        // Two fields against the five of SITES, so the number of entries in the field list tells
        // which table it was read from.
        engine::TableDef t = db.CreateTableDef("BIG");
        t.GetFields().Append(t.CreateField("K", engine::dbLong));
        t.GetFields().Append(t.CreateField("V", engine::dbDouble));
        db.GetTableDefs().Append(t);
        db.Close();
    }
    ViewContext context(dialogs);
    context.pick(0, file, "SITES");
    context.pick(1, second, "BIG");
    viewer::ViewTable(context, 0);
    frm_EditQuery* w = frm_EditQuery::Loaded();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cmb_sql[1]->count(), 5);
    // Another window takes the activation first. Without it the viewer would already be in front,
    // and its coming forward could not be seen.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    viewer::ViewTable(context, 1);  // no box: the lists are read for BIG in b.mdb
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(w->cmb_sql[1]->count(), 2);
    EXPECT_EQ(w->cmb_sql[1]->itemText(0), "K");
    EXPECT_EQ(w->Lbl_From->text(), "BIG");
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(QApplication::activeWindow(), w);
}

TEST_F(ViewerTest, MessagesBelongToTheViewerAndGiveItBackTheFocus) {
    QWidget mainWindow;
    ui::QtDialogs real(&mainWindow);  // the main window's boxes, as the program hands them on
    mainWindow.show();
    frm_EditQuery* w = frm_EditQuery::Shared(real);
    w->SetDatabaseName(QString::fromStdString(file));
    w->Setmselect("*");
    w->SetFrom("SITES");
    w->Display(0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWidget* owner = nullptr;
    QString text;
    // The click below does not return while the message box is up, so the box has to be answered
    // from inside its own event loop, where this timer fires. If no box is found, `owner` stays
    // null and the checks below fail.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        owner = box->parentWidget();
        text = box->text();
        box->accept();
    });
    w->txt_sql[0]->setText("SELECT * FROM SITES ORDER BY SITE DESC,");
    w->cmd_refresh_Click();
    // The boxes were made with mainWindow as their parent, yet this one must belong to the viewer.
    // Otherwise closing it could hand the focus to the main window.
    EXPECT_EQ(owner, w);
    EXPECT_TRUE(text.contains("Error in Requery SQL: ")) << text.toStdString();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(QApplication::activeWindow(), w);
    // The window was made with `real`, a local of this test, so it is deleted while those boxes
    // still exist.
    delete w;
}

}  // namespace

TEST_F(ViewerTest, ANewRowTakesTheDefaultsAndAnEditMeetsTheRule) {
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        engine::Fields f = db.GetTableDefs().Item("SITES").GetFields();
        // The default is an expression and not plain text, so the word carries its own quotes.
        // Date() below is worked out when the row is stored, as the count on UPDATED=Date() shows.
        f.Item("FROM").SetDefaultValue("\"field\"");
        f.Item("UPDATED").SetDefaultValue("=Date()");
        f.Item("NAME").SetValidationRule("<>\"bad\"");
        f.Item("NAME").SetValidationText("That name is not allowed.");
        db.Close();
    }
    frm_EditQuery* w = view(file, "SITES");
    // Just SITE is given. FROM and UPDATED have to be filled from their defaults in the same
    // write, and the rule on NAME does not stop a row in which no name was typed.
    ASSERT_TRUE(w->model->setData(w->model->index(5, 0), "88"));  // a new row, its SITE typed
    EXPECT_EQ(count(file, "SITE=88 AND [FROM]='field' AND UPDATED=Date()"), 1);
    EXPECT_EQ(cell(w, 5, 2), "field");  // the grid shows what was stored
    dialogs.expectMessages(1);
    EXPECT_FALSE(w->model->setData(w->model->index(0, 1), "BAD"));  // letter case aside, the rule refuses it
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("That name is not allowed.")) << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(count(file, "SITE=1 AND NAME='N1'"), 1);
}
