#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace ui {

/// The small dialog that asks for the value of one parameter of a statement: "Enter value:" and the
/// parameter's name over an edit that has the focus, OK and Cancel, under the program's title.
class ParameterDialog : public QDialog {
    Q_OBJECT
public:
    ParameterDialog(const QString& name, QWidget* parent = nullptr);

    /// The text typed, as typed (blanks kept: a value may hold them).
    QString value() const;

    QLabel* prompt;
    QLineEdit* edit;
    QDialogButtonBox* buttons;
};

}  // namespace ui
