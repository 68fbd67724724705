#pragma once

#include <QWidget>

#include "database/main_context.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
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

    void cmd_copy_Click(int Index);
    void cmd_attach_Click(int Index);
    void cmd_View_Click(int Index);

private:
    database::MainContext& ctx_;
};

}  // namespace transfer
