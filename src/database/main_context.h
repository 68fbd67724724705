#pragma once

// What a page of the main window may reach of the window itself. Each page class (Data, Queries,
// Indexes, Fields, Tables, Repair, Move Sites) is built with a MainContext& and keeps it for its
// lifetime; the window implements it and outlives its pages. Nothing here needs a window to be
// shown: tests build the real main window on the offscreen platform with scripted dialogs.
//
// Conventions the pages rely on:
// - Slot 0 is the first data file (box txt_mdbfile(0)), the current database of the schema pages;
//   slot 1 the second (txt_mdbfile(1)). Routines that fill a list from a slot call OpenDataFile for
//   it first and stop when that gives false; commands acting on a listed item use mdb_Slot as is.
// - Failures are reported through reporter() with the routine's label:
//       try { ... } catch (...) { database::reportCurrentError(ctx.reporter(), "SaveTable"); }
//   Plain messages (the engine's description alone, hints) go through dialogs().message(text).
// - A routine that selects a list entry programmatically relies on the selection signal running the
//   list's handler, as an operator's click would.

#include <QString>

#include "database/registry.h"
#include "database/reporter.h"
#include "engine/engine.h"
#include "ui/dialogs.h"

class QLineEdit;
class QListWidget;
class QWidget;

namespace database {

/// Page numbers of the main window's tab control.
enum Page : int { PageData = 0, PageQueries = 1, PageIndexes = 2, PageFields = 3, PageTables = 4,
                  PageRepair = 5, PageMoveSites = 6 };

class MainContext {
public:
    virtual ~MainContext() = default;

    /// The database last obtained for data-file box `index` (0 or 1); an unset reference
    /// (valid() false) until a file was opened or created. Never cleared by the window.
    virtual engine::Database& mdb_Slot(int index) = 0;
    /// The open-database registry (OpenDatabase, CreateDataBase, CloseDatabase, DoActionQueryDB...).
    virtual Registry& registry() = 0;
    /// ShowError, ShowStatus, ConfirmDelete of the main window.
    virtual Reporter& reporter() = 0;
    /// Message boxes and file dialogs; scripted in tests.
    virtual ui::Dialogs& dialogs() = 0;
    /// The window, to parent other windows (the viewer) on.
    virtual QWidget* window() = 0;

    /// The name of the item a page has just saved or deleted: the page reloads its list, then
    /// selects the entry with this text.
    virtual QString& ms_Name() = 0;
    /// The page number read by the last LoadMainList.
    virtual int mi_CurrentTab() const = 0;

    /// Data-file box `index` (0 or 1); its text is that file's path exactly as typed.
    virtual QLineEdit* txt_mdbfile(int index) = 0;
    /// The table list beside the tab control: tables of slot 0, attached ones marked "*".
    virtual QListWidget* lst_tables() = 0;
    /// The Data page's list of the tables of slot 1.
    virtual QListWidget* lst_RHtables() = 0;

    /// Opens (through the registry) the file named in box `index` into its slot and sets the open
    /// mark. False for an empty box (silently) or a failed open (already reported).
    virtual bool OpenDataFile(int index) = 0;
    /// OpenDataFile(0), then OpenDataFile(1); on failure says "Open a database" and gives false.
    virtual bool OpenBothDatabases() = 0;
    /// Brings the lists of the page shown up to date (the table list on every page).
    virtual void LoadMainList() = 0;
    /// Refills lst_tables from slot 0, selecting again the entry selected before.
    virtual bool LoadTableList() = 0;
    /// Refills lst_RHtables from slot 1, selecting again the entry selected before.
    virtual bool LoadRHTableList() = 0;
    /// True (after telling the operator) when the table selected in lst_tables (rightHand false)
    /// or lst_RHtables (rightHand true) of slot `slot` is attached. Traps nothing: with no table
    /// selected the lookup throws engine::Error into the caller's handler.
    virtual bool CheckAttachedTable(int slot, bool rightHand) = 0;
    /// Shows page `page`, as a click on its tab would (LoadMainList runs when it was another page).
    virtual void showPage(int page) = 0;
};

/// A table list entry's table name: the text without its leading "*" attached mark.
QString GetTableName(const QString& entry);

}  // namespace database
