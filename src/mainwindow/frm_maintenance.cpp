/*
 * Builds the main window, with two data-file rows, a table list, a tab of pages and the menus, and
 * passes the user's actions on to the pages. Slot 0 is the left-hand file and slot 1 the
 * right-hand one; the same index picks the path box, the open mark and the database. Choosing a
 * file, pressing Enter in a box or changing the tab ends in LoadMainList, which opens the first
 * box's file again, refills the table list and then prepares the page in front. The pages hold the
 * window by reference and reach the databases, lists and messages through it. Commands that may
 * meet the same trouble several times hold a OneReportEach, which ShowError consults.
 */
#include "mainwindow/frm_maintenance.h"

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <system_error>

#include "check/check_dialog.h"
#include "mainwindow/jet_import_command.h"
#include "schema/fields_page.h"
#include "schema/indexes_page.h"
#include "schema/queries_page.h"
#include "schema/tables_page.h"
#include "sites/move_sites_page.h"
#include "transfer/data_page.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"
#include "upkeep/repair_page.h"

namespace mainwindow {

namespace {

// Both spellings are listed because a pattern may be matched with regard to letter case, as on
// Linux.
const QString kMdbFilter = QStringLiteral("MDB Files (*.mdb *.MDB)");

// Qt reads and writes std::string as UTF-8 in this pair, so a name with accented letters survives
// the way from the engine to a list and back.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

Version programVersion() {
    return Version{TABWRIGHT_VERSION_MAJOR, TABWRIGHT_VERSION_MINOR, TABWRIGHT_VERSION_PATCH};
}

// Each arg() fills the lowest-numbered marker still left, so the order of the calls matters: 2, 0
// and 5 give "Version: 2.0.5".
QString aboutText(const Version& v) {
    return QStringLiteral("Data base maintenance for Fieldmark for Windows\nVersion: %1.%2.%3\nJet 3.0")
        .arg(v.major)
        .arg(v.minor)
        .arg(v.revision);
}

// Searches from the end for the last separator of either kind and keeps it in the result:
// "C:\data\a.mdb" gives "C:\data\". A bare file name has no separator and gives an empty string.
QString GetFilePath(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == QLatin1Char('\\') || path[i] == QLatin1Char('/')) return path.left(i + 1);
    }
    return QString();
}

// Expects the arguments without the program's own name, since the first one that is no option
// becomes the first data file. Only "-h" and words starting with "--" count as options; another
// word with a single dash, such as "-x", is taken as a path. Nothing stops the loop early, so
// help, version, error and paths can all be set at once and the caller decides which goes first.
CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    QStringList paths;
    for (const QString& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument.startsWith("--")) {
            // A later unknown option overwrites this text, so the last one is the one named.
            line.error = "unknown option " + argument;
        } else {
            paths << argument;
        }
    }
    // An unknown option keeps its message; the count is reported only without one. An unquoted
    // C:\My Data\New Files\a.mdb arrives as three arguments and ends here, while a path with a
    // single blank gives two and passes as two files.
    if (paths.size() > 2 && line.error.isEmpty())
        line.error = QString("%1 paths given, at most two data files are taken; put a path that holds blanks in "
                             "quotes")
                         .arg(paths.size());
    if (!paths.isEmpty()) line.first = paths[0];
    if (paths.size() > 1) line.second = paths[1];
    return line;
}

// The --screenshot and --make-sample forms are unknown to parseCommandLine, which answers them
// with an error, so such arguments must not be passed to it.
QString usageText(const QString& program) {
    return "usage: " + program + " [FIRST.MDB [SECOND.MDB]]\n"
           "       " + program + " --help | --version\n\n"
           "Opens the main window on the data files named, each argument taken as it stands (quote a\n"
           "path that holds blanks). Other forms, for making pictures and sample files:\n"
           "       " + program + " --screenshot OUT.png [--page N] [--size WxH] [--second PATH] [--table NAME]\n"
           "                 [--answer yes] [--viewer TABLE] [--click BUTTON] [--select LIST=ROW[,ROW...]]...\n"
           "                 [--menu CONTROL] [--action MENUITEM] [PATH]\n"
           "       " + program + " --make-sample PATH [--sites N]\n";
}

// Leaves an empty window: no file is opened before Form_Load or a command runs. The registry
// receives the window before its controls exist; they are made in the body.
Frm_Maintenance::Frm_Maintenance(ui::Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), registry_(*this) {
    setObjectName("Frm_Maintenance");
    setWindowTitle("Table maintenance");
    buildControls();
    buildMenus();
    resize(900, 560);
}

Frm_Maintenance::~Frm_Maintenance() = default;

// Nothing made here is deleted by hand. The controls are children of the central widget, the loose
// layouts pass to the grid that takes them in, and addTab makes the pages children of the tab
// widget, so Qt deletes them all with the window.
void Frm_Maintenance::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Data-file rows: box, "...", "New", open mark; the first on the left, the second on the right.
    auto* files = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        txt_mdbfile_[i] = ui::named(new QLineEdit(central), QString("txt_mdbfile(%1)").arg(i));
        txt_mdbfile_[i]->setPlaceholderText(i == 0 ? "First data file" : "Second data file");
        txt_mdbfile_[i]->setMinimumWidth(160);
        // The four buttons share one array: i opens and i + 2 creates a file for box i. The
        // handlers undo this with Index % 2 for the box and Index < 2 for opening, so button 3 is
        // "New" for the second file.
        cmd_Getmdbfile[i] = ui::makeButton(central, QString("cmd_Getmdbfile(%1)").arg(i), "...");
        cmd_Getmdbfile[i + 2] = ui::makeButton(central, QString("cmd_Getmdbfile(%1)").arg(i + 2), "New");
        cmd_Getmdbfile[i]->setToolTip(i == 0 ? "Choose the first data file" : "Choose the second data file");
        cmd_Getmdbfile[i + 2]->setToolTip(i == 0 ? "Create a new first data file" : "Create a new second data file");
        lbl_open[i] = ui::makeLabel(central, QString("lbl_open(%1)").arg(i), QString());
        lbl_open[i]->setAlignment(Qt::AlignCenter);
        lbl_open[i]->setFrameShape(QFrame::Panel);
        lbl_open[i]->setFrameShadow(QFrame::Sunken);
        // A label does not paint its own background by default; without this the red that
        // setOpenMark puts in the palette would not show.
        lbl_open[i]->setAutoFillBackground(true);
        // Keeps room for a version text such as "3.00", so that the row does not shift when the
        // mark is filled or emptied.
        lbl_open[i]->setMinimumWidth(lbl_open[i]->fontMetrics().horizontalAdvance("0.00") + 12);
        setOpenMark(i, nullptr);
        if (i == 1) files->addSpacing(12);
        files->addWidget(txt_mdbfile_[i], 1);
        files->addWidget(cmd_Getmdbfile[i]);
        files->addWidget(cmd_Getmdbfile[i + 2]);
        files->addWidget(lbl_open[i]);
    }
    // The second row comes and goes with the page; keep its room so the first box stays put.
    for (QWidget* w : {static_cast<QWidget*>(txt_mdbfile_[1]), static_cast<QWidget*>(cmd_Getmdbfile[1]),
                       static_cast<QWidget*>(cmd_Getmdbfile[3]), static_cast<QWidget*>(lbl_open[1])}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // One limit for all four buttons, taken from the longer caption, so that "..." and "New" do
    // not take width from the path boxes.
    for (QPushButton* b : cmd_Getmdbfile) b->setMaximumWidth(b->fontMetrics().horizontalAdvance("New") + 28);

    label_6 = ui::makeLabel(central, "label(6)", "Tables");
    lst_tables_ = ui::named(new QListWidget(central), "lst_tables");
    auto* tables = new QVBoxLayout;
    ui::addLabelled(tables, label_6, lst_tables_, 1);

    SSTab1 = ui::named(new QTabWidget(central), "SSTab1");
    dataPage = new transfer::DataPage(*this);
    queriesPage = new schema::QueriesPage(*this);
    indexesPage = new schema::IndexesPage(*this);
    fieldsPage = new schema::FieldsPage(*this);
    tablesPage = new schema::TablesPage(*this);
    repairPage = new upkeep::RepairPage(*this);
    moveSitesPage = new sites::MoveSitesPage(*this);
    // The order of these calls is the numbering of the pages: currentIndex() is compared with the
    // database::Page constants throughout, so a page added or moved here needs its constant
    // changed with it.
    SSTab1->addTab(dataPage, "Data");
    SSTab1->addTab(queriesPage, "Queries");
    SSTab1->addTab(indexesPage, "Indexes");
    SSTab1->addTab(fieldsPage, "Fields");
    SSTab1->addTab(tablesPage, "Tables");
    SSTab1->addTab(repairPage, "Repair");
    SSTab1->addTab(moveSitesPage, "Move Sites");
    SSTab1->setCurrentIndex(database::PageData);

    lbl_Status = ui::makeLabel(central, "lbl_Status", QString());
    lbl_Status->setFrameShape(QFrame::StyledPanel);
    lbl_Status->setFrameShadow(QFrame::Sunken);
    Cmd_help = ui::makeButton(central, "Cmd_help", "Help");
    Cmd_help->setVisible(false);
    cmd_close = ui::makeButton(central, "cmd_close", "E&xit");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbl_Status, 1);
    bottom->addWidget(Cmd_help);
    bottom->addWidget(cmd_close);

    auto* grid = new QGridLayout(central);
    // The file rows and the status line span both columns. In the middle row, the table list and
    // the pages share the width about 1 to 4.
    grid->addLayout(files, 0, 0, 1, 2);
    grid->addLayout(tables, 1, 0);
    grid->addWidget(SSTab1, 1, 1);
    grid->addLayout(bottom, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 4);
    grid->setRowStretch(1, 1);

    // Signals are connected last. Adding the tabs and choosing the Data page above would otherwise
    // fire currentChanged and run LoadMainList on a window still being built. The index is
    // captured by value because the handlers outlive the loop.
    for (int i = 0; i < 4; ++i)
        connect(cmd_Getmdbfile[i], &QPushButton::clicked, this, [this, i] { cmd_Getmdbfile_Click(i); });
    for (int i = 0; i < 2; ++i) {
        // A path typed into a box and Enter opens it, as a path chosen with "..." does.
        connect(txt_mdbfile_[i], &QLineEdit::returnPressed, this, [this, i] { txt_mdbfile_Enter(i); });
        // A site list belongs to the file named in its box: another path empties it.
        connect(txt_mdbfile_[i], &QLineEdit::textChanged, this, [this, i] { moveSitesPage->FileNameChanged(i); });
    }
    connect(cmd_close, &QPushButton::clicked, this, &QWidget::close);
    connect(lst_tables_, &QListWidget::itemSelectionChanged, this, [this] { lst_tables_Click(); });
    connect(SSTab1, &QTabWidget::currentChanged, this, [this] { LoadMainList(); });
}

// The item numbers given here are what the mnu_..._Click handlers receive, so a caption inserted
// in the middle of a list renumbers those after it and the handler must follow.
void Frm_Maintenance::buildMenus() {
    // One menu: its items by index ("-" a separator) and the handler that gets the index.
    const auto menu = [this](QMenu*& menu, const char* name, const QString& title, QAction** items,
                             std::initializer_list<const char*> captions, const char* itemName,
                             void (Frm_Maintenance::*handler)(int)) {
        menu = ui::named(menuBar()->addMenu(title), name);
        int index = 0;
        for (const char* caption : captions) {
            QAction* item = QString(caption) == "-" ? menu->addSeparator() : menu->addAction(caption);
            item->setObjectName(QString("%1(%2)").arg(itemName).arg(index));
            if (!item->isSeparator())
                connect(item, &QAction::triggered, this, [this, handler, index] { (this->*handler)(index); });
            items[index++] = item;
        }
    };
    menu(mFile, "mFile", "&File", mnu_File,
         {"&New...", "&Open...", "&Close", "-", "Co&mpact", "&Repair", "-", "E&xit"}, "mnu_File",
         &Frm_Maintenance::mnu_File_Click);
    // Beside the items above, which keep their numbers: a Jet file brought into a new data file.
    mnu_File_ImportJet = ui::named(new QAction("&Import Jet File...", mFile), "mnu_File_ImportJet");
    // Item 6 is the separator above "E&xit"; inserting by action leaves the mnu_File array and its
    // numbers alone.
    mFile->insertAction(mnu_File[6], mnu_File_ImportJet);
    connect(mnu_File_ImportJet, &QAction::triggered, this, [this] {
        showPage(database::PageData);
        // Without a result the box and the lists stay as they are. With one, the box is set first
        // because LoadMainList and LoadSites work on the file it names.
        if (const auto made = JetImportCommand(dialogs_, this).run()) {
            txt_mdbfile_[0]->setText(*made);
            LoadMainList();
            moveSitesPage->LoadSites(0);
        }
    });
    mnu_File_Check = ui::named(new QAction("Check &File...", mFile), "mnu_File_Check");
    // Goes before the import item, so the menu reads Repair, Check File, Import Jet File,
    // separator, Exit.
    mFile->insertAction(mnu_File_ImportJet, mnu_File_Check);
    connect(mnu_File_Check, &QAction::triggered, this, [this] { checkFile(); });
    menu(mQueries, "mQueries", "&Queries", mnu_Queries, {"&New", "&Save", "&Delete"}, "mnu_Queries",
         &Frm_Maintenance::mnu_Queries_Click);
    menu(mIndexes, "mIndexes", "&Indexes", mnu_Indexes,
         {"&New Index", "&Save Index", "&Delete Index", "-", "New Index Field", "Save Index Field",
          "Delete Index Field"},
         "mnu_Indexes", &Frm_Maintenance::mnu_Indexes_Click);
    menu(mFelds, "mFelds", "&Fields", mnu_Fields, {"&New", "&Save", "&Delete"}, "mnu_Fields",
         &Frm_Maintenance::mnu_Fields_Click);
    menu(mTables, "mTables", "&Tables", mnu_Tables, {"&New", "&Save", "&Delete"}, "mnu_Tables",
         &Frm_Maintenance::mnu_Tables_Click);
    menu(mHelp, "mHelp", "&Help", mnu_Help, {"&About"}, "mnu_Help", &Frm_Maintenance::mnu_Help_Click);
}

// Places the window, clears the pages' "new" states and opens the first file when a path is given;
// with an empty path nothing is loaded. The path must be in the box before LoadMainList, which
// reads it from there. Failures are reported, not passed on.
void Frm_Maintenance::Form_Load(const QString& commandLine) {
    try {
        if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            // The screen's own origin is added so that the sum also holds on a second monitor. A
            // 900 by 560 window on a 1920 by 1080 screen at 0,0 goes to 510,260.
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
        tablesPage->mb_NewTable = false;
        queriesPage->mb_NewQuery = false;
        fieldsPage->mb_NewField = false;
        indexesPage->mb_NewIndex = false;
        indexesPage->mb_NewIndexField = false;
        fieldsPage->LoadFieldTypeList();
        moveSitesPage->ResetSiteTable();
        if (!commandLine.isEmpty()) {
            txt_mdbfile_[0]->setText(commandLine);
            LoadMainList();
        }
    } catch (...) {
        database::reportCurrentError(*this, "Ledgerwell");
    }
}

void Frm_Maintenance::start(const CommandLine& line) {
    show();
    // The window is drawn before anything about the files can be said over it.
    ui::processEvents();
    // The second path goes in before Form_Load, whose LoadMainList fills the right-hand list from
    // this box while the Data page is in front.
    if (!line.second.isEmpty()) txt_mdbfile_[1]->setText(line.second);
    Form_Load(line.first);
}

// Gives the window's own slot, not a copy: a caller that keeps the reference sees another database
// once OpenDataFile has filled the slot again. The index must be 0 or 1 and is not checked.
engine::Database& Frm_Maintenance::mdb_Slot(int index) { return mdb_Slot_[index]; }

QLineEdit* Frm_Maintenance::txt_mdbfile(int index) { return txt_mdbfile_[index]; }

QListWidget* Frm_Maintenance::lst_RHtables() { return dataPage->lst_RHtables; }

// A null version means "not open" and gives an empty label in the button colour; otherwise the
// label turns red and shows the version. The string is read only during the call, so a pointer to
// a local will do.
void Frm_Maintenance::setOpenMark(int index, const QString* version) {
    QPalette palette = lbl_open[index]->palette();
    palette.setColor(QPalette::Window, version ? QColor(255, 0, 0) : palette.color(QPalette::Button));
    lbl_open[index]->setPalette(palette);
    lbl_open[index]->setText(version ? *version : QString());
}

// The mark is cleared before anything is tried, so a failed open never leaves the former file's
// version on show. An empty box returns false with no message, which lets the lists be emptied
// quietly when no file is named.
bool Frm_Maintenance::OpenDataFile(int index) {
    setOpenMark(index, nullptr);
    const QString path = txt_mdbfile_[index]->text();
    if (path.isEmpty()) return false;
    if (!registry_.OpenDatabase(s(path), mdb_Slot_[index])) return false;
    const QString version = q(mdb_Slot_[index].Version());
    setOpenMark(index, &version);
    return true;
}

// When the first file fails the second is not tried, and its mark stays as it was. The message
// here also covers an empty box, about which OpenDataFile says nothing.
bool Frm_Maintenance::OpenBothDatabases() {
    if (OpenDataFile(0) && OpenDataFile(1)) return true;
    dialogs_.message("Open a database", ui::Buttons::Ok, ui::Icon::Information);
    return false;
}

// Brings the window in line with the boxes and the tab in front. LoadTableList comes first because
// it opens slot 0 and restores the selected table; the page's own step follows. The right-hand
// list is filled only for the Data page, so the second file is not opened from here on other
// pages.
void Frm_Maintenance::LoadMainList() {
    const OneReportEach once(*this);
    try {
        mi_CurrentTab_ = SSTab1->currentIndex();
        LoadTableList();
        switch (mi_CurrentTab_) {
        case database::PageData: LoadRHTableList(); break;
        case database::PageQueries: queriesPage->LoadQueryList(); break;
        // Disabled after the table list is filled: restoring the selection there can run
        // lst_tables_Click and load the page, and the button is to end up disabled whatever that
        // did.
        case database::PageIndexes: indexesPage->cmd_SaveIndex->setEnabled(false); break;
        case database::PageFields: fieldsPage->cmd_SaveField->setEnabled(false); break;
        case database::PageTables: tablesPage->cmd_SaveTable->setEnabled(false); break;
        default: break;
        }
        // Only the Data and Move Sites pages work with a second file; the others hide its row.
        setSecondRowVisible(mi_CurrentTab_ == database::PageData || mi_CurrentTab_ == database::PageMoveSites);
    } catch (...) {
        database::reportCurrentError(*this, "LoadMainList");
    }
}

void Frm_Maintenance::setSecondRowVisible(bool visible) {
    txt_mdbfile_[1]->setVisible(visible);
    cmd_Getmdbfile[1]->setVisible(visible);
    cmd_Getmdbfile[3]->setVisible(visible);
    lbl_open[1]->setVisible(visible);
}

bool Frm_Maintenance::LoadTableList() { return fillTableList(lst_tables_, 0); }

bool Frm_Maintenance::LoadRHTableList() { return fillTableList(dataPage->lst_RHtables, 1); }

// Refills a list from the file in `slot` and selects the entry that was selected before, if it is
// still there. The list is emptied before the file is opened, so a file that cannot be opened
// leaves an empty list rather than the tables of the former one.
bool Frm_Maintenance::fillTableList(QListWidget* list, int slot) {
    try {
        const QString remembered = ui::listText(list);
        {
            // Emptying the list is no selection by the operator: no click handling for it.
            const QSignalBlocker quiet(list);
            list->clear();
        }
        if (!OpenDataFile(slot)) return false;
        engine::TableDefs tables = mdb_Slot_[slot].GetTableDefs();
        const int count = tables.Count();
        for (int i = 0; i < count; ++i) {
            engine::TableDef table = tables.Item(i);
            const std::string name = table.Name();
            // Leaves out the engine's own tables, such as MSysFields. The prefix is compared with
            // regard to case, so a table named "msysnotes" is listed.
            if (name.starts_with("MSys")) continue;
            // A table with a connect string is linked from elsewhere and gets a "*" in front. The
            // entry is therefore not always the table's name, and code that looks a table up
            // passes it through database::GetTableName first.
            list->addItem(table.Connect().empty() ? q(name) : "*" + q(name));
        }
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == remembered) {
                // Signals are no longer blocked here, so the restored selection is handled like a
                // click. The text is compared with its "*": a table that has changed from local to
                // linked meanwhile is not selected again.
                ui::selectRow(list, row);
                break;
            }
        }
        return true;
    } catch (...) {
        // Both lists report under this one label. ShowError compares label and description
        // together, so an equal description from both slots within one command is told once.
        database::reportCurrentError(*this, "LoadTableList");
        return false;
    }
}

// True means the selected table is linked and the user has been told, so the caller should stop.
// The slot must already hold an open database, and errors from looking the table up go to the
// caller.
bool Frm_Maintenance::CheckAttachedTable(int slot, bool rightHand) {
    const QString entry = ui::listText(rightHand ? dataPage->lst_RHtables : lst_tables_);
    engine::TableDef table = mdb_Slot_[slot].GetTableDefs().Item(s(database::GetTableName(entry)));
    if (table.Connect().empty()) return false;
    dialogs_.message("The properties of an attached tables cannot be changed");
    return true;
}

// Offers the selected table's name in the Data page's txt_As and reloads the page in front if it
// shows details of one table. The flag drops a call that arrives while one is still running, as
// can happen when events are processed during loading.
void Frm_Maintenance::lst_tables_Click() {
    if (mb_InTablesClick) return;
    mb_InTablesClick = true;
    try {
        dataPage->txt_As->setText(database::GetTableName(ui::listText(lst_tables_)));
        switch (SSTab1->currentIndex()) {
        case database::PageIndexes: indexesPage->LoadIndexList(); break;
        case database::PageFields: fieldsPage->LoadFieldList(); break;
        case database::PageTables: tablesPage->DisplayTableProperties(); break;
        default: break;
        }
    } catch (...) {
        // The page routines report their own failures; this only keeps an event handler from
        // ending the program.
        database::reportCurrentError(*this, "lst_tables_Click");
    }
    // Reached after a failure too, because everything thrown above is caught; were the flag left
    // set, later selections would be ignored.
    mb_InTablesClick = false;
}

void Frm_Maintenance::showPage(int page) { SSTab1->setCurrentIndex(page); }

// Only asks for a path and puts it in the box; opening or creating is left to the caller. Index 3,
// for example, gives box 1 and the save-as form. False means cancelled or failed, with the box
// unchanged.
bool Frm_Maintenance::OpenFile(int Index) {
    QLineEdit* box = txt_mdbfile_[Index % 2];
    ui::FileRequest request;
    request.mode = Index < 2 ? ui::FileRequest::Mode::Open : ui::FileRequest::Mode::SaveAs;
    request.initialPath = box->text();
    request.filter = kMdbFilter;
    request.defaultSuffix = "MDB";
    request.caption = Index < 2 ? "Open data file" : "New data file";
    try {
        const std::optional<QString> chosen = dialogs_.file(request);
        if (!chosen) return false;
        box->setText(*chosen);
        return true;
    } catch (...) {
        // Goes to the dialog directly, not through ShowError, so it is shown even if the same text
        // was told before in this command.
        dialogs_.message("OpenFile\n" + q(database::currentErrorDescription()));
        return false;
    }
}

void Frm_Maintenance::cmd_Getmdbfile_Click(int Index) {
    const OneReportEach once(*this);
    QLineEdit* box = txt_mdbfile_[Index % 2];
    const QString before = box->text();
    if (!OpenFile(Index)) return;
    // Index - 2 turns the "New" button's number into its slot; for the open buttons the first test
    // ends the condition and nothing is created.
    if (Index >= 2 && !registry_.CreateDataBase(s(box->text()), mdb_Slot_[Index - 2])) {
        // Nothing was made (a read-only folder, say): the box names again the file it named, so
        // that the lists are not reloaded from a file that does not exist, with a second report.
        std::error_code ignored;
        // This form of exists() does not throw and answers false on an error, so the old path
        // returns in that case as well. If a file is there despite the failure, the box keeps its
        // name and LoadMainList opens it.
        if (!std::filesystem::exists(s(box->text()), ignored)) box->setText(before);
    }
    LoadMainList();
    // Sites are read only from a file that was opened. For a new one the list stays as
    // FileNameChanged left it when the box's text changed.
    if (Index < 2) moveSitesPage->LoadSites(Index);
}

void Frm_Maintenance::txt_mdbfile_Enter(int index) {
    const OneReportEach once(*this);
    LoadMainList();
    moveSitesPage->LoadSites(index);
}

void Frm_Maintenance::showAbout() { dialogs_.message(aboutText(programVersion())); }

// Returns the dialog while it is still on screen, or null when the first box is empty. The dialog
// deletes itself on closing, so the pointer must not be used after that.
check::CheckDialog* Frm_Maintenance::checkFile() {
    if (txt_mdbfile_[0]->text().isEmpty()) {
        dialogs_.message("Open a database", ui::Buttons::Ok, ui::Icon::Information);
        return nullptr;
    }
    auto* dialog = new check::CheckDialog(*this, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Has to be set before show(), as Qt does not apply a change of modality to a visible window.
    // Only this window is blocked, and show() returns at once, so the check runs with the dialog
    // already up.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    dialog->runCheck();
    return dialog;
}

void Frm_Maintenance::mnu_File_Click(int Index) {
    // Leaving another page fires currentChanged, so the lists are reloaded before the command
    // runs. Compact and Repair also run from here, with the Data page in front rather than their
    // own.
    showPage(database::PageData);
    switch (Index) {
    case 0: cmd_Getmdbfile_Click(2); break;
    case 1: cmd_Getmdbfile_Click(0); break;
    case 4: repairPage->Cmd_Compact_Click(); break;
    case 5: repairPage->Cmd_Repair_Click(); break;
    case 7: close(); break;
    default: break;  // "&Close" only brings the Data page forward
    }
}

// Brings the page forward and then runs the command at the menu item's number. An index outside
// the list, or an empty entry, changes the page and does nothing more.
void Frm_Maintenance::runMenuCommand(int page, int Index, std::initializer_list<std::function<void()>> commands) {
    showPage(page);
    if (Index >= 0 && Index < static_cast<int>(commands.size())) {
        // An initializer_list has no subscript of its own, hence begin(). The entry is tested
        // before the call because calling an empty std::function throws.
        const std::function<void()>& command = commands.begin()[Index];
        if (command) command();
    }
}

void Frm_Maintenance::mnu_Queries_Click(int Index) {
    runMenuCommand(database::PageQueries, Index,
                   {[this] { queriesPage->cmd_NewQuery_Click(); }, [this] { queriesPage->cmd_SaveQuery_Click(); },
                    [this] { queriesPage->cmd_deletequery_Click(); }});
}

// The null entry stands for the separator at number 3 and keeps the field commands at 4 to 6,
// where buildMenus put them.
void Frm_Maintenance::mnu_Indexes_Click(int Index) {
    runMenuCommand(database::PageIndexes, Index,
                   {[this] { indexesPage->cmd_NewIndex_Click(); }, [this] { indexesPage->cmd_SaveIndex_Click(); },
                    [this] { indexesPage->cmd_deleteIndex_Click(); }, nullptr,
                    [this] { indexesPage->cmd_NewIndexField_Click(); },
                    [this] { indexesPage->cmd_SaveIndexField_Click(); },
                    [this] { indexesPage->cmd_DeleteIndexField_Click(); }});
}

void Frm_Maintenance::mnu_Fields_Click(int Index) {
    runMenuCommand(database::PageFields, Index,
                   {[this] { fieldsPage->cmd_newfield_Click(); }, [this] { fieldsPage->cmd_SaveField_Click(); },
                    [this] { fieldsPage->cmd_deleteField_Click(); }});
}

void Frm_Maintenance::mnu_Tables_Click(int Index) {
    runMenuCommand(database::PageTables, Index,
                   {[this] { tablesPage->cmd_NewTable_Click(); }, [this] { tablesPage->cmd_SaveTable_Click(); },
                    [this] { tablesPage->cmd_DeleteTable_Click(); }});
}

void Frm_Maintenance::mnu_Help_Click(int) { showAbout(); }

// Commands nest: Enter in a box makes the depth 1 and the LoadMainList it calls makes it 2. Only
// the outermost clears the set, so a message told by LoadMainList is still remembered when
// LoadSites follows.
Frm_Maintenance::OneReportEach::OneReportEach(Frm_Maintenance& window) : window_(window) {
    if (window_.commandDepth_++ == 0) window_.told_.clear();
}

// As a destructor this also runs on an early return or an exception, so the depth always falls
// back to zero and the next command starts with nothing told.
Frm_Maintenance::OneReportEach::~OneReportEach() {
    if (--window_.commandDepth_ == 0) window_.told_.clear();
}

// Within a command, insert() fails for a label and description already told, and the call returns
// silently. Outside any command the depth is 0 and each error is shown, even a repeated one.
void Frm_Maintenance::ShowError(const std::string& description, const std::string& label) {
    // Several lists of one command open the same file: a file that cannot be opened is told once.
    if (commandDepth_ > 0 && !told_.insert(label + '\n' + description).second) return;
    ui::setDefaultPointer();
    dialogs_.message(q(database::errorMessage(description, label)));
}

void Frm_Maintenance::ShowStatus(const std::string& text) {
    lbl_Status->setText(q(text));
    // Lets the new text be painted while a long job holds the event loop. Other handlers may run
    // during this call, so callers should be ready for the window's state to change across it.
    ui::processEvents();
}

// Only the Ok answer counts as consent; whatever else the dialog returns means nothing is to be
// deleted.
bool Frm_Maintenance::ConfirmDelete(const std::string& name) {
    return dialogs_.message(q(database::deletePrompt(name)), ui::Buttons::OkCancel, ui::Icon::Question) ==
           ui::Answer::Ok;
}

}  // namespace mainwindow
