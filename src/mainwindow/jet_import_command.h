#pragma once

#include <QString>
#include <optional>

#include "ui/dialogs.h"

class QWidget;

namespace mainwindow {

/// "Import Jet File..." of the File menu: asks for a Jet file and the new data file's name, runs
/// the import (engine::importJetFile) behind a progress box naming the table and its rows, with
/// Cancel, and reports what came over and what not.
class JetImportCommand {
public:
    /// `dialogs` and `parent` (the window the boxes belong to) must outlive the command.
    JetImportCommand(ui::Dialogs& dialogs, QWidget* parent) : dialogs_(dialogs), parent_(parent) {}

    /// Runs the command. The new data file's path when one was made and the operator wants it
    /// opened as the first data file; nullopt otherwise (cancelled, failed, or not wanted).
    std::optional<QString> run();

private:
    ui::Dialogs& dialogs_;
    QWidget* parent_;
};

}  // namespace mainwindow
