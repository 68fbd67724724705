// The Indexes page in the real main window over a small data file:
//
//   a.mdb  SITES   ID Long, NAME Text 50, CODE Text 10
//                  rows (1, 'Alpha', 'X'), (2, 'Alpha', 'Y'), (3, 'Beta', 'Z'): NAME holds a duplicate
//                  indexes ByName over NAME, CODE; Pending (Unique), appended without fields;
//                  PrimaryKey (Primary, Unique) over ID (the engine lists indexes by name)
//          PLAIN   ID Long, no index
//          ORDERS  attached from b.mdb's OTHER
//   b.mdb  OTHER   ID Long

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "mainwindow/window_fixture.h"
#include "schema/indexes_page.h"
#include "ui/checkbox.h"
#include "ui/widgets.h"

namespace {

class IndexesPageTest : public WindowTest {
protected:
    std::string a, b;
    schema::IndexesPage* page = nullptr;

    void SetUp() override {
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
        // b.mdb is made first, so that the attachment ORDERS in a.mdb has a table OTHER to point
        // to.
        support::makeDataFile(b, {"OTHER"});
        support::makeDataFile(a, {"PLAIN"}, {{"ORDERS", b, "OTHER"}});
        engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        engine::TableDef sites = db.CreateTableDef("SITES");
        sites.GetFields().Append(sites.CreateField("ID", engine::dbLong));
        sites.GetFields().Append(sites.CreateField("NAME", engine::dbText, 50));
        sites.GetFields().Append(sites.CreateField("CODE", engine::dbText, 10));
        db.GetTableDefs().Append(sites);
        // The indexes are appended in an order that differs from the order of their names, so an
        // expected list such as ByName, Pending, PrimaryKey shows the engine's ordering and not
        // the order of creation.
        addIndex(db, "PrimaryKey", {"ID"}, true, true);
        addIndex(db, "ByName", {"NAME", "CODE"}, false, false);
        addIndex(db, "Pending", {}, false, true);
        // Tests rely on these values: ID and CODE are distinct in the three rows, NAME is not. A
        // unique index over CODE, or over CODE and NAME together, can therefore be built, while
        // one over NAME alone is refused because 'Alpha' occurs twice.
        db.Execute("INSERT INTO SITES (ID, NAME, CODE) VALUES (1, 'Alpha', 'X')", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES (ID, NAME, CODE) VALUES (2, 'Alpha', 'Y')", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES (ID, NAME, CODE) VALUES (3, 'Beta', 'Z')", engine::dbFailOnError);
        // Closed before the window opens the same file, so the window starts from the finished
        // tables and rows.
        db.Close();

        start(q(a));
        window->showPage(database::PageIndexes);
        // Taken after start() and showPage(), when the window is up. The page belongs to the
        // window; the fixture just keeps a pointer to it.
        page = window->indexesPage;
    }

    static void addIndex(engine::Database& db, const std::string& name, const std::vector<std::string>& fields,
                         bool primary, bool unique) {
        // Builds the index in the two steps the page also uses: the index is appended with its
        // flags but no fields, then the fields are appended one by one. An empty list of fields
        // leaves it at the first step, which is how Pending comes about.
        engine::TableDef table = db.GetTableDefs().Item("SITES");
        engine::Index index = table.CreateIndex(name);
        index.SetPrimary(primary);
        index.SetUnique(unique);
        table.GetIndexes().Append(index);
        for (const std::string& field : fields) {
            // The index is fetched back from the table by name, so the field goes to the appended
            // index and not to the local object it was made from. The order of the list becomes
            // the order of the key: NAME, then CODE.
            engine::Index appended = table.GetIndexes().Item(name);
            appended.GetFields().Append(appended.CreateField(field));
        }
    }

    void selectTable(const QString& entry) {
        // The entry must match the list text exactly, and an attached table is listed with a
        // leading asterisk, as in "*ORDERS".
        for (int i = 0; i < window->lst_tables()->count(); ++i)
            if (window->lst_tables()->item(i)->text() == entry) return ui::selectRow(window->lst_tables(), i);
        // FAIL() records the failure and returns from this helper alone. The calling test runs on
        // with the old selection, so later failures in it may merely follow from this one.
        FAIL() << "no table entry " << entry.toStdString();
    }
    // The same search for the lists of the page, with the same limit: a missing entry fails the
    // test but does not stop it.
    static void select(QListWidget* list, const QString& entry) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == entry) return ui::selectRow(list, i);
        FAIL() << "no entry " << entry.toStdString();
    }
    /// Check-box values as the page speaks of them: 0, 1, 2 (grayed).
    static int check(const QCheckBox* box) { return ui::checkValue(box); }
    // click() acts as the operator does: it emits clicked, which setChecked() would not, and it
    // does nothing on a disabled box.
    static void tick(QCheckBox* box) { box->click(); }

    /// The indexes of a table as the file holds them now, each with its fields: "Name(F1,F2)".
    QStringList fileIndexes(const std::string& table) {
        QStringList all;
        // Goes through the window's own open database in slot 0 and asks for the collection anew
        // on each call. An index without fields comes out as "Pending()". The order of indexes and
        // of key fields is kept, so comparing whole lists checks both.
        engine::Indexes indexes = window->mdb_Slot(0).GetTableDefs().Item(table).GetIndexes();
        for (int i = 0; i < indexes.Count(); ++i) {
            QStringList fields;
            engine::Fields keys = indexes.Item(i).GetFields();
            for (int k = 0; k < keys.Count(); ++k) fields << q(keys.Item(k).Name());
            all << q(indexes.Item(i).Name()) + "(" + fields.join(",") + ")";
        }
        return all;
    }
    engine::Index fileIndex(const std::string& name) {
        return window->mdb_Slot(0).GetTableDefs().Item("SITES").GetIndexes().Item(name);
    }

    /// What the sqlite3 shell says of the file's real indexes on SITES: one line per key column,
    /// "unique|position|column", sorted. The shell reads the file, not our objects.
    QStringList shellIndexColumns() {
        // A Text key is kept case-folded, an expression the shell does not name: it is named here
        // by the field its innermost replace() takes, the n-th such key by the n-th in the text.
        QStringList lines = shell(
            "SELECT il.\"unique\", ii.seqno, coalesce(ii.name, (SELECT p.name FROM pragma_table_info('SITES') p, sqlite_master m "
            "WHERE m.name = il.name AND instr(m.sql, 'replace(\"' || p.name || '\",') > 0 AND (SELECT count(*) FROM "
            "pragma_table_info('SITES') q WHERE instr(m.sql, 'replace(\"' || q.name || '\",') BETWEEN 1 AND "
            "instr(m.sql, 'replace(\"' || p.name || '\",') - 1) = (SELECT count(*) FROM pragma_index_xinfo(il.name) x "
            "WHERE x.cid = -2 AND x.seqno < ii.seqno))) FROM pragma_index_list('SITES') il, pragma_index_info(il.name) ii");
        // Sorted so that the result does not depend on the order in which SQLite lists the
        // indexes. Index names are left out: a rename changes nothing here, and the columns of two
        // unique indexes mix, as in "1|0|CODE", "1|0|ID", "1|1|NAME".
        lines.sort();
        return lines;
    }
    // Runs the sqlite3 program, which must be on the path, on a.mdb and returns its output line by
    // line without empty lines. Error text goes to the other stream and is not returned, so a
    // query that fails shows up as missing lines.
    QStringList shell(const QString& sql) {
        QProcess sqlite;
        sqlite.start("sqlite3", {"-batch", q(a), sql});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a list.
        EXPECT_TRUE(sqlite.waitForFinished(10000));
        return QString::fromUtf8(sqlite.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    /// The page of an index shown in full: its fields listed, the first selected, Save off.
    void expectShown(const QString& name, const QStringList& fields, int primary, int unique) {
        EXPECT_EQ(ui::listText(page->lst_Indexes), name);
        EXPECT_EQ(page->txt_IndexName->text(), name);
        EXPECT_EQ(entries(page->lst_IndexFields), fields);
        // With fields, the first row is current and its name stands in the box; without fields
        // there is no current row, which Qt gives as -1, and the box is blank.
        EXPECT_EQ(page->lst_IndexFields->currentRow(), fields.isEmpty() ? -1 : 0);
        EXPECT_EQ(page->txt_IndexFieldName->text(), fields.isEmpty() ? QString() : fields.first());
        EXPECT_EQ(check(page->chk_IndexPrimary), primary);
        EXPECT_EQ(check(page->chk_IndexUnique), unique);
        // These two are fixed and not parameters, since no index the tests store has either flag
        // set.
        EXPECT_EQ(check(page->chk_IndexIgnoreNulls), ui::kUnchecked);
        EXPECT_EQ(check(page->chk_Clustered), ui::kUnchecked);
        // Loading an index writes to the same boxes the operator edits. That must not pass for an
        // edit, so both Save buttons have to be off afterwards.
        EXPECT_FALSE(page->cmd_SaveIndex->isEnabled());
        EXPECT_FALSE(page->cmd_SaveIndexField->isEnabled());
    }
    // The page with no index to show. Grayed boxes set this state apart from an index whose flags
    // are off, which shows unchecked boxes. The Save button is left to the callers.
    void expectCleared() {
        EXPECT_EQ(page->lst_Indexes->count(), 0);
        EXPECT_EQ(page->lst_IndexFields->count(), 0);
        EXPECT_EQ(page->txt_IndexName->text(), "");
        EXPECT_EQ(page->txt_IndexFieldName->text(), "");
        for (const QCheckBox* box : {page->chk_IndexPrimary, page->chk_IndexUnique, page->chk_IndexIgnoreNulls,
                                     page->chk_Clustered})
            EXPECT_EQ(check(box), ui::kGrayed) << box->objectName().toStdString();
    }
    /// One report through ShowError: the description over "Tabwright32:" and the label.
    void expectReport(const std::string& label, const QString& inDescription = QString()) {
        // The ASSERT guards the access to the first box below. On another count it leaves this
        // helper alone, before the record is cleared.
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        const support::Box& box = dialogs.boxes()[0];
        EXPECT_TRUE(box.text.endsWith("\nTabwright32:" + q(label))) << box.text.toStdString();
        // A caller that leaves inDescription out has just the label, the buttons and the icon
        // checked.
        EXPECT_TRUE(box.text.contains(inDescription)) << box.text.toStdString();
        EXPECT_EQ(box.buttons, ui::Buttons::Ok);
        EXPECT_EQ(box.icon, ui::Icon::None);
        // Cleared here so that the next report in the same test again counts as the one box.
        dialogs.clear();
    }
};

TEST_F(IndexesPageTest, SelectingATableShowsItsFirstIndex) {
    selectTable("SITES");
    EXPECT_EQ(entries(page->lst_Indexes), QStringList({"ByName", "Pending", "PrimaryKey"}));
    expectShown("ByName", {"NAME", "CODE"}, ui::kUnchecked, ui::kUnchecked);
    // A direct call reloads the list and returns true because the table has indexes; the next two
    // tests get false, once for a table without indexes and once for no table at all.
    EXPECT_TRUE(page->LoadIndexList());

    select(page->lst_Indexes, "PrimaryKey");
    expectShown("PrimaryKey", {"ID"}, ui::kChecked, ui::kChecked);
    select(page->lst_Indexes, "ByName");
    select(page->lst_IndexFields, "CODE");
    EXPECT_EQ(page->txt_IndexFieldName->text(), "CODE");
    // Moving to another field fills the name box, yet Save stays off, as nothing was typed.
    EXPECT_FALSE(page->cmd_SaveIndexField->isEnabled());
}

TEST_F(IndexesPageTest, ATableWithoutIndexesClearsThePageQuietly) {
    // SITES goes first to fill the page. Without it, the page could look cleared just because
    // nothing had been shown yet.
    selectTable("SITES");
    selectTable("PLAIN");
    expectCleared();
    EXPECT_FALSE(page->cmd_SaveIndex->isEnabled());
    // Having no indexes is an ordinary answer, not an error: the result is false and no box
    // appears.
    EXPECT_FALSE(page->LoadIndexList());
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(IndexesPageTest, NoTableSelectedEmptiesOnlyTheIndexList) {
    selectTable("SITES");
    select(page->lst_Indexes, "ByName");
    // Switched on by hand, so that finding it off further down proves LoadIndexList turned it off.
    page->cmd_SaveIndex->setEnabled(true);
    {
        // The table list loses its entry, as when it is refilled from a file without the table.
        const QSignalBlocker quiet(window->lst_tables());
        // With the signals blocked, the page does not hear of the lost selection and still shows
        // ByName. The direct call of LoadIndexList below then meets a filled page and no table.
        ui::selectRow(window->lst_tables(), -1);
    }
    EXPECT_FALSE(page->LoadIndexList());
    EXPECT_EQ(page->lst_Indexes->count(), 0);
    EXPECT_FALSE(page->cmd_SaveIndex->isEnabled());
    // Fields, name and flags stay as they were, unlike the case of a selected table without
    // indexes, where the whole page is cleared.
    EXPECT_EQ(entries(page->lst_IndexFields), QStringList({"NAME", "CODE"}));
    EXPECT_EQ(page->txt_IndexName->text(), "ByName");
    EXPECT_EQ(check(page->chk_IndexPrimary), ui::kUnchecked);
    EXPECT_TRUE(dialogs.boxes().empty());
}

// An index appended without fields stays on the page, name and flags shown, so that fields can be
// given to it; clearing the page (index list included) would leave it unreachable.
TEST_F(IndexesPageTest, AnIndexWithoutFieldsIsShownWithAnEmptyFieldList) {
    selectTable("SITES");
    select(page->lst_Indexes, "Pending");
    EXPECT_EQ(entries(page->lst_Indexes), QStringList({"ByName", "Pending", "PrimaryKey"}));
    expectShown("Pending", {}, ui::kUnchecked, ui::kChecked);
    // False here means an empty field list, not a failure, so no report goes with it.
    EXPECT_FALSE(page->LoadIndexFieldList());
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(IndexesPageTest, FieldsThatCannotBeListedClearThePageAfterTheReport) {
    selectTable("SITES");
    // Another program removes the table behind the page's back.
    engine::Database other = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
    // The page still lists PrimaryKey from before the deletion. Selecting it makes the page read
    // fields of a table that is gone.
    other.GetTableDefs().Delete("SITES");
    // Arranged before the selection, because the box comes up while select() is still running.
    dialogs.expectMessages();
    select(page->lst_Indexes, "PrimaryKey");
    expectReport("LoadIndexFieldList", "SITES");
    expectCleared();
    EXPECT_FALSE(page->cmd_SaveIndex->isEnabled());
}

// The new state differs from both the cleared page and a shown index: Primary and Unique are
// unchecked, Ignore Nulls is checked and Clustered is grayed. New switches itself off and Save on.
TEST_F(IndexesPageTest, NewEmptiesThePageWithTheNewIndexDefaults) {
    selectTable("SITES");
    page->cmd_NewIndex->click();
    EXPECT_EQ(page->lst_Indexes->count(), 0);
    EXPECT_EQ(page->lst_IndexFields->count(), 0);
    EXPECT_EQ(page->txt_IndexName->text(), "");
    EXPECT_EQ(page->txt_IndexFieldName->text(), "");
    EXPECT_EQ(check(page->chk_IndexPrimary), ui::kUnchecked);
    EXPECT_EQ(check(page->chk_IndexIgnoreNulls), ui::kChecked);
    EXPECT_EQ(check(page->chk_IndexUnique), ui::kUnchecked);
    EXPECT_EQ(check(page->chk_Clustered), ui::kGrayed);
    EXPECT_TRUE(page->cmd_SaveIndex->isEnabled());
    EXPECT_FALSE(page->cmd_NewIndex->isEnabled());
    EXPECT_TRUE(page->mb_NewIndex);
    // A value the program set is no third state for the operator: Unique goes straight to checked.
    tick(page->chk_IndexUnique);
    // One click must lead from unchecked to checked and the next one back, without stopping at the
    // grayed value 2 on the way.
    EXPECT_EQ(check(page->chk_IndexUnique), ui::kChecked);
    tick(page->chk_IndexUnique);
    EXPECT_EQ(check(page->chk_IndexUnique), ui::kUnchecked);
}

TEST_F(IndexesPageTest, SaveInTheNewStateAppendsAnIndexWithoutFields) {
    selectTable("SITES");
    page->cmd_NewIndex->click();
    page->txt_IndexName->setText("ByCode");
    tick(page->chk_IndexUnique);
    tick(page->chk_IndexIgnoreNulls);   // shown only: no effect on the new index
    page->cmd_SaveIndex->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // The new index has its name but no fields yet, and it comes first because ByCode sorts before
    // ByName.
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByCode()", "ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
    const engine::Index added = fileIndex("ByCode");
    EXPECT_TRUE(added.Unique());
    EXPECT_FALSE(added.Primary());
    EXPECT_FALSE(added.IgnoreNulls());
    EXPECT_EQ(window->ms_Name(), "ByCode");
    expectShown("ByCode", {}, ui::kUnchecked, ui::kChecked);
    EXPECT_TRUE(page->cmd_NewIndex->isEnabled());
    EXPECT_FALSE(page->mb_NewIndex);
}

// Refusals of the engine reach the operator with the routine's label; the page leaves the new
// state and lists the table's indexes as they are.
TEST_F(IndexesPageTest, AnIndexTheEngineRefusesIsReported) {
    // One refusal: the name typed, whether Primary is ticked, and a word the engine's description
    // must contain. ByName is already in use on SITES; Key2 has a free name but would be a second
    // primary index beside PrimaryKey.
    struct Case {
        QString name;
        bool primary;
        QString inDescription;
    };
    for (const Case& c : {Case{"ByName", false, "ByName"}, Case{"Key2", true, "primary"}}) {
        SCOPED_TRACE(c.name.toStdString());
        // The detour through PLAIN makes SITES a fresh selection in the second round too, whatever
        // the first refusal left on the page.
        selectTable("PLAIN");
        selectTable("SITES");
        page->cmd_NewIndex->click();
        page->txt_IndexName->setText(c.name);
        if (c.primary) tick(page->chk_IndexPrimary);
        dialogs.expectMessages();
        page->cmd_SaveIndex->click();
        expectReport("AppendIndex", c.inDescription);
        EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
        // A refused append ends the new state just as a successful one does, so the operator has
        // to press New again before another try.
        EXPECT_FALSE(page->mb_NewIndex);
        EXPECT_TRUE(page->cmd_NewIndex->isEnabled());
        EXPECT_FALSE(page->cmd_SaveIndex->isEnabled());
    }
}

// Outside the new state, Save changes the name and nothing else. The tick on Unique is dropped:
// the file keeps the index non-unique, and the reload after the rename shows the box unchecked
// again.
TEST_F(IndexesPageTest, SaveRenamesTheSelectedIndexAndWritesNoFlags) {
    selectTable("SITES");
    select(page->lst_Indexes, "ByName");
    page->txt_IndexName->setText("ByNameCode");
    tick(page->chk_IndexUnique);
    EXPECT_TRUE(page->cmd_SaveIndex->isEnabled());
    page->cmd_SaveIndex->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByNameCode(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
    EXPECT_FALSE(fileIndex("ByNameCode").Unique());
    expectShown("ByNameCode", {"NAME", "CODE"}, ui::kUnchecked, ui::kUnchecked);

    // A name in use is refused; the list shows the indexes as they are.
    page->txt_IndexName->setText("PrimaryKey");
    dialogs.expectMessages();
    page->cmd_SaveIndex->click();
    // The label tells the two paths of Save apart: a refused rename reports SaveIndex, a refused
    // new index AppendIndex.
    expectReport("SaveIndex", "PrimaryKey");
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByNameCode(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
}

TEST_F(IndexesPageTest, SaveOnAnAttachedTableWritesNothing) {
    selectTable("*ORDERS");
    // The first round saves from the new state, the second without it, so both paths of Save are
    // stopped. In the second round the typed name alone has to switch Save on again, since the
    // first left it off and a click on a disabled button does nothing.
    for (bool isNew : {true, false}) {
        SCOPED_TRACE(isNew);
        if (isNew) page->cmd_NewIndex->click();
        page->txt_IndexName->setText("ByID");
        dialogs.expectMessages();
        page->cmd_SaveIndex->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, "The properties of an attached tables cannot be changed");
        dialogs.clear();
        EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("ORDERS").GetIndexes().Count(), 0);
        EXPECT_FALSE(page->mb_NewIndex);
        EXPECT_FALSE(page->cmd_SaveIndex->isEnabled());
    }
}

TEST_F(IndexesPageTest, DeleteAsksFirst) {
    selectTable("SITES");
    select(page->lst_Indexes, "ByName");
    // The answer is set before the click, because the question is put and answered inside it.
    dialogs.answerMessage(ui::Answer::Cancel);
    page->cmd_deleteIndex->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete ByName ?");
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    dialogs.clear();
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
    EXPECT_EQ(page->txt_IndexName->text(), "ByName");

    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_deleteIndex->click();
    dialogs.clear();
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"Pending()", "PrimaryKey(ID)"}));
    EXPECT_EQ(entries(page->lst_Indexes), QStringList({"Pending", "PrimaryKey"}));
    // After the deletion the page moves to the first index that is left, here Pending, with no
    // fields and Unique checked.
    expectShown("Pending", {}, ui::kUnchecked, ui::kChecked);

    // With nothing selected, Delete asks nothing.
    selectTable("PLAIN");
    page->cmd_deleteIndex->click();
    EXPECT_TRUE(dialogs.boxes().empty());
}

// The "&Indexes" menu brings the page forward and runs its commands whatever the buttons show.
TEST_F(IndexesPageTest, TheMenuRunsTheIndexCommands) {
    // Starts on the Data page, so that the menu has a page to bring forward.
    window->showPage(database::PageData);
    selectTable("SITES");
    // Positions in this menu used by the tests: 0 New, 1 Save and 2 Delete for the index, 4 New
    // and 5 Save for its field.
    window->mnu_Indexes[0]->trigger();
    EXPECT_EQ(window->SSTab1->currentIndex(), int(database::PageIndexes));
    EXPECT_TRUE(page->mb_NewIndex);
    page->txt_IndexName->setText("ByCode");
    // With the button switched off by hand, a save can come about only through the menu command
    // itself.
    page->cmd_SaveIndex->setEnabled(false);
    window->mnu_Indexes[1]->trigger();
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByCode()", "ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
    EXPECT_EQ(ui::listText(page->lst_Indexes), "ByCode");
    dialogs.answerMessage(ui::Answer::Ok);
    window->mnu_Indexes[2]->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete ByCode ?");
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
}

TEST_F(IndexesPageTest, NewIndexFieldThenSaveAddsTheFieldToTheSelectedIndex) {
    selectTable("SITES");
    select(page->lst_Indexes, "Pending");
    page->cmd_NewIndexField->click();
    EXPECT_EQ(page->txt_IndexFieldName->text(), "");
    EXPECT_TRUE(page->cmd_SaveIndexField->isEnabled());
    EXPECT_FALSE(page->cmd_NewIndexField->isEnabled());
    EXPECT_TRUE(page->mb_NewIndexField);
    // Pending is unique, so its first field must hold distinct values: CODE has X, Y and Z. ID can
    // follow below, since adding a field to a unique key cannot create duplicates.
    page->txt_IndexFieldName->setText("CODE");
    page->cmd_SaveIndexField->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending(CODE)", "PrimaryKey(ID)"}));
    EXPECT_EQ(entries(page->lst_IndexFields), QStringList({"CODE"}));
    EXPECT_EQ(ui::listText(page->lst_IndexFields), "CODE");
    EXPECT_FALSE(page->mb_NewIndexField);
    EXPECT_TRUE(page->cmd_NewIndexField->isEnabled());
    EXPECT_FALSE(page->cmd_SaveIndexField->isEnabled());

    // The menu item runs the same commands; New on a selected field removes the selection.
    window->mnu_Indexes[4]->trigger();
    EXPECT_EQ(page->lst_IndexFields->currentRow(), -1);
    EXPECT_EQ(page->txt_IndexFieldName->text(), "");
    EXPECT_TRUE(page->cmd_SaveIndexField->isEnabled());
    page->txt_IndexFieldName->setText("ID");
    window->mnu_Indexes[5]->trigger();
    EXPECT_TRUE(dialogs.boxes().empty());
    // A new field goes to the end of the key: CODE stays first and ID follows. The added field is
    // then the selected one.
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending(CODE,ID)", "PrimaryKey(ID)"}));
    EXPECT_EQ(ui::listText(page->lst_IndexFields), "ID");
}

TEST_F(IndexesPageTest, AFieldTheEngineRefusesIsReportedAndNothingChanges) {
    struct Case {
        QString index, field, inDescription;
    };
    // Three grounds for refusal: SITES has no field NOSUCH; Pending is unique and NAME holds
    // 'Alpha' twice; ByName already contains NAME.
    for (const Case& c : {Case{"Pending", "NOSUCH", "NOSUCH"}, Case{"Pending", "NAME", "NAME"},
                          Case{"ByName", "NAME", "NAME"}}) {
        SCOPED_TRACE(c.field.toStdString());
        selectTable("PLAIN");
        selectTable("SITES");
        select(page->lst_Indexes, c.index);
        page->cmd_NewIndexField->click();
        page->txt_IndexFieldName->setText(c.field);
        dialogs.expectMessages();
        page->cmd_SaveIndexField->click();
        expectReport("AppendIndexField", c.inDescription);
        EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
        EXPECT_FALSE(page->mb_NewIndexField);
    }
}

TEST_F(IndexesPageTest, SaveIndexFieldWithNoIndexSelectedWritesNothing) {
    selectTable("PLAIN");
    page->cmd_NewIndexField->click();
    page->txt_IndexFieldName->setText("ID");
    dialogs.expectMessages();
    page->cmd_SaveIndexField->click();
    // The one box comes from reading the field list again after the save, with no index selected
    // to read from. The save as such adds no report, and the new state still ends.
    expectReport("LoadIndexFieldList");
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("PLAIN").GetIndexes().Count(), 0);
    EXPECT_FALSE(page->mb_NewIndexField);
    EXPECT_TRUE(page->cmd_NewIndexField->isEnabled());
}

TEST_F(IndexesPageTest, SaveIndexFieldOnAnAttachedTableWritesNothing) {
    selectTable("*ORDERS");
    page->cmd_NewIndexField->click();
    page->txt_IndexFieldName->setText("ID");
    // The attached-table message, then the field list cannot be read: no index is selected.
    dialogs.expectMessages(2);
    page->cmd_SaveIndexField->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, "The properties of an attached tables cannot be changed");
    EXPECT_TRUE(dialogs.boxes()[1].text.endsWith("Tabwright32:LoadIndexFieldList"));
    dialogs.clear();
    EXPECT_EQ(window->mdb_Slot(0).GetTableDefs().Item("ORDERS").GetIndexes().Count(), 0);
}

// Save on a selected index field points that key position at the table field typed in the box.
TEST_F(IndexesPageTest, SaveIndexFieldRenamesTheSelectedField) {
    selectTable("SITES");
    select(page->lst_Indexes, "ByName");
    select(page->lst_IndexFields, "NAME");
    page->txt_IndexFieldName->setText("ID");
    window->mnu_Indexes[5]->trigger();
    EXPECT_TRUE(dialogs.boxes().empty());
    // The field is replaced in its place: ID takes the first position and CODE stays second.
    // Deleting NAME and appending ID would give CODE, ID, which is a different key.
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(ID,CODE)", "Pending()", "PrimaryKey(ID)"}));
    EXPECT_EQ(entries(page->lst_IndexFields), QStringList({"ID", "CODE"}));
    EXPECT_EQ(ui::listText(page->lst_IndexFields), "ID");

    page->txt_IndexFieldName->setText("NOSUCH");
    dialogs.expectMessages();
    window->mnu_Indexes[5]->trigger();
    expectReport("SaveIndexField", "NOSUCH");
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(ID,CODE)", "Pending()", "PrimaryKey(ID)"}));
    // After the refusal the same key position is still selected, under the name it has in the
    // file.
    EXPECT_EQ(ui::listText(page->lst_IndexFields), "ID");
}

TEST_F(IndexesPageTest, DeleteIndexFieldAsksFirst) {
    selectTable("SITES");
    select(page->lst_Indexes, "ByName");
    select(page->lst_IndexFields, "NAME");
    dialogs.answerMessage(ui::Answer::Cancel);
    page->cmd_DeleteIndexField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete NAME ?");
    dialogs.clear();
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));

    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_DeleteIndexField->click();
    dialogs.clear();
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(CODE)", "Pending()", "PrimaryKey(ID)"}));
    EXPECT_EQ(entries(page->lst_IndexFields), QStringList({"CODE"}));
    // Once NAME is gone, CODE is first in the list and is selected, so its name moves into the
    // box.
    EXPECT_EQ(page->txt_IndexFieldName->text(), "CODE");

    // With no field selected, Delete asks nothing.
    page->cmd_NewIndexField->click();
    page->cmd_DeleteIndexField->click();
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(IndexesPageTest, AUniqueIndexIsBuiltOverItsFieldsAndKeptThroughRenameAndDelete) {
    const QStringList before = shellIndexColumns();
    // ByName gives the two lines with 0, PrimaryKey the line with 1. Pending gives none: without
    // fields it has no index in SQLite that the shell could list.
    EXPECT_EQ(before, QStringList({"0|0|NAME", "0|1|CODE", "1|0|ID"}));
    selectTable("SITES");
    page->cmd_NewIndex->click();
    page->txt_IndexName->setText("NameCode");
    tick(page->chk_IndexUnique);
    page->cmd_SaveIndex->click();
    // Field by field: a unique index over NAME alone would be refused, NAME holds 'Alpha' twice.
    for (const QString field : {"CODE", "NAME"}) {
        page->cmd_NewIndexField->click();
        page->txt_IndexFieldName->setText(field);
        page->cmd_SaveIndexField->click();
    }
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(entries(page->lst_IndexFields), QStringList({"CODE", "NAME"}));
    // A real unique index over both fields, in that order, beside the two there were.
    EXPECT_EQ(shellIndexColumns(), QStringList({"0|0|NAME", "0|1|CODE", "1|0|CODE", "1|0|ID", "1|1|NAME"}));
    // Looks at the stored statement itself: it must say UNIQUE and name CODE before NAME. The
    // wildcards let through what stands around the column names. One match is expected, because
    // ByName is not unique and PrimaryKey is over ID.
    EXPECT_EQ(shell("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'SITES' "
                    "AND sql LIKE 'CREATE UNIQUE INDEX %(\"CODE\"%, %(\"NAME\"%)'"),
              QStringList({"1"}));
    try {
        // The pair 'Alpha', 'X' repeats row 1, while ID 9 is new. PrimaryKey has no objection, so
        // the refusal must come from NameCode.
        window->mdb_Slot(0).Execute("INSERT INTO SITES (ID, NAME, CODE) VALUES (9, 'Alpha', 'X')",
                                    engine::dbFailOnError);
        ADD_FAILURE() << "a duplicate row went in";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.number(), engine::err::DuplicateKey);
    }
    // Asks the file through the shell whether the refused row stayed out: the three rows from
    // SetUp are still the whole table.
    EXPECT_EQ(shell("SELECT count(*) FROM SITES"), QStringList({"3"}));

    select(page->lst_Indexes, "NameCode");
    page->txt_IndexName->setText("ByNameAndCode");
    page->cmd_SaveIndex->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    expectShown("ByNameAndCode", {"CODE", "NAME"}, ui::kUnchecked, ui::kChecked);

    // Without CODE the index would be unique over NAME, which holds 'Alpha' twice: refused with
    // the description alone, and the index stays as it was.
    select(page->lst_IndexFields, "CODE");
    // Two boxes are prepared: the question, answered with Ok, and then the refusal, which is why
    // the second box is the one examined below.
    dialogs.answerMessage(ui::Answer::Ok);
    dialogs.expectMessages();
    page->cmd_DeleteIndexField->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_FALSE(dialogs.boxes()[1].text.contains("Tabwright32:"));
    EXPECT_EQ(dialogs.boxes()[1].buttons, ui::Buttons::Ok);
    EXPECT_EQ(dialogs.boxes()[1].icon, ui::Icon::None);
    EXPECT_TRUE(dialogs.boxes()[1].text.contains("NAME")) << dialogs.boxes()[1].text.toStdString();
    dialogs.clear();
    EXPECT_TRUE(fileIndexes("SITES").contains("ByNameAndCode(CODE,NAME)"));
    EXPECT_EQ(shellIndexColumns(), QStringList({"0|0|NAME", "0|1|CODE", "1|0|CODE", "1|0|ID", "1|1|NAME"}));

    // This order works where the other was refused: without NAME the index is unique over CODE,
    // whose values X, Y and Z are distinct.
    select(page->lst_IndexFields, "NAME");
    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_DeleteIndexField->click();
    dialogs.clear();
    EXPECT_TRUE(fileIndexes("SITES").contains("ByNameAndCode(CODE)"));
    EXPECT_EQ(entries(page->lst_IndexFields), QStringList({"CODE"}));
    EXPECT_EQ(shellIndexColumns(), QStringList({"0|0|NAME", "0|1|CODE", "1|0|CODE", "1|0|ID"}));

    select(page->lst_Indexes, "ByNameAndCode");
    dialogs.answerMessage(ui::Answer::Ok);
    page->cmd_deleteIndex->click();
    dialogs.clear();
    EXPECT_EQ(fileIndexes("SITES"), QStringList({"ByName(NAME,CODE)", "Pending()", "PrimaryKey(ID)"}));
    // The real indexes are back to those noted at the start, so creating, renaming and deleting
    // left no stray index in the file.
    EXPECT_EQ(shellIndexColumns(), before);
    // SQLite's own check of the file answers with the single line "ok" when it finds no damage,
    // which covers agreement between the table and its indexes.
    EXPECT_EQ(shell("PRAGMA integrity_check"), QStringList({"ok"}));
}

}  // namespace
