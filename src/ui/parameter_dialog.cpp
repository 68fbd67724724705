#include "ui/parameter_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/dialogs.h"

namespace ui {

ParameterDialog::ParameterDialog(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName("ParameterDialog");
    // The title is the program's, as on its message boxes: a long name would not fit a title bar.
    setWindowTitle(effectiveTitle(QString()));
    prompt = new QLabel("Enter value: " + name, this);
    prompt->setObjectName("lbl_Parameter");
    // A long name ([Forms]![Sales by Year Dialog]![BeginningDate]) wraps instead of widening the box.
    prompt->setWordWrap(true);
    prompt->setTextFormat(Qt::PlainText);
    edit = new QLineEdit(this);
    edit->setObjectName("txt_Parameter");
    prompt->setBuddy(edit);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(prompt);
    column->addWidget(edit);
    column->addWidget(buttons);
    setMinimumWidth(320);
    edit->setFocus();
}

QString ParameterDialog::value() const { return edit->text(); }

}  // namespace ui
