#include "upkeep/repair_page.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "ui/toolkit.h"
#include "ui/widgets.h"

namespace upkeep {

namespace {

// The window's own screen: the hourglass of the toolkit seam, and repaints without the operator's
// clicks and keys, which wait until the work is done.
class WindowScreen : public Screen {
public:
    void setHourglass() override { ui::setHourglass(); }
    void setDefaultPointer() override { ui::setDefaultPointer(); }
    void keepAlive() override { ui::repaintOnly(); }
};

}  // namespace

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

bool RepairPage::confirmed(const QString& prompt) {
    if (mb_Running) return false;
    return ctx_.dialogs().message(prompt, ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
}

void RepairPage::Cmd_Compact_Click() {
    // The path is read once: every later step, message and label uses this text.
    const std::string path = ctx_.txt_mdbfile(0)->text().toStdString();
    const std::string scratch = scratchPathFor(path);
    if (!confirmed(QString::fromStdString("Compact: " + path + "\n(using " + scratch + ")"))) return;
    mb_Running = true;
    WindowScreen screen;
    Upkeep(ctx_.registry(), ctx_.reporter(), screen).compact(path);
    mb_Running = false;
}

void RepairPage::Cmd_Repair_Click() {
    const std::string path = ctx_.txt_mdbfile(0)->text().toStdString();
    if (!confirmed(QString::fromStdString("Repair: " + path))) return;
    mb_Running = true;
    WindowScreen screen;
    Upkeep(ctx_.registry(), ctx_.reporter(), screen).repair(path);
    mb_Running = false;
}

}  // namespace upkeep
