#include "ui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace ui {

QString effectiveTitle(const QString& title) {
    return title.isEmpty() ? QString::fromLatin1(kProgramTitle) : title;
}

namespace {

QMessageBox::StandardButtons standardButtons(Buttons buttons) {
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon messageIcon(Icon icon) {
    switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Hands every box to another Dialogs object.
class Forwarding : public Dialogs {
public:
    explicit Forwarding(Dialogs& to) : to_(to) {}
    Answer message(const QString& text, Buttons buttons, Icon icon, const QString& title) override {
        return to_.message(text, buttons, icon, title);
    }
    std::optional<QString> file(const FileRequest& request) override { return to_.file(request); }

private:
    Dialogs& to_;
};

}  // namespace

std::unique_ptr<Dialogs> Dialogs::ownedBy(QWidget*) { return std::make_unique<Forwarding>(*this); }

std::unique_ptr<Dialogs> QtDialogs::ownedBy(QWidget* window) { return std::make_unique<QtDialogs>(window); }

Answer QtDialogs::message(const QString& text, Buttons buttons, Icon icon, const QString& title) {
    QMessageBox box(messageIcon(icon), effectiveTitle(title), text, standardButtons(buttons), parent_);
    const int answer = box.exec();
    // The operator goes on in the window the box spoke for, not in whichever the desktop picks.
    if (parent_ && parent_->isVisible()) {
        parent_->window()->raise();
        parent_->window()->activateWindow();
    }
    switch (answer) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Closed;
    }
}

std::optional<QString> QtDialogs::file(const FileRequest& request) {
    QFileDialog dialog(parent_, request.caption);
    const bool save = request.mode == FileRequest::Mode::SaveAs;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Data files come from Windows machines with ".MDB", ".mdb" or any mix in between.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (!request.filter.isEmpty()) dialog.setNameFilter(request.filter);
    if (save && !request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.initialPath.isEmpty()) {
        const QFileInfo start(request.initialPath);
        if (start.dir().exists()) dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front();
}

}  // namespace ui
