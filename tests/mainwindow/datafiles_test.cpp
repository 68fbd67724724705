/*
 * Drives the main window's two data-file boxes as a user would, by typing, browsing, making new
 * files and opening both sides, and checks what ends up in the slots, the table lists and the open
 * marks. A test makes its files first, calls start(), and queues the dialog answers and expected
 * messages before the click or key that needs them. What the window asked or reported is then read
 * back from `dialogs`. Index 0 is the first side and 1 the second throughout, except among the
 * browse buttons, where 2 and 3 are the "New" buttons of those sides.
 */
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/data_page.h"
#include "ui/toolkit.h"
#include "window_fixture.h"

namespace {

using DataFilesTest = WindowTest;

TEST_F(DataFilesTest, SamePathInBothBoxesIsOneDatabase) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    start();
    window->txt_mdbfile(0)->setText(q(path));
    window->txt_mdbfile(1)->setText(q(path));
    ASSERT_TRUE(window->OpenBothDatabases());
    EXPECT_TRUE(window->mdb_Slot(0).same(window->mdb_Slot(1)));
    EXPECT_TRUE(marked(window->lbl_open[0], "2.0"));
    EXPECT_TRUE(marked(window->lbl_open[1], "2.0"));

    // The extra "/./" leads to the same file on disk, so only a comparison of the path text can
    // tell the two apart.
    window->txt_mdbfile(1)->setText(q(dir.path() + "/./a.mdb"));
    ASSERT_TRUE(window->OpenDataFile(1));
    EXPECT_FALSE(window->mdb_Slot(0).same(window->mdb_Slot(1))) << "another spelling is another database";
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(DataFilesTest, AFailedOpenKeepsTheSlotAndLeavesTheMarkPlain) {
    const std::string good = dir.path("a.mdb");
    support::makeDataFile(good, {"SITES"});
    start(q(good));
    // Keeps the handle from before the failed open, so that the slot can be shown to hold the very
    // same database afterwards and not merely a valid one.
    const engine::Database before = window->mdb_Slot(0);
    window->txt_mdbfile(0)->setText(q(dir.path("missing.mdb")));
    dialogs.expectMessages(1);
    EXPECT_FALSE(window->OpenDataFile(0));
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Tabwright32:OpenDataBase: " + q(dir.path("missing.mdb"))));
    EXPECT_TRUE(plain(window->lbl_open[0]));
    EXPECT_TRUE(window->mdb_Slot(0).same(before));
    // A failed open must not leave an empty file behind, which the next attempt would then find.
    EXPECT_FALSE(std::filesystem::exists(dir.path("missing.mdb")));
}

TEST_F(DataFilesTest, EmptyBoxOpensNothingSilently) {
    start();
    EXPECT_FALSE(window->OpenDataFile(0));
    EXPECT_FALSE(window->mdb_Slot(0).valid());
    EXPECT_TRUE(dialogs.boxes().empty());
}

// Only the first side has a file here. The empty second box says nothing by itself, so the single
// message comes from the command that needed both.
TEST_F(DataFilesTest, OpenBothSaysOpenADatabaseWhenEitherFails) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    start(q(path));
    dialogs.expectMessages(1);
    EXPECT_FALSE(window->OpenBothDatabases());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Open a database");
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Information);
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::Ok);
}

TEST_F(DataFilesTest, BrowseAsksForAnMdbFileAndCancelChangesNothing) {
    start();
    window->txt_mdbfile(0)->setText("/some/where/old.mdb");
    dialogs.cancelFile();
    window->cmd_Getmdbfile[0]->click();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const ui::FileRequest& request = dialogs.fileRequests()[0];
    EXPECT_EQ(request.mode, ui::FileRequest::Mode::Open);
    EXPECT_EQ(request.initialPath, "/some/where/old.mdb");
    EXPECT_EQ(request.filter, "MDB Files (*.mdb *.MDB)");
    EXPECT_EQ(request.defaultSuffix, "MDB");
    // The typed path is still there after the cancel, although the dialog started from it and the
    // file does not exist.
    EXPECT_EQ(window->txt_mdbfile(0)->text(), "/some/where/old.mdb");
    EXPECT_TRUE(plain(window->lbl_open[0]));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(DataFilesTest, BrowseForTheSecondFileFillsItsBoxAndList) {
    const std::string path = dir.path("b.mdb");
    support::makeDataFile(path, {"ORDERS", "R12"});
    start();
    dialogs.chooseFile(path);
    dialogs.expectMessages(1);  // "..." also loads that side's site list, which finds no SITES
    window->cmd_Getmdbfile[1]->click();
    EXPECT_EQ(window->txt_mdbfile(1)->text(), q(path));
    EXPECT_EQ(entries(window->lst_RHtables()), QStringList({"ORDERS", "R12"}));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, q("No SITES table in: " + path));
    EXPECT_TRUE(marked(window->lbl_open[1], "2.0"));
    EXPECT_EQ(window->lst_tables()->count(), 0);
}

// A new file has no user tables, so the list stays empty while the mark already shows the version.
// Unlike browsing to a file without SITES, this raises no message.
TEST_F(DataFilesTest, NewCreatesAnEmptyVersionTwoFile) {
    start();
    const std::string path = dir.path("new.mdb");
    dialogs.chooseFile(path);
    window->cmd_Getmdbfile[3]->click();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].mode, ui::FileRequest::Mode::SaveAs);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(marked(window->lbl_open[1], "2.0"));
    EXPECT_EQ(window->lst_RHtables()->count(), 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(DataFilesTest, NewOverAnExistingFileIsReportedAndTheFileListedUntouched) {
    const std::string path = dir.path("old.mdb");
    support::makeDataFile(path, {"SITES"});
    // Read before the window starts, so the comparison at the end covers everything the window did
    // to the file, the reload of the lists included.
    const std::string bytes = support::fileBytes(path);
    start();
    dialogs.chooseFile(path);
    dialogs.expectMessages(1);
    window->mnu_File[0]->trigger();  // File > New... is the first box's "New"
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:Cannot create new database " + q(path) +
                                                 " - it already exists"))
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"SITES"})) << "the lists are reloaded all the same";
    EXPECT_EQ(support::fileBytes(path), bytes);
}

TEST_F(DataFilesTest, AFailingFileDialogIsReportedAsOpenFile) {
    start();
    dialogs.failFile("no file system");
    dialogs.expectMessages(1);
    window->cmd_Getmdbfile[2]->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The heading comes first here and the reason second, the reverse of the reports made by
    // ShowError, where the error text leads.
    EXPECT_EQ(dialogs.boxes()[0].text, "OpenFile\nno file system");
    EXPECT_TRUE(window->txt_mdbfile(0)->text().isEmpty());
}

TEST_F(DataFilesTest, DeleteConfirmationIsTrueOnlyForOk) {
    start();
    struct Case {
        ui::Answer answer;
        bool result;
    };
    for (const Case& c : {Case{ui::Answer::Ok, true}, Case{ui::Answer::Cancel, false}, Case{ui::Answer::Closed, false}}) {
        // Empties the record of the previous round; otherwise boxes()[0] would still be the first
        // answer's box and the count would grow to 2 and 3.
        dialogs.clear();
        dialogs.answerMessage(c.answer);
        EXPECT_EQ(window->ConfirmDelete("SITES"), c.result);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, "Delete SITES ?");
        EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::OkCancel);
        EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
        EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
    }
}

TEST_F(DataFilesTest, ErrorReportPutsThePointerBackAndStatusShowsAtOnce) {
    start();
    // Set beforehand so that the later check proves the report cleared it; without this line the
    // pointer would be plain anyway.
    ui::setHourglass();
    dialogs.expectMessages(1);
    window->ShowError("Disk full.", "CompactDatabase /x.mdb");
    EXPECT_FALSE(ui::hourglassShown());
    EXPECT_EQ(dialogs.boxes()[0].text, "Disk full.\nTabwright32:CompactDatabase /x.mdb");
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
    window->ShowStatus("Compacting...");
    EXPECT_EQ(window->lbl_Status->text(), "Compacting...");
}

// The table does not exist, so the statement fails in the engine. The caller gets false, and the
// report ends with the full SQL text, which tells the user which statement was refused.
TEST_F(DataFilesTest, AFailingActionStatementIsReportedWithTheStatement) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    start(q(path));
    dialogs.expectMessages(1);
    const std::string sql = "DELETE FROM NOWHERE";
    EXPECT_FALSE(window->registry().DoActionQueryDB(sql, window->mdb_Slot(0)));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:DoActionQueryDB sql:DELETE FROM NOWHERE"));
}

}  // namespace

namespace {

// A folder nobody may write to: a read-only file system for root, who writes anywhere else, and
// a folder without write permission for everyone else.
class ReadOnlyFolder {
public:
    // Permission bits do not stop root, hence the mount of an empty read-only tmpfs over the
    // folder. Mounting may itself be refused, for instance in a container without that privilege;
    // the constructor does not throw then but leaves ready() false, and the test has to ask before
    // relying on the folder.
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        if (geteuid() == 0)
            mounted_ = ::mount("tabwright-ro", path_.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
        else
            ready_ = ::chmod(path_.c_str(), 0555) == 0;
        // The chmod branch has set `ready_` already, while the mount branch has set only
        // `mounted_`; this joins them into one answer.
        ready_ = ready_ || mounted_;
    }
    // Undoes whichever step the constructor took, so the folder can be deleted again. A mounted
    // folder would refuse removal as busy, and one with mode 0555 would not let entries in it be
    // changed.
    ~ReadOnlyFolder() {
        if (mounted_) ::umount(path_.c_str());
        else ::chmod(path_.c_str(), 0755);
    }
    bool ready() const { return ready_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool mounted_ = false, ready_ = false;
};

// New in a folder that takes no file: one report, in Jet's words for it, and the box names again
// the file it named, whose tables stay listed.
TEST_F(DataFilesTest, NewInAReadOnlyFolderIsOneClearReport) {
    const std::string old = dir.path("a.mdb");
    support::makeDataFile(old, {"SITES"});
    // A local of the test body, so it is unlocked when the body ends, before the fixture and its
    // `dir` are torn down.
    ReadOnlyFolder folder(dir.path("locked"));
    // Skipping keeps a machine that cannot lock a folder from showing a failure that says nothing
    // about the window.
    if (!folder.ready()) GTEST_SKIP() << "no read-only folder can be made here";
    const std::string wanted = folder.path("new.mdb");
    start(q(old));
    dialogs.chooseFile(wanted);
    dialogs.expectMessages(1);
    window->cmd_Getmdbfile[2]->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const QString text = dialogs.boxes()[0].text;
    EXPECT_TRUE(text.startsWith(q("'" + dir.path("locked") + "' is a read-only folder: the new database '" + wanted +
                                  "' cannot be made there.")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(q("\nTabwright32:CreateDataBase: " + wanted))) << text.toStdString();
    EXPECT_FALSE(std::filesystem::exists(wanted));
    // The chosen path must not stay in the box: it names a file that was never made, while the
    // slot and the list still belong to the old one.
    EXPECT_EQ(window->txt_mdbfile(0)->text(), q(old));
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"SITES"}));
}

// A path typed into a box opens at Enter, as one chosen with "..." does.
TEST_F(DataFilesTest, EnterInADataFileBoxOpensTheTypedFile) {
    const std::string first = dir.path("a.mdb"), second = dir.path("b.mdb");
    support::makeDataFile(first, {"CROPS", "R12"});
    support::makeDataFile(second, {"ORDERS"});
    start();
    window->txt_mdbfile(0)->setFocus();
    window->txt_mdbfile(0)->setText(q(first));
    dialogs.expectMessages(1);  // as "..." does, the site list is loaded: a.mdb has no SITES
    press(window->txt_mdbfile(0), Qt::Key_Return);
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"CROPS", "R12"}));
    EXPECT_TRUE(marked(window->lbl_open[0], "2.0"));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, q("No SITES table in: " + first));

    // Starts the second side with no recorded boxes, so the message about a.mdb is not mistaken
    // for one about b.mdb.
    dialogs.clear();
    dialogs.expectMessages(1);  // b.mdb has no SITES
    window->txt_mdbfile(1)->setText(q(second));
    // Key_Enter is the keypad's key and Key_Return the main one; Qt reports them separately, so
    // each is tried on one of the boxes.
    press(window->txt_mdbfile(1), Qt::Key_Enter);
    EXPECT_EQ(entries(window->lst_RHtables()), QStringList({"ORDERS"}));
    EXPECT_TRUE(marked(window->lbl_open[1], "2.0"));
}

// A path that cannot be opened is told once, although every list of the page opens it.
TEST_F(DataFilesTest, AFileThatCannotBeOpenedIsToldOncePerCommand) {
    const std::string missing = dir.path("missing.mdb");
    start();
    // The page is shown while the box is still empty, which opens nothing and reports nothing, so
    // the one message counted below belongs to the key press.
    window->showPage(database::PageQueries);
    window->txt_mdbfile(0)->setText(q(missing));
    dialogs.expectMessages(1);
    press(window->txt_mdbfile(0), Qt::Key_Return);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(q("\nTabwright32:OpenDataBase: " + missing)));
    // The next command tells it again.
    dialogs.clear();
    dialogs.expectMessages(1);
    // Changing the page counts as a new command: the file is tried again and its failure reported
    // once more, so the silence after the first report lasts only for that command.
    window->showPage(database::PageFields);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

}  // namespace
