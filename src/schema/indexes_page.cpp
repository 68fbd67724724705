/*
 * Shows the indexes of the selected table and the fields of the selected index, and creates,
 * renames and deletes both. Selection changes drive the display: a loader fills a list and selects
 * its first row, and that selection runs the click handler that fills the boxes. Program writes to
 * the index's boxes enable Save just as typing does, so display code has to disable it last. New
 * sets a flag that makes the next Save append instead of rename. Table and index are looked up
 * afresh at each use.
 */
#include "schema/indexes_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "schema/page_support.h"
#include "ui/checkbox.h"
#include "ui/widgets.h"

namespace schema {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// Emptying a list is no selection by the operator: it runs no selection handling.
void emptyList(QListWidget* list) {
    const QSignalBlocker quiet(list);
    list->clear();
}

}  // namespace

// The lists and boxes are created with this page as their Qt parent, which deletes them; the
// class's raw pointers own nothing. Signals are connected last, so building the page runs no
// handler.
IndexesPage::IndexesPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Indexes");
    label_2 = ui::makeLabel(this, "label(2)", "Indexes");
    lst_Indexes = ui::named(new QListWidget(this), "lst_Indexes");
    label_5 = ui::makeLabel(this, "label(5)", "Name");
    txt_IndexName = ui::named(new QLineEdit(this), "txt_IndexName");
    chk_IndexPrimary = ui::named(new QCheckBox("Primary", this), "chk_IndexPrimary");
    chk_IndexUnique = ui::named(new QCheckBox("Unique", this), "chk_IndexUnique");
    chk_Clustered = ui::named(new QCheckBox("Clustered", this), "chk_Clustered");
    chk_IndexIgnoreNulls = ui::named(new QCheckBox("IgnoreNulls", this), "chk_IndexIgnoreNulls");
    cmd_NewIndex = ui::makeButton(this, "cmd_NewIndex", "New");
    cmd_SaveIndex = ui::makeButton(this, "cmd_SaveIndex", "Save");
    cmd_deleteIndex = ui::makeButton(this, "cmd_deleteIndex", "Delete");
    label_9 = ui::makeLabel(this, "label(9)", "Fields in index");
    lst_IndexFields = ui::named(new QListWidget(this), "lst_IndexFields");
    label_3 = ui::makeLabel(this, "label(3)", "Name");
    txt_IndexFieldName = ui::named(new QLineEdit(this), "txt_IndexFieldName");
    cmd_NewIndexField = ui::makeButton(this, "cmd_NewIndexField", "New");
    cmd_SaveIndexField = ui::makeButton(this, "cmd_SaveIndexField", "Save");
    cmd_DeleteIndexField = ui::makeButton(this, "cmd_DeleteIndexField", "Delete");

    auto* indexes = new QVBoxLayout;
    ui::addLabelled(indexes, label_2, lst_Indexes, 1);

    auto* index = new QVBoxLayout;
    ui::addLabelled(index, label_5, txt_IndexName);
    for (QCheckBox* box : {chk_IndexPrimary, chk_IndexUnique, chk_Clustered, chk_IndexIgnoreNulls})
        index->addWidget(box);
    index->addLayout(ui::buttonRow({cmd_NewIndex, cmd_SaveIndex, cmd_deleteIndex}));
    index->addStretch(1);

    auto* fields = new QVBoxLayout;
    ui::addLabelled(fields, label_9, lst_IndexFields, 1);
    ui::addLabelled(fields, label_3, txt_IndexFieldName);
    fields->addLayout(ui::buttonRow({cmd_NewIndexField, cmd_SaveIndexField, cmd_DeleteIndexField}));

    auto* page = new QHBoxLayout(this);
    page->addLayout(indexes, 1);
    page->addLayout(index, 1);
    page->addLayout(fields, 1);

    // itemSelectionChanged also fires for selections made by the program, which is how the loaders
    // get the boxes filled without calling the handlers themselves.
    connect(lst_Indexes, &QListWidget::itemSelectionChanged, this, [this] { lst_Indexes_Click(); });
    connect(lst_IndexFields, &QListWidget::itemSelectionChanged, this, [this] { lst_IndexFields_Click(); });
    connect(cmd_NewIndex, &QPushButton::clicked, this, [this] { cmd_NewIndex_Click(); });
    connect(cmd_SaveIndex, &QPushButton::clicked, this, [this] { cmd_SaveIndex_Click(); });
    connect(cmd_deleteIndex, &QPushButton::clicked, this, [this] { cmd_deleteIndex_Click(); });
    connect(cmd_NewIndexField, &QPushButton::clicked, this, [this] { cmd_NewIndexField_Click(); });
    connect(cmd_SaveIndexField, &QPushButton::clicked, this, [this] { cmd_SaveIndexField_Click(); });
    connect(cmd_DeleteIndexField, &QPushButton::clicked, this, [this] { cmd_DeleteIndexField_Click(); });
    // textChanged, unlike textEdited, is also emitted for setText, but not when the text stays the
    // same.
    connect(txt_IndexName, &QLineEdit::textChanged, this, [this] { cmd_SaveIndex->setEnabled(true); });
    for (QCheckBox* box : {chk_IndexPrimary, chk_IndexUnique, chk_Clustered, chk_IndexIgnoreNulls})
        connect(box, &QCheckBox::stateChanged, this, [this] { cmd_SaveIndex->setEnabled(true); });
}

engine::TableDef IndexesPage::selectedTable() {
    return slotDatabase(ctx_, 0).GetTableDefs().Item(s(database::GetTableName(ui::listText(ctx_.lst_tables()))));
}

// The key is the entry's text, so the index is found under its listed name, whatever has since
// been typed into txt_IndexName.
engine::Index IndexesPage::selectedIndex() {
    return selectedTable().GetIndexes().Item(s(selectedText(lst_Indexes)));
}

// An empty table name leaves an empty list without clearing the other boxes, while a table with no
// indexes clears the whole page. Both return false, as does a reported failure.
bool IndexesPage::LoadIndexList() {
    bool listed = false;
    try {
        emptyList(lst_Indexes);
        const QString table = database::GetTableName(ui::listText(ctx_.lst_tables()));
        if (!table.isEmpty()) {
            const engine::Indexes indexes = slotDatabase(ctx_, 0).GetTableDefs().Item(s(table)).GetIndexes();
            const int count = indexes.Count();
            if (count < 1) {
                ui::selectRow(lst_Indexes, -1);
                ClearIndexProperties();
            } else {
                // Row i must hold index i, because listIndexFields and lst_Indexes_Click pass the
                // row to Item as a position; sorting the list would show one index under another's
                // name.
                for (int i = 0; i < count; ++i) lst_Indexes->addItem(q(indexes.Item(i).Name()));
                ui::selectRow(lst_Indexes, 0);
                listed = true;
            }
        }
        cmd_SaveIndex->setEnabled(false);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "LoadIndexList");
        return false;
    }
    return listed;
}

bool IndexesPage::LoadIndexFieldList() { return listIndexFields() == FieldListing::Listed; }

// The three-way result lets lst_Indexes_Click keep an index without fields on show but clear the
// page after a failure; LoadIndexFieldList turns both into false. Failures are reported here, so
// callers need not report them again.
IndexesPage::FieldListing IndexesPage::listIndexFields() {
    try {
        // With no index selected this lookup fails before the list is touched.
        const engine::Index index = selectedTable().GetIndexes().Item(selectedRow(lst_Indexes));
        emptyList(lst_IndexFields);
        const engine::Fields fields = index.GetFields();
        const int count = fields.Count();
        FieldListing listing = FieldListing::NoFields;
        if (count < 1) {
            ui::selectRow(lst_IndexFields, -1);
        } else {
            for (int i = 0; i < count; ++i) lst_IndexFields->addItem(q(fields.Item(i).Name()));
            ui::selectRow(lst_IndexFields, 0);
            listing = FieldListing::Listed;
        }
        cmd_SaveIndexField->setEnabled(false);
        return listing;
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "LoadIndexFieldList");
        return FieldListing::Failed;
    }
}

// Runs for program selections too, such as the first row chosen by LoadIndexList. With no row
// selected it clears the page, the index list included.
void IndexesPage::lst_Indexes_Click() {
    try {
        bool shown = false;
        const int row = selectedRow(lst_Indexes);
        if (row >= 0) {
            const FieldListing listing = listIndexFields();
            // An index appended without fields is still shown, so that fields can be added to it:
            // clearing the page for it, index list and all, would leave no way to select it.
            if (listing != FieldListing::Failed) {
                if (listing == FieldListing::Listed)
                    ui::selectRow(lst_IndexFields, 0);
                else
                    txt_IndexFieldName->setText(QString());
                txt_IndexName->setText(selectedText(lst_Indexes));
                const engine::Index index = selectedTable().GetIndexes().Item(row);
                ui::setCheckValue(chk_IndexIgnoreNulls, ui::BoolToCheck(index.IgnoreNulls()));
                ui::setCheckValue(chk_IndexPrimary, ui::BoolToCheck(index.Primary()));
                ui::setCheckValue(chk_Clustered, ui::BoolToCheck(index.Clustered()));
                ui::setCheckValue(chk_IndexUnique, ui::BoolToCheck(index.Unique()));
                shown = true;
            }
        }
        // Covers no selection and a failed listing; an exception from the reads above goes to the
        // catch and skips this.
        if (!shown) {
            emptyList(lst_IndexFields);
            ClearIndexProperties();
        }
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "lst_Indexes_Click");
    }
    // The writes above went through the edit handling, which enabled Save.
    cmd_SaveIndex->setEnabled(false);
}

// Each list is emptied with its signals blocked before the row is deselected, so nothing is
// selected by then and lst_Indexes_Click, which calls this, is not entered again. The writes to
// the name and check boxes can enable Save, which both callers disable afterwards.
void IndexesPage::ClearIndexProperties() {
    emptyList(lst_IndexFields);
    ui::selectRow(lst_IndexFields, -1);
    txt_IndexFieldName->setText(QString());
    emptyList(lst_Indexes);
    ui::selectRow(lst_Indexes, -1);
    txt_IndexName->setText(QString());
    for (QCheckBox* box : {chk_IndexIgnoreNulls, chk_Clustered, chk_IndexPrimary, chk_IndexUnique})
        ui::setCheckValue(box, ui::kGrayed);
}

void IndexesPage::cmd_NewIndex_Click() {
    cmd_SaveIndex->setEnabled(true);
    cmd_NewIndex->setEnabled(false);
    txt_IndexName->setText(QString());
    // If an index was selected, this runs lst_Indexes_Click, which empties both lists and grays
    // the four check boxes. The new index's values therefore have to be set after it; Clustered is
    // not set here and stays gray.
    ui::selectRow(lst_Indexes, -1);
    ui::setCheckValue(chk_IndexPrimary, ui::kUnchecked);
    ui::setCheckValue(chk_IndexIgnoreNulls, ui::kChecked);
    ui::setCheckValue(chk_IndexUnique, ui::kUnchecked);
    mb_NewIndex = true;
    // The deselection disabled Save; the boxes may already have held these values, so that no
    // edit enabled it again.
    cmd_SaveIndex->setEnabled(true);
}

// AppendIndex and SaveIndex catch and report their own errors, so the flag is reset, the list
// reloaded and New enabled again even when nothing was stored.
void IndexesPage::cmd_SaveIndex_Click() {
    try {
        if (mb_NewIndex) {
            AppendIndex();
            mb_NewIndex = false;
        } else {
            SaveIndex();
        }
        // Taken before the reload, which selects row 0 and so overwrites txt_IndexName. Saving
        // Idx2 beside Idx1 first shows Idx1, then the kept name moves the selection to Idx2. A
        // name that is not listed leaves row 0 selected.
        ctx_.ms_Name() = txt_IndexName->text();
        LoadIndexList();
        selectEntryText(lst_Indexes, ctx_.ms_Name());
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "cmd_SaveIndex_Click");
    }
    cmd_SaveIndex->setEnabled(false);
    cmd_NewIndex->setEnabled(true);
}

// An attached table is left unchanged. The index gets its name and flags before Append adds it to
// the table; its fields follow later through AppendIndexField.
void IndexesPage::AppendIndex() {
    try {
        if (ctx_.CheckAttachedTable(0, false)) return;
        engine::Index index = selectedTable().CreateIndex();
        index.SetName(s(txt_IndexName->text()));
        index.SetUnique(ui::IsChecked(chk_IndexUnique));
        index.SetPrimary(ui::IsChecked(chk_IndexPrimary));
        selectedTable().GetIndexes().Append(index);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "AppendIndex");
    }
}

// The selected entry supplies the old name and the box the new one: with Idx1 selected and IdxA
// typed, Idx1 becomes IdxA. The check boxes are not written, and the reload that follows shows the
// engine's values again.
void IndexesPage::SaveIndex() {
    try {
        if (ctx_.CheckAttachedTable(0, false)) return;
        selectedIndex().SetName(s(txt_IndexName->text()));
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "SaveIndex");
    }
}

// After a deletion LoadIndexList selects the first remaining index, or clears the page if none is
// left.
void IndexesPage::cmd_deleteIndex_Click() {
    deleteSelectedEntry(
        ctx_, lst_Indexes, [this](const std::string& name) { selectedTable().GetIndexes().Delete(name); },
        [this] { LoadIndexList(); });
}

void IndexesPage::lst_IndexFields_Click() {
    txt_IndexFieldName->setText(selectedText(lst_IndexFields));
    cmd_SaveIndexField->setEnabled(false);
}

void IndexesPage::cmd_NewIndexField_Click() {
    cmd_NewIndexField->setEnabled(false);
    cmd_SaveIndexField->setEnabled(true);
    txt_IndexFieldName->setText(QString());
    mb_NewIndexField = true;
    // Unlike New for an index, this deselection leaves the entries in the list, since
    // lst_IndexFields_Click only rewrites the field box.
    ui::selectRow(lst_IndexFields, -1);
    // Removing a field's selection disabled Save; without this the button could add a field
    // only to an index that had none.
    cmd_SaveIndexField->setEnabled(true);
}

void IndexesPage::cmd_SaveIndexField_Click() {
    try {
        if (mb_NewIndexField) {
            AppendIndexField();
            mb_NewIndexField = false;
        } else {
            SaveIndexField();
        }
        // Kept before the reload for the same reason as in cmd_SaveIndex_Click: listing the fields
        // selects the first one and overwrites the box.
        ctx_.ms_Name() = txt_IndexFieldName->text();
        LoadIndexFieldList();
        selectEntryText(lst_IndexFields, ctx_.ms_Name());
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "cmd_SaveIndexField_Click");
    }
    cmd_SaveIndexField->setEnabled(false);
    cmd_NewIndexField->setEnabled(true);
}

// With no index selected nothing is added and no error is raised here; the reload in
// cmd_SaveIndexField_Click then reports the failed index lookup.
void IndexesPage::AppendIndexField() {
    try {
        // The attached-table check comes first: it speaks up even when no index is selected.
        const bool attached = ctx_.CheckAttachedTable(0, false);
        if (attached || selectedRow(lst_Indexes) < 0) return;
        engine::Field field = selectedIndex().GetFields().CreateField();
        field.SetName(s(txt_IndexFieldName->text()));
        selectedIndex().GetFields().Append(field);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "AppendIndexField");
    }
}

void IndexesPage::SaveIndexField() {
    try {
        if (ctx_.CheckAttachedTable(0, false)) return;
        // Renaming a field of an index points the index at the table field of that name, in the
        // same key position.
        selectedIndex().GetFields().Item(s(selectedText(lst_IndexFields))).SetName(s(txt_IndexFieldName->text()));
        mb_NewIndexField = false;
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "SaveIndexField");
    }
}

// Only the field list is reloaded, so the index stays selected and its name and flags stay on
// show.
void IndexesPage::cmd_DeleteIndexField_Click() {
    deleteSelectedEntry(
        ctx_, lst_IndexFields, [this](const std::string& name) { selectedIndex().GetFields().Delete(name); },
        [this] { LoadIndexFieldList(); });
}

}  // namespace schema
