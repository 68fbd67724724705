#pragma once

#include <QWidget>

#include "database/main_context.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace schema {

/// Page 2 "Indexes": the indexes of the table selected in lst_tables, and the fields of the
/// selected index.
class IndexesPage : public QWidget {
    Q_OBJECT
public:
    explicit IndexesPage(database::MainContext& context, QWidget* parent = nullptr);

    QLabel* label_2;                     ///< "Indexes"
    QListWidget* lst_Indexes;
    QLabel* label_5;                     ///< "Name"
    QLineEdit* txt_IndexName;
    QCheckBox* chk_IndexPrimary;         ///< "Primary"
    QCheckBox* chk_IndexUnique;          ///< "Unique"
    QCheckBox* chk_Clustered;            ///< "Clustered" (shown only)
    QCheckBox* chk_IndexIgnoreNulls;     ///< "IgnoreNulls" (shown only)
    QPushButton* cmd_NewIndex;           ///< "New"
    QPushButton* cmd_SaveIndex;          ///< "Save", enabled when the window opens
    QPushButton* cmd_deleteIndex;        ///< "Delete"
    QLabel* label_9;                     ///< "Fields in index"
    QListWidget* lst_IndexFields;
    QLabel* label_3;                     ///< "Name"
    QLineEdit* txt_IndexFieldName;
    QPushButton* cmd_NewIndexField;      ///< "New"
    QPushButton* cmd_SaveIndexField;     ///< "Save", enabled when the window opens
    QPushButton* cmd_DeleteIndexField;   ///< "Delete"

    /// True from New until the next Save of an index.
    bool mb_NewIndex = false;
    /// True from New until the next Save of an index field.
    bool mb_NewIndexField = false;

    /// Refills lst_Indexes with the indexes of the table selected in lst_tables (slot 0) and
    /// selects the first one; true when an index was listed (label "LoadIndexList").
    bool LoadIndexList();
    /// Refills lst_IndexFields with the fields of the index selected in lst_Indexes, in key order,
    /// and selects the first one; true when a field was listed (label "LoadIndexFieldList").
    bool LoadIndexFieldList();
    /// Shows the selected index: its fields, name and four flags; clears the page when nothing is
    /// selected or the fields cannot be read. Save is disabled afterwards.
    void lst_Indexes_Click();
    /// Empties both lists, both name boxes, and grays the four check boxes.
    void ClearIndexProperties();
    /// Shows the selected index field's name; Save of the field is disabled afterwards.
    void lst_IndexFields_Click();
    /// "New": the page is emptied for a new index (Primary off, IgnoreNulls on, Unique off).
    void cmd_NewIndex_Click();
    /// "Save": appends the new index, or renames the selected one; then reloads and selects it.
    void cmd_SaveIndex_Click();
    /// "Delete": deletes the selected index after the operator's confirmation.
    void cmd_deleteIndex_Click();
    /// "New": the field box is emptied for a field to add to the selected index.
    void cmd_NewIndexField_Click();
    /// "Save": adds the typed field to the selected index, or renames the selected index field
    /// to the typed name; then reloads the index's fields and selects it.
    void cmd_SaveIndexField_Click();
    /// "Delete": removes the selected field from the index after the operator's confirmation.
    void cmd_DeleteIndexField_Click();

private:
    /// How far LoadIndexFieldList got: an index without fields is not a failure.
    enum class FieldListing { Listed, NoFields, Failed };
    FieldListing listIndexFields();
    /// Appends a new index, without fields, named and flagged as the page shows (label "AppendIndex").
    void AppendIndex();
    /// Renames the selected index to the text of txt_IndexName (label "SaveIndex").
    void SaveIndex();
    /// Adds the field named in txt_IndexFieldName to the selected index, which the engine then
    /// builds over its fields in order (label "AppendIndexField").
    void AppendIndexField();
    /// Points the selected field of the selected index at the table field named in
    /// txt_IndexFieldName (label "SaveIndexField").
    void SaveIndexField();
    /// The table selected in lst_tables, looked up in slot 0 (an error when there is none).
    engine::TableDef selectedTable();
    /// The index named by lst_Indexes' selected entry (an error when none is selected).
    engine::Index selectedIndex();

    database::MainContext& ctx_;
};

}  // namespace schema
