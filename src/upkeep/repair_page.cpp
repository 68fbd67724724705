#include "upkeep/repair_page.h"

#include <QBoxLayout>
#include <QPushButton>

#include "ui/widgets.h"

namespace upkeep {

RepairPage::RepairPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Repair");
    Cmd_Compact = ui::makeButton(this, "Cmd_Compact", "Compact Database");
    Cmd_Repair = ui::makeButton(this, "Cmd_Repair", "Repair Database");

    auto* column = new QVBoxLayout;
    column->addWidget(Cmd_Compact);
    column->addWidget(Cmd_Repair);
    column->addStretch(1);
    auto* page = new QHBoxLayout(this);
    page->addLayout(column);
    page->addStretch(1);

    connect(Cmd_Compact, &QPushButton::clicked, this, [this] { Cmd_Compact_Click(); });
    connect(Cmd_Repair, &QPushButton::clicked, this, [this] { Cmd_Repair_Click(); });
}

// Compaction and repair arrive with the upkeep commands.
void RepairPage::Cmd_Compact_Click() {}
void RepairPage::Cmd_Repair_Click() {}

}  // namespace upkeep
