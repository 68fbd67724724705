#include "transfer/data_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/widgets.h"

namespace transfer {

DataPage::DataPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Data");
    label_0 = ui::makeLabel(this, "label(0)", "Tables");
    lst_RHtables = ui::named(new QListWidget(this), "lst_RHtables");
    Label1_6 = ui::makeLabel(this, "Label1(6)", "New Name");
    txt_As = ui::named(new QLineEdit(this), "txt_As");
    Label1_3 = ui::makeLabel(this, "Label1(3)", "Where");
    txt_CopyWhere = ui::named(new QLineEdit(this), "txt_CopyWhere");
    txt_CopyWhere->setPlaceholderText("[TYPE]<0");
    chk_WithData = ui::named(new QCheckBox("With data", this), "chk_WithData");
    cmd_copy[0] = ui::makeButton(this, "cmd_copy(0)", ">>Copy Table>>");
    cmd_copy[1] = ui::makeButton(this, "cmd_copy(1)", "<<Copy Table<<");
    cmd_attach[0] = ui::makeButton(this, "cmd_attach(0)", ">Attach>");
    cmd_attach[1] = ui::makeButton(this, "cmd_attach(1)", "<Attach<");
    cmd_View[0] = ui::makeButton(this, "cmd_View(0)", "View");
    cmd_View[1] = ui::makeButton(this, "cmd_View(1)", "View");

    auto* boxes = new QFormLayout;
    boxes->addRow(Label1_6, txt_As);
    boxes->addRow(Label1_3, txt_CopyWhere);
    boxes->addRow(QString(), chk_WithData);

    auto* arrows = new QGridLayout;
    arrows->addWidget(cmd_copy[0], 0, 0);
    arrows->addWidget(cmd_copy[1], 0, 1);
    arrows->addWidget(cmd_attach[0], 1, 0);
    arrows->addWidget(cmd_attach[1], 1, 1);

    auto* middle = new QVBoxLayout;
    middle->addLayout(boxes);
    middle->addSpacing(8);
    middle->addLayout(arrows);
    middle->addStretch(1);
    middle->addLayout(ui::buttonRow({cmd_View[0]}));

    auto* right = new QVBoxLayout;
    ui::addLabelled(right, label_0, lst_RHtables, 1);
    right->addLayout(ui::buttonRow({cmd_View[1]}));

    auto* page = new QHBoxLayout(this);
    page->addLayout(middle, 3);
    page->addLayout(right, 2);

    for (int i = 0; i < 2; ++i) {
        connect(cmd_copy[i], &QPushButton::clicked, this, [this, i] { cmd_copy_Click(i); });
        connect(cmd_attach[i], &QPushButton::clicked, this, [this, i] { cmd_attach_Click(i); });
        connect(cmd_View[i], &QPushButton::clicked, this, [this, i] { cmd_View_Click(i); });
    }
}

// The table-transfer commands arrive with the table services.
void DataPage::cmd_copy_Click(int) {}
void DataPage::cmd_attach_Click(int) {}
void DataPage::cmd_View_Click(int) {}

}  // namespace transfer
