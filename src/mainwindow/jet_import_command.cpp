/*
 * Takes the operator from picking a Jet file to a finished data file, one step after another: two
 * file dialogs, the import behind a progress box, then a question. Each step can end the command
 * with nullopt, after a message unless a file dialog was simply cancelled. Opening the new file is
 * left to the caller, which gets its path only when the operator answers Yes.
 */
#include "mainwindow/jet_import_command.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "engine/error.h"
#include "engine/jet_import.h"

namespace mainwindow {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A box taller than this would not fit on the screen; tabwright-sql --import prints it all.
constexpr size_t kReportLines = 30;

// The progress box: the table being brought over and its rows; its Cancel stops the import. The
// import asks at least every tenth of a second, and events are handled then, so that the box
// repaints and its Cancel is seen.
class BoxProgress : public engine::ImportProgress {
public:
    // Minimum and maximum are both 0, so the bar shows a busy indicator until the first named
    // table sets a real range.
    BoxProgress(QWidget* parent, const QString& jet) : box_(QString("Importing %1...").arg(jet), "Cancel", 0, 0, parent) {
        box_.setObjectName("jetImportProgress");
        box_.setWindowTitle("Import Jet File");
        box_.setWindowModality(Qt::WindowModal);
        box_.setMinimumDuration(0);
        box_.setAutoClose(false);
        box_.setAutoReset(false);
        box_.show();
    }
    // The import calls this while it runs; returning false asks it to stop. A call with an empty
    // table name leaves the text and bar as they are, but still handles events.
    bool onProgress(const std::string& table, int position, int tables, long long rows) override {
        if (!table.empty()) {
            box_.setMaximum(tables);
            // The value counts the tables already finished: at table 3 of 8 it is 2, so the bar
            // stands at a quarter.
            box_.setValue(position - 1);
            box_.setLabelText(QString("Table %1 (%2 of %3): %4 rows").arg(q(table)).arg(position).arg(tables).arg(rows));
        }
        QCoreApplication::processEvents();
        return !box_.wasCanceled();
    }

private:
    QProgressDialog box_;
};

}  // namespace

std::optional<QString> JetImportCommand::run() {
    ui::FileRequest from;
    from.mode = ui::FileRequest::Mode::Open;
    from.filter = "Jet Files (*.mdb *.accdb)";
    from.caption = "Import Jet file";
    std::optional<QString> jet, target;
    try {
        jet = dialogs_.file(from);
        if (!jet) return std::nullopt;
        ui::FileRequest to;
        to.mode = ui::FileRequest::Mode::SaveAs;
        to.filter = "MDB Files (*.mdb *.MDB)";
        to.defaultSuffix = "MDB";
        to.caption = "New data file for the import";
        target = dialogs_.file(to);
        if (!target) return std::nullopt;
    } catch (const std::exception& e) {
        dialogs_.message("Import Jet File\n" + q(e.what()), ui::Buttons::Ok, ui::Icon::Critical);
        return std::nullopt;
    }

    engine::ImportReport report;
    try {
        // The box lives only inside this try block, so it is gone before any of the messages below
        // appears.
        BoxProgress progress(parent_, *jet);
        report = engine::importJetFile(jet->toStdString(), target->toStdString(), &progress);
    } catch (const engine::Error& e) {
        dialogs_.message(QString("The Jet file '%1' could not be imported into '%2'; no data file was made.\nError %3: %4")
                             .arg(*jet, *target)
                             .arg(e.number())
                             .arg(q(e.description())),
                         ui::Buttons::Ok, ui::Icon::Critical, "Import Jet File");
        return std::nullopt;
    }
    if (report.cancelled) {
        dialogs_.message(QString("The import of '%1' was stopped; no data file was made.").arg(*jet), ui::Buttons::Ok, ui::Icon::Information,
                         "Import Jet File");
        return std::nullopt;
    }
    // One arg call with all three texts fills the markers in a single pass, so a "%1" inside a
    // path or the report stays as it is.
    const QString text = QString("'%1' was imported into '%2'.\n\n%3\nOpen '%2' as the first data file?").arg(*jet, *target, q(report.text(kReportLines)));
    if (dialogs_.message(text, ui::Buttons::YesNo, ui::Icon::Question, "Import Jet File") != ui::Answer::Yes) return std::nullopt;
    return target;
}

}  // namespace mainwindow
