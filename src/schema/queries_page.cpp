#include "schema/queries_page.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/widgets.h"

namespace schema {

QueriesPage::QueriesPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_Queries");
    Label1_2 = ui::makeLabel(this, "Label1(2)", "Queries");
    lst_Queries = ui::named(new QListWidget(this), "lst_Queries");
    Label1_0 = ui::makeLabel(this, "Label1(0)", "Name");
    txt_QueryName = ui::named(new QLineEdit(this), "txt_QueryName");
    Label1_1 = ui::makeLabel(this, "Label1(1)", "SQL");
    txt_QuerySQL = ui::named(new QPlainTextEdit(this), "txt_QuerySQL");
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::Monospace);  // falls back to the system's fixed font
    fixed.setFamilies({"Courier New", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    txt_QuerySQL->setFont(fixed);
    cmd_NewQuery = ui::makeButton(this, "cmd_NewQuery", "New");
    cmd_SaveQuery = ui::makeButton(this, "cmd_SaveQuery", "Save");
    cmd_SaveQuery->setEnabled(false);
    cmd_deletequery = ui::makeButton(this, "cmd_deletequery", "Delete");

    auto* left = new QVBoxLayout;
    ui::addLabelled(left, Label1_2, lst_Queries, 1);
    auto* right = new QVBoxLayout;
    ui::addLabelled(right, Label1_0, txt_QueryName);
    ui::addLabelled(right, Label1_1, txt_QuerySQL, 1);
    right->addLayout(ui::buttonRow({cmd_NewQuery, cmd_SaveQuery, cmd_deletequery}));
    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 2);
    page->addLayout(right, 3);

    connect(lst_Queries, &QListWidget::itemSelectionChanged, this, [this] { lst_Queries_Click(); });
    connect(cmd_NewQuery, &QPushButton::clicked, this, [this] { cmd_NewQuery_Click(); });
    connect(cmd_SaveQuery, &QPushButton::clicked, this, [this] { cmd_SaveQuery_Click(); });
    connect(cmd_deletequery, &QPushButton::clicked, this, [this] { cmd_deletequery_Click(); });
}

// The stored-query commands arrive with the Queries page's behaviour.
bool QueriesPage::LoadQueryList() { return false; }
void QueriesPage::DisplayQueryProperties() {}
void QueriesPage::lst_Queries_Click() {}
void QueriesPage::cmd_NewQuery_Click() {}
void QueriesPage::cmd_SaveQuery_Click() {}
void QueriesPage::cmd_deletequery_Click() {}

}  // namespace schema
