#pragma once

#include <QWidget>

#include "database/main_context.h"
#include "transfer/table_services.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace transfer {

/// Page 0 "Data": copies or attaches one table at a time between the two data files. Index 0 of a
/// button pair works from the first data file to the second, index 1 the other way.
class DataPage : public QWidget {
    Q_OBJECT
public:
    explicit DataPage(database::MainContext& context, QWidget* parent = nullptr);

    QLabel* label_0;             ///< "Tables", heading of lst_RHtables
    QListWidget* lst_RHtables;   ///< tables of slot 1, filled by the window's LoadRHTableList
    QLabel* Label1_6;            ///< "New Name"
    QLineEdit* txt_As;           ///< name of the table in the destination; set by a table-list click
    QLabel* Label1_3;            ///< "Where"
    QLineEdit* txt_CopyWhere;    ///< row condition of a copy with data, without the word WHERE
    QCheckBox* chk_WithData;     ///< copy the rows too
    QPushButton* cmd_copy[2];    ///< ">>Copy Table>>", "<<Copy Table<<"
    QPushButton* cmd_attach[2];  ///< ">Attach>", "<Attach<"
    QPushButton* cmd_View[2];    ///< "View": the table selected in lst_tables (0) or lst_RHtables (1)
    QProgressBar* prg_Copy;      ///< a busy bar, shown while the rows of a copy are on their way

    /// Copies the selected table (index 0: of lst_tables into the second file; 1: of lst_RHtables
    /// into the first) as txt_As, with its rows when "With data" is ticked, after confirmation.
    void cmd_copy_Click(int Index);
    /// Attaches the selected table of one file into the other file's database as txt_As.
    void cmd_attach_Click(int Index);
    void cmd_View_Click(int Index);
    /// Clearing "With data" empties the Where box.
    void chk_WithData_Click();
    /// A selection of lst_RHtables puts its table name into txt_As.
    void lst_RHtables_Click();

    /// The table services the commands run (the site transfer uses its own).
    TableServices& services() { return services_; }

private:
    /// What a copy or attach button works on: index 1 from the second file to the first, any
    /// other from the first to the second.
    struct Direction {
        int from, to;
        QString source;  ///< the source list's table, without its "*"
        QString sourcePath, targetPath;
    };
    Direction direction(int Index) const;
    /// True when the source list of a button pair's index has a selected entry.
    bool hasSource(int Index) const;
    /// Reloads both table lists and selects, in the list of slot `slot`, the entry reading `text`.
    void reloadAndSelect(int slot, const QString& text);

    database::MainContext& ctx_;
    TableServices services_;
};

}  // namespace transfer
