/*
 * Shows one table definition of slot 0 in three boxes and creates, renames, reconnects or deletes
 * tables. The page has no list of its own: it works on the selection in the window's table list,
 * ctx_.lst_tables(), and gets the table's name from the entry through GetTableName. Save goes to
 * AppendTable or SaveTable as mb_NewTable says, then reloads that list and searches it for the
 * saved name. The page reads slot 0 without opening a file itself.
 */
#include "schema/tables_page.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/widgets.h"

namespace schema {

TablesPage::TablesPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Tables");
    Label1_5 = ui::makeLabel(this, "Label1(5)", "Name");
    txt_TableName = ui::named(new QLineEdit(this), "txt_TableName");
    Label1_7 = ui::makeLabel(this, "Label1(7)", "Connect");
    txt_TableConnect = ui::named(new QLineEdit(this), "txt_TableConnect");
    Label1_4 = ui::makeLabel(this, "Label1(4)", "SourceTableName");
    txt_SourceTableName = ui::named(new QLineEdit(this), "txt_SourceTableName");
    cmd_NewTable = ui::makeButton(this, "cmd_NewTable", "New");
    cmd_SaveTable = ui::makeButton(this, "cmd_SaveTable", "Save");
    cmd_SaveTable->setEnabled(false);
    cmd_DeleteTable = ui::makeButton(this, "cmd_DeleteTable", "Delete");

    auto* boxes = new QFormLayout;
    boxes->addRow(Label1_5, txt_TableName);
    boxes->addRow(Label1_7, txt_TableConnect);
    boxes->addRow(Label1_4, txt_SourceTableName);
    auto* page = new QVBoxLayout(this);
    page->addLayout(boxes);
    page->addLayout(ui::buttonRow({cmd_NewTable, cmd_SaveTable, cmd_DeleteTable}));
    page->addStretch(1);

    connect(cmd_NewTable, &QPushButton::clicked, this, [this] { cmd_NewTable_Click(); });
    connect(cmd_SaveTable, &QPushButton::clicked, this, [this] { cmd_SaveTable_Click(); });
    connect(cmd_DeleteTable, &QPushButton::clicked, this, [this] { cmd_DeleteTable_Click(); });
    // Any change of a box, also one made by the program, makes the table savable.
    for (QLineEdit* box : {txt_TableName, txt_TableConnect, txt_SourceTableName})
        connect(box, &QLineEdit::textChanged, this, [this] { cmd_SaveTable->setEnabled(true); });
}

namespace {

std::string s(const QString& text) { return text.toStdString(); }
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Makes no check for an empty selection, so callers test selectedRow first. The table is fetched
// anew from the collection on each call.
engine::TableDef TablesPage::selectedTable() {
    return ctx_.mdb_Slot(0).GetTableDefs().Item(s(database::GetTableName(ui::listText(ctx_.lst_tables()))));
}

void TablesPage::DisplayTableProperties() {
    try {
        // With no table selected the boxes keep what they hold and only Save is disabled.
        if (ui::selectedRow(ctx_.lst_tables()) >= 0) {
            engine::TableDef table = selectedTable();
            txt_TableName->setText(q(table.Name()));
            txt_TableConnect->setText(q(table.Connect()));
            txt_SourceTableName->setText(q(table.SourceTableName()));
        }
        // Comes after the setText calls, which raise textChanged and would enable Save again.
        cmd_SaveTable->setEnabled(false);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "DisplayTableProperties");
    }
}

void TablesPage::cmd_NewTable_Click() {
    // The selection goes first: its handling would otherwise show the old table in the boxes
    // just emptied.
    ui::selectRow(ctx_.lst_tables(), -1);
    txt_TableName->clear();
    txt_TableConnect->clear();
    txt_SourceTableName->clear();
    mb_NewTable = true;
    // Set explicitly, because clearing a box that is already empty raises no textChanged. With
    // three empty boxes Save would otherwise stay disabled after New.
    cmd_SaveTable->setEnabled(true);
}

void TablesPage::cmd_SaveTable_Click() {
    if (mb_NewTable) {
        AppendTable();
        mb_NewTable = false;
    } else {
        SaveTable();
    }
    // Copied before the reload, so that the search below does not depend on what the reload does
    // to the boxes.
    ctx_.ms_Name() = txt_TableName->text();
    ctx_.LoadTableList();
    QListWidget* list = ctx_.lst_tables();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == ctx_.ms_Name()) {
            ui::selectRow(list, row);
            break;
        }
    }
}

bool TablesPage::AppendTable() {
    try {
        engine::Database& db = ctx_.mdb_Slot(0);
        // The definition gets its name, connection and source table first and joins the collection
        // last, so a setter that throws leaves nothing appended.
        engine::TableDef table = db.CreateTableDef();
        table.SetName(s(txt_TableName->text()));
        table.SetConnect(s(txt_TableConnect->text()));
        table.SetSourceTableName(s(txt_SourceTableName->text()));
        db.GetTableDefs().Append(table);
        return true;
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "AppendTable");
        return false;
    }
}

bool TablesPage::SaveTable() {
    try {
        // No selection is not treated as an error: the result is false, without a report.
        if (ui::selectedRow(ctx_.lst_tables()) < 0) return false;
        // This is the existing definition, so the setters below are the whole save and no Append
        // follows.
        engine::TableDef table = selectedTable();
        // The name it already has changes nothing, and needs nothing: a link whose file has moved
        // is repointed by its Connect alone.
        const std::string name = s(txt_TableName->text());
        if (name != table.Name()) table.SetName(name);
        // An empty Connect box means "leave the connection alone", so a connection cannot be
        // removed here. The SourceTableName box is not written for an existing table.
        if (!txt_TableConnect->text().isEmpty()) table.SetConnect(s(txt_TableConnect->text()));
        return true;
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "SaveTable");
        return false;
    }
}

void TablesPage::cmd_DeleteTable_Click() {
    try {
        if (ui::selectedRow(ctx_.lst_tables()) < 0) return;
        const std::string name = s(database::GetTableName(ui::listText(ctx_.lst_tables())));
        // A non-empty Connect marks a link. For a link named Sites the question is given "
        // attachment for Sites", for an ordinary table just "Sites".
        const bool attached = !ctx_.mdb_Slot(0).GetTableDefs().Item(name).Connect().empty();
        ctx_.mdb_Slot(0).CheckUpdatable();  // a read-only file is refused before the question
        if (!ctx_.reporter().ConfirmDelete(attached ? " attachment for " + name : name)) return;
        ctx_.mdb_Slot(0).GetTableDefs().Delete(name);
        ctx_.LoadTableList();
    } catch (...) {
        // Shows the description alone, while the other methods report through reportCurrentError
        // with the routine's name.
        ctx_.dialogs().message(q(database::currentErrorDescription()));
    }
}

}  // namespace schema
