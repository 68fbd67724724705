/*
 * Builds the two-sided site page, fills its lists and starts transfers between the two data files.
 * Side 0 or 1 picks a file box, a list widget and a row of ma_Sites_ alike, and the entry at list
 * row r stands for record r + 1, which holds because loadSites clears and fills both together. A
 * move click collects the options, rereads the target and hands control to transfer_, which works
 * back through the TransferHost methods for paths, databases, chosen rows, messages and progress.
 * Stop and close requests made meanwhile only set flags: the transfer asks for stop_, and
 * closeAfter_ is acted on once run() has returned.
 */
#include "sites/move_sites_page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "sites/readings_chart.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

namespace sites {

namespace {

/// A frame of option buttons, the first one selected.
template <int N>
QGroupBox* optionFrame(QWidget* parent, const QString& name, const QString& caption, QRadioButton* (&options)[N],
                       const QString& optionName, const char* const (&captions)[N]) {
    // N is deduced from both arrays, so a frame whose captions and buttons differ in number does
    // not compile.
    auto* frame = ui::named(new QGroupBox(caption, parent), name);
    auto* column = new QVBoxLayout(frame);
    for (int i = 0; i < N; ++i) {
        options[i] = ui::named(new QRadioButton(captions[i], frame), QString("%1(%2)").arg(optionName).arg(i));
        column->addWidget(options[i]);
    }
    // Checked before the constructor connects toggled, so this first choice does not set off a
    // reload of the lists.
    options[0]->setChecked(true);
    return frame;
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order written here:
// ma_Sites_ and services_ must stay declared above transfer_, which is given references to both.
MoveSitesPage::MoveSitesPage(database::MainContext& context, QWidget* parent)
    : QWidget(parent),
      ctx_(context),
      services_(context.registry(), context.reporter(), [this](const std::string& text) { say(text); }),
      transfer_(context.registry(), context.reporter(), services_, ma_Sites_, *this) {
    setObjectName("page_MoveSites");
    const char* const moveCaptions[2] = {">>Sites>>", "<<<Sites<<"};
    QVBoxLayout* sides[2];
    for (int i = 0; i < 2; ++i) {
        Lst_Sites[i] = ui::named(new QListWidget(this), QString("Lst_Sites(%1)").arg(i));
        Lst_Sites[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        lbl_LastDate[i] = ui::makeLabel(this, QString("lbl_LastDate(%1)").arg(i), "-");
        cmd_LoadSites[i] = ui::makeButton(this, QString("cmd_LoadSites(%1)").arg(i), "Refresh");
        cmd_Chart[i] = ui::makeButton(this, QString("cmd_Chart(%1)").arg(i), "Chart...");
        cmd_MoveSite[i] = ui::makeButton(this, QString("cmd_MoveSite(%1)").arg(i), moveCaptions[i]);
        sides[i] = new QVBoxLayout;
        sides[i]->addWidget(Lst_Sites[i], 1);
        auto* under = new QHBoxLayout;
        under->addWidget(lbl_LastDate[i], 1);
        under->addWidget(cmd_Chart[i]);
        under->addWidget(cmd_LoadSites[i]);
        sides[i]->addLayout(under);
    }
    Frame1 = optionFrame(this, "Frame1", "Site Order", Opt_SiteOrder, "Opt_SiteOrder", {"Number", "Name", "Farm"});
    Frame2 = optionFrame(this, "Frame2", "Move or Copy", Opt_Move, "Opt_Move", {"Move", "Copy"});
    Frame3 = optionFrame(this, "Frame3", "Readings", Opt_ReadingsData, "Opt_ReadingsData", {"All", "Full, Refill, PWP"});

    auto* middle = new QVBoxLayout;
    middle->addWidget(cmd_MoveSite[0]);
    middle->addWidget(cmd_MoveSite[1]);
    middle->addWidget(Frame1);
    middle->addWidget(Frame2);
    middle->addWidget(Frame3);
    lbl_Transfer = ui::makeLabel(this, "lbl_Transfer", QString());
    lbl_Transfer->setVisible(false);
    prg_Transfer = ui::named(new QProgressBar(this), "prg_Transfer");
    // The count stands in the label above: drawn on the bar it is half in the bar's colours.
    prg_Transfer->setTextVisible(false);
    prg_Transfer->setVisible(false);
    cmd_StopTransfer = ui::makeButton(this, "cmd_StopTransfer", "Stop");
    cmd_StopTransfer->setToolTip("End the transfer after the site it is working on");
    cmd_StopTransfer->setVisible(false);
    // Their room is kept while they are hidden: the page does not grow when a transfer begins.
    for (QWidget* w : {static_cast<QWidget*>(lbl_Transfer), static_cast<QWidget*>(prg_Transfer),
                       static_cast<QWidget*>(cmd_StopTransfer)}) {
        // sizePolicy() returns a copy, so the changed policy has to be set again to take effect.
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        middle->addWidget(w);
    }
    middle->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(sides[0], 1);
    page->addLayout(middle);
    page->addLayout(sides[1], 1);

    for (int i = 0; i < 2; ++i) {
        // The index is captured by value, which gives each connection its own side after the loop
        // variable is gone.
        connect(Lst_Sites[i], &QListWidget::itemSelectionChanged, this, [this, i] { Lst_Sites_Click(i); });
        connect(cmd_LoadSites[i], &QPushButton::clicked, this, [this, i] { cmd_LoadSites_Click(i); });
        connect(cmd_MoveSite[i], &QPushButton::clicked, this, [this, i] { cmd_MoveSite_Click(i); });
        connect(cmd_Chart[i], &QPushButton::clicked, this, [this, i] { cmd_Chart_Click(i); });
        connect(Lst_Sites[i], &QListWidget::itemDoubleClicked, this, [this, i] { cmd_Chart_Click(i); });
    }
    connect(cmd_StopTransfer, &QPushButton::clicked, this, [this] { cmd_StopTransfer_Click(); });
    // A change of order toggles two buttons, the one switched off and the one switched on; acting
    // on the second alone reloads the lists once per change.
    for (int i = 0; i < 3; ++i)
        connect(Opt_SiteOrder[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) Opt_SiteOrder_Click(i);
        });
}

void MoveSitesPage::ResetSiteTable() { ma_Sites_.Reset(); }

SiteOrder MoveSitesPage::order() const {
    if (Opt_SiteOrder[1]->isChecked()) return SiteOrder::Name;
    if (Opt_SiteOrder[2]->isChecked()) return SiteOrder::Farm;
    return SiteOrder::Number;
}

void MoveSitesPage::LoadSites(int Index) { loadSites(Index, false); }

// Does nothing while a transfer runs, because clearing the side would take away the records the
// transfer refers to.
void MoveSitesPage::FileNameChanged(int Index) {
    if (ctx_.txt_mdbfile(Index)->text() == loadedFrom_[Index] || busy_) return;
    Lst_Sites[Index]->clear();
    ma_Sites_.clear(Index);
    lbl_LastDate[Index]->setText("-");
}

// List and records are emptied before the file is opened, so a file that fails to open leaves an
// empty side and not the sites of the previous file. The box's text is noted first as well, and
// FileNameChanged compares against it.
void MoveSitesPage::loadSites(int Index, bool quiet) {
    QListWidget* list = Lst_Sites[Index];
    list->clear();
    ma_Sites_.clear(Index);
    loadedFrom_[Index] = ctx_.txt_mdbfile(Index)->text();
    if (!ctx_.OpenDataFile(Index)) return;
    const std::string file = path(Index);
    // Thousands of entries: one repaint at the end, not one per entry.
    list->setUpdatesEnabled(false);
    // Each way out from here on, the early return and the handler included, has to switch updates
    // on again; otherwise the list would stay unpainted.
    try {
        if (!services_.TableExist("SITES", file)) {
            list->setUpdatesEnabled(true);
            if (!quiet) say("No SITES table in: " + file);
            return;
        }
        // readSites adds the record before it calls this function, so entries are appended in
        // record order and row + 1 remains the record number.
        const int read = readSites(ctx_.mdb_Slot(Index), order(), ma_Sites_, Index,
                                   [list](const std::string& text, std::int32_t site) {
                                       auto* item = new QListWidgetItem(QString::fromStdString(text));
                                       item->setData(Qt::UserRole, site);
                                       list->addItem(item);
                                   });
        list->setUpdatesEnabled(true);
        if (read < 1 && !quiet) say("No sites in table SITES in: " + file);
    } catch (...) {
        // Rows read before the failure stay, in the list and in ma_Sites_ alike, so the two still
        // match.
        list->setUpdatesEnabled(true);
        database::reportCurrentError(ctx_.reporter(), "LoadSites");
    }
}

void MoveSitesPage::Lst_Sites_Click(int Index) {
    const QList<QListWidgetItem*> chosen = Lst_Sites[Index]->selectedItems();
    QString caption = "-";
    if (chosen.size() == 1) {
        // List rows count from 0 and records from 1: the entry at row 4 is record 5.
        const int number = Lst_Sites[Index]->row(chosen.front()) + 1;
        if (number <= ma_Sites_.count(Index))
            caption = QString::fromStdString(formatC(ma_Sites_.record(Index, number).LastDate));
    }
    lbl_LastDate[Index]->setText(caption);
    int number = 0;
    const std::int32_t site = selectedSite(Index, number);
    // An open chart follows only the list it was opened from, and is not read again for the site
    // it already shows. A nonzero site also means that number is valid for record(). The reason
    // showSite may return is dropped here, since the chart shows it in its own window and a box on
    // each selection change would be in the way.
    if (chart_ && chart_->isVisible() && chartSide_ == Index && site != 0 && site != chart_->site()) {
        const SiteRecord& r = ma_Sites_.record(Index, number);
        chart_->showSite(ctx_.mdb_Slot(Index), site, QString::fromStdString(r.SiteName.asText()),
                         r.ReadingsTable.asText());
    }
}

// Zero stands for "no single site", so callers test the result before they pass number to
// record(), which throws outside 1 to the count.
std::int32_t MoveSitesPage::selectedSite(int Index, int& number) const {
    const QList<QListWidgetItem*> chosen = Lst_Sites[Index]->selectedItems();
    number = chosen.size() == 1 ? Lst_Sites[Index]->row(chosen.front()) + 1 : 0;
    if (number < 1 || number > ma_Sites_.count(Index)) return 0;
    return ma_Sites_.record(Index, number).SiteNumber;
}

void MoveSitesPage::cmd_Chart_Click(int Index) {
    int number = 0;
    const std::int32_t site = selectedSite(Index, number);
    if (site == 0) {
        say("Select one site to chart its readings.");
        return;
    }
    const SiteRecord& r = ma_Sites_.record(Index, number);
    // Created on first use and then reused. The parent widget owns the chart; the QPointer turns
    // null if it is destroyed with that parent, so this test stays valid.
    if (!chart_) chart_ = new ReadingsChart(ctx_.dialogs(), ctx_.window() ? ctx_.window() : this);
    chartSide_ = Index;
    if (auto refused = chart_->showSite(ctx_.mdb_Slot(Index), site, QString::fromStdString(r.SiteName.asText()),
                                        r.ReadingsTable.asText())) {
        // Hidden, the chart also stops following the list, because Lst_Sites_Click asks for a
        // visible one.
        chart_->hide();
        say(*refused);
        return;
    }
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

void MoveSitesPage::cmd_LoadSites_Click(int Index) { LoadSites(Index); }

// The index is not needed: loadSites asks order() which button is checked.
void MoveSitesPage::Opt_SiteOrder_Click(int) {
    LoadSites(0);
    LoadSites(1);
}

void MoveSitesPage::cmd_MoveSite_Click(int Index) {
    if (transfer_.running()) return;
    TransferOptions options;
    options.move = Opt_Move[0]->isChecked();
    options.negativeOnly = Opt_ReadingsData[1]->isChecked();
    // S or Index is the source and T the other side: from list 0 the sites go to file 1.
    const int T = Index == 0 ? 1 : 0;
    // Which sites the target already holds is decided by its file as it is now, not by its list
    // as last loaded (another program, or a path typed since): read them again, without the
    // boxes a Refresh would show (the transfer itself says what the target lacks).
    std::error_code ignored;
    // Only the target is reloaded, which drops its selection; the source list keeps the selection
    // that the transfer is about to read. With the error_code a bad path yields false instead of
    // throwing, and the reload is skipped.
    if (std::filesystem::is_regular_file(path(T), ignored)) loadSites(T, true);
    if (options.move && options.negativeOnly && !confirmReadingsLeftBehind(Index)) return;
    // Cleared before the run, or a stop left from an earlier request would end this transfer too
    // early.
    stop_ = false;
    closeAfter_ = false;
    transfer_.run(Index, options);
    stop_ = false;
    if (closeAfter_) {
        closeAfter_ = false;
        // The zero timer lets this click handler return to the event loop before the window
        // closes. With w as context the call is dropped if the window is destroyed first.
        if (QWidget* w = ctx_.window()) QTimer::singleShot(0, w, [w] { w->close(); });
    }
}

// Returns true wherever there is nothing to ask, which leaves the transfer to report its own
// refusals; only an answer other than Yes to the question gives false.
bool MoveSitesPage::confirmReadingsLeftBehind(int S) {
    const int T = S == 0 ? 1 : 0;
    if (!ctx_.OpenDataFile(S)) return true;  // the transfer reports the file
    engine::Database& db = ctx_.mdb_Slot(S);
    // What the transfer refuses before it changes anything is not asked about first.
    if (!db.Updatable() || !engine::DBEngine::instance().ReadOnlyReason(path(T)).empty() ||
        sameFile(path(S), path(T)))
        return true;
    const auto count = [&db](const std::string& sql) {
        engine::Recordset rs = db.OpenRecordset(sql);
        const long long n = rs.Eof() ? 0 : rs.GetValue(0).asInt64();
        rs.Close();
        return n;
    };
    long long readings = 0;
    int sites = 0;
    for (int row : selectedEntries(S)) {
        if (row + 1 > ma_Sites_.count(S)) continue;
        const std::string table = ma_Sites_.record(S, row + 1).ReadingsTable.asText();
        // A site the transfer will refuse or fail on loses nothing: it stays in the source.
        if (!readingsNameProblem(table).empty()) continue;
        try {
            // The second condition is needed because NOT (Null<0) is Null, not true, and would
            // leave such rows uncounted. Of three rows with TYPE -1, 0 and Null, two are counted:
            // the one below zero is copied, the others would be lost.
            const long long left = count("SELECT COUNT(*) FROM [" + table + "] WHERE NOT ([TYPE]<0) OR [TYPE] IS NULL");
            if (left > 0) {
                readings += left;
                // Counts only the sites that would lose readings, so the question may name fewer
                // than are selected.
                ++sites;
            }
        } catch (...) {
            // A missing readings table or one without TYPE: the copy fails and the site stays.
        }
    }
    if (readings == 0) return true;
    const QString question =
        QString("Move with \"Full, Refill, PWP\" copies only those readings.\n"
                "%1 other reading%2 of %3 site%4 will be deleted from %5 with %6 sites and not copied.\n\n"
                "Move these sites all the same?")
            .arg(readings)
            .arg(readings == 1 ? "" : "s")
            .arg(sites)
            .arg(sites == 1 ? "" : "s")
            .arg(ctx_.txt_mdbfile(S)->text())
            .arg(sites == 1 ? "its" : "their");
    return ctx_.dialogs().message(question, ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
}

void MoveSitesPage::cmd_StopTransfer_Click() {
    // Stopping is a request: the transfer learns of it through stopRequested(). Disabling the
    // button keeps a second click from adding the suffix again, and setBusy(true) enables it for
    // the next run.
    if (!transfer_.running()) return;
    stop_ = true;
    cmd_StopTransfer->setEnabled(false);
    lbl_Transfer->setText(lbl_Transfer->text() + " - stopping after this site");
}

// Reads the box at each call; during a transfer the text cannot be edited, since setBusy disables
// the line edits.
std::string MoveSitesPage::path(int side) { return ctx_.txt_mdbfile(side)->text().toStdString(); }

bool MoveSitesPage::openBoth() { return ctx_.OpenBothDatabases(); }

engine::Database& MoveSitesPage::database(int side) { return ctx_.mdb_Slot(side); }

// Walks the list from the top so that the rows come out in list order. They count from 0; record
// numbers are one higher.
std::vector<int> MoveSitesPage::selectedEntries(int side) {
    std::vector<int> rows;
    QListWidget* list = Lst_Sites[side];
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) rows.push_back(i);
    return rows;
}

void MoveSitesPage::LoadTableList() { ctx_.LoadTableList(); }

void MoveSitesPage::say(const std::string& text) { ctx_.dialogs().message(QString::fromStdString(text)); }

bool MoveSitesPage::askNextSite() {
    return ctx_.dialogs().message("Next site ?", ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Cancel;
}

// The colour, pointer and hiding of the progress widgets are applied on each call; locking and
// unlocking only when the state changes.
void MoveSitesPage::setBusy(bool busy) {
    QLabel* status = ctx_.window() ? ctx_.window()->findChild<QLabel*>("lbl_Status") : nullptr;
    if (status) {
        QPalette palette = status->palette();
        palette.setColor(QPalette::Window, busy ? QColor(255, 0, 0) : palette.color(QPalette::Button));
        status->setAutoFillBackground(true);
        status->setPalette(palette);
    }
    if (busy) {
        ui::setHourglass();
    } else {
        ui::setDefaultPointer();
        prg_Transfer->setVisible(false);
        lbl_Transfer->setVisible(false);
        cmd_StopTransfer->setVisible(false);
    }
    // A repeated setBusy(true) would otherwise overwrite focusBefore_ with wherever the focus has
    // moved since.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        // Must come before the loop below, because disabling the focused widget moves the focus.
        focusBefore_ = QApplication::focusWidget();
        cmd_StopTransfer->setEnabled(true);
        cmd_StopTransfer->setVisible(true);
        // Everything the operator could change a file with, in every window; what is disabled
        // already stays so afterwards.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            std::vector<QWidget*> candidates{top};
            for (QWidget* child : top->findChildren<QWidget*>()) candidates.push_back(child);
            for (QWidget* w : candidates) {
                const bool command = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                     qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabBar*>(w) ||
                                     qobject_cast<QMenuBar*>(w);
                // WA_Disabled is also set on children of a widget disabled earlier in this loop.
                // They are skipped and come back when that parent is enabled.
                if (!command || w == cmd_StopTransfer || w->testAttribute(Qt::WA_Disabled)) continue;
                w->setEnabled(false);
                // Held as QPointer because a widget may be destroyed before the transfer ends; the
                // loop that enables them skips null entries.
                disabled_.emplace_back(w);
            }
            // Covers the windows that exist now; one created later keeps its controls and can be
            // closed.
            top->installEventFilter(this);
        }
    } else {
        // Comes before the focus is restored, since a disabled widget cannot take it.
        for (const QPointer<QWidget>& w : disabled_)
            if (w) w->setEnabled(true);
        disabled_.clear();
        for (QWidget* top : QApplication::topLevelWidgets()) top->removeEventFilter(this);
        // Disabling moved the focus on to whatever came next (the first file's box): it goes
        // back to where the operator left it, the button that started the transfer.
        if (focusBefore_ && focusBefore_->isEnabled() && focusBefore_->isVisible()) focusBefore_->setFocus();
        focusBefore_ = nullptr;
    }
}

bool MoveSitesPage::eventFilter(QObject* watched, QEvent* event) {
    // Closing a window in the middle of a transfer would end the program with the files half done.
    if (busy_ && event->type() == QEvent::Close) {
        // Both steps are needed: ignore() tells Qt that the close was refused, and returning true
        // keeps the event from the window's own handler. Windows other than the main one are
        // refused without a question.
        event->ignore();
        if (watched == ctx_.window()) closeDuringTransfer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MoveSitesPage::closeDuringTransfer() {
    // The operator has already agreed to stop and close, so a further close request is refused
    // without asking again.
    if (closeAfter_) return;
    const QString question = "Sites are being transferred: the window cannot close before the site in hand is "
                             "whole on one side.\n\nStop after this site and then close the window?";
    if (ctx_.dialogs().message(question, ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes) return;
    closeAfter_ = true;
    cmd_StopTransfer_Click();
}

void MoveSitesPage::progress(int done, int total) {
    // The range is set before the value, because QProgressBar ignores a value outside its current
    // range.
    prg_Transfer->setRange(0, total);
    prg_Transfer->setValue(done);
    // With a total of 0 the range 0 to 0 would show Qt's endless busy bar, so bar and label are
    // hidden.
    prg_Transfer->setVisible(total > 0);
    // The new text replaces the one cmd_StopTransfer_Click extended, so the suffix is added again,
    // as in "Site 4 of 9 - stopping after this site".
    lbl_Transfer->setText(QString("Site %1 of %2").arg(done).arg(total) + (stop_ ? " - stopping after this site" : ""));
    lbl_Transfer->setVisible(total > 0);
}

}  // namespace sites
