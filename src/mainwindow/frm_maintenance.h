#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>

#include "database/main_context.h"
#include "database/registry.h"
#include "database/reporter.h"
#include "ui/dialogs.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;

namespace schema {
class QueriesPage;
class IndexesPage;
class FieldsPage;
class TablesPage;
}  // namespace schema
namespace transfer {
class DataPage;
}
namespace sites {
class MoveSitesPage;
}
namespace upkeep {
class RepairPage;
}
namespace check {
class CheckDialog;
}

namespace mainwindow {

/// The program's version as shown by the About box.
struct Version {
    int major = 0, minor = 0, revision = 0;
};

/// The version this program was built as (the project's version).
Version programVersion();

/// The About box's three lines for a version.
QString aboutText(const Version& version);

/// The folder part of a path: the text up to and including its last "\" or "/"; "" when there is
/// none. Compaction places its scratch file there.
QString GetFilePath(const QString& path);

/// The program's command line, read from the arguments after the program's name.
struct CommandLine {
    /// The first and second data files' paths, each argument exactly as given (no trimming,
    /// quotes kept, blanks inside kept).
    QString first, second;
    bool help = false;     ///< --help or -h: print the usage and end
    bool version = false;  ///< --version: print the version and end
    /// Why the arguments cannot be taken (an unknown option, more than two paths); "" when they can.
    QString error;
};

/// Takes each argument as given: the first path for the first data file, the second for the second.
CommandLine parseCommandLine(const QStringList& arguments);

/// What --help prints.
QString usageText(const QString& program);

/// The main window "Table maintenance": two data-file boxes across the top, the table list of the
/// first file at the left, seven pages, the status line at the bottom. It owns the two database
/// slots, the open-database registry and the reporter that every page uses (MainContext).
class Frm_Maintenance : public QMainWindow, public database::MainContext, public database::Reporter {
    Q_OBJECT
public:
    /// `dialogs` must outlive the window; the program passes ui::QtDialogs, tests a scripted one.
    explicit Frm_Maintenance(ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~Frm_Maintenance() override;

    /// Start-up: centres the window, resets the page flags and lists, and when `commandLine` is
    /// not empty takes it, unchanged, as the first data file's path and loads the lists.
    void Form_Load(const QString& commandLine);
    /// The program's start: shows the window first, so that a report about a path of the command
    /// line comes up over it, then names the second file (when given) and runs Form_Load.
    void start(const CommandLine& line);

    // database::MainContext
    engine::Database& mdb_Slot(int index) override;
    database::Registry& registry() override { return registry_; }
    database::Reporter& reporter() override { return *this; }
    ui::Dialogs& dialogs() override { return dialogs_; }
    QWidget* window() override { return this; }
    QString& ms_Name() override { return ms_Name_; }
    int mi_CurrentTab() const override { return mi_CurrentTab_; }
    QLineEdit* txt_mdbfile(int index) override;
    QListWidget* lst_tables() override { return lst_tables_; }
    QListWidget* lst_RHtables() override;
    bool OpenDataFile(int index) override;
    bool OpenBothDatabases() override;
    void LoadMainList() override;
    bool LoadTableList() override;
    bool LoadRHTableList() override;
    bool CheckAttachedTable(int slot, bool rightHand) override;
    void showPage(int page) override;

    // database::Reporter
    using database::Reporter::ShowError;
    void ShowError(const std::string& description, const std::string& label) override;
    void ShowStatus(const std::string& text) override;
    bool ConfirmDelete(const std::string& name) override;

    /// The four buttons beside the data-file boxes: 0/1 "..." (first/second file), 2/3 "New".
    void cmd_Getmdbfile_Click(int Index);
    /// Enter in data-file box `index` (0 or 1): opens the file it names, as "..." does.
    void txt_mdbfile_Enter(int index);
    /// The file dialog for a box (Index 0 and 2: first box, 1 and 3: second; 0/1 Open, 2/3 Save
    /// As). True when a path was chosen; it then stands in the box.
    bool OpenFile(int Index);
    /// Selection of an entry of lst_tables, by the operator or the program.
    void lst_tables_Click();
    /// The About box.
    void showAbout();

    void mnu_File_Click(int Index);
    void mnu_Queries_Click(int Index);
    void mnu_Indexes_Click(int Index);
    void mnu_Fields_Click(int Index);
    void mnu_Tables_Click(int Index);
    void mnu_Help_Click(int Index);

    // Controls outside the tab control, named as their object names.
    QLabel* label_6;                 ///< "Tables", heading of lst_tables
    QLineEdit* txt_mdbfile_[2];
    QPushButton* cmd_Getmdbfile[4];  ///< "...", "...", "New", "New"
    QLabel* lbl_open[2];             ///< open marks: plain, or red with the file's version
    QPushButton* Cmd_help;           ///< hidden, no action
    QPushButton* cmd_close;          ///< "E&xit"
    QLabel* lbl_Status;
    QTabWidget* SSTab1;

    // Pages, by number.
    transfer::DataPage* dataPage;
    schema::QueriesPage* queriesPage;
    schema::IndexesPage* indexesPage;
    schema::FieldsPage* fieldsPage;
    schema::TablesPage* tablesPage;
    upkeep::RepairPage* repairPage;
    sites::MoveSitesPage* moveSitesPage;

    // Menus and their items ("-" items are separators).
    QMenu* mFile;
    QMenu* mQueries;
    QMenu* mIndexes;
    QMenu* mFelds;
    QMenu* mTables;
    QMenu* mHelp;
    QAction* mnu_File[8];
    QAction* mnu_Queries[3];
    QAction* mnu_Indexes[7];
    QAction* mnu_Fields[3];
    QAction* mnu_Tables[3];
    QAction* mnu_Help[1];
    QAction* mnu_File_ImportJet;  ///< "Import Jet File...", before the File menu's last separator
    QAction* mnu_File_Check;      ///< "Check File...", after Repair: the check of the first data file

    /// "Check File...": opens the check of the first data file (window-modal, not waiting for it to
    /// close) and returns it; nullptr when the box names no file (after saying so).
    check::CheckDialog* checkFile();

private:
    void buildControls();
    void buildMenus();
    bool fillTableList(QListWidget* list, int slot);
    void setOpenMark(int index, const QString* version);
    void setSecondRowVisible(bool visible);
    /// A menu's command: brings `page` forward, then runs the command of that index (an empty one
    /// for a separator).
    void runMenuCommand(int page, int Index, std::initializer_list<std::function<void()>> commands);

    /// While one lives (nested ones included), a report of the same failure is shown only once:
    /// the lists of one command each open the same file.
    class OneReportEach {
    public:
        explicit OneReportEach(Frm_Maintenance& window);
        ~OneReportEach();
        OneReportEach(const OneReportEach&) = delete;
        OneReportEach& operator=(const OneReportEach&) = delete;

    private:
        Frm_Maintenance& window_;
    };

    ui::Dialogs& dialogs_;
    int commandDepth_ = 0;
    std::set<std::string> told_;
    database::Registry registry_;
    engine::Database mdb_Slot_[2];
    QListWidget* lst_tables_;
    QString ms_Name_;
    int mi_CurrentTab_ = 0;
    bool mb_InTablesClick = false;
};

}  // namespace mainwindow
