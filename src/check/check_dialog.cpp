/*
 * Shows what a check of the first data file found and mends the finding the user picks. A check
 * fills findings_, and the list gets one row per finding in the same order, so a row's number is
 * the finding's index and the list must not be sorted or filtered on its own. Each change of
 * selection sets the explanation and the Mend button from that finding. A mend gets the dialog
 * itself to put its questions to, and unless it is declined the file is checked afresh, because
 * findings_ describes only the file as last read.
 */
#include "check/check_dialog.h"

#include <QApplication>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "check/file_check.h"
#include "database/reporter.h"
#include "engine/error.h"
#include "ui/widgets.h"

namespace check {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The picker the program uses: the offered sites and a new one in a list to choose from.
std::optional<SiteChoice> askForSite(QWidget* parent, const std::string& table, const std::vector<SiteOffer>& offers,
                                     std::int32_t newNumber) {
    // The new site goes in last, so its row equals the number of offers: with 3 offers, rows 0 to
    // 2 are existing sites and row 3 is the new one.
    QStringList items;
    for (const SiteOffer& o : offers) items << q(o.label);
    items << QString("A new site, number %1").arg(newNumber);
    bool ok = false;
    const QString picked = QInputDialog::getItem(parent, "Attach to a site",
                                                 q("The site that takes the readings table " + table + ":"), items, 0, false, &ok);
    if (!ok) return std::nullopt;
    const int row = static_cast<int>(items.indexOf(picked));
    if (row < 0 || row >= static_cast<int>(offers.size())) return SiteChoice{true, newNumber};
    return SiteChoice{false, offers[static_cast<size_t>(row)].site};
}

}  // namespace

CheckDialog::CheckDialog(database::MainContext& context, QWidget* parent) : QDialog(parent), ctx_(context) {
    // The screenshot run in main.cpp finds this window by its object name, so the two must change
    // together.
    setObjectName("frm_Check");
    setWindowTitle("Check File");
    auto* column = new QVBoxLayout(this);
    lbl_File = ui::makeLabel(this, "lbl_File", "");
    lbl_File->setWordWrap(true);
    column->addWidget(lbl_File);
    lst_Findings = ui::named(new QTreeWidget(this), "lst_Findings");
    lst_Findings->setColumnCount(2);
    lst_Findings->setHeaderLabels({"Finding", "Concerns"});
    lst_Findings->setRootIsDecorated(false);
    lst_Findings->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_Findings->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    column->addWidget(lst_Findings, 2);
    txt_Meaning = ui::named(new QPlainTextEdit(this), "txt_Meaning");
    txt_Meaning->setReadOnly(true);
    column->addWidget(txt_Meaning, 1);
    lbl_Summary = ui::makeLabel(this, "lbl_Summary", "");
    column->addWidget(lbl_Summary);
    cmd_Mend = ui::makeButton(this, "cmd_Mend", "&Mend");
    cmd_CheckAgain = ui::makeButton(this, "cmd_CheckAgain", "Check &Again");
    cmd_Close = ui::makeButton(this, "cmd_Close", "&Close");
    // Enter in the list runs nothing: a mend is chosen with its own button.
    for (QPushButton* b : {cmd_Mend, cmd_CheckAgain, cmd_Close}) b->setAutoDefault(false);
    auto* buttons = ui::buttonRow({cmd_Mend, cmd_CheckAgain});
    buttons->addStretch();
    buttons->addWidget(cmd_Close);
    column->addLayout(buttons);
    connect(lst_Findings, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(cmd_Mend, &QPushButton::clicked, this, [this] { cmd_Mend_Click(); });
    connect(cmd_CheckAgain, &QPushButton::clicked, this, [this] { runCheck(); });
    connect(cmd_Close, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 480);
    // Nothing is selected yet, so this leaves Mend disabled until a check has found something.
    selectionChanged();
}

// Returns true only when the check ran to its end. A file that doesn't open or a check that throws
// leaves findings_ empty, so no results of an earlier check stay on show.
bool CheckDialog::runCheck() {
    findings_.clear();
    path_ = ctx_.txt_mdbfile(0)->text().toStdString();
    lbl_File->setText(q("Checking " + path_ + "..."));
    bool checked = false;
    if (ctx_.OpenDataFile(0)) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            // How far the check has come, now and then: a large file takes a second or two.
            std::string shown;
            findings_ = checkFile(ctx_.mdb_Slot(0), [&](const std::string& step, int done, int total) {
                // A new step is shown at once, a repeated one only when done is a multiple of 200:
                // a step counted from 1 to 450 shows at 1, 200 and 400.
                if (step == shown && done % 200 != 0) return;
                shown = step;
                lbl_Summary->setText(q("Checking: " + step + (total > 1 ? " " + std::to_string(done) + " of " + std::to_string(total) : "")));
                // Lets the label repaint during the check. User input is held back, or a click on
                // Check Again or Close could arrive while the check is still running.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
            checked = true;
        } catch (...) {
            // Override cursors stack: the wait cursor comes off while the error is reported and
            // goes back on, so that the single restore after the block has one to remove.
            QGuiApplication::restoreOverrideCursor();
            database::reportCurrentError(ctx_.reporter(), "Check File " + path_);
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        }
        QGuiApplication::restoreOverrideCursor();
    }
    lbl_File->setText(q((checked ? "Checked " : "Could not check ") + path_));
    fill();
    // Must follow fill(), which takes an empty list to mean that nothing is wrong and says so.
    if (!checked) lbl_Summary->setText("The file could not be checked.");
    return checked;
}

void CheckDialog::fill() {
    lst_Findings->clear();
    for (const Finding& f : findings_) new QTreeWidgetItem(lst_Findings, {q(kindLabel(f.kind)), q(f.object)});
    const size_t n = findings_.size();
    lbl_Summary->setText(n == 0 ? QString("Nothing found: the file fits together.")
                                : QString("%1 %2").arg(n).arg(n == 1 ? "finding" : "findings"));
    if (n > 0) lst_Findings->setCurrentItem(lst_Findings->topLevelItem(0));
    selectionChanged();
}

// The result points into findings_ and is good only until the next check; null when nothing is
// selected or the row has no finding behind it.
const Finding* CheckDialog::selected() const {
    const QList<QTreeWidgetItem*> items = lst_Findings->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int row = lst_Findings->indexOfTopLevelItem(items.front());
    return row >= 0 && row < static_cast<int>(findings_.size()) ? &findings_[static_cast<size_t>(row)] : nullptr;
}

void CheckDialog::selectionChanged() {
    const Finding* f = selected();
    txt_Meaning->setPlainText(f ? q(f->text) : QString());
    const bool mendable = f && f->mend != Mend::None;
    cmd_Mend->setText(mendable ? q(mendLabel(f->mend)) : QString("&Mend"));
    cmd_Mend->setEnabled(mendable);
}

void CheckDialog::cmd_Mend_Click() {
    const Finding* f = selected();
    if (!f || f->mend == Mend::None) return;
    // Copied because f points into findings_, which the new check replaces.
    const Finding finding = *f;  // the list is refilled below
    const int row = lst_Findings->indexOfTopLevelItem(lst_Findings->selectedItems().front());
    // The command's name without the "..." of a command that asks more.
    std::string name = mendLabel(finding.mend);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0) name.resize(name.size() - 3);
    try {
        if (!ctx_.OpenDataFile(0)) return;
        // Declining leaves the list and selection as they were; a mend that throws is reported and
        // still goes on to the new check.
        if (mend(ctx_.mdb_Slot(0), finding, *this) == Outcome::Declined) return;
        ctx_.reporter().ShowStatus(name + ": " + finding.object + " - done");
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), name + ": " + finding.object);
    }
    // The tables may have changed: the window's lists and this one show the file as it is now,
    // with the finding that took the mended one's place selected.
    ctx_.LoadMainList();
    runCheck();
    // Mending the last of 5 findings (row 4) may leave 4 rows, so min(4, 3) selects row 3. With an
    // empty list there is nothing to select.
    if (const int count = lst_Findings->topLevelItemCount(); count > 0)
        lst_Findings->setCurrentItem(lst_Findings->topLevelItem(std::min(row, count - 1)));
}

// Any answer but Yes counts as a refusal, including the Ok that an unattended run gives by
// default.
bool CheckDialog::confirm(const std::string& question) {
    return ctx_.dialogs().message(q(question), ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
}

// Empty when no file was chosen; the caller's link text appears only in the caption.
std::optional<std::string> CheckDialog::pickFile(const std::string& link, const std::string& current) {
    ui::FileRequest request;
    request.mode = ui::FileRequest::Mode::Open;
    request.initialPath = q(current);
    request.filter = "MDB Files (*.mdb *.MDB)";
    request.caption = q("The file that holds " + link);
    const std::optional<QString> picked = ctx_.dialogs().file(request);
    if (!picked) return std::nullopt;
    return picked->toStdString();
}

// A picker set in picker_ takes the place of the built-in input box, which opens directly and not
// through ctx_.dialogs().
std::optional<SiteChoice> CheckDialog::pickSite(const std::string& table, const std::vector<SiteOffer>& offers, std::int32_t newNumber) {
    if (picker_) return picker_(table, offers, newNumber);
    return askForSite(this, table, offers, newNumber);
}

}  // namespace check
