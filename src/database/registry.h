#pragma once

#include <string>

#include "database/reporter.h"
#include "engine/engine.h"

namespace database {

/// The open databases of the program, found again by their path. The registry keeps no list of
/// its own: it is the workspace's Databases, where a database's Name is the path text it was
/// opened or created with, compared exactly (letter case included). Databases stay open until the
/// program ends; only compaction and repair close one.
///
/// Every routine reports its own failure through the reporter with its label and returns false;
/// true means the work was done.
class Registry {
public:
    /// A registry over the engine's default workspace.
    explicit Registry(Reporter& reporter);
    Registry(Reporter& reporter, engine::Workspace& workspace);

    /// Sets adb_t to the open database named exactly as_DatabaseName, opening the file (shared,
    /// read-write) only when no such database is open. On failure adb_t keeps what it held and the
    /// report's label is "OpenDataBase: " + the path.
    bool OpenDatabase(const std::string& as_DatabaseName, engine::Database& adb_t);
    /// Creates a new data file (general sort order, version 2.0) and sets adb_t to it. An existing
    /// file is left untouched and reported as "Cannot create new database <path> - it already
    /// exists"; other failures as "CreateDataBase: " + the path. adb_t is unchanged on failure.
    bool CreateDataBase(std::string as_DatabaseName, engine::Database& adb_t);
    /// Closes the first open database named exactly as_DatabaseName; true also when none is.
    bool CloseDatabase(const std::string& as_DatabaseName);
    /// Closes every open database of the workspace.
    bool CloseAllDatabases();
    /// Runs an action statement all or nothing (fail-on-error). The report's label is
    /// "DoActionQueryDB sql:" followed directly by the statement.
    bool DoActionQueryDB(const std::string& sql, engine::Database& adb);
    /// DoActionQueryDB for a statement with parameters, run with `values`; the report names the
    /// statement as `shown` (the statement as it reads with the values written in).
    bool DoActionQueryDB(const std::string& sql, engine::Database& adb, const engine::ParameterValues& values, const std::string& shown);
    /// Reports the error being handled as DoActionQueryDB reports a failure of the statement
    /// `shown`: for a caller that runs the statement itself and reports later (once its
    /// transaction has ended, say).
    void ReportActionQueryError(const std::string& shown);

    Reporter& reporter() { return reporter_; }
    engine::Workspace& workspace() { return workspace_; }

private:
    Reporter& reporter_;
    engine::Workspace& workspace_;
};

}  // namespace database
