#include "schema/fields_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QSignalBlocker>
#include <functional>
#include <vector>

#include "schema/field_types.h"
#include "schema/page_support.h"
#include "ui/checkbox.h"
#include "ui/widgets.h"

namespace schema {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// A two-state box stays two-state unless it is grayed: an operator's clicks then go between
// checked and unchecked only.
void setCheck(QCheckBox* box, int value) {
    ui::setCheckValue(box, value);
    if (value != ui::kGrayed) box->setTristate(false);
}

bool IsChecked(const QCheckBox* box) { return ui::IsChecked(ui::checkValue(box)); }

}  // namespace

FieldsPage::FieldsPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Fields");
    Label2_0 = ui::makeLabel(this, "Label2(0)", "Fields");
    lst_Fields = ui::named(new QListWidget(this), "lst_Fields");
    Txt_ListFieldOrdinal = ui::named(new QLineEdit(this), "Txt_ListFieldOrdinal");
    Label1_13 = ui::makeLabel(this, "Label1(13)", "Name");
    txt_FieldName = ui::named(new QLineEdit(this), "txt_FieldName");
    Label1_12 = ui::makeLabel(this, "Label1(12)", "Type");
    Cmb_FieldType = ui::named(new QComboBox(this), "Cmb_FieldType");
    Cmb_FieldType->setEditable(true);
    Cmb_FieldType->setInsertPolicy(QComboBox::NoInsert);
    // A type is picked from the list; typed text completes nothing.
    Cmb_FieldType->setCompleter(nullptr);
    // All eleven types at once, without a scroll bar hiding the last.
    Cmb_FieldType->setMaxVisibleItems(12);
    txt_FieldType = ui::named(new QLineEdit(this), "txt_FieldType");
    txt_FieldType->setVisible(false);
    Label1_11 = ui::makeLabel(this, "Label1(11)", "Size");
    txt_FieldSize = ui::named(new QLineEdit(this), "txt_FieldSize");
    Label1_10 = ui::makeLabel(this, "Label1(10)", "Attributes");
    Lbl_FieldAttributes = ui::makeLabel(this, "Lbl_FieldAttributes", QString());
    chk_FieldRequired = ui::named(new QCheckBox("Required", this), "chk_FieldRequired");
    chk_AllowZeroLength = ui::named(new QCheckBox("Allow zero length", this), "chk_AllowZeroLength");
    lbl_DefaultValue = ui::makeLabel(this, "lbl_DefaultValue", "Default");
    txt_DefaultValue = ui::named(new QLineEdit(this), "txt_DefaultValue");
    txt_DefaultValue->setToolTip("A value in quotes (\"abc\"), a number, a #date#, True or False, or =Date(), =Now(), =Time()");
    lbl_ValidationRule = ui::makeLabel(this, "lbl_ValidationRule", "Validation rule");
    txt_ValidationRule = ui::named(new QLineEdit(this), "txt_ValidationRule");
    txt_ValidationRule->setToolTip("An expression the field's values must meet, the field on its left: >0, Between 1 And 10, Like \"A*\"");
    Label1_8 = ui::makeLabel(this, "Label1(8)", "Ordinal:");
    Txt_FieldOrdinal = ui::named(new QLineEdit(this), "Txt_FieldOrdinal");
    Text1 = ui::named(new QPlainTextEdit(this), "Text1");
    Text1->setPlainText(typeLegend());
    Text1->setVisible(false);
    cmd_newfield = ui::makeButton(this, "cmd_newfield", "New");
    cmd_SaveField = ui::makeButton(this, "cmd_SaveField", "Save");
    cmd_SaveField->setEnabled(false);
    cmd_deleteField = ui::makeButton(this, "cmd_deleteField", "Delete");

    auto* left = new QVBoxLayout;
    ui::addLabelled(left, Label2_0, lst_Fields, 1);
    left->addWidget(Txt_ListFieldOrdinal);

    auto* type = new QHBoxLayout;
    type->addWidget(Cmb_FieldType, 1);
    type->addWidget(txt_FieldType);
    auto* boxes = new QFormLayout;
    boxes->addRow(Label1_13, txt_FieldName);
    boxes->addRow(Label1_12, type);
    boxes->addRow(Label1_11, txt_FieldSize);
    boxes->addRow(Label1_10, Lbl_FieldAttributes);
    boxes->addRow(QString(), chk_FieldRequired);
    boxes->addRow(QString(), chk_AllowZeroLength);
    boxes->addRow(lbl_DefaultValue, txt_DefaultValue);
    boxes->addRow(lbl_ValidationRule, txt_ValidationRule);
    boxes->addRow(Label1_8, Txt_FieldOrdinal);
    auto* right = new QVBoxLayout;
    right->addLayout(boxes);
    right->addLayout(ui::buttonRow({cmd_newfield, cmd_SaveField, cmd_deleteField}));
    right->addWidget(Text1);
    right->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 2);
    page->addLayout(right, 3);

    connect(lst_Fields, &QListWidget::itemSelectionChanged, this, [this] { lst_Fields_Click(); });
    connect(cmd_newfield, &QPushButton::clicked, this, [this] { cmd_newfield_Click(); });
    connect(cmd_SaveField, &QPushButton::clicked, this, [this] { cmd_SaveField_Click(); });
    connect(cmd_deleteField, &QPushButton::clicked, this, [this] { cmd_deleteField_Click(); });
    connect(Cmb_FieldType, &QComboBox::currentIndexChanged, this, [this] { Cmb_FieldType_Click(); });
    // Text typed into the type box names no entry: the selection goes, the typed text stays. That
    // is no pick of a type, so it runs no click handling.
    connect(Cmb_FieldType->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Cmb_FieldType->currentIndex() < 0) return;
        QLineEdit* edit = Cmb_FieldType->lineEdit();
        const int cursor = edit->cursorPosition();
        const QSignalBlocker quiet(Cmb_FieldType);
        Cmb_FieldType->setCurrentIndex(-1);
        edit->setText(text);
        edit->setCursorPosition(cursor);
    });
    for (QLineEdit* box : {txt_FieldName, txt_FieldSize, txt_FieldType, txt_DefaultValue, txt_ValidationRule})
        connect(box, &QLineEdit::textChanged, this, [this] { edited(); });
    for (QCheckBox* box : {chk_FieldRequired, chk_AllowZeroLength})
        connect(box, &QCheckBox::stateChanged, this, [this] { edited(); });
}

void FieldsPage::edited() { cmd_SaveField->setEnabled(true); }

void FieldsPage::LoadFieldTypeList() {
    // Filling the list is no pick of a type.
    const QSignalBlocker quiet(Cmb_FieldType);
    schema::LoadFieldTypeList(Cmb_FieldType);
}

void FieldsPage::EnableFieldProperties() { schema::EnableFieldProperties(Cmb_FieldType, txt_FieldSize, chk_AllowZeroLength); }

void FieldsPage::Cmb_FieldType_Click() {
    cmd_SaveField->setEnabled(true);
    EnableFieldProperties();
}

engine::Database& FieldsPage::slot0() { return slotDatabase(ctx_, 0); }

engine::TableDef FieldsPage::selectedTable() {
    return slot0().GetTableDefs().Item(s(database::GetTableName(ui::listText(ctx_.lst_tables()))));
}

bool FieldsPage::LoadFieldList() {
    bool listed = false;
    try {
        {
            // Emptying the list is no selection by the operator.
            const QSignalBlocker quiet(lst_Fields);
            lst_Fields->clear();
        }
        int count = 0;
        const QString entry = ui::listText(ctx_.lst_tables());
        const QString table = database::GetTableName(entry);
        if (!table.isEmpty() && !entry.startsWith(QLatin1String("MSys")) &&
            slot0().GetTableDefs().Item(s(table)).GetFields().Count() == 0) {
            // A table made by the Tables page's New has no fields yet: nothing to list, and the
            // boxes must not go on showing a field of the table picked before.
            clearFieldBoxes();
            listed = true;
        } else if (!table.isEmpty() && !entry.startsWith(QLatin1String("MSys"))) {
            engine::Recordset rows = slot0().OpenRecordset(s(table));
            const engine::Fields fields = rows.GetFields();
            const int n = fields.Count();
            for (int i = 0; i < n; ++i) {
                auto* item = new QListWidgetItem(q(fields.Item(i).Name()));
                item->setData(Qt::UserRole, i);
                lst_Fields->addItem(item);
                ++count;
            }
            listed = true;
            rows.Close();
        }
        ui::selectRow(lst_Fields, count > 0 ? 0 : -1);
        cmd_SaveField->setEnabled(false);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "LoadFieldList");
    }
    return listed;
}

void FieldsPage::lst_Fields_Click() { DisplayFieldProperties(); }

void FieldsPage::DisplayFieldProperties() {
    try {
        if (selectedRow(lst_Fields) >= 0) {
            const engine::Field field = selectedTable().GetFields().Item(s(selectedText(lst_Fields)));
            txt_FieldName->setText(q(field.Name()));
            Set_Value(Cmb_FieldType, field.Type(), ctx_.reporter());
            txt_FieldSize->setText(QString::number(field.Size()));
            Lbl_FieldAttributes->setText(QString::number(field.Attributes()));
            setCheck(chk_FieldRequired, ui::BoolToCheck(field.Required()));
            setCheck(chk_AllowZeroLength, ui::BoolToCheck(field.AllowZeroLength()));
            txt_DefaultValue->setText(q(field.DefaultValue()));
            txt_ValidationRule->setText(q(field.ValidationRule()));
            Txt_FieldOrdinal->setText(QString::number(field.OrdinalPosition()));
            Txt_ListFieldOrdinal->setText(QString::number(Get_Value(lst_Fields)));
        }
        EnableFieldProperties();
        // The writes above went through the edit handling, which enabled Save.
        cmd_SaveField->setEnabled(false);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "DisplayFieldProperties");
    }
}

void FieldsPage::clearFieldBoxes() {
    txt_FieldName->clear();
    Set_Value(Cmb_FieldType, -1, ctx_.reporter());
    txt_FieldSize->clear();
    Lbl_FieldAttributes->clear();
    setCheck(chk_FieldRequired, ui::kUnchecked);
    setCheck(chk_AllowZeroLength, ui::kUnchecked);
    txt_DefaultValue->clear();
    txt_ValidationRule->clear();
    Txt_FieldOrdinal->clear();
    Txt_ListFieldOrdinal->clear();
    EnableFieldProperties();
}

void FieldsPage::ClearFieldProperties() {
    ui::selectRow(lst_Fields, -1);
    txt_FieldName->clear();
    txt_FieldType->clear();
    txt_FieldSize->clear();
    Lbl_FieldAttributes->clear();
    setCheck(chk_FieldRequired, ui::kGrayed);
    setCheck(chk_AllowZeroLength, ui::kGrayed);
    txt_DefaultValue->clear();
    txt_ValidationRule->clear();
}

void FieldsPage::cmd_newfield_Click() {
    cmd_SaveField->setEnabled(true);
    cmd_newfield->setEnabled(false);
    ui::selectRow(lst_Fields, -1);
    txt_FieldName->setText(QString());
    Set_Value(Cmb_FieldType, engine::dbText, ctx_.reporter());
    txt_FieldSize->setText("255");
    setCheck(chk_FieldRequired, ui::kUnchecked);
    setCheck(chk_AllowZeroLength, ui::kChecked);
    txt_DefaultValue->clear();
    txt_ValidationRule->clear();
    mb_NewField = true;
    // The boxes may already have held these values, so that no edit re-enabled Save after the
    // list's selection handling disabled it.
    cmd_SaveField->setEnabled(true);
}

void FieldsPage::cmd_SaveField_Click() {
    if (mb_NewField) {
        AppendField();
        mb_NewField = false;
    } else {
        SaveField();
    }
    ctx_.ms_Name() = txt_FieldName->text();
    LoadFieldList();
    selectEntryText(lst_Fields, ctx_.ms_Name());
    cmd_SaveField->setEnabled(false);
    cmd_newfield->setEnabled(true);
}

void FieldsPage::AppendField() {
    try {
        if (ctx_.CheckAttachedTable(0, false)) return;
        engine::Field field = selectedTable().CreateField();
        field.SetName(s(txt_FieldName->text()));
        field.SetType(static_cast<std::int16_t>(Get_Value(Cmb_FieldType)));
        field.SetRequired(IsChecked(chk_FieldRequired));
        // Only a Text field takes its size and zero-length rule from the page; every other type,
        // Memo included, keeps the engine's defaults.
        if (field.Type() == engine::dbText) {
            field.SetSize(toLong(txt_FieldSize->text(), "size"));
            field.SetAllowZeroLength(IsChecked(chk_AllowZeroLength));
        }
        field.SetDefaultValue(s(txt_DefaultValue->text()));
        field.SetValidationRule(s(txt_ValidationRule->text()));
        selectedTable().GetFields().Append(field);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "AppendField: ");
    }
}

void FieldsPage::SaveField() {
    try {
        if (ctx_.CheckAttachedTable(0, false)) return;
        engine::Field field = selectedTable().GetFields().Item(s(selectedText(lst_Fields)));
        const std::string oldName = field.Name();
        const bool oldRequired = field.Required();
        // Each setting is its own change of the file. When a later one is refused (rows that break
        // the new rule), the earlier ones are taken back, so that the field is never left half saved.
        std::vector<std::function<void()>> undo;
        try {
            field.SetName(s(txt_FieldName->text()));
            undo.push_back([&] { field.SetName(oldName); });
            field.SetRequired(IsChecked(chk_FieldRequired));
            undo.push_back([&] { field.SetRequired(oldRequired); });
            if (field.Type() == engine::dbText) {
                const bool oldAllow = field.AllowZeroLength();
                field.SetAllowZeroLength(IsChecked(chk_AllowZeroLength));
                undo.push_back([&field, oldAllow] { field.SetAllowZeroLength(oldAllow); });
            }
            // Each of these rebuilds the table: only a changed one is set.
            const std::string oldDefault = field.DefaultValue(), oldRule = field.ValidationRule();
            if (s(txt_DefaultValue->text()) != oldDefault) {
                field.SetDefaultValue(s(txt_DefaultValue->text()));
                undo.push_back([&field, oldDefault] { field.SetDefaultValue(oldDefault); });
            }
            if (s(txt_ValidationRule->text()) != oldRule) field.SetValidationRule(s(txt_ValidationRule->text()));
        } catch (...) {
            for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
                try {
                    (*step)();
                } catch (...) {
                    // The refusal below is what the operator needs to hear of.
                }
            }
            throw;
        }
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "SaveField");
    }
}

void FieldsPage::cmd_deleteField_Click() {
    if (selectedRow(lst_Fields) < 0) return;
    try {
        ctx_.ms_Name() = selectedText(lst_Fields);
        slot0().CheckUpdatable();  // a read-only file is refused before the question
        if (!ctx_.reporter().ConfirmDelete(s(ctx_.ms_Name()))) return;
        selectedTable().GetFields().Delete(s(ctx_.ms_Name()));
        LoadFieldList();
    } catch (...) {
        ctx_.dialogs().message(q(database::currentErrorDescription()));
    }
}

}  // namespace schema
