#include "viewer/data_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "engine/dynaset.h"
#include "ui/widgets.h"
#include "viewer/grid_model.h"

namespace viewer {

DataControl::DataControl(GridModel* model, QTableView* grid, QWidget* parent) : QWidget(parent), model_(model), grid_(grid) {
    setObjectName("Data1");
    cmd_First = ui::makeButton(this, "Data1_First", "|<");
    cmd_Previous = ui::makeButton(this, "Data1_Previous", "<");
    cmd_Next = ui::makeButton(this, "Data1_Next", ">");
    cmd_Last = ui::makeButton(this, "Data1_Last", ">|");
    caption_ = ui::makeLabel(this, "Data1_Caption", QString());
    caption_->setAlignment(Qt::AlignCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (QPushButton* b : {cmd_First, cmd_Previous}) {
        b->setFixedWidth(24);
        row->addWidget(b);
    }
    row->addWidget(caption_, 1);
    for (QPushButton* b : {cmd_Next, cmd_Last}) {
        b->setFixedWidth(24);
        row->addWidget(b);
    }
    connect(cmd_First, &QPushButton::clicked, this, &DataControl::MoveFirst);
    connect(cmd_Previous, &QPushButton::clicked, this, &DataControl::MovePrevious);
    connect(cmd_Next, &QPushButton::clicked, this, &DataControl::MoveNext);
    connect(cmd_Last, &QPushButton::clicked, this, &DataControl::MoveLast);
}

DataControl::~DataControl() {
    // The workspace keeps a database until it is closed: the bar's connection goes with the bar
    // (the window has let go of the rows read through it by then).
    if (db_.valid() && db_.isOpen()) db_.Close();
}

void DataControl::SetCaption(const QString& caption) { caption_->setText(caption); }
QString DataControl::Caption() const { return caption_->text(); }

engine::Database& DataControl::Open() {
    const std::string path = DatabaseName.toStdString();
    // The data control has its own connection to the file, kept while the name stays the same.
    if (!db_.valid() || !db_.isOpen() || openedPath_ != path) {
        // The rows shown read through the connection: they go before it does.
        model_->setDynaset(nullptr);
        if (db_.valid() && db_.isOpen()) db_.Close();
        db_ = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
        openedPath_ = path;
    }
    return db_;
}

void DataControl::Refresh() {
    Open();
    auto rows = std::make_unique<engine::Dynaset>(db_, RecordSource.toStdString(), Parameters);
    model_->setDynaset(std::move(rows));
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(0, 0));
}

void DataControl::moveTo(int row) {
    const int last = model_->rowCount() - 1;
    if (last < 0) return;
    row = std::clamp(row, 0, last);
    const int column = std::max(grid_->currentIndex().column(), 0);
    const QModelIndex at = model_->index(row, column);
    grid_->setCurrentIndex(at);
    grid_->scrollTo(at);
}

void DataControl::MoveFirst() { moveTo(0); }
void DataControl::MovePrevious() { moveTo(grid_->currentIndex().row() - 1); }
void DataControl::MoveNext() { moveTo(grid_->currentIndex().row() + 1); }
void DataControl::MoveLast() {
    model_->fetchAll();
    moveTo(model_->rowCount() - 1 - (model_->isNewRow(model_->rowCount() - 1) ? 1 : 0));
}

}  // namespace viewer
