#include "viewer/frm_edit_query.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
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

frm_EditQuery* g_shared = nullptr;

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
    const Caption captions[] = {{"Database:", 735, 2}, {"Table:", 495, 2}, {"Select", 495, 2}, {"Where", 495, 2},
                                {"Order:", 495, 2},    {"Builder", 855, box}, {"Format Dates", 1215, box},
                                {"BuildSQL", 825, 10}, {"Refresh", 735, 10}};
    QFont font = panel->font();
    const QFontMetricsF metrics(font);
    double scale = 1.0;
    for (const Caption& c : captions) {
        const double room = ui::twipsToPixels(c.twips) - c.extra;
        scale = std::min(scale, room / metrics.horizontalAdvance(QString::fromLatin1(c.text)));
    }
    if (scale >= 1.0) return;
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * scale));
    panel->setFont(font);
}

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(ui::twipsToPixels(left), ui::twipsToPixels(top), ui::twipsToPixels(width), ui::twipsToPixels(height));
}

}  // namespace

std::optional<QSize> GridSizeForWindow(int width, int height, int panelHeight) {
    if (height <= 4000) return std::nullopt;
    return QSize(width - 150, height - panelHeight - 500);
}

frm_EditQuery* frm_EditQuery::Shared(ui::Dialogs& dialogs) {
    if (!g_shared) {
        g_shared = new frm_EditQuery(dialogs);
        g_shared->setAttribute(Qt::WA_DeleteOnClose);
    }
    return g_shared;
}

frm_EditQuery* frm_EditQuery::Loaded() { return g_shared; }

frm_EditQuery::frm_EditQuery(ui::Dialogs& dialogs) : QWidget(nullptr), dialogs_(dialogs) {
    setObjectName("frm_EditQuery");
    resize(ui::twipsToPixels(kClientWidth), ui::twipsToPixels(kClientHeight));

    model = new GridModel(this);
    model->setErrorHandler([this](const QString& label) { ProcedureError(label); });
    TDBGrid1 = ui::named(new QTableView(this), "TDBGrid1");
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    TDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TDBGrid1->horizontalHeader()->setSectionsClickable(true);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int i) { TDBGrid1_HeadClick(i); });

    pic_Controls = ui::named(new QWidget(this), "pic_Controls(0)");
    QWidget* p = pic_Controls;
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
    for (int i = 0; i < 5; ++i) {
        txt_sql[i] = i == 2 ? nullptr : ui::named(new QLineEdit(p), QString("txt_sql(%1)").arg(i));
        cmb_sql[i] = i == 1 || i == 3 || i == 4 ? ui::named(new QComboBox(p), QString("cmb_sql(%1)").arg(i)) : nullptr;
    }
    chk_sqlbuilder = ui::named(new QCheckBox("Builder", p), "chk_sqlbuilder");
    Chk_FormatDates = ui::named(new QCheckBox("Format Dates", p), "Chk_FormatDates");
    Cmd_All = ui::makeButton(p, "Cmd_All", "All");
    cmd_DoQuery = ui::makeButton(p, "cmd_DoQuery", "BuildSQL");
    cmd_refresh = ui::makeButton(p, "cmd_refresh", "Refresh");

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
    for (int i : {1, 3, 4}) connect(cmb_sql[i], &QComboBox::activated, this, [this, i] { cmb_sql_Click(i); });
    connect(Cmd_All, &QPushButton::clicked, this, [this] { Cmd_All_Click(); });
    connect(cmd_DoQuery, &QPushButton::clicked, this, [this] { cmd_DoQuery_Click(); });
    connect(cmd_refresh, &QPushButton::clicked, this, [this] { cmd_refresh_Click(); });
    connect(chk_sqlbuilder, &QCheckBox::stateChanged, this, [this] { chk_sqlbuilder_Click(); });
    connect(Chk_FormatDates, &QCheckBox::stateChanged, this, [this] { Chk_FormatDates_Click(); });

    Form_Load();
    new CsvCommands(*this, dialogs_);
}

frm_EditQuery::~frm_EditQuery() {
    if (g_shared == this) g_shared = nullptr;
}

void frm_EditQuery::Form_Load() {
    setWindowTitle(ui::kProgramTitle);
    // Centred in twips with the fraction dropped, on the outer size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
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

void frm_EditQuery::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) Form_Resize();
}

void frm_EditQuery::closeEvent(QCloseEvent* event) {
    // Unloading drops the shared instance: the next View loads a fresh window.
    if (g_shared == this) g_shared = nullptr;
    QWidget::closeEvent(event);
}

void frm_EditQuery::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && TDBGrid1->hasFocus()) {
        DeleteSelectedRows();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frm_EditQuery::cmd_close_Click() { close(); }

void frm_EditQuery::RefreshData() {
    if (BuildSQL()) ReQuery();
}

void frm_EditQuery::Display(int ai_modal) {
    RefreshData();
    setWindowModality(ai_modal == 1 ? Qt::ApplicationModal : Qt::NonModal);
    show();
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
    Lbl_From->setText(vNewValue.toString());
    LoadFieldCombo();
}

QVariant frm_EditQuery::DatabaseName() const { return Lbl_DatabaseName->text(); }

void frm_EditQuery::SetDatabaseName(const QVariant& vNewValue) {
    Lbl_DatabaseName->setText(vNewValue.toString());
    LoadFieldCombo();
}

int frm_EditQuery::sqlbuilder() const { return chk_sqlbuilder->isChecked() ? 1 : 0; }
void frm_EditQuery::Setsqlbuilder(int value) { chk_sqlbuilder->setChecked(value != 0); }

bool frm_EditQuery::DoChecks() const { return !Lbl_DatabaseName->text().isEmpty() && !Lbl_From->text().isEmpty(); }

void frm_EditQuery::ProcedureError(const QString& as_M) {
    dialogs_.message("Error in " + as_M + "\r\n" + QString::fromStdString(database::currentErrorDescription()), ui::Buttons::Ok,
                     ui::Icon::None);
}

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
            mb_ViewerOpen = false;
            mdb_Viewer = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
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
    if (!DoChecks()) return false;
    if (!OpenDataBase()) return false;
    try {
        engine::TableDef table = mdb_Viewer.GetTableDefs().Item(Lbl_From->text().toStdString());
        engine::Fields fields = table.GetFields();
        const int count = fields.Count();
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

void frm_EditQuery::cmd_DoQuery_Click() { BuildSQL(); }
void frm_EditQuery::cmd_refresh_Click() { ReQuery(); }
void frm_EditQuery::chk_sqlbuilder_Click() { ShowBuilder(); }
void frm_EditQuery::Chk_FormatDates_Click() { RefreshData(); }

void frm_EditQuery::ReQuery() {
    try {
        Data1->DatabaseName = Lbl_DatabaseName->text();
        Data1->RecordSource = txt_sql[0]->text();
        Data1->SetCaption(Lbl_From->text());
        Data1->Refresh();
        setWindowTitle(txt_sql[0]->text());
        FormatDates();
        // Columns as wide as the rows on screen need (the view measures only those), within reason.
        TDBGrid1->resizeColumnsToContents();
        for (int i = 0; i < model->columnCount(); ++i)
            if (TDBGrid1->columnWidth(i) > 300) TDBGrid1->setColumnWidth(i, 300);
        TDBGrid1->viewport()->update();
    } catch (...) {
        ProcedureError("Requery SQL: " + txt_sql[0]->text());
    }
}

void frm_EditQuery::FormatDates() {
    if (Chk_FormatDates->checkState() == Qt::Unchecked) return;
    for (int i = 0; i < model->columnCount(); ++i) {
        model->SetNumberFormat(i, QString());
        if (IsDateColumn(model->DataField(i))) model->SetNumberFormat(i, "c");
    }
}

void frm_EditQuery::TDBGrid1_HeadClick(int ColIndex) {
    // The field goes in brackets, so that names like FROM or ones holding blanks sort too.
    const QString field = BracketName(model->DataField(ColIndex));
    txt_sql[4]->setText(ToggleOrder(txt_sql[4]->text(), field));
    RefreshData();
}

void frm_EditQuery::DeleteSelectedRows() {
    QModelIndexList rows = TDBGrid1->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        QList<int> seen;
        for (const QModelIndex& i : TDBGrid1->selectionModel()->selectedIndexes())
            if (!seen.contains(i.row())) seen << i.row();
        for (int r : seen) rows << model->index(r, 0);
    }
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    for (const QModelIndex& i : rows)
        if (!model->isNewRow(i.row()) && !model->removeRows(i.row(), 1)) break;
}

void ViewTable(database::MainContext& context, int index) {
    frm_EditQuery* viewer = frm_EditQuery::Shared(context.dialogs());
    viewer->SetDatabaseName(context.txt_mdbfile(index)->text());
    viewer->Setmselect("*");
    QListWidget* list = index == 0 ? context.lst_tables() : context.lst_RHtables();
    viewer->SetFrom(database::GetTableName(ui::listText(list)));
    viewer->Display(0);
}

}  // namespace viewer
