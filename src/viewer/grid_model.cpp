#include "viewer/grid_model.h"

#include <QTimer>
#include <climits>

#include "engine/engine.h"
#include "viewer/sql_builder.h"

namespace viewer {

namespace {
// Rows announced per request of a view, and per idle step while the rest of the keys are read.
constexpr long long kFetchRows = 4096;
constexpr long long kIdleRows = 50000;
}  // namespace

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}
GridModel::~GridModel() = default;

void GridModel::setDynaset(std::unique_ptr<engine::Dynaset> rows) {
    // Views and testers ask for more rows while they hear of a change; they get them after it.
    changing_ = true;
    beginResetModel();
    rows_ = std::move(rows);
    if (rows_) rows_->setLog(log_);
    formats_.clear();
    dateColumns_.clear();
    shown_ = 0;
    // Asked for every cell a view paints: kept here rather than asked of the record set.
    columns_ = rows_ ? rows_->columnCount() : 0;
    updatable_ = rows_ && rows_->updatable();
    if (rows_) {
        for (int i = 0; i < rows_->columnCount(); ++i) {
            formats_ << QString();
            dateColumns_.push_back(IsDateColumn(DataField(i)));
        }
        shown_ = static_cast<int>(std::min<long long>(rows_->rowCount(), INT_MAX - 1));
    }
    endResetModel();
    changing_ = false;
    scheduleIdleFetch();
}

void GridModel::setLog(std::shared_ptr<engine::EditLog> log) {
    log_ = std::move(log);
    if (rows_) rows_->setLog(log_);
}

QString GridModel::DataField(int column) const {
    return rows_ && column >= 0 && column < rows_->columnCount() ? QString::fromStdString(rows_->columnName(column)) : QString();
}

QString GridModel::NumberFormat(int column) const { return formats_.value(column); }

void GridModel::SetNumberFormat(int column, const QString& format) {
    if (column < 0 || column >= formats_.size() || formats_[column] == format) return;
    formats_[column] = format;
    if (shown_ > 0) emit dataChanged(index(0, column), index(shown_ - 1, column), {Qt::DisplayRole});
}

bool GridModel::isNewRow(int row) const { return updatable_ && row == shown_; }

int GridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !rows_) return 0;
    return shown_ + (updatable_ ? 1 : 0);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !rows_ || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
    if (index.row() >= shown_) return QString();
    try {
        const engine::Value& v = rows_->row(index.row()).at(static_cast<size_t>(index.column()));
        // The grid's text-formatting step: a date column shows its dates in the format "c".
        if (v.kind() == engine::Value::Kind::Date && dateColumns_[static_cast<size_t>(index.column())]) return FormatC(v.asDate());
        return DisplayText(v);
    } catch (const engine::Error&) {
        return QVariant();  // a row that can no longer be read (the file closed) shows empty
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !rows_) return QVariant();
    if (orientation == Qt::Horizontal) return DataField(section);
    if (isNewRow(section)) return QStringLiteral("*");
    return section + 1;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (rows_ && rows_->updatable()) f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !rows_ || !rows_->updatable()) return false;
    return store(index.row(), index.column(), ValueFromText(value.toString(), rows_->columnType(index.column())));
}

bool GridModel::setNull(const QModelIndex& index) {
    if (!index.isValid() || !rows_ || !rows_->updatable() || isNewRow(index.row())) return false;
    return store(index.row(), index.column(), engine::Value::null());
}

bool GridModel::store(int row, int column, const engine::Value& v) {
    const QString table = QString::fromStdString(rows_->tableName());
    if (isNewRow(row)) {
        try {
            std::vector<engine::Value> values(static_cast<size_t>(rows_->columnCount()));
            std::vector<bool> given(values.size(), false);
            values[static_cast<size_t>(column)] = v;
            given[static_cast<size_t>(column)] = true;
            rows_->appendRow(values, given);
            // The append read every key first: announce every row up to the new one.
            grow(rows_->rowCount() - shown_);
        } catch (...) {
            if (onError_) onError_("AddNew: " + table);
            return false;
        }
        return true;
    }
    if (row >= shown_) return false;
    try {
        rows_->setValue(row, column, v);
    } catch (...) {
        if (onError_) onError_("Update: " + table);
        return false;
    }
    grow(rows_->rowCount() - shown_);  // the write read every key first
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    return true;
}

bool GridModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0) return false;
    count = std::min(count, shown_ - row);  // the new-row line is no row of the table
    if (count <= 0) return false;
    return deleteRows({engine::RowRange{row, count}});
}

bool GridModel::deleteRows(const std::vector<engine::RowRange>& ranges, const std::function<bool(long long, long long)>& progress) {
    if (!rows_ || !rows_->updatable() || ranges.empty()) return false;
    try {
        if (!rows_->deleteRows(ranges, progress)) return false;
    } catch (...) {
        if (onError_) onError_("Delete: " + QString::fromStdString(rows_->tableName()));
        return false;
    }
    // The rows are gone from the file and still in the record set: announce their removal, a few
    // runs one by one from the last, many at once (a view answers each announcement on its own).
    long long removed = 0;
    for (const engine::RowRange& r : ranges) removed += r.count;
    if (ranges.size() <= 16) {
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
            if (it->count <= 0) continue;
            changing_ = true;
            beginRemoveRows(QModelIndex(), static_cast<int>(it->first), static_cast<int>(it->first + it->count - 1));
            rows_->dropRows({*it});
            shown_ -= static_cast<int>(it->count);
            endRemoveRows();
            changing_ = false;
        }
    } else {
        changing_ = true;
        beginResetModel();
        rows_->dropRows(ranges);
        shown_ -= static_cast<int>(removed);
        endResetModel();
        changing_ = false;
    }
    grow(rows_->rowCount() - shown_);
    return true;
}

std::optional<engine::EditLog::Kind> GridModel::undo() {
    if (!log_ || !log_->canUndo()) return std::nullopt;
    std::optional<engine::EditLog::Kind> kind;
    try {
        kind = log_->undo();
    } catch (...) {
        if (onError_) onError_("Undo: " + (rows_ ? QString::fromStdString(rows_->tableName()) : QString()));
    }
    // Shown rows are read again either way: a refused undo may have found them changed.
    if (rows_) {
        rows_->forgetRows();
        if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1));
    }
    return kind;
}

bool GridModel::canFetchMore(const QModelIndex& parent) const {
    return !changing_ && !parent.isValid() && rows_ && (!rows_->complete() || rows_->rowCount() > shown_);
}

void GridModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    try {
        if (rows_->rowCount() - shown_ < kFetchRows) rows_->fetchMore(kFetchRows);
    } catch (...) {
        if (onError_) onError_("Data1");
    }
    grow(std::min(kFetchRows, rows_->rowCount() - shown_));
}

void GridModel::fetchAll() {
    if (!rows_) return;
    try {
        rows_->fetchAll();
    } catch (...) {
        if (onError_) onError_("Data1");
    }
    grow(rows_->rowCount() - shown_);
}

void GridModel::grow(long long rows) {
    if (rows <= 0) return;
    const int n = static_cast<int>(std::min<long long>(rows, INT_MAX - 1 - shown_));
    changing_ = true;
    beginInsertRows(QModelIndex(), shown_, shown_ + n - 1);
    shown_ += n;
    endInsertRows();
    changing_ = false;
}

// The rest of the row keys are read in small steps between events, so that the window answers
// while they load and the scan's read lock on the file is given back soon.
void GridModel::scheduleIdleFetch() {
    if (idleQueued_ || !rows_ || rows_->complete()) return;
    idleQueued_ = true;
    QTimer::singleShot(idleWait_, this, [this] {
        idleQueued_ = false;
        if (!rows_ || rows_->complete()) return;
        long long added = 0;
        try {
            added = rows_->fetchMore(kIdleRows);
        } catch (...) {
            if (onError_) onError_("Data1");
            return;
        }
        // A sort running in the background has nothing ready yet: look again a little later.
        idleWait_ = added > 0 ? 0 : 10;
        grow(rows_->rowCount() - shown_);
        scheduleIdleFetch();
    });
}

}  // namespace viewer
