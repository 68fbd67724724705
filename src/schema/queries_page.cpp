/*
 * Lists the stored queries of slot 0, shows the selected one's name, SQL and parameters, and
 * creates, changes or deletes queries through the engine. The list's selection drives the display:
 * a change of selection reaches DisplayQueryProperties, which refills the boxes and then disables
 * Save. Save and Delete write to the engine and call LoadQueryList, which rebuilds the list from
 * what the engine now holds. Two pieces of state link these steps: mb_NewQuery decides whether
 * Save appends a query or changes the selected one, and crlf_ carries the line-end form of the
 * displayed SQL to typedSql.
 */
#include "schema/queries_page.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QSignalBlocker>
#include <functional>

#include "schema/field_types.h"
#include "schema/page_support.h"
#include "ui/widgets.h"

namespace schema {

namespace {

// QString's std::string conversions use UTF-8 in both directions, so names and SQL keep their
// non-ASCII characters only while the engine's strings are UTF-8 too.
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

}  // namespace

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
    lbl_Parameters = ui::makeLabel(this, "lbl_Parameters", "Parameters");
    lst_QueryParameters = ui::named(new QListWidget(this), "lst_QueryParameters");
    // The parameters are for reading only: they follow from the query's SQL, so the list takes
    // neither selection nor focus.
    lst_QueryParameters->setSelectionMode(QAbstractItemView::NoSelection);
    lst_QueryParameters->setFocusPolicy(Qt::NoFocus);
    lst_QueryParameters->setWordWrap(true);
    cmd_NewQuery = ui::makeButton(this, "cmd_NewQuery", "New");
    cmd_SaveQuery = ui::makeButton(this, "cmd_SaveQuery", "Save");
    cmd_SaveQuery->setEnabled(false);
    cmd_deletequery = ui::makeButton(this, "cmd_deletequery", "Delete");

    auto* left = new QVBoxLayout;
    ui::addLabelled(left, Label1_2, lst_Queries, 1);
    auto* right = new QVBoxLayout;
    ui::addLabelled(right, Label1_0, txt_QueryName);
    // The parameters beside the SQL they come from.
    auto* sql = new QVBoxLayout;
    ui::addLabelled(sql, Label1_1, txt_QuerySQL, 1);
    auto* parameters = new QVBoxLayout;
    ui::addLabelled(parameters, lbl_Parameters, lst_QueryParameters, 1);
    auto* sqlRow = new QHBoxLayout;
    sqlRow->addLayout(sql, 3);
    sqlRow->addLayout(parameters, 2);
    right->addLayout(sqlRow, 1);
    right->addLayout(ui::buttonRow({cmd_NewQuery, cmd_SaveQuery, cmd_deletequery}));
    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 2);
    page->addLayout(right, 3);

    // itemSelectionChanged also fires when the selection is cleared, so the handler must cope with
    // no selected entry.
    connect(lst_Queries, &QListWidget::itemSelectionChanged, this, [this] { lst_Queries_Click(); });
    connect(cmd_NewQuery, &QPushButton::clicked, this, [this] { cmd_NewQuery_Click(); });
    connect(cmd_SaveQuery, &QPushButton::clicked, this, [this] { cmd_SaveQuery_Click(); });
    connect(cmd_deletequery, &QPushButton::clicked, this, [this] { cmd_deletequery_Click(); });
    // textChanged fires for text set by the program as well as for typing. Code that fills the
    // boxes must therefore set the Save button's state afterwards.
    connect(txt_QueryName, &QLineEdit::textChanged, this, [this] { cmd_SaveQuery->setEnabled(true); });
    connect(txt_QuerySQL, &QPlainTextEdit::textChanged, this, [this] { cmd_SaveQuery->setEnabled(true); });
}

// True means the engine reported at least one query, not that each name could be read. When slot 0
// cannot be opened the list is left empty and the result is false.
bool QueriesPage::LoadQueryList() {
    // This list goes on after a failed step: one unreadable query must not hide the others.
    const auto step = [this](const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            database::reportCurrentError(ctx_.reporter(), "LoadQueryList");
        }
    };
    step([this] {
        // Emptying the list is no selection by the operator.
        const QSignalBlocker quiet(lst_Queries);
        lst_Queries->clear();
    });
    if (!ctx_.OpenDataFile(0)) return false;
    int count = 0;
    // If reading the count fails, count stays 0 and the page is treated as having no queries.
    step([&] { count = ctx_.mdb_Slot(0).GetQueryDefs().Count(); });
    if (count == 0) {
        ui::selectRow(lst_Queries, -1);
        cmd_SaveQuery->setEnabled(false);
        return false;
    }
    // A query whose name cannot be read gets no row, so rows and engine positions can differ: if
    // item 1 of 0 to 2 fails, row 1 holds item 2. Lookups elsewhere therefore go by the entry's
    // text, not its row.
    for (int i = 0; i < count; ++i) step([&] { lst_Queries->addItem(q(ctx_.mdb_Slot(0).GetQueryDefs().Item(i).Name())); });
    step([this] { ui::selectRow(lst_Queries, 0); });
    return true;
}

void QueriesPage::DisplayQueryProperties() {
    if (ctx_.OpenDataFile(0) && selectedRow(lst_Queries) >= 0) {
        const engine::QueryDef query = ctx_.mdb_Slot(0).GetQueryDefs().Item(s(selectedText(lst_Queries)));
        txt_QueryName->setText(q(query.Name()));
        const QString sql = q(query.SQL());
        // The text box hands its text back with plain \n line ends, so the stored form has to be
        // noted here before the SQL goes in.
        crlf_ = sql.contains(QLatin1String("\r\n"));
        txt_QuerySQL->setPlainText(sql);
        showParameters(&query);
    } else {
        txt_QueryName->clear();
        txt_QuerySQL->clear();
        crlf_ = false;
        showParameters(nullptr);
    }
    // Must come last, since filling the boxes above has just enabled Save.
    cmd_SaveQuery->setEnabled(false);
}

// A null query leaves the list empty, while a query without parameters shows "(none)". Only engine
// errors are handled here; anything else passes to the caller.
void QueriesPage::showParameters(const engine::QueryDef* query) {
    lst_QueryParameters->clear();
    if (!query) return;
    try {
        for (const engine::Parameter& p : query->Parameters()) {
            QString type = "undeclared";
            for (const FieldTypeEntry& t : kFieldTypes)
                if (p.declared && t.code == p.type) type = t.text;
            lst_QueryParameters->addItem(q(p.name) + ": " + type);
        }
        if (lst_QueryParameters->count() == 0) lst_QueryParameters->addItem("(none)");
    } catch (const engine::Error& e) {
        // A query that does not translate here (a table it reads is missing) still shows its SQL.
        lst_QueryParameters->addItem("(not known: " + q(e.description()) + ")");
    }
}

void QueriesPage::showState() {
    Label1_0->setText(mb_NewQuery ? "Name (new query)" : "Name");
    txt_QueryName->setPlaceholderText(mb_NewQuery ? "name of the new query" : QString());
}

void QueriesPage::lst_Queries_Click() {
    // Picking a query does not end the new-query state: the label keeps saying so, so that the
    // next Save is not taken for a change of the query shown.
    showState();
    try {
        DisplayQueryProperties();
    } catch (...) {
        // The selection handling is the nearest caller with a handler; it keeps the failure from
        // leaving the event loop.
        database::reportCurrentError(ctx_.reporter(), "DisplayQueryProperties");
    }
}

void QueriesPage::cmd_NewQuery_Click() {
    // Set before the selection is cleared, because that runs lst_Queries_Click at once and its
    // showState reads the flag.
    mb_NewQuery = true;
    // No query stays highlighted while a new one is entered; its handling empties the boxes.
    lst_Queries->clearSelection();
    // Clearing a selection disables Save through DisplayQueryProperties, so it is enabled again
    // after that.
    cmd_SaveQuery->setEnabled(true);
    cmd_NewQuery->setEnabled(false);
    // With nothing selected beforehand, clearSelection raises no signal, so the boxes are emptied
    // here as well.
    txt_QueryName->clear();
    txt_QuerySQL->clear();
    lst_QueryParameters->clear();
    crlf_ = false;
    mb_NewQuery = true;
    showState();
}

// Gives the SQL back in its stored line-end form: "SELECT *\r\nFROM T" is read from the box as
// "SELECT *\nFROM T" and becomes the first form again when crlf_ is set.
std::string QueriesPage::typedSql() const {
    QString sql = txt_QuerySQL->toPlainText();
    // A save of a query that is only renamed must not rewrite its text.
    if (crlf_) sql.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return s(sql);
}

void QueriesPage::cmd_SaveQuery_Click() {
    try {
        const std::string sql = typedSql();
        if (sql.empty()) {
            ctx_.dialogs().message("Enter SQL e.g. 'SELECT * FROM SITES'");
        } else if (mb_NewQuery) {
            engine::Database& db = slotDatabase(ctx_, 0);
            engine::QueryDef query = db.CreateQueryDef();
            query.SetName(s(txt_QueryName->text()));
            query.SetSQL(sql);
            db.GetQueryDefs().Append(query);
            // Reached only once Append has succeeded; after a failure the page stays in the
            // new-query state and the next Save appends again.
            mb_NewQuery = false;
        } else {
            // Found by the list's entry, not the name box, which may hold a new name: with "A"
            // selected and "B" typed, "A" is fetched and renamed to "B".
            engine::QueryDef query = slotDatabase(ctx_, 0).GetQueryDefs().Item(s(selectedText(lst_Queries)));
            query.SetName(s(txt_QueryName->text()));
            query.SetSQL(sql);
        }
        // The name is kept before the reload, because LoadQueryList selects the first entry and
        // that overwrites the name box.
        ctx_.ms_Name() = txt_QueryName->text();
        LoadQueryList();
        selectEntryText(lst_Queries, ctx_.ms_Name());
    } catch (...) {
        ctx_.dialogs().message(q(database::currentErrorDescription()));
    }
    // Runs after success and failure alike; the next edit of either box enables Save again.
    cmd_SaveQuery->setEnabled(false);
    cmd_NewQuery->setEnabled(true);
    showState();
}

void QueriesPage::cmd_deletequery_Click() {
    if (selectedRow(lst_Queries) < 0) return;
    try {
        const QString name = selectedText(lst_Queries);
        slotDatabase(ctx_, 0).CheckUpdatable();  // a read-only file is refused before the question
        if (!ctx_.reporter().ConfirmDelete(s(name))) return;
        slotDatabase(ctx_, 0).GetQueryDefs().Delete(s(name));
        LoadQueryList();
    } catch (...) {
        ctx_.dialogs().message(q(database::currentErrorDescription()));
    }
}

}  // namespace schema
