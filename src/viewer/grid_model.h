#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/dynaset.h"

namespace viewer {

/// The grid's rows: one column per field of the record set, rows read from the file on demand.
/// An updatable record set shows a last, empty new-row line ("*" in its heading): a value typed
/// there appends a row. Every change is written through the engine; a refused change is reported
/// through the error callback and the cell keeps its value.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    /// Called inside a catch block with the routine's label when the engine refuses a change.
    using ErrorHandler = std::function<void(const QString& label)>;

    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    /// Shows a new record set (nullptr: none). Its changes go to the model's edit log.
    void setDynaset(std::unique_ptr<engine::Dynaset> rows);
    /// The log of the changes made through the grid (kept across record sets of one table; the
    /// viewer gives a fresh one when it shows another table).
    void setLog(std::shared_ptr<engine::EditLog> log);
    engine::EditLog* log() const { return log_.get(); }
    engine::Dynaset* dynaset() const { return rows_.get(); }

    /// The field name of column i (the grid column's DataField).
    QString DataField(int column) const;
    /// The number format of column i: "" the default display, "c" the date format.
    QString NumberFormat(int column) const;
    void SetNumberFormat(int column, const QString& format);

    /// Reads every remaining row key, so that the last row can be shown.
    void fetchAll();
    /// True for the new-row line.
    bool isNewRow(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    /// Deletes the rows of `ranges` (ascending, not overlapping, the new-row line left out) in one
    /// transaction; see engine::Dynaset::deleteRows for `progress`. False when refused (reported)
    /// or cancelled (not reported).
    bool deleteRows(const std::vector<engine::RowRange>& ranges, const std::function<bool(long long, long long)>& progress = {});
    /// Stores Null in the cell (not on the new-row line). False when refused (reported).
    bool setNull(const QModelIndex& index);
    /// Undoes the newest change of the log and shows the file as it is now; nullopt when refused
    /// (reported). After an undone append or delete the rows shown must be read again (ReQuery).
    std::optional<engine::EditLog::Kind> undo();
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void grow(long long rows);
    void scheduleIdleFetch();

    bool store(int row, int column, const engine::Value& v);

    std::unique_ptr<engine::Dynaset> rows_;
    std::shared_ptr<engine::EditLog> log_;
    QStringList formats_;
    std::vector<bool> dateColumns_;  ///< per column: a date column (its name holds DATE)
    int shown_ = 0;  ///< data rows announced to the views
    int columns_ = 0;         ///< the record set's columns
    bool updatable_ = false;  ///< the record set can be changed
    ErrorHandler onError_;
    bool idleQueued_ = false;
    int idleWait_ = 0;  ///< ms before the next idle step
    bool changing_ = false;  ///< inside a begin/end pair: no further rows are fetched then
};

}  // namespace viewer
