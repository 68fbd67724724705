#include "schema/tables_page.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/widgets.h"

namespace schema {

TablesPage::TablesPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Tables");
    Label1_5 = ui::makeLabel(this, "Label1(5)", "Name");
    txt_TableName = ui::named(new QLineEdit(this), "txt_TableName");
    Label1_7 = ui::makeLabel(this, "Label1(7)", "Connect");
    txt_TableConnect = ui::named(new QLineEdit(this), "txt_TableConnect");
    Label1_4 = ui::makeLabel(this, "Label1(4)", "SourceTableName");
    txt_SourceTableName = ui::named(new QLineEdit(this), "txt_SourceTableName");
    cmd_NewTable = ui::makeButton(this, "cmd_NewTable", "New");
    cmd_SaveTable = ui::makeButton(this, "cmd_SaveTable", "Save");
    cmd_SaveTable->setEnabled(false);
    cmd_DeleteTable = ui::makeButton(this, "cmd_DeleteTable", "Delete");

    auto* boxes = new QFormLayout;
    boxes->addRow(Label1_5, txt_TableName);
    boxes->addRow(Label1_7, txt_TableConnect);
    boxes->addRow(Label1_4, txt_SourceTableName);
    auto* page = new QVBoxLayout(this);
    page->addLayout(boxes);
    page->addLayout(ui::buttonRow({cmd_NewTable, cmd_SaveTable, cmd_DeleteTable}));
    page->addStretch(1);

    connect(cmd_NewTable, &QPushButton::clicked, this, [this] { cmd_NewTable_Click(); });
    connect(cmd_SaveTable, &QPushButton::clicked, this, [this] { cmd_SaveTable_Click(); });
    connect(cmd_DeleteTable, &QPushButton::clicked, this, [this] { cmd_DeleteTable_Click(); });
}

// The table commands arrive with the Tables page's behaviour.
void TablesPage::DisplayTableProperties() {}
void TablesPage::cmd_NewTable_Click() {}
void TablesPage::cmd_SaveTable_Click() {}
void TablesPage::cmd_DeleteTable_Click() {}

}  // namespace schema
