/*
 * Starts the main window with different command lines and checks which files it opens, what it
 * lists and what it reports. Window tests queue the messages they expect on `dialogs`, call start,
 * and then read the widgets and the recorded boxes; the queueing comes first because start itself
 * can raise a message. Argument parsing, path splitting and the About text are plain functions,
 * checked without a window. One test builds its own window, to learn whether it was on the screen
 * when a message came up. The last one runs the built program as a separate process and checks its
 * exit status and output.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <sys/wait.h>

#include "window_fixture.h"

namespace {

using StartupTest = WindowTest;

TEST_F(StartupTest, EmptyCommandLineShowsEmptyWindowOnTheDataPage) {
    start();
    EXPECT_EQ(window->windowTitle(), "Table maintenance");
    EXPECT_EQ(window->SSTab1->currentIndex(), 0);
    EXPECT_TRUE(window->txt_mdbfile(0)->text().isEmpty());
    EXPECT_TRUE(window->txt_mdbfile(1)->text().isEmpty());
    EXPECT_EQ(window->lst_tables()->count(), 0);
    EXPECT_EQ(window->lst_RHtables()->count(), 0);
    EXPECT_TRUE(plain(window->lbl_open[0]));
    EXPECT_TRUE(plain(window->lbl_open[1]));
    // isVisible is true only if the window and every parent are shown as well, so this also proves
    // that the box lies on the page in front.
    EXPECT_TRUE(window->txt_mdbfile(1)->isVisible());
    // isHidden asks whether the button itself was hidden, whereas isVisible would also be false
    // for a button on a page that is not in front.
    EXPECT_TRUE(window->Cmd_help->isHidden());
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(StartupTest, CommandLineFileIsOpenedMarkedAndListed) {
    // The blank in the name must not split the path.
    const std::string path = dir.path("field data.mdb");
    support::makeDataFile(path, {"SITES", "R12"});
    start(q(path));
    EXPECT_EQ(window->txt_mdbfile(0)->text(), q(path));
    // Sorted by name, not in the order in which the tables were made.
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"R12", "SITES"}));
    EXPECT_TRUE(marked(window->lbl_open[0], "2.0"));
    // An ASSERT, so that the name is not asked of a slot that holds no database.
    ASSERT_TRUE(window->mdb_Slot(0).valid());
    EXPECT_EQ(window->mdb_Slot(0).Name(), path);
    EXPECT_TRUE(plain(window->lbl_open[1])) << "the empty second box opens nothing, silently";
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(StartupTest, QuotedCommandLineIsKeptAsTypedAndReported) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    // The file exists under the name without quotes. The quotes are taken as part of the name, so
    // opening it has to fail.
    const QString typed = "\"" + q(path) + "\"";
    // Has to be set before start, which opens the file and reports the failure.
    dialogs.expectMessages(1);
    start(typed);
    EXPECT_EQ(window->txt_mdbfile(0)->text(), typed);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const support::Box& box = dialogs.boxes()[0];
    // The message is the engine's description, a line break, then the name of the operation and
    // the path as typed.
    EXPECT_TRUE(box.text.endsWith("\nTabwright32:OpenDataBase: " + typed)) << box.text.toStdString();
    EXPECT_FALSE(box.text.startsWith("\n")) << "the engine's description stands on the first line";
    EXPECT_EQ(box.buttons, ui::Buttons::Ok);
    EXPECT_EQ(box.icon, ui::Icon::None);
    EXPECT_EQ(box.title, "Tabwright");
    EXPECT_TRUE(plain(window->lbl_open[0]));
    EXPECT_EQ(window->lst_tables()->count(), 0);
}

TEST(CommandLine, EachArgumentIsTakenAsGiven) {
    struct Case {
        QStringList arguments;
        QString first, second;
        bool help, version;
        QString error;
    };
    // Paths keep their blanks and quotes unchanged, also at the ends. With three paths the first
    // two are still filled in and `error` is set as well, so a caller has to look at `error`
    // before using them. The last case is what an unquoted "/data/field data x.mdb" turns into.
    const Case cases[] = {
        {{}, "", "", false, false, ""},
        {{"/data/a.mdb"}, "/data/a.mdb", "", false, false, ""},
        {{"/data/two  blanks.mdb"}, "/data/two  blanks.mdb", "", false, false, ""},
        {{"/data/a.mdb", "/data/b.mdb"}, "/data/a.mdb", "/data/b.mdb", false, false, ""},
        {{"\"/data/a.mdb\""}, "\"/data/a.mdb\"", "", false, false, ""},
        {{" padded ", ""}, " padded ", "", false, false, ""},
        {{"--help"}, "", "", true, false, ""},
        {{"-h"}, "", "", true, false, ""},
        {{"--version"}, "", "", false, true, ""},
        {{"--colour"}, "", "", false, false, "unknown option --colour"},
        {{"/data/field", "data", "x.mdb"}, "/data/field", "data", false, false,
         "3 paths given, at most two data files are taken; put a path that holds blanks in quotes"},
    };
    for (const Case& c : cases) {
        // Joins the arguments with a bar, so that a failing case shows where each one begins and
        // ends.
        SCOPED_TRACE(c.arguments.join('|').toStdString());
        const mainwindow::CommandLine line = mainwindow::parseCommandLine(c.arguments);
        EXPECT_EQ(line.first, c.first);
        EXPECT_EQ(line.second, c.second);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST_F(StartupTest, PagesAndMenusCarryTheirCaptions) {
    start();
    QStringList tabs;
    for (int i = 0; i < window->SSTab1->count(); ++i) tabs << window->SSTab1->tabText(i);
    // The order matters as well as the words, since pages are chosen by index: the Data page is 0.
    EXPECT_EQ(tabs, QStringList({"Data", "Queries", "Indexes", "Fields", "Tables", "Repair", "Move Sites"}));

    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Queries", "&Indexes", "&Fields", "&Tables", "&Help"}));
    // Writes a separator as "-", so that its place in the menu is compared along with the
    // captions. The ampersands mark the access keys and are part of the text.
    const auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* item : menu->actions()) texts << (item->isSeparator() ? "-" : item->text());
        return texts;
    };
    EXPECT_EQ(captions(window->mFile),
              QStringList({"&New...", "&Open...", "&Close", "-", "Co&mpact", "&Repair", "Check &File...", "&Import Jet File...", "-", "E&xit"}));
    EXPECT_EQ(captions(window->mIndexes),
              QStringList({"&New Index", "&Save Index", "&Delete Index", "-", "New Index Field", "Save Index Field",
                           "Delete Index Field"}));
    EXPECT_EQ(captions(window->mFelds), QStringList({"&New", "&Save", "&Delete"}));
    EXPECT_EQ(captions(window->mHelp), QStringList({"&About"}));
    EXPECT_EQ(window->cmd_close->text(), "E&xit");
    // Members of a control array carry their index in the object name. findChild needs both that
    // name and the widget type to match.
    EXPECT_NE(window->findChild<QLineEdit*>("txt_mdbfile(1)"), nullptr);
    EXPECT_NE(window->findChild<QPushButton*>("cmd_Getmdbfile(3)"), nullptr);
}

TEST_F(StartupTest, ExitButtonAndMenuCloseTheWindow) {
    start();
    window->cmd_close->click();
    EXPECT_FALSE(window->isVisible());
    // Closing only hides the window here, so it can be shown again to try the second way out.
    window->show();
    window->mnu_File[7]->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST(About, ThreeLinesWithTheVersion) {
    // The three numbers are joined with dots, so {1, 0, 7} reads 1.0.7.
    EXPECT_EQ(mainwindow::aboutText({1, 0, 7}),
              "Data base maintenance for Fieldmark for Windows\nVersion: 1.0.7\nJet 3.0");
}

TEST_F(StartupTest, HelpAboutShowsTheProgramsVersionInAPlainBox) {
    start();
    // The About box goes through the same scripted dialogs as any message, so it has to be
    // expected too.
    dialogs.expectMessages(1);
    window->mnu_Help[0]->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The version the build declares (CMake's project version), not one the code computed.
    EXPECT_EQ(dialogs.boxes()[0].text, "Data base maintenance for Fieldmark for Windows\nVersion: " TW_PROJECT_VERSION "\nJet 3.0");
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
    EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
}

TEST(FilePath, UpToAndIncludingTheLastSeparator) {
    struct Case {
        QString path, folder;
    };
    // Slash and backslash both count, and the last of either decides: C:\DATA/sub\a.mdb gives
    // C:\DATA/sub\. Without a separator the folder is empty, and a path that ends in one comes
    // back whole.
    const Case cases[] = {
        {"", ""},
        {"TEMP.MDB", ""},
        {"/data/field/a.mdb", "/data/field/"},
        {"C:\\DATA\\A.MDB", "C:\\DATA\\"},
        {"C:\\DATA/sub\\a.mdb", "C:\\DATA/sub\\"},
        {"/data/dir/", "/data/dir/"},
        {"/a.mdb", "/"},
        {"relative/a.mdb", "relative/"},
    };
    for (const Case& c : cases) EXPECT_EQ(mainwindow::GetFilePath(c.path), c.folder) << c.path.toStdString();
}

}  // namespace

namespace {

/// A scripted operator that notes, for every box, whether the main window was on the screen.
class LookingDialogs : public support::ScriptedDialogs {
public:
    // Null until the test sets it, because the window's constructor needs the dialogs first. A box
    // that came up before then would be noted as not shown.
    QWidget* window = nullptr;
    std::vector<bool> windowShown;
    ui::Answer message(const QString& text, ui::Buttons buttons, ui::Icon icon, const QString& title) override {
        // Noted before the scripted answer is given, while the box would be on the screen.
        windowShown.push_back(window && window->isVisible());
        return ScriptedDialogs::message(text, buttons, icon, title);
    }
};

// Start-up with a path that cannot be opened: the report comes up over the main window, not alone
// before it; a second argument names the second data file.
TEST(Start, AReportAboutTheCommandLineComesOverTheShownWindow) {
    support::TempFolder dir;
    // Two blanks in a row show whether the path was split and joined again on the way. This file
    // is never made; only the second one is.
    const std::string missing = dir.path("two  blanks.mdb"), second = dir.path("b.mdb");
    support::makeDataFile(second, {"ORDERS"});
    // Declared outside the block below, so that it outlives the window that refers to it.
    LookingDialogs dialogs;
    {
        mainwindow::Frm_Maintenance window(dialogs);
        dialogs.window = &window;
        // One message for two files: the first cannot be opened, and the second still must be,
        // without a word.
        dialogs.expectMessages(1);
        window.start(mainwindow::parseCommandLine({QString::fromStdString(missing), QString::fromStdString(second)}));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        // Exactly one box, and the window was already visible when it came.
        EXPECT_EQ(dialogs.windowShown, std::vector<bool>{true});
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:OpenDataBase: " + QString::fromStdString(missing)));
        EXPECT_EQ(window.txt_mdbfile(0)->text(), QString::fromStdString(missing)) << "both blanks kept";
        EXPECT_EQ(window.txt_mdbfile(1)->text(), QString::fromStdString(second));
        EXPECT_EQ(window.lst_RHtables()->count(), 1) << "the Data page lists the second file";
    }
    // The engine is one instance for the whole process, so databases still open would carry over
    // into later tests. Item 0 is closed again and again because each Close is expected to take
    // its entry out and move the next one up; the loop ends only if Count falls.
    engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
    while (open.Count() > 0) open.Item(0).Close();
}

struct ProgramRun {
    int status;
    std::string out, err;
};

// Runs the built program through the shell and collects its exit code and both outputs. `args` is
// not quoted here, so blanks in it separate arguments.
ProgramRun program(const std::string& args) {
    support::TempFolder io;
    const std::string out = io.path("out"), err = io.path("err");
    // The offscreen platform lets Qt start without a display, and the setting holds for this one
    // command. Standard input is /dev/null, so the program cannot wait on the terminal.
    const int rc = std::system(("QT_QPA_PLATFORM=offscreen '" + std::string(TW_PROGRAM) + "' " + args + " > '" + out +
                                "' 2> '" + err + "' < /dev/null")
                                   .c_str());
    return {WEXITSTATUS(rc), support::fileBytes(out), support::fileBytes(err)};
}

TEST(Start, HelpAndVersionPrintAndEnd) {
    ProgramRun r = program("--version");
    EXPECT_EQ(r.status, 0) << r.err;
    // Written out here rather than taken from TW_PROJECT_VERSION as in the About test, so this
    // line has to change together with the project's version.
    EXPECT_EQ(r.out, "Tabwright 0.1.0\n") << "the project's version";
    r = program("--help");
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the first line of the help is fixed; the text after it may change.
    EXPECT_EQ(r.out.rfind("usage: tabwright [FIRST.MDB [SECOND.MDB]]\n", 0), 0u) << r.out;
    // These paths need not exist, because their number alone is the error. It is reported on
    // standard error with status 2, and standard output stays empty.
    r = program("/a /b /c");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tabwright: 3 paths given, at most two data files are taken", 0), 0u) << r.err;
}

}  // namespace
