#pragma once

// The Jet SQL dialect: statements as operators type them, rewritten for SQLite. Internal to the
// engine (the engine hands in what it knows about the file through Catalog).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace engine::sql {

/// What the translator needs to know about one table a statement names.
struct TableInfo {
    std::string name;                 ///< Jet name as stored (case preserved)
    std::string schema;               ///< SQLite schema: "main" or an attached alias
    std::string physicalName;         ///< table name inside that schema
    std::vector<std::string> fields;  ///< field names in order
    std::vector<int> types;           ///< Jet type code of each field
};

/// The engine's view of the database, for name resolution.
class Catalog {
public:
    virtual ~Catalog() = default;
    /// A table or linked table by Jet name (letter case ignored); nullopt when there is none.
    /// For a linked table the engine attaches the other file and answers with its alias.
    virtual std::optional<TableInfo> findTable(std::string_view name) = 0;
    /// The SQL of a stored query by name; nullopt when there is none.
    virtual std::optional<std::string> findQuery(std::string_view name) = 0;
};

/// What kind of statement was translated.
enum class Kind {
    Select,     ///< row-returning
    Insert,
    Update,
    Delete,
    DropTable,  ///< carried out by the engine through its objects: `target` names the table
};

/// A Jet statement rewritten for SQLite.
struct Translation {
    Kind kind = Kind::Select;
    std::string sql;     ///< SQLite text (for Select, Insert, Update, Delete)
    std::string target;  ///< Jet name of the table acted on (Insert, Update, Delete, DropTable)
};

/// Translates one Jet SQL statement. Every table name in the result carries its schema
/// (main."SITES"), so no statement can reach an attached file by accident. Raises engine::Error:
/// 3075/3129/3131/3134... for syntax (the description quotes the fault), 3078 for an unknown
/// table, 3061 for unknown names ("Too few parameters. Expected n.").
/// `failOnError` false turns INSERT and UPDATE into their OR IGNORE forms (rows that break a rule
/// are skipped, as in Jet without dbFailOnError).
Translation translate(std::string_view jet, Catalog& catalog, bool failOnError = true);

/// Registers the SQL functions the translations use (Jet's Like, string and date functions).
void registerFunctions(sqlite3* db);

}  // namespace engine::sql
