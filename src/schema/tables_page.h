#pragma once

#include <QWidget>

#include "database/main_context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace schema {

/// Page 4 "Tables": the selected table's name, connection and source table; new, rename, delete.
class TablesPage : public QWidget {
    Q_OBJECT
public:
    explicit TablesPage(database::MainContext& context, QWidget* parent = nullptr);

    QLabel* Label1_5;                 ///< "Name"
    QLineEdit* txt_TableName;
    QLabel* Label1_7;                 ///< "Connect"
    QLineEdit* txt_TableConnect;
    QLabel* Label1_4;                 ///< "SourceTableName"
    QLineEdit* txt_SourceTableName;
    QPushButton* cmd_NewTable;        ///< "New"
    QPushButton* cmd_SaveTable;       ///< "Save", disabled when the window opens
    QPushButton* cmd_DeleteTable;     ///< "Delete"

    /// True after New until the next Save.
    bool mb_NewTable = false;

    /// Shows the table selected in lst_tables; run by a table-list click on this page.
    void DisplayTableProperties();
    /// "New": empties the boxes, takes the table list's selection away and enters the new-table state.
    void cmd_NewTable_Click();
    /// "Save": appends the new table (after New) or renames the selected one, then reloads the
    /// table list and selects the saved name.
    void cmd_SaveTable_Click();
    /// "Delete": deletes the selected table, or only the link of an attached one, after confirmation.
    void cmd_DeleteTable_Click();
    /// Appends a table (or, with Connect and SourceTableName, an attachment) named as the boxes say.
    bool AppendTable();
    /// Renames the selected table and, when the Connect box is not empty, sets its connection.
    bool SaveTable();

private:
    engine::TableDef selectedTable();

    database::MainContext& ctx_;
};

}  // namespace schema
