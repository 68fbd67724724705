/*
 * Puts two actions on the viewer window, one exporting the shown statement's rows to CSV and one
 * appending a CSV file to the table, and gives both a cancellable progress window. Each command
 * checks that a database is open, asks for a path, then passes the csv functions a progress object
 * whose step() result tells them whether to go on. Errors go to the window's ProcedureError, a
 * cancelled run ends silently, and a finished one reports its row count.
 */
#include "viewer/csv_commands.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QTableView>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "engine/dynaset.h"
#include "viewer/data_control.h"
#include "viewer/frm_edit_query.h"
#include "viewer/grid_model.h"

namespace viewer {

ProgressWindow::ProgressWindow(QWidget* parent, const QString& text) : dialog_(new QProgressDialog(text, "Cancel", 0, 0, parent)) {
    dialog_->setObjectName("dlg_CsvProgress");
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(400);
    // Reaching the maximum neither hides nor resets the dialog; it lasts until the destructor
    // deletes it.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
    shown_.start();
}

ProgressWindow::~ProgressWindow() {
    // Parent and visibility are read before the delete, since the dialog can't be asked
    // afterwards.
    QWidget* back = dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr;
    const bool shown = dialog_->isVisible();
    delete dialog_;
    // The window under the progress is the active one again at once, so that the box that follows
    // opens over it (the window manager's activation comes later).
    if (shown && back) {
        QApplication::setActiveWindow(back);
        back->activateWindow();
    }
}

bool ProgressWindow::step(long long done, long long total) {
    if (dialog_->wasCanceled()) return false;
    // A range of at most a thousand steps: the bar's int would not hold a large file's bytes.
    if (total > 0) {
        dialog_->setMaximum(1000);
        // Multiplying before dividing keeps the fraction: 3,000,000 of 12,000,000 gives 250, where
        // dividing first would give 0. A count beyond the total stays at 1000.
        dialog_->setValue(static_cast<int>(std::min<long long>(1000, done * 1000 / total)));
    } else {
        // With no known total, a 0 to 0 range makes the bar a busy indicator. Only the label's
        // first line is kept, so each new count replaces the last one.
        dialog_->setMaximum(0);
        dialog_->setLabelText(dialog_->labelText().section('\n', 0, 0) + "\n" + QString::number(done) + " rows");
    }
    // This event pass runs at most once in 50 ms, so that quick steps don't spend their time on
    // it. The return below already sees a Cancel click handled here.
    if (shown_.elapsed() >= 50) {
        QApplication::processEvents();
        shown_.restart();
    }
    return !dialog_->wasCanceled();
}

// The window is the QObject parent and so owns this object and both actions; `dialogs` is held by
// reference and must outlive them.
CsvCommands::CsvCommands(frm_EditQuery& window, ui::Dialogs& dialogs) : QObject(&window), window_(window), dialogs_(dialogs) {
    setObjectName("csvCommands");
    act_SaveCsv = new QAction("Save as CSV...", &window);
    act_SaveCsv->setObjectName("act_SaveCsv");
    act_SaveCsv->setShortcut(QKeySequence("Ctrl+Shift+S"));
    act_AppendCsv = new QAction("Append from CSV...", &window);
    act_AppendCsv->setObjectName("act_AppendCsv");
    act_AppendCsv->setShortcut(QKeySequence("Ctrl+Shift+A"));
    for (QAction* a : {act_SaveCsv, act_AppendCsv}) {
        // The same action sits in window, grid and menu, and its shortcut works wherever the focus
        // is in the window.
        a->setShortcutContext(Qt::WindowShortcut);
        window.addAction(a);
        window.TDBGrid1->addAction(a);
        window.mnu_Grid->addAction(a);
    }
    connect(act_SaveCsv, &QAction::triggered, this, [this] { SaveCsv(); });
    connect(act_AppendCsv, &QAction::triggered, this, [this] { AppendCsv(); });
}

void CsvCommands::SaveCsv() {
    engine::Database& db = window_.Data1->database();
    const QString statement = window_.Data1->RecordSource;
    if (!db.valid() || !db.isOpen() || statement.isEmpty()) {
        dialogs_.message("Show the rows to save first.");
        return;
    }
    ui::FileRequest request;
    request.mode = ui::FileRequest::Mode::SaveAs;
    request.initialPath = window_.Lbl_From->text() + ".csv";
    request.filter = "CSV Files (*.csv)";
    request.defaultSuffix = "csv";
    request.caption = "Save as CSV";
    request.confirmOverwrite = true;
    const std::optional<QString> path = dialogs_.file(request);
    if (!path) return;
    engine::Dynaset* shown = window_.model->dynaset();
    // The row count serves as total only when the rowset is complete; otherwise -1 is passed.
    const long long total = shown && shown->complete() ? shown->rowCount() : -1;
    csv::Outcome done;
    try {
        // The progress window goes before any box is shown: it would show itself over the box.
        ProgressWindow progress(&window_, "Saving " + QFileInfo(*path).fileName() + "...");
        // The rows shown: with the values their parameters were given.
        done = csv::saveCsv(db, statement.toStdString(), path->toStdString(), &progress, total, window_.Data1->Parameters);
    } catch (...) {
        // Unwinding has already destroyed the progress window when this handler runs.
        window_.ProcedureError("Save as CSV: " + *path);
        return;
    }
    if (done.cancelled) return;
    // The path is filled in last, so a "%1" within it stays as typed.
    dialogs_.message(QString("%1 rows saved to %2.").arg(done.rows).arg(*path));
}

void CsvCommands::AppendCsv() {
    engine::Database& db = window_.Data1->database();
    const QString table = window_.Lbl_From->text();
    if (!db.valid() || !db.isOpen() || table.isEmpty()) {
        dialogs_.message("Show a table to append rows to first.");
        return;
    }
    ui::FileRequest request;
    request.mode = ui::FileRequest::Mode::Open;
    request.filter = "CSV Files (*.csv)";
    request.caption = "Append from CSV to " + table;
    const std::optional<QString> path = dialogs_.file(request);
    if (!path) return;
    csv::Outcome done;
    try {
        ProgressWindow progress(&window_, "Appending " + QFileInfo(*path).fileName() + " to " + table + "...");
        done = csv::appendCsv(db, table.toStdString(), path->toStdString(), &progress);
    } catch (...) {
        window_.ProcedureError("Append from CSV: " + *path);
        return;
    }
    if (done.cancelled) return;
    window_.RunAgain();
    // Table and path are filled in by one call, so a table named "A%3" isn't expanded with the
    // path.
    dialogs_.message(QString("%1 rows appended to %2 from %3.").arg(done.rows).arg(table, *path));
}

}  // namespace viewer
