// Every name the engine refuses is refused wherever the operator types a name: the Tables, Fields,
// Indexes and Queries pages (a new object and a rename) and the Data page's "As" name (copy and
// attach), through the real main window. Each is reported with the reason, and neither file changes.

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "mainwindow/window_fixture.h"
#include "schema/fields_page.h"
#include "schema/indexes_page.h"
#include "schema/queries_page.h"
#include "schema/tables_page.h"
#include "transfer/data_page.h"
#include "ui/widgets.h"

namespace {

struct BadName {
    QString name;
    QString reason;  ///< what the report must say about it
};

const std::vector<BadName>& badNames() {
    static const std::vector<BadName> cases = {
        {"", "the name is empty"},
        {" LEAD", "it begins with a blank"},
        {QString(65, 'N'), "longer than 64 characters"},
        {"A.B", "it holds the character \".\"."},
        {"A!B", "it holds the character \"!\"."},
        {"A`B", "it holds the character \"`\"."},
        {"A[B", "it holds the character \"[\"."},
        {"A]B", "it holds the character \"]\"."},
        {"A\tB", "it holds a control character"},
        {QString("A") + QChar(0x01) + "B", "it holds a control character"},
        {"sqlite_mine", "reserved by the storage engine"},
        {"SQLITE_Mine", "reserved by the storage engine"},
    };
    return cases;
}

/// a.mdb: SITES (ID Long, NAME Text 50, index ByName on NAME) and the stored query QA;
/// b.mdb: OTHER. The window holds a.mdb in the first box and b.mdb in the second.
class BadNamesTest : public WindowTest {
protected:
    std::string a, b;

    void SetUp() override {
        a = dir.path("a.mdb");
        b = dir.path("b.mdb");
        support::makeDataFile(b, {"OTHER"});
        engine::Database db =
            engine::DBEngine::instance().Workspaces(0).CreateDatabase(a, engine::dbLangGeneral, engine::dbVersion20);
        engine::TableDef sites = db.CreateTableDef("SITES");
        sites.GetFields().Append(sites.CreateField("ID", engine::dbLong));
        sites.GetFields().Append(sites.CreateField("NAME", engine::dbText, 50));
        db.GetTableDefs().Append(sites);
        engine::Index byName = sites.CreateIndex("ByName");
        byName.GetFields().Append(byName.CreateField("NAME"));
        db.GetTableDefs().Item("SITES").GetIndexes().Append(byName);
        db.Execute("INSERT INTO SITES (ID, NAME) VALUES (1, 'Alpha')", engine::dbFailOnError);
        db.CreateQueryDef("QA", "SELECT * FROM SITES");
        db.Close();
        start(q(a));
        window->txt_mdbfile(1)->setText(q(b));
        window->LoadMainList();
    }

    static void select(QListWidget* list, const QString& entry) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == entry) return ui::selectRow(list, i);
        FAIL() << "no entry " << entry.toStdString();
    }

    /// A place where a name is typed: it brings its page forward, types `name` where the operator
    /// would and saves, answering `before` boxes (confirmations) before the report.
    struct Place {
        const char* what;
        int before;
        QString good;  ///< a name this place takes, to show that it reaches the engine
        std::function<void(BadNamesTest&, const QString&)> type;
    };

    std::vector<Place> places() {
        return {
            {"Tables: New + Save", 0, "T_NEW",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageTables);
                 schema::TablesPage* page = t.window->tablesPage;
                 page->cmd_NewTable->click();
                 page->txt_TableName->setText(name);
                 page->cmd_SaveTable_Click();  // the menu's Save, whether or not the button is on
             }},
            {"Tables: rename", 0, "T_RENAMED",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageTables);
                 select(t.window->lst_tables(), "SITES");
                 t.window->tablesPage->txt_TableName->setText(name);
                 t.window->tablesPage->cmd_SaveTable_Click();
             }},
            {"Fields: New + Save", 0, "F_NEW",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageFields);
                 schema::FieldsPage* page = t.window->fieldsPage;
                 select(t.window->lst_tables(), "SITES");
                 page->cmd_newfield->click();
                 page->txt_FieldName->setText(name);
                 page->Cmb_FieldType->setCurrentIndex(page->Cmb_FieldType->findText("Text"));
                 page->txt_FieldSize->setText("20");
                 page->cmd_SaveField_Click();
             }},
            {"Fields: rename", 0, "F_RENAMED",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageFields);
                 select(t.window->lst_tables(), "SITES");
                 select(t.window->fieldsPage->lst_Fields, "NAME");
                 t.window->fieldsPage->txt_FieldName->setText(name);
                 t.window->fieldsPage->cmd_SaveField_Click();
             }},
            {"Indexes: New + Save", 0, "IX_NEW",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageIndexes);
                 select(t.window->lst_tables(), "SITES");
                 t.window->indexesPage->cmd_NewIndex->click();
                 t.window->indexesPage->txt_IndexName->setText(name);
                 t.window->indexesPage->cmd_SaveIndex_Click();
             }},
            {"Indexes: rename", 0, "IX_RENAMED",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageIndexes);
                 select(t.window->lst_tables(), "SITES");
                 select(t.window->indexesPage->lst_Indexes, "ByName");
                 t.window->indexesPage->txt_IndexName->setText(name);
                 t.window->indexesPage->cmd_SaveIndex_Click();
             }},
            {"Queries: New + Save", 0, "Q_NEW",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageQueries);
                 schema::QueriesPage* page = t.window->queriesPage;
                 page->cmd_NewQuery->click();
                 page->txt_QueryName->setText(name);
                 page->txt_QuerySQL->setPlainText("SELECT * FROM SITES");
                 page->cmd_SaveQuery_Click();
             }},
            {"Queries: rename", 0, "Q_RENAMED",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageQueries);
                 select(t.window->queriesPage->lst_Queries, "QA");
                 t.window->queriesPage->txt_QueryName->setText(name);
                 t.window->queriesPage->cmd_SaveQuery_Click();
             }},
            {"Data: copy As", 1, "COPY_OK",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageData);
                 select(t.window->lst_tables(), "SITES");
                 t.window->dataPage->txt_As->setText(name);
                 t.window->dataPage->chk_WithData->setChecked(true);
                 t.window->dataPage->cmd_copy[0]->click();
             }},
            {"Data: attach As", 1, "LINK_OK",
             [](BadNamesTest& t, const QString& name) {
                 t.window->showPage(database::PageData);
                 select(t.window->lst_tables(), "SITES");
                 t.window->dataPage->txt_As->setText(name);
                 t.window->dataPage->cmd_attach[0]->click();
             }},
        };
    }
};

TEST_F(BadNamesTest, EveryRefusedNameIsRefusedEverywhereANameIsTyped) {
    const std::string bytesA = support::fileBytes(a), bytesB = support::fileBytes(b);
    for (const Place& place : places()) {
        for (const BadName& bad : badNames()) {
            SCOPED_TRACE(std::string(place.what) + " '" + bad.name.toStdString() + "'");
            dialogs.clear();
            dialogs.expectMessages(place.before + 1);
            place.type(*this, bad.name);
            ASSERT_EQ(dialogs.boxes().size(), static_cast<size_t>(place.before + 1));
            const QString report = dialogs.boxes().back().text;
            EXPECT_TRUE(report.contains(bad.reason)) << report.toStdString();
            EXPECT_EQ(support::fileBytes(a), bytesA);
            EXPECT_EQ(support::fileBytes(b), bytesB);
            if (support::fileBytes(a) != bytesA || support::fileBytes(b) != bytesB) return;  // the rest would not start from the same files
        }
    }
    // Each place takes a good name, so the refusals above came from the names. Backwards, so that
    // no rename takes away what an earlier place selects.
    std::vector<Place> all = places();
    for (auto place = all.rbegin(); place != all.rend(); ++place) {
        SCOPED_TRACE(std::string(place->what) + " '" + place->good.toStdString() + "'");
        const std::string beforeA = support::fileBytes(a), beforeB = support::fileBytes(b);
        dialogs.clear();
        dialogs.expectMessages(place->before);
        place->type(*this, place->good);
        EXPECT_EQ(dialogs.boxes().size(), static_cast<size_t>(place->before)) << "a report for a good name";
        EXPECT_TRUE(support::fileBytes(a) != beforeA || support::fileBytes(b) != beforeB) << "nothing written";
    }
}

}  // namespace
