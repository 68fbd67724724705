#pragma once

#include <QWidget>

#include "database/main_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace schema {

/// Page 3 "Fields": the fields of the table selected in lst_tables.
class FieldsPage : public QWidget {
    Q_OBJECT
public:
    explicit FieldsPage(database::MainContext& context, QWidget* parent = nullptr);

    QLabel* Label2_0;                  ///< "Fields"
    QListWidget* lst_Fields;           ///< item data (Qt::UserRole) = the field's position
    QLineEdit* Txt_ListFieldOrdinal;   ///< below the field list, no label
    QLabel* Label1_13;                 ///< "Name"
    QLineEdit* txt_FieldName;
    QLabel* Label1_12;                 ///< "Type"
    QComboBox* Cmb_FieldType;          ///< editable; item data = the engine's type code
    QLineEdit* txt_FieldType;          ///< hidden
    QLabel* Label1_11;                 ///< "Size"
    QLineEdit* txt_FieldSize;
    QLabel* Label1_10;                 ///< "Attributes"
    QLabel* Lbl_FieldAttributes;       ///< the Attributes value in decimal
    QCheckBox* chk_FieldRequired;      ///< "Required"
    QCheckBox* chk_AllowZeroLength;    ///< "Allow zero length"
    QLabel* lbl_DefaultValue;          ///< "Default"
    QLineEdit* txt_DefaultValue;       ///< the field's DefaultValue, as Jet writes it
    QLabel* lbl_ValidationRule;        ///< "Validation rule"
    QLineEdit* txt_ValidationRule;     ///< the field's ValidationRule, as Jet writes it
    QLabel* Label1_8;                  ///< "Ordinal:"
    QLineEdit* Txt_FieldOrdinal;
    QPlainTextEdit* Text1;             ///< hidden legend of the type codes
    QPushButton* cmd_newfield;         ///< "New"
    QPushButton* cmd_SaveField;        ///< "Save", disabled when the window opens
    QPushButton* cmd_deleteField;      ///< "Delete"

    /// True after New until the next Save, whatever the Save's outcome.
    bool mb_NewField = false;

    /// Fills Cmb_FieldType with the offered types; run once by the window's start-up, before any
    /// file is opened.
    void LoadFieldTypeList();
    /// Refills lst_Fields with the fields of the table selected in lst_tables (slot 0, as the
    /// table list left it), item data = position, and selects the first. False when no field was
    /// listed or the listing failed (reported as "LoadFieldList").
    bool LoadFieldList();
    /// Shows the selected field's properties, then applies the type rule and disables Save.
    /// Failures are reported as "DisplayFieldProperties".
    void DisplayFieldProperties();
    /// Empties the boxes, grays both check boxes and clears the field list's selection.
    void ClearFieldProperties();
    /// Enables the size box and "Allow zero length" only for Text and Memo.
    void EnableFieldProperties();

    void lst_Fields_Click();
    /// A pick of a type, by the operator or the program: enables Save, applies the type rule.
    void Cmb_FieldType_Click();
    /// "New": an empty Text field of size 255, Required off, zero-length strings allowed.
    void cmd_newfield_Click();
    /// "Save": appends the new field or changes the selected one, then reloads the list and
    /// selects the field saved.
    void cmd_SaveField_Click();
    /// "Delete": deletes the selected field after confirmation.
    void cmd_deleteField_Click();

private:
    /// Adds the field the page shows to the selected table (label "AppendField: ").
    void AppendField();
    /// Writes the name, Required and (for Text) allow-zero-length of the selected field, all or
    /// nothing (label "SaveField").
    void SaveField();
    /// Any edit of the page's boxes enables Save.
    void edited();
    /// Empties the field's boxes (no type, both boxes unchecked) for a table without fields.
    void clearFieldBoxes();
    /// Slot 0; error 3420 when no first data file was ever opened.
    engine::Database& slot0();
    /// The table selected in lst_tables, looked up in slot 0 (an error when there is none).
    engine::TableDef selectedTable();

    database::MainContext& ctx_;
};

}  // namespace schema
