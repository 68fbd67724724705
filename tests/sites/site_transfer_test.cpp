#include <QApplication>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "sites_fixture.h"
#include "ui/toolkit.h"

namespace {

/// A scripted operator that also looks at the window whenever a box comes up.
class WatchingDialogs : public support::ScriptedDialogs {
public:
    std::function<void()> onBox;
    ui::Answer message(const QString& text, ui::Buttons buttons, ui::Icon icon, const QString& title) override {
        if (onBox) onBox();
        return ScriptedDialogs::message(text, buttons, icon, title);
    }
};

class TransferTest : public SitesTest {
protected:
    std::vector<std::string> statuses;

    void copy(int from) {
        page()->Opt_Move[1]->setChecked(true);
        page()->cmd_MoveSite[from]->click();
    }
    void move(int from) {
        page()->Opt_Move[0]->setChecked(true);
        page()->cmd_MoveSite[from]->click();
    }
    QString status() const { return window->lbl_Status->text(); }
    std::string nameOf(int side, int site) {
        for (int n = 1; n <= page()->ma_Sites().count(side); ++n)
            if (page()->ma_Sites().record(side, n).SiteNumber == site)
                return page()->ma_Sites().record(side, n).SiteName.asText();
        return "?";
    }
};

TEST_F(TransferTest, CopyIntoAFileWithoutSitesCreatesItAndLeavesTheSourceList) {
    tools::makeSample(a, 3);
    support::makeDataFile(b, {});
    dialogs.expectMessages(1);
    open(a, b);  // b: no SITES table yet
    EXPECT_EQ(boxTexts(), QStringList({q("No SITES table in: " + b)}));
    dialogs.clear();
    select(0, {12});
    page()->Lst_Sites[0]->item(2)->setText("not reloaded");
    dialogs.expectMessages(1);
    copy(0);
    EXPECT_EQ(boxTexts(), QStringList({q("Creating SITES table in: " + b)}));
    EXPECT_EQ(listed(1), std::vector<int>{12});
    EXPECT_EQ(page()->Lst_Sites[0]->item(2)->text(), "not reloaded");
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12"), 15);
    EXPECT_EQ(count(a, "SELECT COUNT(*) FROM R12"), 15);
    EXPECT_EQ(text(b, "SELECT NAME FROM SITES WHERE SITE=12"), text(a, "SELECT NAME FROM SITES WHERE SITE=12"));
    EXPECT_EQ(text(b, "SELECT SOILTYPE FROM SITES WHERE SITE=12"), text(a, "SELECT SOILTYPE FROM SITES WHERE SITE=12"));
    engine::TableDef sites = db(b).GetTableDefs().Item("SITES");
    EXPECT_EQ(sites.GetFields().Count(), 7);
    EXPECT_TRUE(sites.GetIndexes().Item("PrimaryKey").Primary());
    EXPECT_EQ(status(), "Finished...");
    EXPECT_FALSE(ui::hourglassShown());
}

struct OptionCase {
    bool move;
    bool negativeOnly;
    long long rows;
};

TEST_F(TransferTest, MoveOrCopyWithAllOrOnlyTheReferenceRows) {
    for (const OptionCase c : {OptionCase{false, false, 15}, OptionCase{false, true, 3}, OptionCase{true, false, 15},
                               OptionCase{true, true, 3}}) {
        SCOPED_TRACE(std::to_string(c.move) + std::to_string(c.negativeOnly));
        support::TempFolder folder;
        a = folder.path("a.mdb");
        b = folder.path("b.mdb");
        tools::makeSample(a, 2);
        makeSitesFile(b);
        dialogs.expectMessages(1);  // no sites in b
        open(a, b);
        dialogs.clear();
        const std::string name = nameOf(0, 19);
        page()->Opt_ReadingsData[c.negativeOnly ? 1 : 0]->setChecked(true);
        select(0, {19});
        const bool asked = c.move && c.negativeOnly;  // 12 of R19's 15 readings stay behind
        if (asked) dialogs.answerMessage(ui::Answer::Yes);
        c.move ? move(0) : copy(0);
        ASSERT_EQ(dialogs.boxes().size(), asked ? 1u : 0u);
        EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R19"), c.rows);
        EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R19 WHERE TYPE>=0"), c.rows - 3);
        EXPECT_EQ(listed(1), std::vector<int>{19});
        EXPECT_EQ(hasTable(a, "R19"), !c.move);
        EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES WHERE SITE=19"), c.move ? 0 : 1);
        EXPECT_EQ(listed(0), c.move ? std::vector<int>{12} : std::vector<int>({12, 19}));
        EXPECT_EQ(status(), "Finished...");
        EXPECT_EQ(integrity(a), "ok");
        EXPECT_EQ(integrity(b), "ok");
        EXPECT_FALSE(hasTable(b, "SITESTEMP"));
        TearDown();
        dialogs.clear();
    }
    window.reset();
}

TEST_F(TransferTest, ASiteInTheTargetListIsReplacedWithItsReadings) {
    tools::makeSample(a, 2);
    tools::makeSample(b, 2);
    exec(b, "UPDATE SITES SET NAME='Old name' WHERE SITE=12");
    exec(b, "DELETE FROM R12 WHERE TYPE>0");
    open(a, b);
    select(0, {12});
    copy(0);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(text(b, "SELECT NAME FROM SITES WHERE SITE=12"), text(a, "SELECT NAME FROM SITES WHERE SITE=12"));
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 2);
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12"), 15);
}

// The target's list was loaded before another program added site 12 to the file: the transfer
// reads the target's sites again, so site 12 is replaced rather than met by a failing insert.
TEST_F(TransferTest, ASiteAddedToTheTargetSinceItsListWasLoadedIsReplaced) {
    tools::makeSample(a, 2);
    tools::makeSample(b, 2);
    exec(b, "DELETE FROM SITES WHERE SITE=12");
    open(a, b);
    ASSERT_EQ(listed(1), std::vector<int>{19});
    exec(b, "INSERT INTO SITES ([SITE],[NAME],[FROM]) VALUES (12,'Kept','R12')");
    exec(b, "DELETE FROM R12 WHERE TYPE>0");
    const std::string name = nameOf(0, 12);
    select(0, {12});
    move(0);
    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES WHERE SITE=12"), 1);
    EXPECT_EQ(text(b, "SELECT NAME FROM SITES WHERE SITE=12"), name);
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12"), 15);
    EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES WHERE SITE=12"), 0);
    EXPECT_FALSE(hasTable(a, "R12"));
    EXPECT_EQ(listed(1), std::vector<int>({12, 19}));
}

TEST_F(TransferTest, MissingReadingsTableKeepsTheSiteAndCancelStopsTheRest) {
    tools::makeSample(a, 3);
    makeSitesFile(b);
    dialogs.expectMessages(1);
    open(a, b);
    exec(a, "DROP TABLE R12");
    dialogs.clear();
    select(0, {12, 19, 26});
    // The copy's report, then "Next site ?" answered Cancel, then the target list reloaded.
    dialogs.answerMessage(ui::Answer::Ok);
    dialogs.answerMessage(ui::Answer::Cancel);
    dialogs.answerMessage(ui::Answer::Ok);
    move(0);
    EXPECT_EQ(boxTexts(), QStringList({q("The engine cannot find the table 'R12' in '" + a + "'.\nTabwright32:Attach table: R12 from:" +
                                         a + " to: " + b),
                                       "Next site ?", q("No sites in table SITES in: " + b)}));
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    EXPECT_EQ(dialogs.boxes()[1].buttons, ui::Buttons::OkCancel);
    // Site 12's row went over before its readings failed and was taken back: no row without its
    // readings in the target; the site stays in the source; 19 and 26 untouched.
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 0);
    EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES WHERE SITE=12"), 1);
    EXPECT_EQ(listed(0), std::vector<int>({12, 19, 26}));
    EXPECT_EQ(listed(1), std::vector<int>{});
    EXPECT_EQ(status(), "Finished...");
}

TEST_F(TransferTest, AMovedSiteWhoseReadingsCannotBeDroppedStaysWholeInTheSource) {
    tools::makeSample(a, 3);
    makeSitesFile(b);
    dialogs.expectMessages(1);
    open(a, b);
    dialogs.clear();
    // A reader open in the source keeps its readings tables from being dropped.
    engine::Recordset reader = db(a).OpenRecordset("R19");
    select(0, {12, 19, 26});
    dialogs.expectMessages(3);
    for (int i = 0; i < 3; ++i) dialogs.answerMessage(ui::Answer::Ok);
    move(0);
    reader.Close();
    ASSERT_EQ(dialogs.boxes().size(), 6u);
    EXPECT_TRUE(dialogs.boxes()[2].text.contains("The table 'R19' is in use")) << dialogs.boxes()[2].text.toStdString();
    EXPECT_TRUE(dialogs.boxes()[2].text.contains("DROP TABLE [R19]"));
    EXPECT_EQ(dialogs.boxes()[3].text, "Next site ?");
    // Every site keeps its row and its readings together in the source, and is whole in the target.
    for (int site : {12, 19, 26}) {
        const std::string r = "R" + std::to_string(site);
        EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES WHERE SITE=" + std::to_string(site)), 1) << site;
        EXPECT_EQ(count(a, "SELECT COUNT(*) FROM " + r), 15) << site;
        EXPECT_EQ(count(b, "SELECT COUNT(*) FROM " + r), 15) << site;
    }
    EXPECT_EQ(listed(0), std::vector<int>({12, 19, 26}));
    EXPECT_EQ(listed(1), std::vector<int>({12, 19, 26}));
    EXPECT_EQ(status(), "Finished...");
}

TEST_F(TransferTest, NothingSelectedCopiesNothingButStillCloses) {
    tools::makeSample(a, 2);
    makeSitesFile(b);
    dialogs.expectMessages(1);
    open(a, b);
    dialogs.clear();
    page()->Lst_Sites[0]->clearSelection();
    dialogs.expectMessages(1);
    copy(0);
    EXPECT_EQ(boxTexts(), QStringList({q("No sites in table SITES in: " + b)}));  // the target list reloaded
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 0);
    EXPECT_EQ(status(), "Finished...");
}

TEST_F(TransferTest, TheColumnListHoldsOnlyTheSharedFields) {
    makeSitesFile(a, {"EXTRA"});
    makeSitesFile(b);
    support::makeDataFile(dir.path("r.mdb"), {});
    exec(a, "INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM],[EXTRA]) VALUES (5,'Five','R5',2,'x')");
    {
        engine::TableDef t = db(a).CreateTableDef("R5");
        t.GetFields().Append(t.CreateField("TYPE", engine::dbInteger));
        db(a).GetTableDefs().Append(t);
    }
    exec(a, "INSERT INTO R5 ([TYPE]) VALUES (-1)");
    dialogs.expectMessages(1);
    open(a, b);
    dialogs.clear();
    select(0, {5});
    copy(0);
    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join("|").toStdString();
    EXPECT_EQ(text(b, "SELECT NAME FROM SITES WHERE SITE=5"), "Five");
    EXPECT_EQ(text(b, "SELECT FARM FROM SITES WHERE SITE=5"), "2");
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R5"), 1);
    // And back, from the narrower table into the wider one.
    exec(a, "DELETE FROM SITES");
    dialogs.expectMessages(2);  // "No sites" for a now, and for b once the move reloads it
    page()->LoadSites(0);
    select(1, {5});
    move(1);
    EXPECT_EQ(text(a, "SELECT NAME FROM SITES WHERE SITE=5"), "Five");
    EXPECT_EQ(text(a, "SELECT EXTRA FROM SITES WHERE SITE=5"), "");
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 0);
}

TEST_F(TransferTest, TheSameFileUnderTwoSpellingsIsRefused) {
    tools::makeSample(a, 2);
    const std::string other = dir.path(".") + "/a.mdb";
    open(a, other);
    dialogs.clear();
    select(0, {12});
    // Refused before anything is asked, also the question of a Move that leaves readings behind.
    page()->Opt_ReadingsData[1]->setChecked(true);
    dialogs.expectMessages(1);
    move(0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Both data files are the same database"));
    EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES"), 2);
    EXPECT_TRUE(hasTable(a, "R12"));
    EXPECT_FALSE(hasTable(a, "SITESTEMP"));
    EXPECT_EQ(status(), "Finished...");
}

enum class Temp { LinkToSource, LinkElsewhere, EmptyTable, TableWithRows };

TEST_F(TransferTest, ASitesTempAlreadyInTheTarget) {
    for (Temp kind : {Temp::LinkToSource, Temp::LinkElsewhere, Temp::EmptyTable, Temp::TableWithRows}) {
        SCOPED_TRACE(static_cast<int>(kind));
        support::TempFolder folder;
        a = folder.path("a.mdb");
        b = folder.path("b.mdb");
        const std::string c = folder.path("c.mdb");
        tools::makeSample(a, 2);
        tools::makeSample(c, 1);
        switch (kind) {
        case Temp::LinkToSource: support::makeDataFile(b, {}, {{"SITESTEMP", a, "SITES"}}); break;
        case Temp::LinkElsewhere: support::makeDataFile(b, {}, {{"SITESTEMP", c, "SITES"}}); break;
        default: support::makeDataFile(b, {"SITESTEMP"}); break;
        }
        start();
        if (kind == Temp::TableWithRows) exec(b, "INSERT INTO SITESTEMP ([ID]) VALUES (1)");
        window.reset();
        dialogs.expectMessages(1);  // no SITES in b
        open(a, b);
        dialogs.clear();
        select(0, {19});
        dialogs.expectMessages(1);  // creating SITES, or the refusal before it
        copy(0);
        if (kind == Temp::TableWithRows) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_FALSE(hasTable(b, "SITES"));
            EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("The table SITESTEMP in " + q(b) + " holds rows"));
            EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITESTEMP"), 1);
            sitesTempStays.insert(b);
        } else {
            EXPECT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(text(b, "SELECT NAME FROM SITES WHERE SITE=19"), text(a, "SELECT NAME FROM SITES WHERE SITE=19"));
            EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R19"), 15);
        }
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SITES"), 1);
        EXPECT_EQ(status(), "Finished...");
        TearDown();
        sitesTempStays.clear();
        dialogs.clear();
    }
    window.reset();
}

TEST_F(TransferTest, AReadingsNameFromTheDataCanOnlyNameAReadingsTable) {
    const char* const names[] = {"SITES", "sitestemp", "MSysObjects", "R19]; DROP TABLE [SITES", "", "TempTable7"};
    for (const char* bad : names) {
        SCOPED_TRACE(bad);
        support::TempFolder folder;
        a = folder.path("a.mdb");
        b = folder.path("b.mdb");
        tools::makeSample(a, 3);
        tools::makeSample(b, 1);
        start();
        const std::string value = *bad ? "'" + std::string(bad) + "'" : "Null";
        exec(a, "UPDATE SITES SET [FROM]=" + value + " WHERE SITE=19");
        window.reset();
        open(a, b);
        dialogs.clear();
        select(0, {19, 26});
        dialogs.expectMessages(1);
        move(0);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Site " + q(nameOf(0, 19)) + " [19] was not transferred"))
            << dialogs.boxes()[0].text.toStdString();
        // Both SITES tables intact, 19 untouched, 26 moved.
        EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES"), 2);
        EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 2);
        EXPECT_TRUE(hasTable(a, "R19"));
        EXPECT_FALSE(hasTable(a, "R26"));
        EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R26"), 15);
        TearDown();
        dialogs.clear();
    }
    window.reset();
}

TEST_F(TransferTest, AReadingsTableOfAnotherSiteIsNotOverwritten) {
    tools::makeSample(a, 2);
    tools::makeSample(b, 1);
    exec(b, "UPDATE SITES SET [SITE]=7 WHERE SITE=12");  // b's site 7 keeps its readings in R12
    open(a, b);
    select(0, {12});
    dialogs.expectMessages(1);
    copy(0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("site 7 keeps its readings in it too"));
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 1);
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12"), 15);
}

TEST_F(TransferTest, ASiteCopiedEarlierInTheSameTransferKeepsItsReadingsTable) {
    // Both of a's sites name R12 (the second in other letters): the first to arrive takes R12 in
    // b, and the second, which would drop and refill it, is refused for naming it too.
    tools::makeSample(a, 2);
    makeSitesFile(b);
    exec(a, "UPDATE SITES SET [FROM]='r12' WHERE SITE=19");
    dialogs.expectMessages(1);  // no sites in b
    open(a, b);
    dialogs.clear();
    select(0, {12, 19});
    dialogs.expectMessages(1);
    copy(0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, q("Site " + nameOf(0, 19) + " [19] was not transferred: its readings table \"r12\" "
                                         "(FROM) cannot be used, in " + b + " site 12 keeps its readings in it too."));
    EXPECT_EQ(listed(1), std::vector<int>{12});
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12"), 15);
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12 WHERE TYPE<0"), 3);
}

// A site whose row the target refuses stays out of it, readings and all; the report names the
// statement with the site's number in it, as it was run for that site.
TEST_F(TransferTest, ARowTheTargetRefusesIsReportedWithItsSiteNumber) {
    tools::makeSample(a, 2);
    makeSitesFile(b);
    exec(b, "CREATE UNIQUE INDEX BYNAME ON SITES (NAME)");
    exec(b, "INSERT INTO SITES (SITE, NAME) VALUES (5, 'Taken')");
    exec(a, "UPDATE SITES SET NAME='Taken' WHERE SITE=19");
    open(a, b);
    dialogs.clear();
    select(0, {12, 19});
    dialogs.expectMessages(2);  // the report, then "Next site ?"
    copy(0);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(
        "\nTabwright32:DoActionQueryDB sql:INSERT INTO [SITES] SELECT T.[SITE],T.[NAME],T.[FROM],T.[FARM],T.[CRNTDATE] "
        "FROM [SITESTEMP] AS T WHERE T.[SITE]=19"))
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes()[1].text, "Next site ?");
    EXPECT_EQ(listed(1), (std::vector<int>{5, 12}));
    EXPECT_TRUE(hasTable(b, "R12"));
    EXPECT_FALSE(hasTable(b, "R19"));
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES WHERE SITE=19"), 0);
}

TEST_F(TransferTest, WhileATransferRunsTheWindowTakesNoCommands) {
    WatchingDialogs watching;
    window = std::make_unique<mainwindow::Frm_Maintenance>(watching);
    window->Form_Load(QString());
    window->show();
    tools::makeSample(a, 3);
    tools::makeSample(b, 1);
    exec(b, "UPDATE SITES SET [SITE]=7 WHERE SITE=12");
    window->showPage(database::PageMoveSites);
    window->txt_mdbfile_[0]->setText(q(a));
    window->txt_mdbfile_[1]->setText(q(b));
    page()->LoadSites(0);
    page()->LoadSites(1);
    select(0, {12, 19});
    bool looked = false;
    watching.onBox = [&] {
        if (looked) return;  // the question the close brings up below
        looked = true;
        EXPECT_TRUE(page()->transferRunning());
        EXPECT_TRUE(ui::hourglassShown());
        EXPECT_EQ(window->lbl_Status->palette().color(QPalette::Window), QColor(255, 0, 0));
        EXPECT_FALSE(page()->cmd_MoveSite[1]->isEnabled());
        EXPECT_FALSE(page()->cmd_LoadSites[0]->isEnabled());
        EXPECT_FALSE(window->menuBar()->isEnabled());
        EXPECT_FALSE(window->SSTab1->tabBar()->isEnabled());
        EXPECT_FALSE(window->cmd_Getmdbfile[0]->isEnabled());
        EXPECT_FALSE(window->txt_mdbfile_[1]->isEnabled());
        EXPECT_TRUE(page()->prg_Transfer->isVisible());
        EXPECT_EQ(page()->prg_Transfer->value(), 1);
        EXPECT_EQ(page()->prg_Transfer->maximum(), 2);
        EXPECT_TRUE(page()->cmd_StopTransfer->isVisible());
        EXPECT_TRUE(page()->cmd_StopTransfer->isEnabled()) << "the one command a transfer takes";
        EXPECT_EQ(page()->lbl_Transfer->text(), "Site 1 of 2");
        EXPECT_FALSE(window->close());  // refused while the files are half done, and the operator is told why
        page()->cmd_MoveSite_Click(1);  // a second transfer does not start
    };
    watching.answerMessage(ui::Answer::No);  // the close's question: go on with the transfer
    watching.expectMessages(1);              // site 12 refused: b's site 7 uses R12
    copy(0);
    EXPECT_TRUE(looked);
    ASSERT_EQ(watching.boxes().size(), 2u);
    EXPECT_EQ(watching.boxes()[0].text,
              "Sites are being transferred: the window cannot close before the site in hand is whole on one side."
              "\n\nStop after this site and then close the window?");
    EXPECT_EQ(watching.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_TRUE(watching.boxes()[1].text.startsWith("Site ")) << watching.boxes()[1].text.toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES WHERE SITE=19"), 1);
    EXPECT_FALSE(page()->transferRunning());
    EXPECT_FALSE(ui::hourglassShown());
    EXPECT_EQ(window->lbl_Status->palette().color(QPalette::Window),
              window->lbl_Status->palette().color(QPalette::Button));
    EXPECT_TRUE(page()->cmd_MoveSite[1]->isEnabled());
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_TRUE(window->SSTab1->tabBar()->isEnabled());
    EXPECT_FALSE(page()->prg_Transfer->isVisible());
    EXPECT_EQ(status(), "Finished...");
    TearDown();
    window.reset();
}

// A site list belongs to the file named in its box: another path empties it at once, so that no
// transfer works from the sites of a file no longer named.
TEST_F(TransferTest, AnotherPathInABoxEmptiesItsSiteList) {
    tools::makeSample(a, 2);
    tools::makeSample(b, 1);
    open(a, b);
    ASSERT_EQ(listed(1), std::vector<int>{12});
    window->txt_mdbfile_[1]->setText(q(dir.path("other.mdb")));
    EXPECT_TRUE(listed(1).empty());
    EXPECT_EQ(page()->ma_Sites().count(1), 0);
    EXPECT_EQ(page()->lbl_LastDate[1]->text(), "-");
    // The same path typed again is the same file: nothing to reload then, but nothing stale either.
    window->txt_mdbfile_[0]->setText(q(a));
    EXPECT_EQ(listed(0), std::vector<int>({12, 19}));
    // "New" names a new, empty file: the first file's sites are no longer its list.
    dialogs.chooseFile(dir.path("new.mdb"));
    window->cmd_Getmdbfile[2]->click();
    EXPECT_TRUE(listed(0).empty());
    EXPECT_EQ(page()->ma_Sites().count(0), 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}

// A Move that copies only the Full, Refill and PWP rows deletes the other readings with their
// sites: it asks once, with the numbers, and No changes nothing.
TEST_F(TransferTest, AMoveLeavingReadingsBehindAsksOnceAndNoChangesNothing) {
    tools::makeSample(a, 3);
    makeSitesFile(b);
    dialogs.expectMessages(1);  // no sites in b
    open(a, b);
    dialogs.clear();
    const std::string before = support::fileBytes(a), beforeB = support::fileBytes(b);
    page()->Opt_ReadingsData[1]->setChecked(true);
    select(0, {12, 19});
    dialogs.answerMessage(ui::Answer::No);
    move(0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, q("Move with \"Full, Refill, PWP\" copies only those readings.\n"
                                         "24 other readings of 2 sites will be deleted from " + a +
                                         " with their sites and not copied.\n\nMove these sites all the same?"));
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    EXPECT_EQ(support::fileBytes(a), before);
    EXPECT_EQ(support::fileBytes(b), beforeB);
    EXPECT_EQ(listed(0), std::vector<int>({12, 19, 26}));
    EXPECT_FALSE(page()->transferRunning());
}

// Stop ends a transfer after the site in hand: that site is whole in the target, the others have
// not started and stay whole in the source.
TEST_F(TransferTest, StopEndsTheTransferAfterTheCurrentSite) {
    tools::makeSample(a, 3);
    makeSitesFile(b);
    dialogs.expectMessages(1);  // no sites in b
    open(a, b);
    dialogs.clear();
    select(0, {12, 19, 26});
    // The first status line of the transfer lets this run: the operator's click during site 1.
    QTimer::singleShot(0, page()->cmd_StopTransfer, [this] { page()->cmd_StopTransfer->click(); });
    move(0);
    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 1);
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM R12"), 15);
    EXPECT_EQ(count(a, "SELECT COUNT(*) FROM SITES"), 2);
    EXPECT_FALSE(hasTable(a, "R12"));
    EXPECT_EQ(count(a, "SELECT COUNT(*) FROM R19"), 15);
    EXPECT_EQ(listed(0), std::vector<int>({19, 26}));
    EXPECT_EQ(listed(1), std::vector<int>{12});
    EXPECT_FALSE(page()->cmd_StopTransfer->isVisible());
    EXPECT_FALSE(page()->lbl_Transfer->isVisible());
    EXPECT_EQ(status(), "Finished...");
}

// Closing the window during a transfer: it says why the window stays, and Yes stops after the
// site in hand and closes the window once the files are whole.
TEST_F(TransferTest, ClosingDuringATransferStopsAfterTheSiteThenCloses) {
    tools::makeSample(a, 3);
    makeSitesFile(b);
    dialogs.expectMessages(1);  // no sites in b
    open(a, b);
    dialogs.clear();
    select(0, {12, 19, 26});
    QTimer::singleShot(0, window.get(), [this] { window->close(); });
    dialogs.answerMessage(ui::Answer::Yes);
    copy(0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(count(b, "SELECT COUNT(*) FROM SITES"), 1);
    EXPECT_TRUE(window->isVisible()) << "not while the transfer was still at work";
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

// After a transfer the keyboard focus is back on the button that started it (disabling the
// window's commands had moved it on to the first file's box), and the count is shown in a label
// of its own, not drawn across the bar.
TEST_F(TransferTest, TheFocusReturnsToTheTransferButton) {
    tools::makeSample(a, 2);
    makeSitesFile(b);
    dialogs.expectMessages(1);  // no sites in b
    open(a, b);
    dialogs.clear();
    window->activateWindow();
    select(0, {12});
    page()->Opt_Move[1]->setChecked(true);
    page()->cmd_MoveSite[0]->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), page()->cmd_MoveSite[0]) << "the offscreen window takes focus";
    page()->cmd_MoveSite[0]->click();
    EXPECT_EQ(listed(1), std::vector<int>{12});
    EXPECT_EQ(QApplication::focusWidget(), page()->cmd_MoveSite[0]);
    EXPECT_FALSE(page()->prg_Transfer->isTextVisible());
}

}  // namespace
