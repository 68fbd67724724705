/*
 * Builds the page that copies or attaches a single table between two open data files, and runs its
 * buttons. A click's index is turned into a direction, which settles the source list, both paths
 * and the list to refresh; TableServices then does the database work. The left-hand table list and
 * the path boxes belong to the main window and are reached through the context, while the
 * right-hand list is the page's own. After a successful change both lists are reloaded, since they
 * show what the files hold.
 */
#include "transfer/data_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "ui/toolkit.h"
#include "ui/widgets.h"
#include "viewer/frm_edit_query.h"

namespace transfer {

namespace {

// Qt converts to and from std::string as UTF-8, so table names with letters beyond ASCII survive
// the way to the services and back.
std::string s(const QString& text) { return text.toStdString(); }
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The page keeps a reference to the context, and so does the message callback given to the
// services, so the context must outlive the page.
DataPage::DataPage(database::MainContext& context, QWidget* parent)
    : QWidget(parent),
      ctx_(context),
      services_(context.registry(), context.reporter(),
                [&context](const std::string& text) { context.dialogs().message(q(text)); }) {
    setObjectName("page_Data");
    // A large copy is one statement: let the window repaint while it runs, taking no clicks.
    services_.setTick(ui::repaintOnly);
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
    prg_Copy = ui::named(new QProgressBar(this), "prg_Copy");
    prg_Copy->setRange(0, 0);  // busy: one statement copies the rows, with no count to show
    prg_Copy->setTextVisible(false);
    prg_Copy->hide();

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
    middle->addWidget(prg_Copy);
    middle->addStretch(1);
    middle->addLayout(ui::buttonRow({cmd_View[0]}));

    auto* right = new QVBoxLayout;
    ui::addLabelled(right, label_0, lst_RHtables, 1);
    right->addLayout(ui::buttonRow({cmd_View[1]}));

    // The page has only a middle and a right column, sharing the width 3 to 2; the list of the
    // first file is not placed here.
    auto* page = new QHBoxLayout(this);
    page->addLayout(middle, 3);
    page->addLayout(right, 2);

    for (int i = 0; i < 2; ++i) {
        // The index is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(cmd_copy[i], &QPushButton::clicked, this, [this, i] { cmd_copy_Click(i); });
        connect(cmd_attach[i], &QPushButton::clicked, this, [this, i] { cmd_attach_Click(i); });
        connect(cmd_View[i], &QPushButton::clicked, this, [this, i] { cmd_View_Click(i); });
    }
    connect(chk_WithData, &QCheckBox::stateChanged, this, [this] { chk_WithData_Click(); });
    // This signal also comes for selections made by keyboard or by the program, so txt_As can
    // change without a mouse click.
    connect(lst_RHtables, &QListWidget::itemSelectionChanged, this, [this] { lst_RHtables_Click(); });
}

// Index 1 gives from 1, to 0 and the table selected in lst_RHtables; index 0 gives from 0, to 1
// and the one in the window's list. The paths are read from the boxes at the time of the call.
DataPage::Direction DataPage::direction(int Index) const {
    Direction d;
    d.from = Index == 1 ? 1 : 0;
    d.to = 1 - d.from;
    d.source = database::GetTableName(ui::listText(d.from == 0 ? ctx_.lst_tables() : lst_RHtables));
    d.sourcePath = ctx_.txt_mdbfile(d.from)->text();
    d.targetPath = ctx_.txt_mdbfile(d.to)->text();
    return d;
}

// Must choose the list by the same rule as direction, or the check would look at one list and the
// copy at the other.
bool DataPage::hasSource(int Index) const {
    return ui::selectedRow(Index == 1 ? lst_RHtables : ctx_.lst_tables()) >= 0;
}

void DataPage::cmd_copy_Click(int Index) {
    // Nothing highlighted in the source list: nothing to copy, and nothing to ask about.
    if (!hasSource(Index)) return;
    try {
        const QString where = txt_CopyWhere->text();
        if (!ctx_.OpenBothDatabases()) return;
        // The names are bound by position, so they must stay in the order of the members of
        // Direction.
        const auto [from, to, source, sourcePath, targetPath] = direction(Index);
        const QString newName = txt_As->text();
        const bool withData = chk_WithData->isChecked();

        QString rows = "with no data";
        // A condition of [TYPE]<0 reads " with data where [TYPE]<0" in the question. Without the
        // tick any condition is ignored, as CopyTable then makes only the table and its indexes.
        if (withData) rows = where.isEmpty() ? QString(" with all data") : " with data where " + where;
        const QString question = "Copy table: " + source + "\nIn: " + sourcePath + "\nAs: " + newName +
                                 "\nTo: " + targetPath + "\n" + rows;
        if (ctx_.dialogs().message(question, ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok) return;

        // Tested before the busy display starts, and without regard to letter case: "sites" is
        // refused where SITES exists.
        if (services_.TableExist(s(newName), s(targetPath))) {
            ctx_.dialogs().message("Table: " + newName + " already exists in: " + targetPath);
            return;
        }
        // The row copy is one statement that may run for a while: show that the program is busy.
        ui::setHourglass();
        prg_Copy->show();
        const bool copied =
            services_.CopyTable(s(newName), s(targetPath), s(source), s(sourcePath), withData, s(where));
        // The bar and pointer are restored before the result is looked at, so success and failure
        // both leave the page usable.
        prg_Copy->hide();
        ui::setDefaultPointer();
        if (!copied) {
            // A failed row copy leaves its empty table in the target: both lists show what the
            // files now hold, so that a retry is not met by a table the lists do not show.
            ctx_.LoadTableList();
            ctx_.LoadRHTableList();
            return;
        }
        // Stored before the lists are reloaded, because a changed selection there can overwrite
        // txt_As.
        ctx_.ms_Name() = txt_As->text();
        reloadAndSelect(to, newName);
    } catch (...) {
        prg_Copy->hide();
        ui::setDefaultPointer();
        database::reportCurrentError(ctx_.reporter(), "Copy");
        ctx_.LoadTableList();
        ctx_.LoadRHTableList();
    }
}

// Makes a link in the target file that names the source file and table; no rows are copied. The
// message shown first only informs and offers no way to cancel.
void DataPage::cmd_attach_Click(int Index) {
    if (!hasSource(Index)) return;
    try {
        if (!ctx_.OpenBothDatabases()) return;
        const auto [from, to, source, sourcePath, targetPath] = direction(Index);
        const std::string connect = ctx_.mdb_Slot(from).GetTableDefs().Item(s(source)).Connect();

        ctx_.dialogs().message("Attaching:" + source + " as:" + txt_As->text() + " SourceFile:" + sourcePath +
                               " DestinationFile:" + targetPath);
        // A connect text means the source is itself a link, and a link cannot name another link.
        // Copying has no such limit, as CopyTableDB follows the link to the file holding the rows.
        if (!connect.empty()) {
            ctx_.dialogs().message("Cannot 'chain-attach' " + source + "\nIt is an 'attached table' in " + sourcePath);
            return;
        }
        if (!services_.AttachTable(s(source), s(txt_As->text()), s(targetPath), s(sourcePath))) return;
        reloadAndSelect(to, source);
    } catch (...) {
        database::reportCurrentError(ctx_.reporter(), "Attach");
    }
}

// The search runs after the reload, as the old rows may be gone. It takes the first entry whose
// whole text matches, letter case included; with no match, found stays -1.
void DataPage::reloadAndSelect(int slot, const QString& text) {
    ctx_.LoadTableList();
    ctx_.LoadRHTableList();
    QListWidget* list = slot == 0 ? ctx_.lst_tables() : lst_RHtables;
    int found = -1;
    for (int row = 0; row < list->count() && found < 0; ++row)
        if (list->item(row)->text() == text) found = row;
    ui::selectRow(list, found);
}

void DataPage::chk_WithData_Click() {
    // Only clearing the tick empties the box; setting it leaves a condition already typed in
    // place.
    if (!chk_WithData->isChecked()) txt_CopyWhere->clear();
}

void DataPage::lst_RHtables_Click() { txt_As->setText(database::GetTableName(ui::listText(lst_RHtables))); }

// Unlike copy and attach, this does not check for a selection first; ViewTable gets the index as
// it is.
void DataPage::cmd_View_Click(int Index) { viewer::ViewTable(ctx_, Index); }

}  // namespace transfer
