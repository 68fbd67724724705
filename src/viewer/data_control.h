#pragma once

#include <QString>
#include <QWidget>

#include "engine/engine.h"

class QLabel;
class QPushButton;
class QTableView;

namespace viewer {

class GridModel;

/// The data-control bar: it opens the database named in DatabaseName, runs RecordSource into the
/// grid's model on Refresh, shows Caption between its first / previous and next / last buttons,
/// and moves the grid's current row with them.
class DataControl : public QWidget {
    Q_OBJECT
public:
    DataControl(GridModel* model, QTableView* grid, QWidget* parent = nullptr);
    ~DataControl() override;

    QString DatabaseName;
    QString RecordSource;
    /// The values of RecordSource's parameters, by name.
    engine::ParameterValues Parameters;
    void SetCaption(const QString& caption);
    QString Caption() const;
    /// Opens the database (again when the name changed) and runs the statement: the grid shows the
    /// new rows. Raises engine::Error; the grid keeps the rows it showed then.
    void Refresh();
    /// The connection to the database named in DatabaseName, opened when it is not yet (the rows
    /// of another file shown before are dropped then). Raises engine::Error.
    engine::Database& Open();
    /// The connection the rows come from (unset before the first Refresh).
    engine::Database& database() { return db_; }

    QPushButton* cmd_First;
    QPushButton* cmd_Previous;
    QPushButton* cmd_Next;
    QPushButton* cmd_Last;

    void MoveFirst();
    void MovePrevious();
    void MoveNext();
    void MoveLast();

private:
    void moveTo(int row);

    GridModel* model_;
    QTableView* grid_;
    QLabel* caption_;
    engine::Database db_;
    std::string openedPath_;
};

}  // namespace viewer
