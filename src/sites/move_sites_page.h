#pragma once

#include <QWidget>

#include "database/main_context.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace sites {

/// Page 6 "Move Sites": the sites of both data files side by side (list 0: first file, list 1:
/// second), copied or moved with their readings tables.
class MoveSitesPage : public QWidget {
    Q_OBJECT
public:
    explicit MoveSitesPage(database::MainContext& context, QWidget* parent = nullptr);

    QListWidget* Lst_Sites[2];          ///< extended selection; item data (Qt::UserRole) = site number
    QLabel* lbl_LastDate[2];            ///< "-", or the last date of the one site selected
    QPushButton* cmd_LoadSites[2];      ///< "Refresh"
    QPushButton* cmd_MoveSite[2];       ///< ">>Sites>>", "<<<Sites<<"
    QGroupBox* Frame1;                  ///< "Site Order"
    QRadioButton* Opt_SiteOrder[3];     ///< "Number" (selected), "Name", "Farm"
    QGroupBox* Frame2;                  ///< "Move or Copy"
    QRadioButton* Opt_Move[2];          ///< "Move" (selected), "Copy"
    QGroupBox* Frame3;                  ///< "Readings"
    QRadioButton* Opt_ReadingsData[2];  ///< "All" (selected), "Full, Refill, PWP"

    /// Empties the site table of both lists; run once by the window's start-up.
    void ResetSiteTable();
    /// Refills site list `Index` from its slot; the window runs it after "..." of the same side.
    void LoadSites(int Index);
    void Lst_Sites_Click(int Index);
    void cmd_LoadSites_Click(int Index);
    void cmd_MoveSite_Click(int Index);

private:
    database::MainContext& ctx_;
};

}  // namespace sites
