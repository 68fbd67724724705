#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "csv/csv.h"
#include "ui/dialogs.h"

class QAction;
class QProgressDialog;
class QWidget;

namespace viewer {

class frm_EditQuery;

/// A progress window with Cancel for a long export or import: it appears once the work has taken
/// a moment, and keeps the windows painted while the work runs.
class ProgressWindow : public csv::Progress {
public:
    ProgressWindow(QWidget* parent, const QString& text);
    ~ProgressWindow() override;
    bool step(long long done, long long total) override;
    QProgressDialog* dialog() const { return dialog_; }

private:
    QProgressDialog* dialog_;
    QElapsedTimer shown_;
};

/// The viewer's CSV commands, in the grid's context menu (and as the window's shortcuts):
/// "Save as CSV..." writes the rows of the statement the grid shows to a CSV file; "Append from
/// CSV..." adds the rows of a CSV file to the viewer's table, all or none, and shows them.
class CsvCommands : public QObject {
    Q_OBJECT
public:
    CsvCommands(frm_EditQuery& window, ui::Dialogs& dialogs);

    QAction* act_SaveCsv;    ///< "Save as CSV..." (Ctrl+Shift+S)
    QAction* act_AppendCsv;  ///< "Append from CSV..." (Ctrl+Shift+A)

    void SaveCsv();
    void AppendCsv();

private:
    frm_EditQuery& window_;
    ui::Dialogs& dialogs_;
};

}  // namespace viewer
