#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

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
    EXPECT_TRUE(window->txt_mdbfile(1)->isVisible());
    EXPECT_TRUE(window->Cmd_help->isHidden());
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(StartupTest, CommandLineFileIsOpenedMarkedAndListed) {
    const std::string path = dir.path("field data.mdb");
    support::makeDataFile(path, {"SITES", "R12"});
    start(q(path));
    EXPECT_EQ(window->txt_mdbfile(0)->text(), q(path));
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"R12", "SITES"}));
    EXPECT_TRUE(marked(window->lbl_open[0], "2.0"));
    ASSERT_TRUE(window->mdb_Slot(0).valid());
    EXPECT_EQ(window->mdb_Slot(0).Name(), path);
    EXPECT_TRUE(plain(window->lbl_open[1])) << "the empty second box opens nothing, silently";
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(StartupTest, QuotedCommandLineIsKeptAsTypedAndReported) {
    const std::string path = dir.path("a.mdb");
    support::makeDataFile(path, {"SITES"});
    const QString typed = "\"" + q(path) + "\"";
    dialogs.expectMessages(1);
    start(typed);
    EXPECT_EQ(window->txt_mdbfile(0)->text(), typed);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const support::Box& box = dialogs.boxes()[0];
    EXPECT_TRUE(box.text.endsWith("\nTabwright32:OpenDataBase: " + typed)) << box.text.toStdString();
    EXPECT_FALSE(box.text.startsWith("\n")) << "the engine's description stands on the first line";
    EXPECT_EQ(box.buttons, ui::Buttons::Ok);
    EXPECT_EQ(box.icon, ui::Icon::None);
    EXPECT_EQ(box.title, "Tabwright");
    EXPECT_TRUE(plain(window->lbl_open[0]));
    EXPECT_EQ(window->lst_tables()->count(), 0);
}

TEST(CommandLine, ArgumentsJoinedByOneBlankUnchanged) {
    struct Case {
        QStringList arguments;
        QString line;
    };
    const Case cases[] = {
        {{}, ""},
        {{"/data/a.mdb"}, "/data/a.mdb"},
        {{"/data/field", "data.mdb"}, "/data/field data.mdb"},
        {{"\"/data/a.mdb\""}, "\"/data/a.mdb\""},
        {{" padded ", ""}, " padded  "},
    };
    for (const Case& c : cases) EXPECT_EQ(mainwindow::commandLine(c.arguments), c.line);
}

TEST_F(StartupTest, PagesAndMenusCarryTheirCaptions) {
    start();
    QStringList tabs;
    for (int i = 0; i < window->SSTab1->count(); ++i) tabs << window->SSTab1->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Data", "Queries", "Indexes", "Fields", "Tables", "Repair", "Move Sites"}));

    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Queries", "&Indexes", "&Fields", "&Tables", "&Help"}));
    const auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* item : menu->actions()) texts << (item->isSeparator() ? "-" : item->text());
        return texts;
    };
    EXPECT_EQ(captions(window->mFile),
              QStringList({"&New...", "&Open...", "&Close", "-", "Co&mpact", "&Repair", "&Import Jet File...", "-", "E&xit"}));
    EXPECT_EQ(captions(window->mIndexes),
              QStringList({"&New Index", "&Save Index", "&Delete Index", "-", "New Index Field", "Save Index Field",
                           "Delete Index Field"}));
    EXPECT_EQ(captions(window->mFelds), QStringList({"&New", "&Save", "&Delete"}));
    EXPECT_EQ(captions(window->mHelp), QStringList({"&About"}));
    EXPECT_EQ(window->cmd_close->text(), "E&xit");
    EXPECT_NE(window->findChild<QLineEdit*>("txt_mdbfile(1)"), nullptr);
    EXPECT_NE(window->findChild<QPushButton*>("cmd_Getmdbfile(3)"), nullptr);
}

TEST_F(StartupTest, ExitButtonAndMenuCloseTheWindow) {
    start();
    window->cmd_close->click();
    EXPECT_FALSE(window->isVisible());
    window->show();
    window->mnu_File[7]->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST(About, ThreeLinesWithTheVersion) {
    EXPECT_EQ(mainwindow::aboutText({1, 0, 7}),
              "Data base maintenance for Fieldmark for Windows\nVersion: 1.0.7\nJet 3.0");
}

TEST_F(StartupTest, HelpAboutShowsTheProgramsVersionInAPlainBox) {
    start();
    dialogs.expectMessages(1);
    window->mnu_Help[0]->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, mainwindow::aboutText(mainwindow::programVersion()));
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
    EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
}

TEST(FilePath, UpToAndIncludingTheLastSeparator) {
    struct Case {
        QString path, folder;
    };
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
