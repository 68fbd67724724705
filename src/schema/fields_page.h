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
    QLabel* Label1_8;                  ///< "Ordinal:"
    QLineEdit* Txt_FieldOrdinal;
    QPlainTextEdit* Text1;             ///< hidden legend of the type codes
    QPushButton* cmd_newfield;         ///< "New"
    QPushButton* cmd_SaveField;        ///< "Save", disabled when the window opens
    QPushButton* cmd_deleteField;      ///< "Delete"

    /// True after New until the next Save.
    bool mb_NewField = false;

    /// Fills Cmb_FieldType; run once by the window's start-up, before any file is opened.
    void LoadFieldTypeList();
    /// Refills lst_Fields for the table selected in lst_tables; run by a table-list click here.
    bool LoadFieldList();
    void DisplayFieldProperties();
    void lst_Fields_Click();
    void cmd_newfield_Click();
    void cmd_SaveField_Click();
    void cmd_deleteField_Click();

private:
    database::MainContext& ctx_;
};

}  // namespace schema
