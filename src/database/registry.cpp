/*
 * Opens, creates and closes databases in one workspace and runs action queries on them, turning
 * exceptions into a report and a false result. The workspace's own collection is the only record
 * of what is open, so no second list has to be kept in step with it. Callers test the returned
 * bool; the error has already gone to the reporter by then.
 */
#include "database/registry.h"

#include <vector>

namespace database {

Registry::Registry(Reporter& reporter)
    : Registry(reporter, engine::DBEngine::instance().Workspaces(0)) {}

// Both arguments are kept by reference, so the reporter and the workspace must outlive the
// registry.
Registry::Registry(Reporter& reporter, engine::Workspace& workspace)
    : reporter_(reporter), workspace_(workspace) {}

namespace {

// The first open database whose Name is exactly `name` (letter case included), or an unset one.
// A connection another window opened to read only is not one the registry hands out or closes.
engine::Database findOpen(engine::Workspace& workspace, const std::string& name) {
    engine::Databases open = workspace.GetDatabases();
    const int count = open.Count();
    for (int i = 0; i < count; ++i) {
        engine::Database db = open.Item(i);
        if (db.Name() == name && !db.OpenedReadOnly()) return db;
    }
    // An unset reference means "not found"; callers test valid() before using the result.
    return engine::Database();
}

}  // namespace

// A file that is already open under exactly this name is shared rather than opened again. When
// opening throws, adb_t is not assigned and keeps what it referred to before.
bool Registry::OpenDatabase(const std::string& as_DatabaseName, engine::Database& adb_t) {
    try {
        if (engine::Database db = findOpen(workspace_, as_DatabaseName); db.valid()) {
            adb_t = db;
            return true;
        }
        adb_t = workspace_.OpenDatabase(as_DatabaseName);
        return true;
    } catch (...) {
        reportCurrentError(reporter_, "OpenDataBase: " + as_DatabaseName);
        return false;
    }
}

bool Registry::CreateDataBase(std::string as_DatabaseName, engine::Database& adb_t) {
    try {
        adb_t = workspace_.CreateDatabase(as_DatabaseName, engine::dbLangGeneral, engine::dbVersion20);
        return true;
    } catch (const engine::Error& e) {
        // A name already taken is an ordinary operator mistake and gets a plain sentence; other
        // engine errors are labelled with the routine and the file name.
        reporter_.ShowError(e, e.number() == engine::err::DatabaseExists
                                   ? "Cannot create new database " + as_DatabaseName + " - it already exists"
                                   : "CreateDataBase: " + as_DatabaseName);
        return false;
    } catch (...) {
        reportCurrentError(reporter_, "CreateDataBase: " + as_DatabaseName);
        return false;
    }
}

bool Registry::CloseDatabase(const std::string& as_DatabaseName) {
    try {
        // A name that is not open counts as success, so closing twice does no harm.
        if (engine::Database db = findOpen(workspace_, as_DatabaseName); db.valid()) db.Close();
        return true;
    } catch (...) {
        reportCurrentError(reporter_, "CloseDatabase: " + as_DatabaseName);
        return false;
    }
}

bool Registry::CloseAllDatabases() {
    try {
        // Closing takes a database out of the collection, so take the whole list first.
        engine::Databases open = workspace_.GetDatabases();
        std::vector<engine::Database> all;
        for (int i = 0; i < open.Count(); ++i) all.push_back(open.Item(i));
        for (engine::Database& db : all) db.Close();
        return true;
    } catch (...) {
        reportCurrentError(reporter_, "CloseAllDatabases");
        return false;
    }
}

// The statement itself serves as the text shown if it fails.
bool Registry::DoActionQueryDB(const std::string& sql, engine::Database& adb) { return DoActionQueryDB(sql, adb, {}, sql); }

// `shown` stands in for the statement in the error report only; what runs is `sql` with `values`.
bool Registry::DoActionQueryDB(const std::string& sql, engine::Database& adb, const engine::ParameterValues& values,
                               const std::string& shown) {
    try {
        // In DAO, dbFailOnError makes a failing row raise an error and roll the statement back,
        // instead of being passed over silently.
        adb.Execute(sql, engine::dbFailOnError, values);
        return true;
    } catch (...) {
        ReportActionQueryError(shown);
        return false;
    }
}

// Takes no exception argument and reports the one being handled, so it must be called from inside
// a catch block.
void Registry::ReportActionQueryError(const std::string& shown) { reportCurrentError(reporter_, "DoActionQueryDB sql:" + shown); }

}  // namespace database
