#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace ui {

/// The program's title: every message box that names no title of its own shows it.
inline constexpr const char* kProgramTitle = "Tabwright";

/// The button sets a message box offers.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };

/// The icon of a message box.
enum class Icon { None, Information, Question, Warning, Critical };

/// The operator's answer to a message box. `Closed` is a box dismissed without a choice
/// (Escape or the window's close button on a box that has no Cancel).
enum class Answer { Ok, Cancel, Yes, No, Closed };

/// What a file dialog is asked to show.
struct FileRequest {
    enum class Mode { Open, SaveAs };
    Mode mode = Mode::Open;
    /// The file name the dialog starts with (may be empty, relative or a bare name).
    QString initialPath;
    /// A Qt name filter such as "MDB Files (*.mdb *.MDB)"; matched without regard to letter case.
    QString filter;
    /// Appended when the operator types a name without a suffix (no leading dot).
    QString defaultSuffix;
    /// Window caption; empty means the toolkit's own.
    QString caption;
    /// Save As only: ask before an existing file is chosen. Off where the program itself refuses
    /// to overwrite (creating a data file), so that the operator hears of it once.
    bool confirmOverwrite = false;
};

/// Message boxes and file dialogs, handed to every window instead of calling the toolkit directly,
/// so that tests can script the operator's answers (see tests/support/scripted_dialogs.h).
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Shows a modal message box and returns the answer. An empty title means kProgramTitle.
    virtual Answer message(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                           const QString& title = QString()) = 0;

    /// Shows a file dialog. Returns the chosen path, or nullopt when the operator cancels.
    /// Any other failure of the dialog is thrown as std::runtime_error.
    virtual std::optional<QString> file(const FileRequest& request) = 0;

    /// Asks for the value of the parameter `name` of a statement about to run (ParameterDialog).
    /// Returns the text typed, or nullopt when the operator cancels.
    virtual std::optional<QString> parameterValue(const QString& name) = 0;

    /// Dialogs whose boxes belong to `window`: shown in front of it, with `window` active again
    /// once a box is closed. The default hands every box to this object (a scripted operator
    /// answers for every window alike).
    virtual std::unique_ptr<Dialogs> ownedBy(QWidget* window);
};

/// The program's implementation: QMessageBox and QFileDialog, parented to a window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    Answer message(const QString& text, Buttons buttons, Icon icon, const QString& title) override;
    std::optional<QString> file(const FileRequest& request) override;
    std::optional<QString> parameterValue(const QString& name) override;
    std::unique_ptr<Dialogs> ownedBy(QWidget* window) override;

private:
    /// The window a box is shown over: the active one of the program, else the given parent.
    QWidget* owner() const;
    QWidget* parent_;
    mutable QPointer<QWidget> lastOwner_;
};

/// The title a box really shows: the given one, or the program's title when none is given.
QString effectiveTitle(const QString& title);

/// A message's text as the box shows it: the text itself (escaped), its line breaks kept, and
/// every run of it without blanks that holds a path separator joined (U+2060 between its
/// characters) so that a path is never broken in the middle of a name.
QString messageHtml(const QString& text);

}  // namespace ui
