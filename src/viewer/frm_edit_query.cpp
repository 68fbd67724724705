/*
 * Shows one table of a database in an editable grid and lets the operator build, run and re-run
 * the SQL statement behind it. ViewTable fills the labels and select box of the single shared
 * window; BuildStatement then joins the boxes into txt_sql(0), and runStatement hands that text to
 * Data1, which loads the rows into the model. The field lists come over a separate connection,
 * mdb_Viewer, opened once both the file and the table are named. Changes in the grid go through
 * the model and its EditLog, which Undo reads back. Changing either label drops the rows, the log
 * and the dragged widths together, so these belong to one table at a time.
 */
#include "viewer/frm_edit_query.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetricsF>
#include <QAbstractItemDelegate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include "database/main_context.h"
#include "database/reporter.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"
#include "viewer/csv_commands.h"
#include "viewer/data_control.h"
#include "viewer/grid_model.h"
#include "viewer/sql_builder.h"

namespace viewer {

namespace {

// Set by Shared and cleared by both closeEvent and the destructor. Each clears it only while it
// still points at the window in question, so an old window being deleted can't wipe out the
// pointer to its successor.
frm_EditQuery* g_shared = nullptr;

// These sizes are in twips and go through ui::twipsToPixels before Qt sees them. At 15 twips a
// pixel, 10170 is 678 pixels.
constexpr int kClientWidth = 10170;
constexpr int kClientHeight = 6990;
constexpr int kPanelHeight = 1545;

// The panel's places are fixed in twips, drawn for a small dialog font. Where the desktop's font is
// wider, the panel's font shrinks until every caption fits its place; the places stay as drawn.
void fitFont(QWidget* panel) {
    struct Caption {
        const char* text;
        int twips;
        int extra;  // pixels the control needs beside its text
    };
    const int box = panel->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                    panel->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 2;
    // The widths repeat those given to place() in the constructor for the same controls, so a
    // width changed there has to change here too. Check boxes lose the room of their tick box, and
    // buttons lose 10 pixels for their frame.
    const Caption captions[] = {{"Database:", 735, 2}, {"Table:", 495, 2}, {"Select", 495, 2}, {"Where", 495, 2},
                                {"Order:", 495, 2},    {"Builder", 855, box}, {"Format Dates", 1215, box},
                                {"BuildSQL", 825, 10}, {"Refresh", 735, 10}};
    QFont font = panel->font();
    const QFontMetricsF metrics(font);
    double scale = 1.0;
    for (const Caption& c : captions) {
        const double room = ui::twipsToPixels(c.twips) - c.extra;
        // The tightest caption decides for the whole panel. With 40 pixels of room and 50 pixels
        // of text the scale is 0.8, and a 10 point font becomes 8 point.
        scale = std::min(scale, room / metrics.horizontalAdvance(QString::fromLatin1(c.text)));
    }
    // The scale starts at 1.0 and can only fall, so a desktop with a narrower font never gets its
    // panel font enlarged.
    if (scale >= 1.0) return;
    // Six points is the floor for legibility; below it a caption may be cut rather than shrink
    // further.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * scale));
    panel->setFont(font);
}

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(ui::twipsToPixels(left), ui::twipsToPixels(top), ui::twipsToPixels(width), ui::twipsToPixels(height));
}

}  // namespace

// A window of 10170 by 6990 with a panel of 1545 gives a grid of 10020 by 4945. The limit is
// tested on the height alone, and exactly 4000 still counts as too low.
std::optional<QSize> GridSizeForWindow(int width, int height, int panelHeight) {
    if (height <= 4000) return std::nullopt;
    return QSize(width - 150, height - panelHeight - 500);
}

// The dialogs argument matters only when the window is created: a later call returns the existing
// window with the dialogs it was built with. Since closing deletes the window, callers should
// fetch it here again rather than keep the pointer.
frm_EditQuery* frm_EditQuery::Shared(ui::Dialogs& dialogs) {
    if (!g_shared) {
        g_shared = new frm_EditQuery(dialogs);
        g_shared->setAttribute(Qt::WA_DeleteOnClose);
    }
    return g_shared;
}

frm_EditQuery* frm_EditQuery::Loaded() { return g_shared; }

int ColumnWidthFor(const QFontMetrics& metrics, int type, long size, const QString& heading) {
    // The widest text a value of the type shows: digits for numbers (sign included), a date and
    // time in the format "c", at most 24 characters of a text.
    QString sample;
    switch (type) {
    case engine::dbBoolean: sample = "False"; break;
    case engine::dbByte: sample = "000"; break;
    case engine::dbInteger: sample = "-00000"; break;
    case engine::dbLong: sample = "-0000000000"; break;
    case engine::dbCurrency: sample = "-000000000000.0000"; break;
    case engine::dbSingle: sample = "-0.000000E-00"; break;
    case engine::dbDouble: sample = "-0.00000000000000E-000"; break;
    // Month, day and hour all have two digits here, so the sample is a long one, and the extra
    // digit leaves some slack.
    case engine::dbDate: sample = FormatC({2000, 12, 28, 10, 38, 38}) + "0"; break;
    // The clamp also covers a size of 0, which still gives one character; a size of 50 gives 24.
    case engine::dbText: sample = QString(static_cast<int>(std::clamp<long>(size, 1, 24)), QChar('n')); break;
    case engine::dbGUID: sample = "{00000000-0000-0000-0000-000000000000}"; break;
    default: sample = QString(30, QChar('n')); break;
    }
    const int padding = 12;  // the cell's margins and the grid line
    // The heading gets 8 pixels of its own before the two are compared. A sample of 60 pixels
    // under a heading of 70 gives max(60, 78) + 12 = 90.
    return std::max(metrics.horizontalAdvance(sample), metrics.horizontalAdvance(heading) + 8) + padding;
}

// ownDialogs_ is declared before dialogs_ in the class, so the owner exists by the time the
// reference is bound to it. Swapping the two declarations would bind the reference to an object
// not yet made.
frm_EditQuery::frm_EditQuery(ui::Dialogs& dialogs)
    : QWidget(nullptr), ownDialogs_(dialogs.ownedBy(this)), dialogs_(*ownDialogs_) {
    setObjectName("frm_EditQuery");
    // Qt holds back the resize event of a hidden widget until it is shown, so Form_Resize does not
    // run here, while the panel and grid are still unmade.
    resize(ui::twipsToPixels(kClientWidth), ui::twipsToPixels(kClientHeight));

    model = new GridModel(this);
    // ProcedureError describes the error being handled, so the model has to call this handler from
    // inside a catch block.
    model->setErrorHandler([this](const QString& label) { ProcedureError(label); });
    TDBGrid1 = ui::named(new QTableView(this), "TDBGrid1");
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    TDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TDBGrid1->horizontalHeader()->setSectionsClickable(true);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int i) { TDBGrid1_HeadClick(i); });
    // A width the operator drags stays for that field while the table is shown.
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int width) {
        // setColumnWidth sends this same signal. Without the sizing_ test, every computed width
        // would be stored as if dragged and would win over the computed one from then on.
        if (!sizing_) widths_.insert(model->DataField(i).toUpper(), width);
    });
    model->setLog(std::make_shared<engine::EditLog>());

    mnu_Grid = new QMenu(this);
    mnu_Grid->setObjectName("mnu_Grid");
    act_Undo = mnu_Grid->addAction("&Undo");
    act_Undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    act_SetNull = mnu_Grid->addAction("Set to &Null");
    act_SetNull->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    act_Delete = mnu_Grid->addAction("&Delete Rows");
    act_Delete->setShortcut(QKeySequence(Qt::Key_Delete));
    mnu_Grid->addSeparator();
    for (QAction* a : {act_Undo, act_SetNull, act_Delete}) {
        // The keys work in the grid, and Ctrl+0 in a cell being typed in too.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setShortcutVisibleInContextMenu(true);
        // The shortcut context counts the focus within the widgets an action was added to. The
        // menu alone would not make the keys work in the grid.
        TDBGrid1->addAction(a);
    }
    connect(act_Undo, &QAction::triggered, this, [this] { UndoLastChange(); });
    connect(act_SetNull, &QAction::triggered, this, [this] { SetCurrentToNull(); });
    connect(act_Delete, &QAction::triggered, this, [this] { DeleteSelectedRows(); });
    TDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TDBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click on a cell outside the selection makes it the current cell, as a left click would.
        const QModelIndex cell = TDBGrid1->indexAt(at);
        if (cell.isValid() && !TDBGrid1->selectionModel()->isSelected(cell)) TDBGrid1->setCurrentIndex(cell);
        updateActions();
        mnu_Grid->popup(TDBGrid1->viewport()->mapToGlobal(at));
    });
    connect(mnu_Grid, &QMenu::aboutToShow, this, [this] { updateActions(); });
    // Undo's entry names the newest change: it follows every change the grid shows.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { updateActions(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateActions(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateActions(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { updateActions(); });
    // setModel gives the view a new selection model, so this connection has to come after it; a
    // later setModel would leave it listening to the old one.
    connect(TDBGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });

    pic_Controls = ui::named(new QWidget(this), "pic_Controls(0)");
    QWidget* p = pic_Controls;
    // Fitted before the controls are made, so that they start out with the panel's final font.
    fitFont(p);
    lbl_text[0] = ui::makeLabel(p, "lbl_text(0)", "Database:");
    Lbl_DatabaseName = ui::makeLabel(p, "Lbl_DatabaseName", QString());
    lbl_text[1] = ui::makeLabel(p, "lbl_text(1)", "Table:");
    Lbl_From = ui::makeLabel(p, "Lbl_From", QString());
    for (QLabel* bold : {Lbl_DatabaseName, Lbl_From}) {
        QFont f = bold->font();
        f.setBold(true);
        bold->setFont(f);
    }
    Data1 = new DataControl(model, TDBGrid1, p);
    cmd_close = ui::makeButton(p, "cmd_close", "&Close");
    lbl_text[2] = ui::makeLabel(p, "lbl_text(2)", "Select");
    lbl_text[3] = ui::makeLabel(p, "lbl_text(3)", "Where");
    lbl_text[4] = ui::makeLabel(p, "lbl_text(4)", "Order:");
    // Slot 2 is null in both arrays, and slot 0 is null in cmb_sql as well. Loops over the
    // builder's boxes therefore name 1, 3 and 4 instead of running through all five.
    for (int i = 0; i < 5; ++i) {
        txt_sql[i] = i == 2 ? nullptr : ui::named(new QLineEdit(p), QString("txt_sql(%1)").arg(i));
        cmb_sql[i] = i == 1 || i == 3 || i == 4 ? ui::named(new QComboBox(p), QString("cmb_sql(%1)").arg(i)) : nullptr;
    }
    chk_sqlbuilder = ui::named(new QCheckBox("Builder", p), "chk_sqlbuilder");
    Chk_FormatDates = ui::named(new QCheckBox("Format Dates", p), "Chk_FormatDates");
    Cmd_All = ui::makeButton(p, "Cmd_All", "All");
    cmd_DoQuery = ui::makeButton(p, "cmd_DoQuery", "BuildSQL");
    cmd_refresh = ui::makeButton(p, "cmd_refresh", "Refresh");

    // Positions are in twips within the panel. The lowest row ends at 1080 + 285 = 1365, inside
    // the panel's height of 1545.
    place(lbl_text[0], 0, 0, 735, 255);
    place(Lbl_DatabaseName, 840, 0, 2535, 255);
    place(lbl_text[1], 3480, 0, 495, 255);
    place(Lbl_From, 4080, 0, 1695, 255);
    place(Data1, 5880, 0, 2415, 300);
    place(cmd_close, 8640, 0, 855, 375);
    place(lbl_text[2], 120, 360, 495, 255);
    place(txt_sql[1], 720, 360, 1815, 285);
    place(lbl_text[3], 2640, 360, 495, 255);
    place(txt_sql[3], 3240, 360, 2055, 285);
    place(lbl_text[4], 5400, 360, 495, 255);
    place(txt_sql[4], 6000, 360, 1455, 285);
    place(chk_sqlbuilder, 7560, 360, 855, 255);
    place(Chk_FormatDates, 8400, 360, 1215, 255);
    place(cmb_sql[1], 720, 720, 1215, 315);
    place(Cmd_All, 2040, 720, 495, 255);
    place(cmb_sql[3], 3240, 720, 1215, 315);
    place(cmb_sql[4], 6000, 720, 1215, 315);
    place(txt_sql[0], 0, 1080, 6615, 285);
    place(cmd_DoQuery, 6720, 1080, 825, 255);
    place(cmd_refresh, 7560, 1080, 735, 255);

    connect(cmd_close, &QPushButton::clicked, this, [this] { cmd_close_Click(); });
    // activated is sent for a choice the user makes, not for changes by the program, so refilling
    // the lists in LoadFieldCombo runs no query.
    for (int i : {1, 3, 4}) connect(cmb_sql[i], &QComboBox::activated, this, [this, i] { cmb_sql_Click(i); });
    connect(Cmd_All, &QPushButton::clicked, this, [this] { Cmd_All_Click(); });
    connect(cmd_DoQuery, &QPushButton::clicked, this, [this] { cmd_DoQuery_Click(); });
    connect(cmd_refresh, &QPushButton::clicked, this, [this] { cmd_refresh_Click(); });
    // stateChanged also follows setChecked, so Setsqlbuilder shows or hides the builder without
    // calling ShowBuilder itself.
    connect(chk_sqlbuilder, &QCheckBox::stateChanged, this, [this] { chk_sqlbuilder_Click(); });
    connect(Chk_FormatDates, &QCheckBox::stateChanged, this, [this] { Chk_FormatDates_Click(); });

    // Form_Load lays out the panel and the grid, so all controls have to exist by now.
    Form_Load();
    // Made last, so that it receives a window whose menu and controls are complete. The window
    // keeps no pointer to it.
    new CsvCommands(*this, dialogs_);
}

// The child widgets and the model are deleted by the base class after this body has run, so the
// model can still be used here.
frm_EditQuery::~frm_EditQuery() {
    if (g_shared == this) g_shared = nullptr;
    // The workspace holds every database opened until it is closed: the viewer's own connection
    // goes with the window, or every opening of the viewer would keep one more.
    model->setDynaset(nullptr);
    // The connection is opened on first need, so a window that never loaded a field list may have
    // no database to ask; valid() is tested first for that reason.
    if (mdb_Viewer.valid() && mdb_Viewer.isOpen()) mdb_Viewer.Close();
}

void frm_EditQuery::Form_Load() {
    setWindowTitle(ui::kProgramTitle);
    // Centred in twips with the fraction dropped, on the outer size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // At 15 twips a pixel, a screen of 1920 pixels and a window of 680 give (28800 - 10200) /
        // 2 = 9300 twips, or 620 pixels. The screen's own left and top are added for a primary
        // screen that does not start at 0, 0.
        const QRect s = screen->geometry();
        const QRect outer = frameGeometry();
        const int left = (ui::pixelsToTwips(s.width()) - ui::pixelsToTwips(outer.width())) / 2;
        const int top = (ui::pixelsToTwips(s.height()) - ui::pixelsToTwips(outer.height())) / 2;
        move(s.left() + ui::twipsToPixels(left), s.top() + ui::twipsToPixels(top));
    }
    mb_ViewerOpen = false;
    ShowBuilder();
    Form_Resize();
}

void frm_EditQuery::Form_Resize() {
    // The panel keeps its height, docked to the bottom across the whole width.
    const int panel = ui::twipsToPixels(kPanelHeight);
    pic_Controls->setGeometry(0, height() - panel, width(), panel);
    // A minimized window has no useful size to lay out from, so the grid keeps the one it had.
    if (isMinimized()) return;
    TDBGrid1->move(0, 0);
    const QRect outer = frameGeometry();
    if (auto size = GridSizeForWindow(ui::pixelsToTwips(outer.width()), ui::pixelsToTwips(outer.height()),
                                      ui::pixelsToTwips(pic_Controls->height())))
        TDBGrid1->resize(ui::twipsToPixels(size->width()), ui::twipsToPixels(size->height()));
}

void frm_EditQuery::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Form_Resize leaves the grid alone while minimized, so the return from that state gets a call of
// its own.
void frm_EditQuery::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) Form_Resize();
}

// WA_DeleteOnClose deletes through the event loop, some time after this handler. Clearing the
// pointer now keeps Shared from handing out the closing window in between.
void frm_EditQuery::closeEvent(QCloseEvent* event) {
    // Unloading drops the shared instance: the next View loads a fresh window.
    if (g_shared == this) g_shared = nullptr;
    QWidget::closeEvent(event);
}

void frm_EditQuery::cmd_close_Click() { close(); }

void frm_EditQuery::RefreshData() {
    if (BuildSQL()) ReQuery();
}

void frm_EditQuery::Display(int ai_modal) {
    // The statement runs before the window is shown, so any parameter dialogs come first.
    // Cancelling them does not stop the window from opening.
    RefreshData();
    // Qt takes up a change of modality when a window is next shown, so this has to come before
    // show().
    setWindowModality(ai_modal == 1 ? Qt::ApplicationModal : Qt::NonModal);
    show();
    // A viewer already open behind the main window comes forward with the new table.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

QVariant frm_EditQuery::DialogTitle() const { return windowTitle(); }
void frm_EditQuery::SetDialogTitle(const QVariant& vNewValue) { setWindowTitle(vNewValue.toString()); }
QVariant frm_EditQuery::Where() const { return txt_sql[3]->text(); }
void frm_EditQuery::SetWhere(const QVariant& vNewValue) { txt_sql[3]->setText(vNewValue.toString()); }
QVariant frm_EditQuery::Order() const { return txt_sql[4]->text(); }
void frm_EditQuery::SetOrder(const QVariant& vNewValue) { txt_sql[4]->setText(vNewValue.toString()); }
QVariant frm_EditQuery::mselect() const { return txt_sql[1]->text(); }
void frm_EditQuery::Setmselect(const QVariant& vNewValue) { txt_sql[1]->setText(vNewValue.toString()); }
QVariant frm_EditQuery::From() const { return Lbl_From->text(); }

void frm_EditQuery::SetFrom(const QVariant& vNewValue) {
    // Compared before the label is overwritten. Setting the same table again keeps the rows, the
    // undo log and the dragged widths; only the field lists are read again.
    if (vNewValue.toString() != Lbl_From->text()) forgetShown();
    Lbl_From->setText(vNewValue.toString());
    LoadFieldCombo();
}

QVariant frm_EditQuery::DatabaseName() const { return Lbl_DatabaseName->text(); }

void frm_EditQuery::SetDatabaseName(const QVariant& vNewValue) {
    // The same rule as for the table name: the label is written before LoadFieldCombo runs,
    // because that method and OpenDataBase read the names from the labels.
    if (vNewValue.toString() != Lbl_DatabaseName->text()) forgetShown();
    Lbl_DatabaseName->setText(vNewValue.toString());
    LoadFieldCombo();
}

void frm_EditQuery::forgetShown() {
    // The new log goes in before the rows go, so that any updateActions set off on the way already
    // finds nothing to undo from the former table.
    model->setLog(std::make_shared<engine::EditLog>());
    model->setDynaset(nullptr);
    widths_.clear();
    Data1->SetCaption(QString());
}

int frm_EditQuery::sqlbuilder() const { return chk_sqlbuilder->isChecked() ? 1 : 0; }
void frm_EditQuery::Setsqlbuilder(int value) { chk_sqlbuilder->setChecked(value != 0); }

bool frm_EditQuery::DoChecks() const { return !Lbl_DatabaseName->text().isEmpty() && !Lbl_From->text().isEmpty(); }

void frm_EditQuery::ProcedureError(const QString& as_M) {
    dialogs_.message(QString::fromStdString(database::messageLines({"Error in " + as_M.toStdString(), database::currentErrorDescription()})), ui::Buttons::Ok,
                     ui::Icon::None);
}

// Only writes the statement into txt_sql(0), over anything typed there; running it is left to
// ReQuery. With a name missing it returns false quietly, without a message.
bool frm_EditQuery::BuildSQL() {
    if (!DoChecks()) return false;
    try {
        txt_sql[0]->setText(BuildStatement(txt_sql[1]->text(), Lbl_From->text(), txt_sql[3]->text(), txt_sql[4]->text()));
        return true;
    } catch (...) {
        ProcedureError("BuildSQL: ");
        return false;
    }
}

bool frm_EditQuery::OpenDataBase() {
    const std::string path = Lbl_DatabaseName->text().toStdString();
    try {
        // The field lists belong to the file shown: another path opens a connection to that file.
        if (!mb_ViewerOpen || viewerPath_ != path) {
            // Lowered before the old connection is closed and raised only after the new one is
            // open. If opening throws, the flag stays false and the next call tries again, even
            // for the same path.
            mb_ViewerOpen = false;
            if (mdb_Viewer.valid() && mdb_Viewer.isOpen()) mdb_Viewer.Close();
            // It reads the field lists alone: a connection that only reads holds no field rules
            // of the file's tables, tens of megabytes in a file of thousands of readings tables.
            mdb_Viewer = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path, true);
            viewerPath_ = path;
            mb_ViewerOpen = true;
        }
        return true;
    } catch (...) {
        ProcedureError("OpenDataBase: " + Lbl_DatabaseName->text());
        return false;
    }
}

bool frm_EditQuery::LoadFieldCombo() {
    // Makes the setters usable in any order: whichever name is set first finds the other one empty
    // and stops here without an error.
    if (!DoChecks()) return false;
    if (!OpenDataBase()) return false;
    try {
        engine::TableDef table = mdb_Viewer.GetTableDefs().Item(Lbl_From->text().toStdString());
        engine::Fields fields = table.GetFields();
        const int count = fields.Count();
        // The lists are emptied only after the table and its field count were found. If that
        // lookup throws, the earlier entries are still there.
        for (int i : {1, 3, 4}) cmb_sql[i]->clear();
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromStdString(fields.Item(i).Name());
            for (int list : {3, 4, 1}) cmb_sql[list]->addItem(name);
        }
        return true;
    } catch (...) {
        ProcedureError("LoadFieldCombo");
        return false;
    }
}

// Hiding the builder does not switch it off: the hidden boxes keep their text, and BuildSQL and
// runStatement go on reading it.
void frm_EditQuery::ShowBuilder() {
    const bool shown = chk_sqlbuilder->checkState() != Qt::Unchecked;
    for (QWidget* w : {static_cast<QWidget*>(lbl_text[0]), static_cast<QWidget*>(lbl_text[1]),
                       static_cast<QWidget*>(Lbl_DatabaseName), static_cast<QWidget*>(Lbl_From)})
        w->setVisible(true);
    for (QWidget* w : {static_cast<QWidget*>(lbl_text[2]), static_cast<QWidget*>(lbl_text[3]), static_cast<QWidget*>(lbl_text[4]),
                       static_cast<QWidget*>(txt_sql[0]), static_cast<QWidget*>(txt_sql[1]), static_cast<QWidget*>(txt_sql[3]),
                       static_cast<QWidget*>(txt_sql[4]), static_cast<QWidget*>(cmb_sql[1]), static_cast<QWidget*>(cmb_sql[3]),
                       static_cast<QWidget*>(cmb_sql[4]), static_cast<QWidget*>(cmd_DoQuery), static_cast<QWidget*>(cmd_refresh),
                       static_cast<QWidget*>(Cmd_All)})
        w->setVisible(shown);
}

// A field picked for the select list is added to what is there, while one picked for where or
// order replaces the whole text. Either way the statement is rebuilt and run at once.
void frm_EditQuery::cmb_sql_Click(int Index) {
    const QString picked = cmb_sql[Index]->currentText();
    if (Index == 1) txt_sql[1]->setText(AppendField(txt_sql[1]->text(), picked));
    else if (Index == 3 || Index == 4) txt_sql[Index]->setText(BracketName(picked));
    RefreshData();
}

void frm_EditQuery::Cmd_All_Click() {
    txt_sql[1]->setText("*");
    RefreshData();
}

// BuildSQL fills the statement without running it, and Refresh runs the statement as it stands.
// Text edited by hand in between therefore survives until something calls RefreshData.
void frm_EditQuery::cmd_DoQuery_Click() { BuildSQL(); }
void frm_EditQuery::cmd_refresh_Click() { ReQuery(); }
void frm_EditQuery::chk_sqlbuilder_Click() { ShowBuilder(); }
void frm_EditQuery::Chk_FormatDates_Click() { RefreshData(); }

void frm_EditQuery::ReQuery() {
    engine::ParameterValues values;
    // Cancel in a parameter's dialog runs nothing: the grid keeps what it showed.
    if (!AskParameters(values)) return;
    runStatement(values);
}

// The values passed are Data1's own, by reference, so the assignment in runStatement is from that
// member to itself. No parameter is asked for again.
void frm_EditQuery::RunAgain() { runStatement(Data1->Parameters); }

bool frm_EditQuery::AskParameters(engine::ParameterValues& values) {
    std::vector<engine::Parameter> wanted;
    try {
        // Asked of the connection the statement runs on; a file that does not open or a statement
        // that does not translate asks for nothing, and running it says what is wrong.
        Data1->DatabaseName = Lbl_DatabaseName->text();
        wanted = Data1->Open().Parameters(txt_sql[0]->text().toStdString());
    } catch (const engine::Error&) {
        wanted.clear();
    }
    for (const engine::Parameter& p : wanted) {
        const std::optional<QString> typed = dialogs_.parameterValue(QString::fromStdString(p.name));
        // Values typed before the Cancel stay in the output, so the caller has to discard them
        // when this returns false.
        if (!typed) return false;
        // Nothing typed is Null, as an empty cell is.
        values.emplace_back(p.name, typed->isEmpty() ? engine::Value::null() : engine::Value::text(typed->toStdString()));
    }
    return true;
}

void frm_EditQuery::runStatement(const engine::ParameterValues& values) {
    try {
        Data1->DatabaseName = Lbl_DatabaseName->text();
        // Database, statement and parameters all have to be set before Refresh, which takes no
        // arguments of its own.
        Data1->RecordSource = txt_sql[0]->text();
        Data1->Parameters = values;
        Data1->SetCaption(Lbl_From->text());
        Data1->Refresh();
        // Reached only when Refresh did not throw, so after a failed statement the window still
        // carries its earlier title.
        setWindowTitle(txt_sql[0]->text());
        FormatDates();
        sizeColumns();
        TDBGrid1->viewport()->update();
    } catch (...) {
        // No rows stay that the statement did not give: the grid is empty until one runs.
        model->setDynaset(nullptr);
        // Still inside the catch block, where the current error can be described. The grid is
        // emptied first, so no old rows stand behind the message box.
        ProcedureError("Requery SQL: " + txt_sql[0]->text());
    }
    updateActions();
}

void frm_EditQuery::sizeColumns() {
    // Widths follow the field, not the rows on screen, so that no value further down is cut and
    // a heading stays where it was across requeries of the table.
    sizing_ = true;
    const QFontMetrics metrics(TDBGrid1->font());
    engine::Dynaset* rows = model->dynaset();
    // Without a dynaset the loop ends before its first pass, as there are no column types to
    // measure.
    for (int i = 0; rows && i < model->columnCount(); ++i) {
        const QString field = model->DataField(i);
        // Keys are in upper case on both sides, so a width dragged under Temp is found again when
        // the column comes back as TEMP.
        const auto kept = widths_.constFind(field.toUpper());
        TDBGrid1->setColumnWidth(i, kept != widths_.constEnd() ? *kept : ColumnWidthFor(metrics, rows->columnType(i), rows->columnSize(i), field));
    }
    sizing_ = false;
}

void frm_EditQuery::FormatDates() {
    if (Chk_FormatDates->checkState() == Qt::Unchecked) return;
    for (int i = 0; i < model->columnCount(); ++i) {
        // Cleared first because a column number can mean another field after a new select list:
        // column 2 may have been a date before and a number now.
        model->SetNumberFormat(i, QString());
        if (IsDateColumn(model->DataField(i))) model->SetNumberFormat(i, "c");
    }
}

void frm_EditQuery::TDBGrid1_HeadClick(int ColIndex) {
    // The field goes in brackets, so that names like FROM or ones holding blanks sort too.
    const QString field = BracketName(model->DataField(ColIndex));
    // The order text is changed in its box and then goes through RefreshData, so a heading click
    // rebuilds the statement and asks for its parameters again.
    txt_sql[4]->setText(ToggleOrder(txt_sql[4]->text(), field));
    RefreshData();
}

// A disabled action ignores its shortcut as well as its menu entry, so this has to run after
// whatever changes the rows, the selection or the log.
void frm_EditQuery::updateActions() {
    engine::Dynaset* rows = model->dynaset();
    const bool editable = rows && rows->updatable();
    act_SetNull->setEnabled(editable);
    act_Delete->setEnabled(editable && !selectedRows().empty());
    engine::EditLog* log = model->log();
    act_Undo->setEnabled(log && log->canUndo());
    act_Undo->setText(log && log->canUndo() ? "&Undo " + QString::fromStdString(log->nextText()) : QStringLiteral("&Undo"));
}

std::vector<engine::RowRange> frm_EditQuery::selectedRows() const {
    // Whole rows only, picked by their row headings (or all of them): a selection with cells
    // outside whole rows names no rows at all.
    const int columns = model->columnCount();
    std::vector<engine::RowRange> ranges;
    for (const QItemSelectionRange& r : TDBGrid1->selectionModel()->selection()) {
        // One range that does not span all columns empties the whole answer, even when other
        // ranges are whole rows. A mixed selection therefore never deletes part of what is marked.
        if (r.left() != 0 || r.right() != columns - 1) return {};
        // The blank row for new records is left out. If it is row 10, a selection of rows 5 to 10
        // gives first 5, count 5; selected alone, it gives bottom 9 below top 10 and no range.
        const int bottom = model->isNewRow(r.bottom()) ? r.bottom() - 1 : r.bottom();
        if (bottom >= r.top()) ranges.push_back({r.top(), bottom - r.top() + 1});
    }
    // Ranges come in the order they were picked, and the merge below compares each one only with
    // the last run, so they have to ascend.
    std::sort(ranges.begin(), ranges.end(), [](const engine::RowRange& a, const engine::RowRange& b) { return a.first < b.first; });
    std::vector<engine::RowRange> merged;
    for (const engine::RowRange& r : ranges) {
        // Joins runs that overlap or just touch. First 2, count 3 and first 5, count 2 meet at row
        // 5 and become first 2, count 5. The max keeps a longer run from being shortened by one
        // that lies inside it.
        if (!merged.empty() && r.first <= merged.back().first + merged.back().count) {
            merged.back().count = std::max(merged.back().count, r.first + r.count - merged.back().first);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

void frm_EditQuery::DeleteSelectedRows() {
    engine::Dynaset* rows = model->dynaset();
    if (!rows || !rows->updatable()) return;
    const std::vector<engine::RowRange> merged = selectedRows();
    if (merged.empty()) return;
    long long total = 0;
    // The runs no longer overlap, so no row is counted twice in the question.
    for (const engine::RowRange& r : merged) total += r.count;
    const QString table = QString::fromStdString(rows->tableName());
    const QString question = total == 1 ? QString("Delete 1 row from %1?").arg(table)
                                        : QString("Delete %1 rows from %2?").arg(QLocale().toString(total), table);
    if (dialogs_.message(question, ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes) return;
    const int keep = TDBGrid1->verticalScrollBar()->value();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Left empty for fewer than kProgressRows rows when deleteProgress is not set; the delete then
    // runs with neither progress nor Cancel.
    std::function<bool(long long, long long)> progress;
    if (deleteProgress) progress = deleteProgress;
    else if (total >= kProgressRows) progress = [this](long long done, long long all) { return progressWindow(done, all); };
    model->deleteRows(merged, progress);
    // Deleting a null pointer does nothing, which covers deletes that never opened the window. The
    // reset to null makes the next delete build a new one with its own row count.
    delete progress_;
    progress_ = nullptr;
    QGuiApplication::restoreOverrideCursor();
    TDBGrid1->clearSelection();
    // The scroll bar cuts the value off at its maximum, so with fewer rows left the grid ends up
    // at its last rows.
    TDBGrid1->verticalScrollBar()->setValue(keep);
    updateActions();
}

bool frm_EditQuery::progressWindow(long long done, long long total) {
    // Created on the first call and used again for later batches of the same delete;
    // DeleteSelectedRows removes it.
    if (!progress_) {
        progress_ = new QProgressDialog(QString("Deleting %1 rows from %2...").arg(QLocale().toString(total), Lbl_From->text()), "Cancel", 0,
                                        1000, this);
        progress_->setWindowTitle(ui::kProgramTitle);
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setMinimumDuration(300);
    }
    // Progress is counted in thousandths, so that large row counts fit Qt's int: 5000 of 20000
    // gives 250. The max avoids a division by zero. For a modal progress dialog setValue also
    // processes events, which is how a click on Cancel gets through during the delete.
    progress_->setValue(static_cast<int>(done * 1000 / std::max<long long>(total, 1)));
    return !progress_->wasCanceled();
}

void frm_EditQuery::SetCurrentToNull() {
    const QModelIndex at = TDBGrid1->currentIndex();
    // These tests are needed even though the action can be disabled: updateActions looks only at
    // whether the rows can be updated, not at whether there is a current cell or whether it lies
    // in the new row.
    if (!at.isValid() || !model->dynaset() || !model->dynaset()->updatable() || model->isNewRow(at.row())) return;
    // A cell being typed in is left without storing what was typed: Null is what is wanted.
    if (QWidget* editor = TDBGrid1->indexWidget(at)) emit TDBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    // A closing editor takes the focus with it. The grid needs it back for the shortcuts, which
    // work only with the focus inside the grid.
    TDBGrid1->setFocus();
    model->setNull(at);
    updateActions();
}

void frm_EditQuery::UndoLastChange() {
    engine::EditLog* log = model->log();
    if (!log || !log->canUndo()) return;
    // Position and scroll value are taken before the undo, since running the statement again
    // replaces the rows. Afterwards only the row and column numbers of this index are used.
    const QModelIndex at = TDBGrid1->currentIndex();
    const int keep = TDBGrid1->verticalScrollBar()->value();
    const std::optional<engine::EditLog::Kind> kind = model->undo();
    // An undone cell edit leaves the set of rows as it was, so no new query is needed. For the
    // other kinds, rows are fetched until the old position is loaded or none are left.
    if (kind && *kind != engine::EditLog::Kind::Edit) {
        // Rows came back or went: read the statement again (with the values its parameters had),
        // and stay where the operator was.
        RunAgain();
        while (at.isValid() && model->rowCount() <= at.row() && model->canFetchMore(QModelIndex())) model->fetchMore(QModelIndex());
        // When the result is now shorter than the old row number, the current cell is not
        // restored.
        if (at.isValid() && at.row() < model->rowCount()) TDBGrid1->setCurrentIndex(model->index(at.row(), at.column()));
        // Set after the fetching, because the scroll bar's range depends on how many rows are
        // loaded.
        TDBGrid1->verticalScrollBar()->setValue(keep);
    }
    updateActions();
}

void ViewTable(database::MainContext& context, int index) {
    frm_EditQuery* viewer = frm_EditQuery::Shared(context.dialogs());
    // The table name is emptied first, so that the field lists are read for the new file's table
    // once both names are set, never for the previous table in the new file.
    QListWidget* list = index == 0 ? context.lst_tables() : context.lst_RHtables();
    const QString table = database::GetTableName(ui::listText(list));
    // Going from table R1 in file A to R2 in file B, the empty name makes both this call and
    // SetDatabaseName stop in LoadFieldCombo. Only SetFrom with R2 opens B and reads the fields.
    // In the same file this step is skipped, and viewing the same table again keeps its undo log
    // and widths.
    if (viewer->DatabaseName().toString() != context.txt_mdbfile(index)->text()) viewer->SetFrom(QString());
    viewer->SetDatabaseName(context.txt_mdbfile(index)->text());
    viewer->Setmselect("*");
    viewer->SetFrom(table);
    // Display builds and runs the statement, so the select list, file and table all have to be set
    // before it. The 0 leaves the main window usable beside the viewer.
    viewer->Display(0);
}

}  // namespace viewer
