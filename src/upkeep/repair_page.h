#pragma once

#include <QWidget>

#include "database/main_context.h"
#include "upkeep/upkeep.h"

class QLabel;
class QPushButton;

namespace upkeep {

/// Page 5 "Repair": compaction and repair of the first data file.
class RepairPage : public QWidget {
    Q_OBJECT
public:
    explicit RepairPage(database::MainContext& context, QWidget* parent = nullptr);

    QPushButton* Cmd_Compact;  ///< "Compact Database"
    QPushButton* Cmd_Repair;   ///< "Repair Database"
    QPushButton* Cmd_Cancel;   ///< "Cancel": shown while a repair runs; stops it (so does Esc)
    QLabel* lbl_Progress;      ///< how far a running repair has come (table and rows)

    /// "Compact Database", also run by File > Compact: asks "Compact: <path>" / "(using <scratch>)"
    /// (Yes/No, question icon), then compacts the first data file through Upkeep::compact.
    void Cmd_Compact_Click();
    /// "Repair Database", also run by File > Repair: asks "Repair: <path>" (Yes/No, question
    /// icon), then repairs the first data file through Upkeep::repair.
    void Cmd_Repair_Click();

private:
    /// True when the operator says Yes to `prompt`; false without asking while a compaction or
    /// repair is still running, or (after reporting it with `label` + path) when the file at
    /// `path` is one that is never changed here.
    bool confirmed(const std::string& path, const QString& prompt, const std::string& label);

    database::MainContext& ctx_;
    /// Set while a command runs: the window keeps handling events then, and a second click on
    /// either button must not start another run on the same file.
    bool mb_Running = false;
};

}  // namespace upkeep
