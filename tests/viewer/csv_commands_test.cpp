// The viewer's CSV commands on a real window over a real file: the rows shown saved, a file's rows
// appended (or refused as a whole), and the progress window's Cancel.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QTableView>
#include <fstream>
#include <iterator>

#include "engine/engine.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"
#include "viewer/csv_commands.h"
#include "viewer/frm_edit_query.h"
#include "viewer/grid_model.h"

using viewer::frm_EditQuery;

namespace {

// Binary mode hands back the bytes as they are on disk, so a test can compare the "\r\n" line ends
// exactly. A file that cannot be opened gives an empty string, which then fails the caller's
// comparison.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own folder and a five-row SITES file, but the window and the engine's
// workspace are reached through shared access points, so TearDown has to clear both before the
// next test.
class CsvCommandsTest : public ::testing::Test {
protected:
    support::TempFolder dir;
    support::ScriptedDialogs dialogs;
    std::string file;

    void SetUp() override {
        using namespace engine;
        file = dir.path("a.mdb");
        Database db = DBEngine::instance().Workspaces(0).CreateDatabase(file, dbLangGeneral, dbVersion20);
        TableDef t = db.CreateTableDef("SITES");
        t.GetFields().Append(t.CreateField("SITE", dbLong));
        // The limit of 10 is what the refused append runs into: "much too long" has 13 characters.
        t.GetFields().Append(t.CreateField("NAME", dbText, 10));
        t.GetFields().Append(t.CreateField("CRNTDATE", dbDate));
        db.GetTableDefs().Append(t);
        // The day is built by putting i after "2020-01-0", so this works for one digit only; i = 4
        // gives 'N4' and #2020-01-04 10:30:00#.
        for (int i = 1; i <= 5; ++i)
            db.Execute("INSERT INTO SITES VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i) + "', #2020-01-0" +
                           std::to_string(i) + " 10:30:00#)",
                       dbFailOnError);
        db.Close();
    }
    void TearDown() override {
        // The window was given `dialogs`, so it is deleted here, while that member still exists.
        if (frm_EditQuery* w = frm_EditQuery::Loaded()) delete w;
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }
    frm_EditQuery* view(const QString& where = QString()) {
        frm_EditQuery* w = frm_EditQuery::Shared(dialogs);
        w->SetDatabaseName(QString::fromStdString(file));
        w->Setmselect("*");
        w->SetFrom("SITES");
        w->SetWhere(where);
        w->Display(0);
        return w;
    }
    // Triggering an action works even if no menu offers it, so its place in the grid's context
    // menu is checked separately.
    QAction* action(frm_EditQuery* w, const char* name) {
        QAction* a = w->findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(w->mnu_Grid->actions().contains(a)) << name << " is not in the grid's context menu";
        return a;
    }
    // Counts through a database handle of its own, so the answer comes from the file and not from
    // what the grid has loaded.
    long long sites() {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(file);
        engine::Recordset rs = db.OpenRecordset("SELECT Count(*) FROM SITES");
        const long long n = rs.GetValue(0).asInt64();
        rs.Close();
        db.Close();
        return n;
    }
};

}  // namespace

TEST_F(CsvCommandsTest, SavesTheRowsTheGridShows) {
    frm_EditQuery* w = view("SITE > 3");
    const std::string out = dir.path("shown.csv");
    // The scripted answers must be in place before the trigger, since the outcome is read straight
    // after it.
    dialogs.chooseFile(out);
    dialogs.expectMessages(1);
    action(w, "act_SaveCsv")->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QString::fromStdString("2 rows saved to " + out + "."));
    EXPECT_EQ(slurp(out), "SITE,NAME,CRNTDATE\r\n4,N4,2020-01-04T10:30:00\r\n5,N5,2020-01-05T10:30:00\r\n");
}

TEST_F(CsvCommandsTest, AppendsAFileToTheTableShownOrRefusesItWhole) {
    frm_EditQuery* w = view();
    const std::string bad = dir.path("bad.csv");
    std::ofstream(bad) << "site,name\n6,Six\n7,much too long\n";
    dialogs.chooseFile(bad);
    dialogs.expectMessages(1);
    action(w, "act_AppendCsv")->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const QString refused = dialogs.boxes()[0].text;
    EXPECT_TRUE(refused.startsWith("Error in Append from CSV: " + QString::fromStdString(bad))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QString::fromStdString(bad + " line 3, column 2 (NAME): the text has 13 characters; the field holds at most 10.")))
        << refused.toStdString();
    EXPECT_EQ(sites(), 5);

    const std::string good = dir.path("good.csv");
    // The columns stand in the opposite order to the table's, so they have to be matched by header
    // name; the quotes keep the comma inside one value.
    std::ofstream(good) << "name,site\nSix,6\n\"Se,ven\",7\n";
    dialogs.chooseFile(good);
    dialogs.expectMessages(1);
    action(w, "act_AppendCsv")->trigger();
    // The boxes add up over the test, so the second command's message is at index 1.
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].text, QString::fromStdString("2 rows appended to SITES from " + good + "."));
    EXPECT_EQ(sites(), 7);
    // The grid shows them at once.
    w->model->fetchAll();
    // Indexes start at 0: row 6 is the seventh row, the second one appended after the original
    // five, and column 1 is NAME.
    EXPECT_EQ(w->model->data(w->model->index(6, 1)).toString(), "Se,ven");
}

TEST_F(CsvCommandsTest, CancelledFileDialogsDoNothing) {
    frm_EditQuery* w = view();
    dialogs.cancelFile();
    action(w, "act_SaveCsv")->trigger();
    dialogs.cancelFile();
    action(w, "act_AppendCsv")->trigger();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(sites(), 5);
}

TEST(ProgressWindow, CancelStopsTheWork) {
    QWidget parent;
    viewer::ProgressWindow progress(&parent, "Saving");
    EXPECT_TRUE(progress.step(10, 100));
    // 10 of 100 is 10 percent, or 100 tenths; that this equals the total passed in is a
    // coincidence.
    EXPECT_EQ(progress.dialog()->value(), 100);  // tenths of a percent
    progress.dialog()->cancel();
    // The work learns of the cancel through the false returned by its next step.
    EXPECT_FALSE(progress.step(20, 100));
}
