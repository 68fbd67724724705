#pragma once

#include <QWidget>

#include "database/main_context.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace schema {

/// Page 1 "Queries": the stored queries of the first data file.
class QueriesPage : public QWidget {
    Q_OBJECT
public:
    explicit QueriesPage(database::MainContext& context, QWidget* parent = nullptr);

    QLabel* Label1_2;                ///< "Queries"
    QListWidget* lst_Queries;
    QLabel* Label1_0;                ///< "Name"
    QLineEdit* txt_QueryName;
    QLabel* Label1_1;                ///< "SQL"
    QPlainTextEdit* txt_QuerySQL;    ///< fixed-pitch font
    QPushButton* cmd_NewQuery;       ///< "New"
    QPushButton* cmd_SaveQuery;      ///< "Save", disabled when the window opens
    QPushButton* cmd_deletequery;    ///< "Delete"

    /// True after New until a Save stores the new query.
    bool mb_NewQuery = false;

    /// Refills lst_Queries from slot 0; run by LoadMainList on this page.
    bool LoadQueryList();
    void DisplayQueryProperties();
    void lst_Queries_Click();
    void cmd_NewQuery_Click();
    void cmd_SaveQuery_Click();
    void cmd_deletequery_Click();

private:
    database::MainContext& ctx_;
};

}  // namespace schema
