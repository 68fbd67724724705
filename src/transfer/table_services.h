#pragma once

// Moving tables between two data files: attaching a table of one file to another, copying a
// table's structure with or without its rows, testing whether a table exists, deleting a table
// definition. The forms ending in "DB" take open databases; the others take file paths and obtain
// the databases from the registry.
//
// No window here: failures go to the Reporter with each routine's label, plain messages to the
// `say` callback, so that tests and benchmarks run the services on their own.

#include <functional>
#include <optional>
#include <random>
#include <string>

#include "database/registry.h"
#include "database/reporter.h"
#include "engine/engine.h"

namespace transfer {

/// A table name as written in the statements built here: in brackets, so that no name can change
/// what a statement does. A name holding "]" cannot be bracketed and is refused (engine::Error
/// 3125); the engine refuses such names for tables it creates anyway.
std::string bracketed(const std::string& name);

/// The name a table copy between two files gives its temporary attachment: this prefix and a
/// number from 0 to 999.
inline constexpr const char* kCopyAttachmentPrefix = "TempTable";

/// True for a name of the form the table copies give their temporary attachments ("TempTable"
/// and digits, letter case ignored), which another program's interrupted copy may have left.
bool isCopyAttachmentName(const std::string& name);

/// The nine table services of the main window.
class TableServices {
public:
    /// Shows a plain message (OK only, no icon, the program's title).
    using Say = std::function<void(const std::string& text)>;
    /// Draws a whole number from 0 to 999 for a temporary attachment's name.
    using Draw = std::function<int()>;

    /// `registry` opens the databases of the path forms; `reporter` gets every failure; `say` the
    /// refusal of a copy onto itself. By default temporary names come from a pseudo-random generator.
    TableServices(database::Registry& registry, database::Reporter& reporter, Say say, Draw draw = Draw());

    /// Replaces the source of temporary attachment numbers (tests fix them).
    void setDraw(Draw draw);
    /// Called now and then while a row copy runs, for the window to repaint; it must not use the
    /// databases (it runs inside the engine's statement).
    void setTick(std::function<void()> tick) { tick_ = std::move(tick); }

    /// Makes, in the database at path as_DatabaseName, an attachment as_Alias of table as_table of
    /// the file at path as_Source. False when the database cannot be opened (reported there).
    /// `temporary`: the attachment lives in the open database only and is never written to the file
    /// (a copy's or a transfer's working link, which no crash may leave behind).
    bool AttachTable(const std::string& as_table, const std::string& as_Alias, const std::string& as_DatabaseName,
                     const std::string& as_Source, bool temporary = false);
    /// Appends to adb_t an attachment as_Alias whose Connect is ";DATABASE=" + as_Source + ";" and
    /// whose SourceTableName is as_table. Reports "Attach table: <table> from:<file> to: <database>".
    bool AttachTableDB(const std::string& as_table, const std::string& as_Alias, engine::Database& adb_t,
                       const std::string& as_Source, bool temporary = false);
    /// True when av_db has a table (system tables too) of that name, letter case ignored; the
    /// table list is read afresh first. Traps nothing.
    bool TableExistDB(const std::string& as_table, engine::Database& av_db);
    /// Deletes the definition named as_table (for an attachment, only the link). Reports
    /// "DeleteAttachedTableDB" + the name.
    void DeleteAttachedTableDB(const std::string& as_table, engine::Database& av_db);
    /// TableExistDB on the database at path as_DatabaseName; false when it cannot be opened.
    bool TableExist(const std::string& as_table, const std::string& as_DatabaseName);
    /// CopyTableDB between the databases at the two paths; false when either cannot be opened.
    bool CopyTable(const std::string& as_Target, const std::string& as_TargetDatabaseName, const std::string& as_Source,
                   const std::string& as_SourceDatabaseName, bool ai_copy, std::string as_Where);
    /// Copies table as_Source of adb_Source into adb_Target as as_Target: its structure, and with
    /// ai_copy its rows (only those meeting as_Where when that is not empty) by one statement run
    /// inside the target. Between two files the source is read through a temporary attachment
    /// "TempTable<n>", removed again whatever happens. A copy onto itself is refused. Errors other
    /// than those the called routines report (a closed database, an unbracketable name) are thrown.
    bool CopyTableDB(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                     engine::Database& adb_Source, bool ai_copy, std::string as_Where);
    /// CreateTableDB between the databases at the two paths; false when either cannot be opened.
    bool CreateTable(const std::string& as_Target, const std::string& as_TargetDatabaseName, const std::string& as_Source,
                     const std::string& as_SourceDatabaseName);
    /// Creates in adb_Target an empty table as_Target with the fields (Name, Type, Size,
    /// ValidationText, Attributes; AllowZeroLength of Text fields) and indexes (flags and fields
    /// in order) of table as_Source of adb_Source. Reports "CreateTable:<target> from:<source>";
    /// a table it could not complete is removed again.
    bool CreateTableDB(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                       engine::Database& adb_Source);

private:
    /// The row copy: one INSERT ... SELECT run inside the target.
    bool copyRows(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                  const std::string& readFrom, std::string as_Where);
    /// CreateTableDB, its failure reported under `label`.
    bool createTable(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                     engine::Database& adb_Source, const std::string& label);
    /// A "TempTable<n>" name used by no table or query of `db`.
    std::string temporaryName(engine::Database& db);

    database::Registry& registry_;
    database::Reporter& reporter_;
    Say say_;
    Draw draw_;
    std::function<void()> tick_;
    std::mt19937 generator_;
};

}  // namespace transfer
