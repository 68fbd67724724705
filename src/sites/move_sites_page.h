#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "database/main_context.h"
#include "sites/readings_chart.h"
#include "sites/site_lists.h"
#include "sites/site_transfer.h"
#include "transfer/table_services.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace sites {

/// Page 6 "Move Sites": the sites of both data files side by side (list 0: first file, list 1:
/// second), copied or moved with their readings tables.
///
/// While a transfer runs the window keeps repainting, but every command of every window is
/// disabled (buttons, boxes, lists, menus, page tabs) and closing the window is refused, so that no
/// second transfer or other change of either file can start.
class MoveSitesPage : public QWidget, private TransferHost {
    Q_OBJECT
public:
    explicit MoveSitesPage(database::MainContext& context, QWidget* parent = nullptr);

    QListWidget* Lst_Sites[2];          ///< extended selection; item data (Qt::UserRole) = site number
    QLabel* lbl_LastDate[2];            ///< "-", or the last date of the one site selected
    QPushButton* cmd_LoadSites[2];      ///< "Refresh"
    QPushButton* cmd_Chart[2];          ///< "Chart...": the readings chart of the one site selected
    QPushButton* cmd_MoveSite[2];       ///< ">>Sites>>", "<<<Sites<<"
    QGroupBox* Frame1;                  ///< "Site Order"
    QRadioButton* Opt_SiteOrder[3];     ///< "Number" (selected), "Name", "Farm"
    QGroupBox* Frame2;                  ///< "Move or Copy"
    QRadioButton* Opt_Move[2];          ///< "Move" (selected), "Copy"
    QGroupBox* Frame3;                  ///< "Readings"
    QRadioButton* Opt_ReadingsData[2];  ///< "All" (selected), "Full, Refill, PWP"
    QProgressBar* prg_Transfer;         ///< how far a transfer is, shown only while one runs
    QLabel* lbl_Transfer;               ///< "Site n of m" above the bar, shown with it
    QPushButton* cmd_StopTransfer;      ///< "Stop": ends a running transfer after the current site

    /// ma_Sites and mi_SiteCount: the records behind both lists as last loaded.
    const SiteTable& ma_Sites() const { return ma_Sites_; }
    /// True while a transfer runs.
    bool transferRunning() const { return transfer_.running(); }

    /// Empties the site table of both lists; run once by the window's start-up.
    void ResetSiteTable();
    /// Refills site list `Index` from its slot; the window runs it after "..." of the same side.
    void LoadSites(int Index);
    /// Data-file box `Index` names another file: its site list, which belongs to the file it was
    /// loaded from, is emptied (no file is opened; Enter or "..." loads the new one).
    void FileNameChanged(int Index);
    /// "Stop": the running transfer ends after the site it is working on.
    void cmd_StopTransfer_Click();
    /// Shows the last date of the one site selected, or "-".
    void Lst_Sites_Click(int Index);
    /// "Refresh": LoadSites(Index).
    void cmd_LoadSites_Click(int Index);
    /// Another site order: reloads both lists.
    void Opt_SiteOrder_Click(int Index);
    /// Copies or moves the sites selected in list Index to the other file.
    void cmd_MoveSite_Click(int Index);
    /// "Chart..." (or a double-click on a site): opens the readings chart of the one site selected
    /// in list Index, which then follows that list's selection. A table that cannot be charted
    /// gets a message instead of the window.
    void cmd_Chart_Click(int Index);
    /// The readings chart, once opened (nullptr before).
    ReadingsChart* chartWindow() const { return chart_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // TransferHost
    std::string path(int side) override;
    bool openBoth() override;
    engine::Database& database(int side) override;
    std::vector<int> selectedEntries(int side) override;
    void LoadTableList() override;
    void say(const std::string& text) override;
    bool askNextSite() override;
    void setBusy(bool busy) override;
    void progress(int done, int total) override;
    bool stopRequested() override { return stop_; }

    SiteOrder order() const;
    /// LoadSites; `quiet` leaves out the "No SITES table" and "No sites" boxes.
    void loadSites(int Index, bool quiet);
    /// Before a Move that copies only the Full, Refill and PWP rows: asks once, naming how many
    /// other readings of how many selected sites would be deleted and not copied. True to go on.
    bool confirmReadingsLeftBehind(int S);
    /// The close request during a transfer: says why the window stays, and offers to stop.
    void closeDuringTransfer();

    database::MainContext& ctx_;
    SiteTable ma_Sites_;
    transfer::TableServices services_;
    SiteTransfer transfer_;
    /// The one site selected in list Index (0 when none or several), its record number in `number`.
    std::int32_t selectedSite(int Index, int& number) const;
    QPointer<ReadingsChart> chart_;
    int chartSide_ = 0;  ///< the list the chart follows
    std::vector<QPointer<QWidget>> disabled_;  ///< what setBusy(true) disabled, to enable again
    QPointer<QWidget> focusBefore_;             ///< where the keyboard focus was when a transfer began
    QString loadedFrom_[2];                     ///< the box's text each list was last loaded for
    bool busy_ = false;
    bool stop_ = false;        ///< Stop was chosen: no further site is started
    bool closeAfter_ = false;  ///< the window was asked to close: it does once the transfer ends
};

}  // namespace sites
