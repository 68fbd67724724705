#include "schema/fields_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/widgets.h"

namespace schema {

FieldsPage::FieldsPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Fields");
    Label2_0 = ui::makeLabel(this, "Label2(0)", "Fields");
    lst_Fields = ui::named(new QListWidget(this), "lst_Fields");
    Txt_ListFieldOrdinal = ui::named(new QLineEdit(this), "Txt_ListFieldOrdinal");
    Label1_13 = ui::makeLabel(this, "Label1(13)", "Name");
    txt_FieldName = ui::named(new QLineEdit(this), "txt_FieldName");
    Label1_12 = ui::makeLabel(this, "Label1(12)", "Type");
    Cmb_FieldType = ui::named(new QComboBox(this), "Cmb_FieldType");
    Cmb_FieldType->setEditable(true);
    Cmb_FieldType->setInsertPolicy(QComboBox::NoInsert);
    txt_FieldType = ui::named(new QLineEdit(this), "txt_FieldType");
    txt_FieldType->setVisible(false);
    Label1_11 = ui::makeLabel(this, "Label1(11)", "Size");
    txt_FieldSize = ui::named(new QLineEdit(this), "txt_FieldSize");
    Label1_10 = ui::makeLabel(this, "Label1(10)", "Attributes");
    Lbl_FieldAttributes = ui::makeLabel(this, "Lbl_FieldAttributes", QString());
    chk_FieldRequired = ui::named(new QCheckBox("Required", this), "chk_FieldRequired");
    chk_AllowZeroLength = ui::named(new QCheckBox("Allow zero length", this), "chk_AllowZeroLength");
    Label1_8 = ui::makeLabel(this, "Label1(8)", "Ordinal:");
    Txt_FieldOrdinal = ui::named(new QLineEdit(this), "Txt_FieldOrdinal");
    Text1 = ui::named(new QPlainTextEdit(this), "Text1");
    Text1->setPlainText("1=Boolean\n2=Byte\n3=Integer\n4=LongIntger\n5=Currency\n6=Single\n7=Double\n8=Date\n"
                        "9=\n10=TEXT\n11=LongBina\nry\n12=Memo\n");
    Text1->setVisible(false);
    cmd_newfield = ui::makeButton(this, "cmd_newfield", "New");
    cmd_SaveField = ui::makeButton(this, "cmd_SaveField", "Save");
    cmd_SaveField->setEnabled(false);
    cmd_deleteField = ui::makeButton(this, "cmd_deleteField", "Delete");

    auto* left = new QVBoxLayout;
    ui::addLabelled(left, Label2_0, lst_Fields, 1);
    left->addWidget(Txt_ListFieldOrdinal);

    auto* type = new QHBoxLayout;
    type->addWidget(Cmb_FieldType, 1);
    type->addWidget(txt_FieldType);
    auto* boxes = new QFormLayout;
    boxes->addRow(Label1_13, txt_FieldName);
    boxes->addRow(Label1_12, type);
    boxes->addRow(Label1_11, txt_FieldSize);
    boxes->addRow(Label1_10, Lbl_FieldAttributes);
    boxes->addRow(QString(), chk_FieldRequired);
    boxes->addRow(QString(), chk_AllowZeroLength);
    boxes->addRow(Label1_8, Txt_FieldOrdinal);
    auto* right = new QVBoxLayout;
    right->addLayout(boxes);
    right->addLayout(ui::buttonRow({cmd_newfield, cmd_SaveField, cmd_deleteField}));
    right->addWidget(Text1);
    right->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 2);
    page->addLayout(right, 3);

    connect(lst_Fields, &QListWidget::itemSelectionChanged, this, [this] { lst_Fields_Click(); });
    connect(cmd_newfield, &QPushButton::clicked, this, [this] { cmd_newfield_Click(); });
    connect(cmd_SaveField, &QPushButton::clicked, this, [this] { cmd_SaveField_Click(); });
    connect(cmd_deleteField, &QPushButton::clicked, this, [this] { cmd_deleteField_Click(); });
}

// The field commands and the type list arrive with the Fields page's behaviour.
void FieldsPage::LoadFieldTypeList() {}
bool FieldsPage::LoadFieldList() { return false; }
void FieldsPage::DisplayFieldProperties() {}
void FieldsPage::lst_Fields_Click() {}
void FieldsPage::cmd_newfield_Click() {}
void FieldsPage::cmd_SaveField_Click() {}
void FieldsPage::cmd_deleteField_Click() {}

}  // namespace schema
