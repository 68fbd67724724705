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
    QLabel* lbl_Parameters;          ///< "Parameters", beside the SQL
    /// The parameters of the query shown, one entry each in the order they are asked for: "name:
    /// type", "name: undeclared"; nothing selectable.
    QListWidget* lst_QueryParameters;
    QPushButton* cmd_NewQuery;       ///< "New"
    QPushButton* cmd_SaveQuery;      ///< "Save", disabled when the window opens
    QPushButton* cmd_deletequery;    ///< "Delete"

    /// True after New until a Save stores the new query.
    bool mb_NewQuery = false;

    /// Refills lst_Queries from slot 0 (opened first) and selects the first query; run by
    /// LoadMainList on this page. A failing step is reported as "LoadQueryList" and the routine
    /// carries on with the next. False when the file cannot be opened or holds no query.
    bool LoadQueryList();
    /// Shows the selected query's name, SQL text and parameters, or empty boxes when no query is
    /// selected or the file cannot be opened; then disables Save. Traps nothing but the listing of
    /// the parameters, whose failure (a query that does not translate) shows in their list.
    void DisplayQueryProperties();
    void lst_Queries_Click();
    /// "New": empty boxes for a new query.
    void cmd_NewQuery_Click();
    /// "Save": adds the new query, or renames and changes the selected one; then reloads the list
    /// and selects the query saved. Failures are shown with the engine's description alone.
    void cmd_SaveQuery_Click();
    /// "Delete": deletes the selected query after confirmation.
    void cmd_deletequery_Click();

private:
    /// Shows on the page whether Save adds a new query or changes the selected one: the name's
    /// label reads "Name (new query)" while the page is in its new-query state.
    void showState();
    /// Lists the parameters of `query` in lst_QueryParameters.
    void showParameters(const engine::QueryDef* query);
    /// The SQL box's text with the line ends of the query it shows.
    std::string typedSql() const;

    database::MainContext& ctx_;
    /// The query shown was stored with CR LF line ends; the box itself keeps only LF.
    bool crlf_ = false;
};

}  // namespace schema
