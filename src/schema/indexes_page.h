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

    /// True after New until the next Save.
    bool mb_NewIndex = false;
    bool mb_NewIndexField = false;

    /// Refills lst_Indexes for the table selected in lst_tables; run by a table-list click here.
    bool LoadIndexList();
    bool LoadIndexFieldList();
    void lst_Indexes_Click();
    void lst_IndexFields_Click();
    void cmd_NewIndex_Click();
    void cmd_SaveIndex_Click();
    void cmd_deleteIndex_Click();
    void cmd_NewIndexField_Click();
    void cmd_SaveIndexField_Click();
    void cmd_DeleteIndexField_Click();

private:
    database::MainContext& ctx_;
};

}  // namespace schema
