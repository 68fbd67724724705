#include "schema/indexes_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/widgets.h"

namespace schema {

IndexesPage::IndexesPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Indexes");
    label_2 = ui::makeLabel(this, "label(2)", "Indexes");
    lst_Indexes = ui::named(new QListWidget(this), "lst_Indexes");
    label_5 = ui::makeLabel(this, "label(5)", "Name");
    txt_IndexName = ui::named(new QLineEdit(this), "txt_IndexName");
    chk_IndexPrimary = ui::named(new QCheckBox("Primary", this), "chk_IndexPrimary");
    chk_IndexUnique = ui::named(new QCheckBox("Unique", this), "chk_IndexUnique");
    chk_Clustered = ui::named(new QCheckBox("Clustered", this), "chk_Clustered");
    chk_IndexIgnoreNulls = ui::named(new QCheckBox("IgnoreNulls", this), "chk_IndexIgnoreNulls");
    cmd_NewIndex = ui::makeButton(this, "cmd_NewIndex", "New");
    cmd_SaveIndex = ui::makeButton(this, "cmd_SaveIndex", "Save");
    cmd_deleteIndex = ui::makeButton(this, "cmd_deleteIndex", "Delete");
    label_9 = ui::makeLabel(this, "label(9)", "Fields in index");
    lst_IndexFields = ui::named(new QListWidget(this), "lst_IndexFields");
    label_3 = ui::makeLabel(this, "label(3)", "Name");
    txt_IndexFieldName = ui::named(new QLineEdit(this), "txt_IndexFieldName");
    cmd_NewIndexField = ui::makeButton(this, "cmd_NewIndexField", "New");
    cmd_SaveIndexField = ui::makeButton(this, "cmd_SaveIndexField", "Save");
    cmd_DeleteIndexField = ui::makeButton(this, "cmd_DeleteIndexField", "Delete");

    auto* indexes = new QVBoxLayout;
    ui::addLabelled(indexes, label_2, lst_Indexes, 1);

    auto* index = new QVBoxLayout;
    ui::addLabelled(index, label_5, txt_IndexName);
    for (QCheckBox* box : {chk_IndexPrimary, chk_IndexUnique, chk_Clustered, chk_IndexIgnoreNulls})
        index->addWidget(box);
    index->addLayout(ui::buttonRow({cmd_NewIndex, cmd_SaveIndex, cmd_deleteIndex}));
    index->addStretch(1);

    auto* fields = new QVBoxLayout;
    ui::addLabelled(fields, label_9, lst_IndexFields, 1);
    ui::addLabelled(fields, label_3, txt_IndexFieldName);
    fields->addLayout(ui::buttonRow({cmd_NewIndexField, cmd_SaveIndexField, cmd_DeleteIndexField}));

    auto* page = new QHBoxLayout(this);
    page->addLayout(indexes, 1);
    page->addLayout(index, 1);
    page->addLayout(fields, 1);

    connect(lst_Indexes, &QListWidget::itemSelectionChanged, this, [this] { lst_Indexes_Click(); });
    connect(lst_IndexFields, &QListWidget::itemSelectionChanged, this, [this] { lst_IndexFields_Click(); });
    connect(cmd_NewIndex, &QPushButton::clicked, this, [this] { cmd_NewIndex_Click(); });
    connect(cmd_SaveIndex, &QPushButton::clicked, this, [this] { cmd_SaveIndex_Click(); });
    connect(cmd_deleteIndex, &QPushButton::clicked, this, [this] { cmd_deleteIndex_Click(); });
    connect(cmd_NewIndexField, &QPushButton::clicked, this, [this] { cmd_NewIndexField_Click(); });
    connect(cmd_SaveIndexField, &QPushButton::clicked, this, [this] { cmd_SaveIndexField_Click(); });
    connect(cmd_DeleteIndexField, &QPushButton::clicked, this, [this] { cmd_DeleteIndexField_Click(); });
}

// The index commands arrive with the Indexes page's behaviour.
bool IndexesPage::LoadIndexList() { return false; }
bool IndexesPage::LoadIndexFieldList() { return false; }
void IndexesPage::lst_Indexes_Click() {}
void IndexesPage::lst_IndexFields_Click() {}
void IndexesPage::cmd_NewIndex_Click() {}
void IndexesPage::cmd_SaveIndex_Click() {}
void IndexesPage::cmd_deleteIndex_Click() {}
void IndexesPage::cmd_NewIndexField_Click() {}
void IndexesPage::cmd_SaveIndexField_Click() {}
void IndexesPage::cmd_DeleteIndexField_Click() {}

}  // namespace schema
