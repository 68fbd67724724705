#include "upkeep/repair_page.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "engine/engine.h"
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

    // Room around the captions: the style's own margin leaves the text touching the border.
    for (QPushButton* b : {Cmd_Compact, Cmd_Repair})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 4 * b->fontMetrics().averageCharWidth() + 16);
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

bool RepairPage::confirmed(const std::string& path, const QString& prompt, const std::string& label) {
    if (mb_Running) return false;
    // A file that is only read (a Jet file) is refused before the question, not after the Yes.
    const std::string reason = engine::DBEngine::instance().ReadOnlyReason(path);
    if (!reason.empty()) {
        ctx_.reporter().ShowError(reason, label + path);
        return false;
    }
    return ctx_.dialogs().message(prompt, ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
}

void RepairPage::Cmd_Compact_Click() {
    // The path is read once: every later step, message and label uses this text.
    const std::string path = ctx_.txt_mdbfile(0)->text().toStdString();
    const std::string scratch = scratchPathFor(path);
    if (!confirmed(path, QString::fromStdString("Compact: " + path + "\n(using " + scratch + ")"), "CompactDatabase "))
        return;
    mb_Running = true;
    WindowScreen screen;
    Upkeep(ctx_.registry(), ctx_.reporter(), screen).compact(path);
    mb_Running = false;
}

void RepairPage::Cmd_Repair_Click() {
    const std::string path = ctx_.txt_mdbfile(0)->text().toStdString();
    if (!confirmed(path, QString::fromStdString("Repair: " + path), "RepairDatabase ")) return;
    mb_Running = true;
    WindowScreen screen;
    Upkeep(ctx_.registry(), ctx_.reporter(), screen).repair(path);
    mb_Running = false;
}

}  // namespace upkeep
