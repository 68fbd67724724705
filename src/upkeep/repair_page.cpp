#include "upkeep/repair_page.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "engine/engine.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

namespace upkeep {

namespace {

// While a repair runs, the one control that takes the operator's clicks and keys is the page's
// Cancel (and Esc); every other click, key, shortcut and the window's close go nowhere, so that no
// other command starts on the file meanwhile and none is played back when the work ends.
class CancelOnly : public QObject {
public:
    explicit CancelOnly(QPushButton* cancel) : cancel_(cancel) {}
    bool requested = false;

protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
                requested = true;
                return true;
            }
            [[fallthrough]];
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The window passes them on to the widget under the pointer or with the focus, where
            // they are looked at again.
            return !target->isWindowType() && target != cancel_;
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

private:
    QPushButton* cancel_;
};

// The window's own screen: the hourglass of the toolkit seam, and repaints without the operator's
// clicks and keys, which wait until the work is done; while a Cancel is offered, that alone.
class WindowScreen : public Screen {
public:
    explicit WindowScreen(RepairPage& page) : page_(page), gate_(page.Cmd_Cancel) {
        QObject::connect(page.Cmd_Cancel, &QPushButton::clicked, &gate_, [this] { gate_.requested = true; });
    }
    void setHourglass() override { ui::setHourglass(); }
    void setDefaultPointer() override { ui::setDefaultPointer(); }
    void keepAlive() override {
        if (offered_) QCoreApplication::processEvents();
        else ui::repaintOnly();
    }
    void offerCancel(bool on) override {
        offered_ = on;
        gate_.requested = false;
        page_.lbl_Progress->clear();
        page_.Cmd_Cancel->setVisible(on);
        page_.lbl_Progress->setVisible(on);
        if (on) {
            qApp->installEventFilter(&gate_);
            page_.Cmd_Cancel->setFocus();
        } else {
            qApp->removeEventFilter(&gate_);
        }
    }
    bool cancelRequested() override { return gate_.requested; }
    void showProgress(const std::string& text) override { page_.lbl_Progress->setText(QString::fromStdString(text)); }

private:
    RepairPage& page_;
    CancelOnly gate_;
    bool offered_ = false;
};

}  // namespace

RepairPage::RepairPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Repair");
    Cmd_Compact = ui::makeButton(this, "Cmd_Compact", "Compact Database");
    Cmd_Repair = ui::makeButton(this, "Cmd_Repair", "Repair Database");
    Cmd_Cancel = ui::makeButton(this, "Cmd_Cancel", "Cancel");
    lbl_Progress = ui::makeLabel(this, "lbl_Progress", "");
    Cmd_Cancel->setVisible(false);
    lbl_Progress->setVisible(false);

    // Room around the captions: the style's own margin leaves the text touching the border.
    for (QPushButton* b : {Cmd_Compact, Cmd_Repair})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 4 * b->fontMetrics().averageCharWidth() + 16);
    auto* column = new QVBoxLayout;
    column->addWidget(Cmd_Compact);
    column->addWidget(Cmd_Repair);
    auto* buttons = new QHBoxLayout;
    buttons->addLayout(column);
    buttons->addStretch(1);
    // The progress line takes the page's width, so that a long path does not widen the buttons.
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addWidget(Cmd_Cancel);
    cancelRow->addStretch(1);
    auto* page = new QVBoxLayout(this);
    page->addLayout(buttons);
    page->addSpacing(12);
    page->addWidget(lbl_Progress);
    page->addLayout(cancelRow);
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
    WindowScreen screen(*this);
    Upkeep(ctx_.registry(), ctx_.reporter(), screen).compact(path);
    mb_Running = false;
}

void RepairPage::Cmd_Repair_Click() {
    const std::string path = ctx_.txt_mdbfile(0)->text().toStdString();
    if (!confirmed(path, QString::fromStdString("Repair: " + path), "RepairDatabase ")) return;
    mb_Running = true;
    WindowScreen screen(*this);
    Upkeep(ctx_.registry(), ctx_.reporter(), screen).repair(path);
    mb_Running = false;
}

}  // namespace upkeep
