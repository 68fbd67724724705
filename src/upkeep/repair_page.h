#pragma once

#include <QWidget>

#include "database/main_context.h"

class QPushButton;

namespace upkeep {

/// Page 5 "Repair": compaction and repair of the first data file.
class RepairPage : public QWidget {
    Q_OBJECT
public:
    explicit RepairPage(database::MainContext& context, QWidget* parent = nullptr);

    QPushButton* Cmd_Compact;  ///< "Compact Database"
    QPushButton* Cmd_Repair;   ///< "Repair Database"

    /// Also run by File > Compact.
    void Cmd_Compact_Click();
    /// Also run by File > Repair.
    void Cmd_Repair_Click();

private:
    database::MainContext& ctx_;
};

}  // namespace upkeep
