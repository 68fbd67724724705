#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include "ui/parameter_dialog.h"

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
    std::optional<QString> parameterValue(const QString& name) override { return to_.parameterValue(name); }

private:
    Dialogs& to_;
};

}  // namespace

QWidget* QtDialogs::owner() const {
    // A box belongs in front of the window the operator works in (the viewer, the readings chart),
    // not behind it over the main window. Right after a box or file dialog closes no window is
    // active yet (the window manager hands the activation back later): the window the last one
    // was shown over is the one still worked in.
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible()) lastOwner_ = active;
    else if (!lastOwner_ || !lastOwner_->isVisible()) lastOwner_ = parent_;
    return lastOwner_;
}

QString messageHtml(const QString& text) {
    // Blanks are kept as typed ("Delete  attachment for ..."), and lines wrap only at them.
    QString html = "<div style=\"white-space:pre-wrap\">";
    const QStringList lines = QString(text).replace("\r\n", "\n").split('\n');
    for (int l = 0; l < lines.size(); ++l) {
        if (l > 0) html += "<br>";
        const QStringList words = lines[l].split(' ');
        for (int w = 0; w < words.size(); ++w) {
            if (w > 0) html += ' ';
            // A path breaks only where the operator would: between the words around it. A word
            // joiner between its characters takes away the breaks the text layout would find
            // after "/", "-" or ".".
            QString word = words[w];
            if (word.contains('/') || word.contains('\\')) {
                QString joined;
                for (qsizetype i = 0; i < word.size(); ++i) {
                    if (i > 0) joined += QChar(0x2060);
                    joined += word[i];
                }
                word = joined;
            }
            html += word.toHtmlEscaped();
        }
    }
    return html + "</div>";
}

std::unique_ptr<Dialogs> Dialogs::ownedBy(QWidget*) { return std::make_unique<Forwarding>(*this); }

std::unique_ptr<Dialogs> QtDialogs::ownedBy(QWidget* window) { return std::make_unique<QtDialogs>(window); }

Answer QtDialogs::message(const QString& text, Buttons buttons, Icon icon, const QString& title) {
    QMessageBox box(messageIcon(icon), effectiveTitle(title), QString(), standardButtons(buttons), owner());
    box.setTextFormat(Qt::RichText);
    box.setText(messageHtml(text));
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
    QFileDialog dialog(owner(), request.caption);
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

std::optional<QString> QtDialogs::parameterValue(const QString& name) {
    ParameterDialog dialog(name, owner());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // As after a message box: the operator goes on in the window that asked.
    if (parent_ && parent_->isVisible()) {
        parent_->window()->raise();
        parent_->window()->activateWindow();
    }
    if (!accepted) return std::nullopt;
    return dialog.value();
}

}  // namespace ui
