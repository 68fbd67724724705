// The Repair page in the real main window: prompts, status lines, refusals and the state after.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <algorithm>
#include <map>

#include "mainwindow/frm_maintenance.h"
#include "support/data_files.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "ui/toolkit.h"
#include "upkeep/repair_page.h"
#include "upkeep_files.h"

using namespace upkeep_test;
using upkeep::RepairPage;
namespace fs = std::filesystem;

namespace {

// The real window, with every status text kept as it is shown.
class RecordingWindow : public mainwindow::Frm_Maintenance {
public:
    using Frm_Maintenance::Frm_Maintenance;
    // Texts are kept in the order shown. start() empties the list once the window is up, so a test
    // finds here just what its own action caused.
    std::vector<std::string> statuses;
    // Sampled when a status arrives while the list is empty, so clearing statuses arms it again
    // for the next action. It has to be caught here because the pointer is back to normal by the
    // time a click returns.
    bool hourglassAtFirstStatus = false;
    // The base class still gets the text, so the label on the window can be compared with the last
    // recorded status.
    void ShowStatus(const std::string& text) override {
        if (statuses.empty()) hourglassAtFirstStatus = ui::hourglassShown();
        statuses.push_back(text);
        Frm_Maintenance::ShowStatus(text);
    }
    // Progress lines repeat the step they belong to; the steps themselves are what is checked.
    std::vector<std::string> steps() const {
        // Each status is compared with the last step kept, not with the status just before it.
        // "A", "A - 10", "A - 20", "B" gives "A", "B": both progress lines begin with "A - " and
        // are dropped, and "B" starts a new step. A step shown twice in the same words counts
        // twice.
        std::vector<std::string> out;
        for (const std::string& s : statuses)
            if (out.empty() || s.rfind(out.back() + " - ", 0) != 0) out.push_back(s);
        return out;
    }
};

// Every file of a folder with its bytes, to show that nothing was touched.
std::map<std::string, std::string> folderBytes(const std::string& folder) {
    // The keys are full paths, so comparing two of these maps shows a file added, removed or
    // renamed as well as one whose bytes changed. Folders themselves are not recorded.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().string()] = support::fileBytes(e.path().string());
    return out;
}

// Members are destroyed in reverse order, so the window goes before the scripted dialogs it was
// built with, and the folder with the data files goes last.
class RepairPageTest : public ::testing::Test {
protected:
    support::TempFolder dir;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<RecordingWindow> window;

    // With no path the window starts without a file; such tests then type the path into the first
    // file box, which names a file without opening it.
    void start(const std::string& path = std::string()) {
        window = std::make_unique<RecordingWindow>(dialogs);
        window->Form_Load(QString::fromStdString(path));
        window->show();
        window->showPage(database::PageRepair);
        // Loading the window may show statuses of its own; they are dropped here, so steps()
        // begins with the action under test.
        window->statuses.clear();
    }
    // The window goes first, while the databases it may use are still open, and the databases are
    // closed before the fixture's folder is removed.
    void TearDown() override {
        window.reset();
        ui::setDefaultPointer();
        // The engine is one instance for the whole process, so a database left open would still be
        // open in the next test. The loop takes item 0 each time because the collection shrinks as
        // its members close.
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }
    // An error box ends with a line made of the program name and the label of the failing action,
    // so the match is on the end of the text. Without such a box the result is an empty string,
    // which makes a comparison with the expected text fail.
    QString errorText(const std::string& label) const {
        for (const auto& box : dialogs.boxes())
            if (box.text.endsWith(QString::fromStdString("\nTabwright32:" + label))) return box.text;
        return QString();
    }
};

}  // namespace

// The answer is queued before the click or menu trigger, because that call runs the prompt and the
// whole compaction and returns when both are over. All the checks then look at the finished state.
TEST_F(RepairPageTest, CompactAsksThenReportsEachStepAndReplacesTheFile) {
    // From the button and from File > Compact alike.
    for (bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "menu" : "button");
        fs::create_directories(dir.path("FIELD"));
        const std::string path = dir.path("FIELD/DATA.MDB"), scratch = dir.path("FIELD/TEMP.MDB");
        // The second pass meets the compacted file of the first. It is removed so that both passes
        // start from the same freshly made file and the fixed sizes below hold for each.
        fs::remove(path);
        makeFieldFile(path, 3000, true);
        const auto rowsBefore = readingValues(path);
        const auto sizeBefore = static_cast<long long>(fs::file_size(path));
        start(path);
        // Without this the later check that the file is closed would prove nothing.
        ASSERT_TRUE(support::isOpen(path));
        // Boxes from loading the window are dropped, so the count of one below is the prompt
        // alone.
        dialogs.clear();

        dialogs.answerMessage(ui::Answer::Yes);
        // Entry 4 of the File menu is Compact; the entry after it is Repair, used further down.
        if (fromMenu) window->mnu_File[4]->trigger();
        else window->repairPage->Cmd_Compact->click();

        ASSERT_EQ(dialogs.boxes().size(), 1u);
        // The scratch file is TEMP.MDB in the folder of the database, here FIELD, not in the
        // current or a temporary folder.
        EXPECT_EQ(dialogs.boxes()[0].text, QString::fromStdString("Compact: " + path + "\n(using " + scratch + ")"));
        EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
        EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
        EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
        const auto sizeAfter = static_cast<long long>(fs::file_size(path));
        // The saving is the difference of the two sizes: 212.0 - 136.0 = 76.0 KB. steps() has
        // already folded the progress lines into the step they belong to.
        EXPECT_EQ(window->steps(), (std::vector<std::string>{"Compacting " + path + " in to " + scratch, "Deleting: " + path,
                                                              "Renaming: " + scratch + " to be " + path,
                                                              "Finished... 76.0 KB saved (212.0 KB down to 136.0 KB)"}));
        // The file the test makes is the same every time: 212 KB, 136 KB once compacted.
        EXPECT_EQ(sizeBefore, 212 * 1024);
        EXPECT_EQ(sizeAfter, 136 * 1024);
        EXPECT_LT(sizeAfter, sizeBefore);
        EXPECT_EQ(window->lbl_Status->text().toStdString(), window->statuses.back());
        EXPECT_TRUE(window->hourglassAtFirstStatus);
        EXPECT_FALSE(ui::hourglassShown());
        EXPECT_FALSE(fs::exists(scratch));
        EXPECT_EQ(readingValues(path), rowsBefore);
        // The database stays closed; its next use opens the compacted file afresh.
        EXPECT_FALSE(support::isOpen(path));
        // This opens the file in slot 0 again, which shows that the window still knows its path
        // after the compaction closed it.
        ASSERT_TRUE(window->OpenDataFile(0));
        EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("READINGS").RecordCount(), static_cast<long long>(rowsBefore.size()));
        // The database opened just above has to be closed before the next pass deletes and remakes
        // the file, and the window is let go before that, in the same order as in TearDown.
        window.reset();
        engine::DBEngine::instance().Workspaces(0).GetDatabases().Item(path).Close();
    }
}

TEST_F(RepairPageTest, AnsweringNoChangesNothing) {
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 100, true);
    start(path);
    // Taken after the window has opened the file, so anything that opening does to the folder is
    // not counted as a change.
    const auto files = folderBytes(dir.path());
    // One answer is queued for each click. Compact comes first, so box 0 is its prompt and box 1
    // is the one for Repair checked below.
    for (QPushButton* button : {window->repairPage->Cmd_Compact, window->repairPage->Cmd_Repair}) {
        dialogs.answerMessage(ui::Answer::No);
        button->click();
    }
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].text, QString::fromStdString("Repair: " + path));
    EXPECT_EQ(dialogs.boxes()[1].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(dialogs.boxes()[1].icon, ui::Icon::Question);
    // No status and a database still open show that the work, closing the file included, begins
    // after the Yes and not before the prompt.
    EXPECT_TRUE(window->statuses.empty());
    EXPECT_TRUE(support::isOpen(path));
    EXPECT_EQ(folderBytes(dir.path()), files);
}

TEST_F(RepairPageTest, FileThatIsNotOpenIsCompactedToo) {
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 2000, true);
    const auto rowsBefore = readingValues(path);
    start();
    window->txt_mdbfile(0)->setText(QString::fromStdString(path));
    // The path is just text in the box at this point; the test is about compacting a file the
    // engine does not hold.
    ASSERT_FALSE(support::isOpen(path));
    dialogs.answerMessage(ui::Answer::Yes);
    window->repairPage->Cmd_Compact->click();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The amounts that follow are left open here.
    EXPECT_EQ(window->statuses.back().rfind("Finished... ", 0), 0u) << window->statuses.back();
    EXPECT_EQ(readingValues(path), rowsBefore);
    EXPECT_FALSE(fs::exists(dir.path("TEMP.MDB")));
}

TEST_F(RepairPageTest, ExistingScratchFileStopsTheCompactionAndStays) {
    const std::string path = dir.path("DATA.MDB"), scratch = dir.path("TEMP.MDB");
    makeFieldFile(path, 500, true);
    // The content is no database on purpose: the mere presence of a file by that name has to stop
    // the compaction.
    support::writeFile(scratch, "an earlier copy");
    start(path);
    const auto files = folderBytes(dir.path());
    dialogs.answerMessage(ui::Answer::Yes);
    // Beyond the prompt that is answered, one more box is announced: the error report.
    dialogs.expectMessages(1);
    window->repairPage->Cmd_Compact->click();
    EXPECT_EQ(errorText("CompactDatabase " + path),
              QString::fromStdString("Database '" + scratch + "' already exists.\nTabwright32:CompactDatabase " + path));
    // The first step is shown before the refusal, and neither Deleting nor Renaming follows, so
    // the original was never at risk.
    EXPECT_EQ(window->steps(), std::vector<std::string>{"Compacting " + path + " in to " + scratch});
    EXPECT_FALSE(ui::hourglassShown());
    EXPECT_EQ(folderBytes(dir.path()), files);
    // The database was closed for the attempt and is not opened again when the attempt is refused.
    EXPECT_FALSE(support::isOpen(path));
}

// Each bad input gives the compaction's report with its label and leaves every file as it was.
TEST_F(RepairPageTest, RefusedCompactionsLeaveEveryFileAsItWas) {
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end, before the temporary folder is removed.
    const std::string previous = fs::current_path().string();
    fs::current_path(dir.path());  // an empty box means the bare name TEMP.MDB in this folder
    // When this file is itself the one to compact, source and scratch file have the same path, and
    // the compaction must not overwrite or delete it.
    makeFieldFile(dir.path("TEMP.MDB"), 50);
    support::writeFile(dir.path("notes.mdb"), "not a data file");
    fs::create_directories(dir.path("locked"));
    makeFieldFile(dir.path("locked/DATA.MDB"), 50);
    struct Case {
        const char* name;
        std::string path;
        bool needsPermissions;
    };
    // The last case alone depends on file permissions, which do not bind root; it is marked so
    // that it can run as another user.
    const Case cases[] = {
        {"empty box", "", false},
        {"missing file", dir.path("missing.mdb"), false},
        {"not a database", dir.path("notes.mdb"), false},
        {"database named TEMP.MDB", dir.path("TEMP.MDB"), false},
        {"read-only folder", dir.path("locked/DATA.MDB"), true},
    };
    // One window serves all the cases, which is why each of them clears the recorded boxes and
    // statuses first.
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto compact = [&] {
            // Reading and entering the folder stay possible, so its files can still be opened and
            // compared, but none can be made or deleted in it.
            if (c.needsPermissions) fs::permissions(dir.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
            const auto files = folderBytes(dir.path());
            window->txt_mdbfile(0)->setText(QString::fromStdString(c.path));
            dialogs.clear();
            window->statuses.clear();
            dialogs.answerMessage(ui::Answer::Yes);
            dialogs.expectMessages(1);
            window->repairPage->Cmd_Compact->click();
            // The prompt is box 0 and the report is box 1. The count is asserted because the next
            // lines index both.
            ASSERT_EQ(dialogs.boxes().size(), 2u);
            EXPECT_EQ(dialogs.boxes()[0].text, QString::fromStdString("Compact: " + c.path + "\n(using " + upkeep::scratchPathFor(c.path) + ")"));
            // The label ties the report to this path. The reason in front of it differs from case
            // to case and is just printed when the check fails.
            EXPECT_FALSE(errorText("CompactDatabase " + c.path).isEmpty()) << dialogs.boxes()[1].text.toStdString();
            EXPECT_EQ(window->statuses.size(), 1u);
            EXPECT_FALSE(ui::hourglassShown());
            // Write permission comes back so that the folder can be emptied when the test ends.
            if (c.needsPermissions) fs::permissions(dir.path("locked"), fs::perms::owner_all);
            EXPECT_EQ(folderBytes(dir.path()), files);
        };
        // Root writes into any folder: as root, the read-only folder is tried as another user.
        if (c.needsPermissions)
            support::asUnprivileged(dir.path(), compact);
        else
            compact();
    }
    fs::current_path(previous);
}

// The lock is held by a child process, as another program would hold it. The child sends one byte
// through the pipe after its statement has run, and the parent waits for that byte, so the
// compaction cannot start before the lock is attempted.
TEST_F(RepairPageTest, FileHeldByAnotherProgramIsNotCompacted) {
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 500, true);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // The transaction is never committed, which keeps the exclusive lock. Setting NAME to
        // itself makes it a writing transaction without changing a value.
        sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE SITES SET NAME = NAME", nullptr, nullptr, nullptr);
        (void)!write(ready[1], "x", 1);
        // The child sleeps here with its connection open until it is killed. Should a signal wake
        // it, _exit ends it without running the parent's clean-up a second time, which would
        // remove the shared folder.
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    start();
    window->txt_mdbfile(0)->setText(QString::fromStdString(path));
    // Taken while the holder has its lock, so a file that SQLite keeps beside the database for the
    // open transaction is part of both snapshots.
    const auto files = folderBytes(dir.path());
    dialogs.answerMessage(ui::Answer::Yes);
    dialogs.expectMessages(1);
    window->repairPage->Cmd_Compact->click();
    // The holder is ended and reaped before the checks, so a failed expectation leaves no process
    // behind.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(errorText("CompactDatabase " + path).contains("locked")) << dialogs.boxes().back().text.toStdString();
    EXPECT_EQ(folderBytes(dir.path()), files);
}

TEST_F(RepairPageTest, RepairAsksAndSaysTheFileWasSound) {
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 300);
    start(path);
    const auto files = folderBytes(dir.path());
    dialogs.clear();
    dialogs.answerMessage(ui::Answer::Yes);
    // This test goes through the menu, while the other repair tests press the button.
    window->mnu_File[5]->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QString::fromStdString("Repair: " + path));
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    EXPECT_EQ(window->steps(), (std::vector<std::string>{"Repair: " + path + "...", "Finished... the file was sound"}));
    EXPECT_TRUE(window->hourglassAtFirstStatus);
    EXPECT_FALSE(ui::hourglassShown());
    // Even a sound file is closed for its check and stays closed afterwards.
    EXPECT_FALSE(support::isOpen(path));
    EXPECT_EQ(folderBytes(dir.path()), files);
}

TEST_F(RepairPageTest, RepairOfADamagedFileSavesWhatItCanAndSaysWhatWasLost) {
    const std::string path = dir.path("DATA.MDB");
    makeFieldFile(path, 4000);
    start(path);
    // The database is let go before its page is overwritten on disk; an open connection could go
    // on answering from its cached copy of the old page.
    window.reset();
    engine::DBEngine::instance().Workspaces(0).GetDatabases().Item(path).Close();
    const int size = pageSize(path);
    // The eleventh leaf lies inside the table, so there are readable rows before the gap. at()
    // throws if the table has fewer leaves.
    const int page = leafPages(path, "READINGS").at(10);
    // The ids have to be read off the page before it is overwritten; afterwards nothing tells
    // which rows it held.
    const auto lost = rowIdsOn(readPage(path, page, size));
    writePage(path, page, std::string(static_cast<size_t>(size), '\xEE'));

    start();
    window->txt_mdbfile(0)->setText(QString::fromStdString(path));
    dialogs.answerMessage(ui::Answer::Yes);
    dialogs.expectMessages(1);
    window->repairPage->Cmd_Repair->click();
    // Two steps remain once the progress lines are folded: the start of the repair and its result.
    ASSERT_EQ(window->steps().size(), 2u);
    const std::string last = window->steps()[1];
    EXPECT_EQ(last.rfind("Finished... saved ", 0), 0u) << last;
    // The message names the last id before the gap and the last id in it. If the page held ids 901
    // to 990, it reads "after id 900 up to id 990". The set is sorted, so its ends are the
    // smallest and largest lost id.
    const std::string loss = "; table READINGS: the rows after id " + std::to_string(*lost.begin() - 1) + " up to id " +
                             std::to_string(*lost.rbegin()) + " could not be read";
    // This is a test of the ending. The smaller of the two lengths is used because subtracting a
    // longer one from an unsigned size would wrap round.
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), loss.size())), loss) << last;
    // The loss is told twice: in the status line and in a box the user has to dismiss.
    const QString report = errorText("RepairDatabase " + path);
    EXPECT_TRUE(report.startsWith(QString::fromStdString("The file '" + path + "' was repaired, but not all of it could be saved"))) << report.toStdString();
    EXPECT_EQ(checked(path), "ok");
    EXPECT_EQ(one(path, "SELECT count(*) FROM READINGS"), std::to_string(4000 - lost.size()));
    EXPECT_FALSE(ui::hourglassShown());
}

TEST_F(RepairPageTest, RepairOfAMissingFileIsReported) {
    const std::string path = dir.path("missing.mdb");
    start();
    window->txt_mdbfile(0)->setText(QString::fromStdString(path));
    dialogs.answerMessage(ui::Answer::Yes);
    dialogs.expectMessages(1);
    window->repairPage->Cmd_Repair->click();
    EXPECT_EQ(errorText("RepairDatabase " + path), QString::fromStdString("Could not find the file '" + path + "'.\nTabwright32:RepairDatabase " + path));
    // SQLite creates a missing file when it opens one by default, so a mistyped path must not
    // leave an empty database behind.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(ui::hourglassShown());
}

namespace {

// A click of the mouse's left button in the middle of `w`, posted as the window system would.
void postClick(QWidget* w) {
    // The local point is the middle of the widget: for one of 80 by 24 it is (40, 12). The same
    // point in screen coordinates is needed by the event as well.
    const QPointF at(w->width() / 2.0, w->height() / 2.0), global = w->mapToGlobal(at);
    // postEvent just queues the event and Qt deletes it after delivery, so it has to come from new
    // and must not be deleted here.
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    // The last button argument is the state after the event: the left button is down after the
    // press and no button is down after the release. A push button counts the pair as a click.
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

}  // namespace

// A long repair shows how far it has come and offers Cancel; the Cancel stops it and the file is
// as it was; meanwhile no other button of the window takes a click.
TEST_F(RepairPageTest, CancelStopsARepairAndLeavesTheFileAsItWas) {
    const std::string path = dir.path("DATA.MDB");
    // The table is this large so that the repair lasts well beyond a few ticks of the 20 ms timer
    // below.
    makeFieldFile(path, 400000);
    const int size = pageSize(path);
    // One destroyed leaf makes the repair go on to save the tables row by row, which is the stage
    // whose progress is watched.
    writePage(path, leafPages(path, "READINGS").at(40), std::string(static_cast<size_t>(size), '\xEE'));
    const auto files = folderBytes(dir.path());
    start();
    window->txt_mdbfile(0)->setText(QString::fromStdString(path));
    RepairPage& page = *window->repairPage;
    EXPECT_FALSE(page.Cmd_Cancel->isVisible());

    // The click on Repair does not return until the repair is over, so whatever happens during it
    // is done by the timer. That works because the repair lets events be handled while it runs.
    std::string progressShown;
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The timer goes on ticking after the clicks are posted; the flag keeps them from being
        // posted again.
        if (!page.Cmd_Cancel->isVisible() || clicked) return;
        if (page.lbl_Progress->text().isEmpty()) return;  // wait for the first progress line
        progressShown = page.lbl_Progress->text().toStdString();
        postClick(page.Cmd_Compact);  // taken by nobody: no second prompt comes
        // Cancel is posted after the Compact click, so that click is handled while the repair
        // still runs. In the other order it could arrive when the window takes clicks again.
        postClick(page.Cmd_Cancel);
        clicked = true;
    });
    watch.start(20);
    dialogs.answerMessage(ui::Answer::Yes);
    page.Cmd_Repair->click();
    watch.stop();

    // If the repair had finished first, the checks below would not be about a cancelled one.
    ASSERT_TRUE(clicked) << "the repair ended before its progress was shown";
    EXPECT_EQ(progressShown.rfind("Repair: " + path + "... saving table READINGS: ", 0), 0u) << progressShown;
    EXPECT_EQ(window->statuses.back(), "Repair: " + path + "... cancelled: the file is as it was");
    EXPECT_EQ(dialogs.boxes().size(), 1u);  // the prompt alone: no error, no compaction asked for
    // This also covers the file the repair was writing to: a cancelled repair leaves nothing
    // beside the original.
    EXPECT_EQ(folderBytes(dir.path()), files);
    EXPECT_FALSE(page.Cmd_Cancel->isVisible());
    EXPECT_FALSE(ui::hourglassShown());
    // The window takes clicks again, and the file can be repaired after all.
    dialogs.answerMessage(ui::Answer::Yes);
    // The damaged leaf is still there, so this full run loses its rows and reports that in one
    // box.
    dialogs.expectMessages(1);
    page.Cmd_Repair->click();
    EXPECT_EQ(checked(path), "ok");
}

// The captions have room on both sides inside their buttons, as laid out on the shown page.
TEST_F(RepairPageTest, TheButtonCaptionsKeepClearOfTheirBorders) {
    start();
    // Lets the pending layout events run, so the widths read below are those of the page as shown.
    QCoreApplication::processEvents();
    for (QPushButton* button : {window->repairPage->Cmd_Compact, window->repairPage->Cmd_Repair}) {
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // Four average characters in total leave about two on each side of a centred caption. With
        // an average width of 7 and a caption 60 wide, the button has to be at least 88 wide.
        EXPECT_GE(button->width() - text, 4 * button->fontMetrics().averageCharWidth())
            << button->text().toStdString() << ": " << button->width() << " for " << text;
    }
}
