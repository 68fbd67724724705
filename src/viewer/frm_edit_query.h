#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/dynaset.h"
#include "engine/engine.h"
#include "ui/dialogs.h"

class QAction;
class QCheckBox;
class QMenu;
class QProgressDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QFontMetrics;
class QTableView;

namespace database {
class MainContext;
}

namespace viewer {

class DataControl;
class GridModel;

/// The grid's new size in twips after the window was resized to `width` x `height` (outer sizes,
/// twips) with a control panel `panelHeight` high; nullopt keeps the size (4000 twips high or less).
std::optional<QSize> GridSizeForWindow(int width, int height, int panelHeight);

/// A column's width in pixels from its field's type and size and its heading, for the font of
/// `metrics`: wide enough for every value the field can hold (within reason for long texts).
int ColumnWidthFor(const QFontMetrics& metrics, int type, long size, const QString& heading);

/// The table viewer: the rows of one statement in an editable grid, over a panel that names the
/// database and table and holds the statement builder. One shared window serves every View.
class frm_EditQuery : public QWidget {
    Q_OBJECT
public:
    /// The shared window, created (and loaded) when there is none. Closing it discards it.
    static frm_EditQuery* Shared(ui::Dialogs& dialogs);
    /// The shared window when one is loaded, else nullptr.
    static frm_EditQuery* Loaded();

    explicit frm_EditQuery(ui::Dialogs& dialogs);
    ~frm_EditQuery() override;

    // Controls, as named on the window.
    QTableView* TDBGrid1;
    QWidget* pic_Controls;
    QLabel* lbl_text[5];
    QLabel* Lbl_DatabaseName;
    QLabel* Lbl_From;
    DataControl* Data1;
    QPushButton* cmd_close;
    QLineEdit* txt_sql[5];  ///< 0 statement, 1 select list, 3 where, 4 order (2 unused)
    QComboBox* cmb_sql[5];  ///< field lists under 1, 3 and 4
    QCheckBox* chk_sqlbuilder;
    QCheckBox* Chk_FormatDates;
    QPushButton* Cmd_All;
    QPushButton* cmd_DoQuery;
    QPushButton* cmd_refresh;
    GridModel* model;
    /// The grid's menu (its context menu): Undo, Set to Null, Delete Rows. Other commands on the
    /// rows shown are added to it as entries of their own.
    QMenu* mnu_Grid;
    QAction* act_Undo;     ///< Ctrl+Z
    QAction* act_SetNull;  ///< Ctrl+0
    QAction* act_Delete;   ///< Delete

    // Public members, in the order of the window's method table.
    /// BuildSQL; when it succeeds, ReQuery.
    void RefreshData();
    /// RefreshData, then shows the window (modal when ai_modal is 1).
    void Display(int ai_modal);
    QVariant Filter() const { return ms_Filter; }
    void SetFilter(const QVariant& vNewValue) { ms_Filter = vNewValue.toString(); }
    /// The window caption.
    QVariant DialogTitle() const;
    void SetDialogTitle(const QVariant& vNewValue);
    QVariant Where() const;
    void SetWhere(const QVariant& vNewValue);
    QVariant Order() const;
    void SetOrder(const QVariant& vNewValue);
    QVariant mselect() const;
    void Setmselect(const QVariant& vNewValue);
    /// The table name; writing refills the field lists.
    QVariant From() const;
    void SetFrom(const QVariant& vNewValue);
    /// The database path; writing refills the field lists.
    QVariant DatabaseName() const;
    void SetDatabaseName(const QVariant& vNewValue);
    /// Runs the statement of txt_sql(0) in the grid. When it has parameters, each one's value is
    /// asked for first (Dialogs::parameterValue), in the order the engine lists them; Cancel runs
    /// nothing.
    void ReQuery();
    /// Runs the statement of txt_sql(0) again with the values its parameters were given last.
    void RunAgain();
    QVariant Group() const { return QVariant(); }
    QVariant Title() const { return QVariant(); }
    void SetTitle(const QVariant&) {}
    QVariant Help() const { return QVariant(); }
    void SetHelp(const QVariant&) {}
    /// The Builder box: 0 unticked, 1 ticked.
    int sqlbuilder() const;
    void Setsqlbuilder(int value);
    /// True when both the database path and the table name are set.
    bool DoChecks() const;
    /// Shows "Error in " + label, a line break and the current error's message. Call it only
    /// while an error is being handled (inside a catch block).
    void ProcedureError(const QString& as_M);
    /// With "Format Dates" ticked: every column's format cleared, date columns "c".
    void FormatDates();

    // Event handlers.
    void Form_Load();
    void Form_Resize();
    void cmd_close_Click();
    void cmb_sql_Click(int Index);
    void Cmd_All_Click();
    void cmd_DoQuery_Click();
    void cmd_refresh_Click();
    void chk_sqlbuilder_Click();
    void Chk_FormatDates_Click();
    void TDBGrid1_HeadClick(int ColIndex);
    /// Deletes the rows selected in the grid by their row headings (whole rows only; a selection
    /// of cells deletes nothing), after asking "Delete 3 rows from R12?".
    void DeleteSelectedRows();
    /// Stores Null in the grid's current cell.
    void SetCurrentToNull();
    /// Undoes the grid's newest change to the table shown.
    void UndoLastChange();
    /// Rows at least for which a delete shows its progress, with Cancel.
    static constexpr long long kProgressRows = 20000;
    /// Asked between the batches of a delete of many rows: true goes on (tests stand in for the
    /// progress window here).
    std::function<bool(long long done, long long total)> deleteProgress;

    /// The viewer's own connection (opened on first need).
    engine::Database mdb_Viewer;
    bool mb_ViewerOpen = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool BuildSQL();
    /// The values of the parameters of txt_sql(0), asked for one by one; false when one is cancelled.
    bool AskParameters(engine::ParameterValues& values);
    void runStatement(const engine::ParameterValues& values);
    /// The labels name another file or table: the rows, their change log and the column widths
    /// of the one before are dropped, so that nothing shown belongs to a table the labels do not name.
    void forgetShown();
    void sizeColumns();
    /// The rows selected by their headings, as ascending runs; none when cells are selected too.
    std::vector<engine::RowRange> selectedRows() const;
    void updateActions();
    bool progressWindow(long long done, long long total);
    bool OpenDataBase();
    bool LoadFieldCombo();
    void ShowBuilder();

    std::unique_ptr<ui::Dialogs> ownDialogs_;  ///< boxes owned by this window
    ui::Dialogs& dialogs_;
    QString ms_Filter;
    QHash<QString, int> widths_;  ///< column widths of the table shown, by field name in upper case
    bool sizing_ = false;         ///< widths set by the program, not dragged
    QProgressDialog* progress_ = nullptr;
    std::string viewerPath_;  ///< the file mdb_Viewer was opened on
};

/// The Data page's View button `index` (0: the table selected in the main table list, of the
/// first data file; 1: the table selected in the Data page's list, of the second).
void ViewTable(database::MainContext& context, int index);

}  // namespace viewer
