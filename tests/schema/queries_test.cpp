/*
 * Drives the stored-queries page of the main window through its widgets and menu, then compares
 * what the page shows with what the data file holds. SetUp builds fresh files before the window
 * exists, and a test then opens one with open() or starts with none. Edits go through the page's
 * boxes and buttons, while stored() and sqlOf() read the result back through the window's database
 * slot 0, so a stale list cannot hide a failed save. Message boxes are recorded in dialogs, and
 * expected boxes or answers must be set up before the click that raises them.
 */
#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "mainwindow/window_fixture.h"
#include "schema/queries_page.h"
#include "ui/widgets.h"

namespace {

/// a.mdb: table SITES, stored queries QB and QA (listed by name); empty.mdb: no stored queries.
class QueriesPageTest : public WindowTest {
protected:
    std::string a, empty;
    // Null until the window has been started: open() sets it, and a test that calls start() itself
    // must set it too.
    schema::QueriesPage* page = nullptr;

    void SetUp() override {
        a = dir.path("a.mdb");
        empty = dir.path("empty.mdb");
        support::makeDataFile(a, {"SITES"});
        support::makeDataFile(empty, {"SITES"});
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        // QB is created before QA, so a list that reads QA, QB shows ordering by name and not by
        // creation.
        db.CreateQueryDef("QB", "SELECT ID FROM SITES WHERE ID > 2");
        db.CreateQueryDef("QA", "SELECT * FROM SITES");
        db.Close();
    }
    // The window must be started before its page can be shown or its pointer taken. Opening a.mdb
    // also leaves the first query selected, which later tests rely on.
    void open(const std::string& path) {
        start(q(path));
        window->showPage(database::PageQueries);
        page = window->queriesPage;
    }
    // Fetches the collection again on every call, so a test sees the effect of the click just
    // before it. Names come in the collection's order, which the tests expect to be by name.
    QStringList stored() {
        QStringList names;
        engine::QueryDefs queries = window->mdb_Slot(0).GetQueryDefs();
        for (int i = 0; i < queries.Count(); ++i) names << q(queries.Item(i).Name());
        return names;
    }
    std::string sqlOf(const std::string& name) { return window->mdb_Slot(0).GetQueryDefs().Item(name).SQL(); }
    // Picks the first entry whose text matches exactly. If there is none, FAIL() records a failure
    // and returns from this helper only, so the calling test carries on with its old selection.
    void select(const QString& name) {
        for (int i = 0; i < page->lst_Queries->count(); ++i)
            if (page->lst_Queries->item(i)->text() == name) return ui::selectRow(page->lst_Queries, i);
        FAIL() << "no query entry " << name.toStdString();
    }
};

TEST_F(QueriesPageTest, LoadingSelectsAndShowsTheFirstQuery) {
    open(a);
    EXPECT_EQ(entries(page->lst_Queries), QStringList({"QA", "QB"}));
    EXPECT_EQ(page->lst_Queries->currentRow(), 0);
    EXPECT_EQ(page->txt_QueryName->text(), "QA");
    EXPECT_EQ(page->txt_QuerySQL->toPlainText(), "SELECT * FROM SITES");
    EXPECT_FALSE(page->cmd_SaveQuery->isEnabled());
    select("QB");
    EXPECT_EQ(page->txt_QuerySQL->toPlainText(), "SELECT ID FROM SITES WHERE ID > 2");
    // Every letter as wide as every other, whether or not the font found says it is fixed-pitch
    // (some monospaced fonts do not).
    const QFontMetrics metrics(page->txt_QuerySQL->font());
    EXPECT_EQ(metrics.horizontalAdvance(QString(20, 'i')), metrics.horizontalAdvance(QString(20, 'W')));
}

TEST_F(QueriesPageTest, AFileWithoutQueriesGivesAnEmptyListAndKeepsTheBoxes) {
    open(a);
    // A marker text: if loading an empty list cleared or refilled the name box, the check for
    // "typed" below would fail.
    page->txt_QueryName->setText("typed");
    window->txt_mdbfile(0)->setText(q(empty));
    // False here means there are no queries to list. It is not treated as an error, hence no
    // message box.
    EXPECT_FALSE(page->LoadQueryList());
    EXPECT_EQ(page->lst_Queries->count(), 0);
    EXPECT_FALSE(page->cmd_SaveQuery->isEnabled());
    EXPECT_EQ(page->txt_QueryName->text(), "typed");
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(QueriesPageTest, WithNoQuerySelectedTheBoxesAreEmptyAndNothingIsReported) {
    open(a);
    // Row -1 means no current row. The direct call to DisplayQueryProperties below repeats the
    // display in that state, where it must stay silent.
    ui::selectRow(page->lst_Queries, -1);
    EXPECT_EQ(page->txt_QueryName->text(), "");
    EXPECT_EQ(page->txt_QuerySQL->toPlainText(), "");
    EXPECT_FALSE(page->cmd_SaveQuery->isEnabled());
    page->DisplayQueryProperties();
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(QueriesPageTest, NewThenSaveStoresTheTextExactlyAsTyped) {
    open(a);
    page->cmd_NewQuery->click();
    EXPECT_TRUE(page->mb_NewQuery);
    EXPECT_FALSE(page->cmd_NewQuery->isEnabled());
    EXPECT_TRUE(page->cmd_SaveQuery->isEnabled());
    EXPECT_EQ(page->txt_QueryName->text(), "");
    // The current row stays at 0 even though New leaves no item highlighted, so row and highlight
    // have to be checked separately.
    EXPECT_EQ(page->lst_Queries->currentRow(), 0) << "the list's selection is not changed";
    // Lower case, double spaces, doubled quotes, a line break and trailing blanks after the
    // semicolon are all here on purpose: any trimming or reformatting on the way to the file would
    // break the comparison.
    const QString sql = "select  [ID], 'it''s' & \"x\"\nFROM   SITES\n  WHERE ID Mod 2 = 0 ;  ";
    page->txt_QueryName->setText("Odd Ones");
    page->txt_QuerySQL->setPlainText(sql);
    page->cmd_SaveQuery->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(stored(), QStringList({"Odd Ones", "QA", "QB"}));
    EXPECT_EQ(sqlOf("Odd Ones"), sql.toStdString());
    EXPECT_EQ(ui::listText(page->lst_Queries), "Odd Ones");
    EXPECT_EQ(page->txt_QuerySQL->toPlainText(), sql);
    EXPECT_FALSE(page->mb_NewQuery);
    EXPECT_TRUE(page->cmd_NewQuery->isEnabled());
    EXPECT_FALSE(page->cmd_SaveQuery->isEnabled());
}

// New, a name the file refuses, Save: the engine's description alone, nothing stored, and the page
// stays in the new-query state.
TEST_F(QueriesPageTest, ANewQueryUnderARefusedName) {
    struct Case {
        QString name, description;
    };
    // The names cover an existing query, the same name in other case, a table's name (tables and
    // queries share one set of names), a name with a dot and an empty name. The second value is
    // only a fragment that the message must contain.
    const Case cases[] = {{"QA", "QA"}, {"qa", "qa"}, {"SITES", "SITES"}, {"A.B", "not a valid query name"},
                          {"", "not a valid query name"}};
    open(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // From the second round on, New is clicked while the page is still in the new-query state
        // left by the refused save, so repeating it must work.
        page->cmd_NewQuery->click();
        page->txt_QueryName->setText(c.name);
        page->txt_QuerySQL->setPlainText("SELECT * FROM SITES");
        dialogs.expectMessages();
        page->cmd_SaveQuery->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(c.description)) << dialogs.boxes()[0].text.toStdString();
        EXPECT_FALSE(dialogs.boxes()[0].text.contains("Tabwright32:"));
        EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
        EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
        EXPECT_EQ(stored(), QStringList({"QA", "QB"}));
        EXPECT_TRUE(page->mb_NewQuery);
        EXPECT_TRUE(page->cmd_NewQuery->isEnabled());
        // After the refusal the buttons look as they do at rest, yet mb_NewQuery is still true.
        // The flag, not the buttons, decides that the next Save adds.
        EXPECT_FALSE(page->cmd_SaveQuery->isEnabled());
        // Boxes accumulate, so without this the count of one would fail in the next round.
        dialogs.clear();
    }
    // The next Save tries to add the query again.
    page->txt_QueryName->setText("QC");
    // Save was disabled by the last refusal, and click() on a disabled button does nothing, so
    // this also relies on typing the name having enabled it. The SQL box still holds the last
    // round's text.
    page->cmd_SaveQuery->click();
    EXPECT_EQ(stored(), QStringList({"QA", "QB", "QC"}));
    EXPECT_FALSE(page->mb_NewQuery);
}

TEST_F(QueriesPageTest, AnEmptySqlBoxGivesTheHintStoresNothingAndReloads) {
    open(a);
    page->cmd_NewQuery->click();
    // QB already exists, yet the single box raised is about the SQL: the empty text is caught
    // before the name can be refused.
    page->txt_QueryName->setText("QB");
    dialogs.expectMessages();
    page->cmd_SaveQuery->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Enter SQL e.g. 'SELECT * FROM SITES'");
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::None);
    EXPECT_EQ(stored(), QStringList({"QA", "QB"}));
    EXPECT_TRUE(page->mb_NewQuery);
    EXPECT_EQ(ui::listText(page->lst_Queries), "QB") << "reloaded and the typed name selected";
    EXPECT_TRUE(page->cmd_NewQuery->isEnabled());
    EXPECT_FALSE(page->cmd_SaveQuery->isEnabled());
}

TEST_F(QueriesPageTest, RenamingAndChangingTheSelectedQuery) {
    open(a);
    select("QB");
    page->txt_QueryName->setText("QZ");
    page->txt_QuerySQL->setPlainText("SELECT ID FROM SITES");
    EXPECT_TRUE(page->cmd_SaveQuery->isEnabled());
    page->cmd_SaveQuery->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(stored(), QStringList({"QA", "QZ"}));
    EXPECT_EQ(sqlOf("QZ"), "SELECT ID FROM SITES");
    EXPECT_EQ(ui::listText(page->lst_Queries), "QZ");

    // A name already used is refused; the query keeps its name and text.
    page->txt_QueryName->setText("QA");
    // Both boxes are changed but only the name is at fault. QZ must still read "SELECT ID FROM
    // SITES" afterwards, so a refused rename may not leave the new SQL behind.
    page->txt_QuerySQL->setPlainText("SELECT ID FROM SITES WHERE ID = 2");
    dialogs.expectMessages();
    page->cmd_SaveQuery->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("QA"));
    EXPECT_EQ(stored(), QStringList({"QA", "QZ"}));
    EXPECT_EQ(sqlOf("QZ"), "SELECT ID FROM SITES");
    EXPECT_EQ(sqlOf("QA"), "SELECT * FROM SITES");
}

TEST_F(QueriesPageTest, ClickingAQueryDuringNewKeepsTheNewQueryState) {
    open(a);
    page->cmd_NewQuery->click();
    // Selecting QB fills the boxes with its text without ending the new-query state, so changing
    // just the name and saving adds a copy and leaves QB in place.
    select("QB");
    EXPECT_TRUE(page->mb_NewQuery);
    page->txt_QueryName->setText("QB2");
    page->cmd_SaveQuery->click();
    EXPECT_EQ(stored(), QStringList({"QA", "QB", "QB2"}));
    EXPECT_EQ(sqlOf("QB2"), sqlOf("QB"));
}

TEST_F(QueriesPageTest, DeleteAsksAndDoesNothingWithoutASelection) {
    open(a);
    select("QB");
    dialogs.answerMessage(ui::Answer::Cancel);
    page->cmd_deletequery->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete QB ?");
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    EXPECT_EQ(stored(), QStringList({"QA", "QB"}));

    // The box from the cancelled attempt is still recorded here, so only the stored names and the
    // list are checked after this one.
    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_deletequery->click();
    EXPECT_EQ(stored(), QStringList({"QA"}));
    EXPECT_EQ(entries(page->lst_Queries), QStringList({"QA"}));

    dialogs.clear();
    ui::selectRow(page->lst_Queries, -1);
    page->cmd_deletequery->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(stored(), QStringList({"QA"}));
}

TEST_F(QueriesPageTest, AQueryGoneFromTheFileIsReportedOnDelete) {
    open(a);
    select("QB");
    // The extra "/./" spells the same file differently. The query is deleted through this separate
    // database object, so the page's list still shows QB when Delete is clicked.
    engine::Database other = engine::DBEngine::instance().Workspaces(0).OpenDatabase(dir.path() + "/./a.mdb");
    other.GetQueryDefs().Delete("QB");
    dialogs.answerMessage(ui::Answer::Ok);
    dialogs.expectMessages();
    page->cmd_deletequery->click();
    // The first box is the question and the second the failure, so the message to check is at
    // index 1.
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.contains("QB")) << dialogs.boxes()[1].text.toStdString();
    EXPECT_EQ(entries(page->lst_Queries), QStringList({"QA", "QB"})) << "not reloaded after a failed Delete";
}

TEST_F(QueriesPageTest, SaveWithNoFileOpenIsReported) {
    // Started without a path, so there is no open file. New still works, and the lack of a file is
    // reported only at Save.
    start();
    window->showPage(database::PageQueries);
    page = window->queriesPage;
    page->cmd_NewQuery->click();
    page->txt_QueryName->setText("Q");
    page->txt_QuerySQL->setPlainText("SELECT * FROM SITES");
    dialogs.expectMessages();
    page->cmd_SaveQuery->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "No first data file is open.");
    EXPECT_TRUE(page->cmd_NewQuery->isEnabled());
}

TEST_F(QueriesPageTest, QueriesMenuRunsThePageCommands) {
    open(a);
    // Starting from another tab shows that the menu command brings up the queries page itself.
    window->showPage(database::PageData);
    window->mnu_Queries[0]->trigger();
    EXPECT_EQ(window->SSTab1->currentIndex(), database::PageQueries);
    EXPECT_TRUE(page->mb_NewQuery);
    page->txt_QueryName->setText("QM");
    page->txt_QuerySQL->setPlainText("SELECT ID FROM SITES WHERE ID = 3");
    window->mnu_Queries[1]->trigger();
    EXPECT_EQ(stored(), QStringList({"QA", "QB", "QM"}));
    dialogs.answerMessage(ui::Answer::Ok);
    // No query is picked first: the save left QM selected, and Delete acts on that selection.
    window->mnu_Queries[2]->trigger();
    EXPECT_EQ(dialogs.boxes().back().text, "Delete QM ?");
    EXPECT_EQ(stored(), QStringList({"QA", "QB"}));
}

TEST_F(QueriesPageTest, RenamingKeepsTheLineEndsOfTheStoredText) {
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        db.CreateQueryDef("QCR", "SELECT *\r\nFROM SITES\r\n");
        db.Close();
    }
    open(a);
    select("QCR");
    page->txt_QueryName->setText("QCR2");
    // Only the name was edited. A plain text edit hands its text back with bare \n line ends, so
    // writing the box's content over the stored SQL would lose each \r.
    page->cmd_SaveQuery->click();
    EXPECT_EQ(sqlOf("QCR2"), "SELECT *\r\nFROM SITES\r\n");
}

}  // namespace

namespace {

// The page says when Save will add a new query: after New, also once the empty SQL box's hint
// has brought another query into view, and while another query is picked.
TEST_F(QueriesPageTest, TheNewQueryStateIsShownUntilASaveEndsIt) {
    open(a);
    EXPECT_EQ(page->Label1_0->text(), "Name");
    page->cmd_NewQuery->click();
    EXPECT_EQ(page->Label1_0->text(), "Name (new query)");
    EXPECT_TRUE(page->lst_Queries->selectedItems().isEmpty()) << "no query shown as the one edited";
    page->txt_QueryName->setText("QB");
    dialogs.expectMessages();
    page->cmd_SaveQuery->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(ui::listText(page->lst_Queries), "QB");
    EXPECT_TRUE(page->mb_NewQuery);
    EXPECT_EQ(page->Label1_0->text(), "Name (new query)");
    // The boxes now hold QA's text, so the save below stores QC with QA's SQL as a new query and
    // leaves QA alone.
    select("QA");
    EXPECT_EQ(page->Label1_0->text(), "Name (new query)");
    page->txt_QueryName->setText("QC");
    page->cmd_SaveQuery->click();
    EXPECT_EQ(stored(), QStringList({"QA", "QB", "QC"}));
    EXPECT_EQ(page->Label1_0->text(), "Name");
}

// A stored query is one statement of the dialect: a text that does not parse is refused with its
// syntax error when it is saved, new or changed, and nothing is stored.
TEST_F(QueriesPageTest, ATextThatDoesNotParseIsRefusedWithItsSyntaxError) {
    struct Case {
        bool isNew;
        QString sql, description;
    };
    // The fragment "yntax" matches with either case of the first letter. The last text starts with
    // a valid statement, but a second one follows it, so it is refused as a whole.
    const Case cases[] = {
        {true, "SELEC * FROM SITES", "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."},
        {true, "SELECT * FROM SITES WHERE", "yntax"},
        {false, "SELECT FROM", "yntax"},
        {false, "SELECT * FROM SITES; DROP TABLE SITES", "Characters found after end of SQL statement"}};
    open(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        dialogs.clear();
        if (c.isNew) {
            page->cmd_NewQuery->click();
            page->txt_QueryName->setText("QBAD");
        } else {
            select("QB");
        }
        page->txt_QuerySQL->setPlainText(c.sql);
        dialogs.expectMessages();
        page->cmd_SaveQuery->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(c.description)) << dialogs.boxes()[0].text.toStdString();
        EXPECT_EQ(stored(), QStringList({"QA", "QB"}));
        EXPECT_EQ(sqlOf("QB"), "SELECT ID FROM SITES WHERE ID > 2");
        // A refused new query leaves this flag set. Without the reset, the cases that change QB
        // would try to add a second QB and fail on the name instead of the syntax.
        page->mb_NewQuery = false;
    }
}

}  // namespace

// Beside the SQL, the query's parameters in the order they are asked for, typed where declared;
// a query that does not translate here still shows, with why its parameters are not known.
TEST_F(QueriesPageTest, TheParametersOfTheQueryShownAreListedBesideItsSql) {
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        // Declared parameters come first, in the order of the PARAMETERS clause: the form
        // reference leads although WHERE uses it last. [Highest] is only used, so it follows as
        // undeclared.
        db.CreateQueryDef("QC", "PARAMETERS [Forms]![Sales]![Beginning Date] DateTime, [Lowest] Long; SELECT ID FROM SITES "
                                "WHERE ID Between [Lowest] And [Highest] AND ID <> [Forms]![Sales]![Beginning Date]");
        // The text parses, so it can be stored although GONE does not exist. The missing table
        // matters only when the parameters are worked out, and the reason then appears in the list
        // and not in a message box.
        db.CreateQueryDef("QD", "SELECT * FROM SITES INNER JOIN GONE ON GONE.ID = SITES.ID");
        db.Close();
    }
    open(a);
    EXPECT_EQ(entries(page->lst_QueryParameters), QStringList({"(none)"}));
    select("QC");
    EXPECT_EQ(entries(page->lst_QueryParameters),
              QStringList({"[Forms]![Sales]![Beginning Date]: Date", "Lowest: Long Integer", "Highest: undeclared"}));
    select("QD");
    EXPECT_EQ(entries(page->lst_QueryParameters), QStringList({"(not known: Could not find the input table or query 'GONE'.)"}));
    EXPECT_EQ(page->txt_QuerySQL->toPlainText(), "SELECT * FROM SITES INNER JOIN GONE ON GONE.ID = SITES.ID");
    page->cmd_NewQuery->click();
    // An empty list differs from "(none)": the latter stands for a shown query without parameters,
    // while after New no query is shown.
    EXPECT_EQ(page->lst_QueryParameters->count(), 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}
