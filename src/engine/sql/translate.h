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
    /// Text fields that lead an index keyed by their case-folded form, so that an equality on
    /// them can be looked up there.
    std::vector<std::string> foldedKeys;

    bool operator==(const TableInfo&) const = default;
};

/// The type code TableInfo::types gives a Currency field that holds whole ten-thousandths (every
/// Currency field made now): the dialect reads and writes its amounts through jet_unscale and
/// jet_scale. A Currency field of an earlier version (amounts as numbers) keeps code 5.
inline constexpr int kScaledCurrency = 0x105;

/// A parameter of a statement: a name that is no field, table or alias (or one PARAMETERS declares),
/// whose value is bound when the statement runs.
struct ParameterSpec {
    /// As the statement writes it, brackets off for a name of one part ("Beginning Date"), each part
    /// bracketed with its separator for a name of more ("[Forms]![Orders]![OrderID]").
    std::string name;
    int type = 0;         ///< the Jet type code PARAMETERS declares it with; 0 when undeclared
    /// Undeclared: the type of the field or value it is compared with (dbDate for a Date field,
    /// dbDouble for a number), so that a value given as text is read as that; 0 when none.
    int contextType = 0;
};

/// Parameter i of a translation is ?(kParameterBase + i + 1) in its SQL. Far above the numbers the
/// engine's own statements built around a translation use (?1 .. ?48), so they never meet.
inline constexpr int kParameterBase = 1000;

/// What translate does with parameters.
enum class Parameters {
    Refuse,  ///< a statement with parameters raises 3061 ("Too few parameters. Expected n.")
    Bind,    ///< they are listed in Translation::parameters, to be bound; a crosstab that must read
             ///< its column headings reads them through Catalog::rows with the parameters
    List,    ///< as Bind, but no rows are read: a crosstab without IN (...) gets no value columns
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
    /// Runs an SQLite query the translator built over the same tables and returns its rows, each
    /// value as text (nullopt for Null). A crosstab asks it for its column headings; the default
    /// refuses (3251), for catalogs that have no data to read.
    virtual std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql);
    /// As rows(), for a query that holds parameters: ?(kParameterBase + i + 1) stands for
    /// `params[i]`. The default refuses (3061), for catalogs that hold no values.
    virtual std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql,
                                                                       const std::vector<ParameterSpec>& params);
};

/// What kind of statement was translated.
enum class Kind {
    Select,     ///< row-returning
    Insert,
    Update,
    Delete,
    // The kinds below are carried out by the engine through its objects, so that its metadata
    // stays true; `target` names the table as the statement wrote it (DropTable: as stored).
    DropTable,
    MakeTable,    ///< SELECT ... INTO: `sql` is the SELECT, `target` the new table
    CreateTable,  ///< `fields` and `indexes` (constraints) of the new table
    CreateIndex,  ///< CREATE INDEX and ALTER TABLE ADD CONSTRAINT: `indexes` holds the one index
    DropIndex,    ///< DROP INDEX and ALTER TABLE DROP CONSTRAINT: `name` is the index
    AddColumn,    ///< ALTER TABLE ADD COLUMN: `fields` holds the one field, `indexes` its constraint
    DropColumn,   ///< ALTER TABLE DROP COLUMN: `name` is the field
};

/// A field as a schema statement defines it.
struct FieldSpec {
    std::string name;
    int type = 0;        ///< Jet type code (dbText ...)
    long size = 0;       ///< Text and Binary: characters or bytes (0: the largest, 255)
    bool notNull = false;
    bool autoIncrement = false;  ///< COUNTER / AUTOINCREMENT
};

/// One field of an index, in its order.
struct IndexFieldSpec {
    std::string name;
    bool descending = false;
};

/// An index as a schema statement defines it: a CREATE INDEX, or a constraint (PRIMARY KEY,
/// UNIQUE, FOREIGN KEY), which Jet keeps as an index of the same name.
struct IndexSpec {
    std::string name;
    std::vector<IndexFieldSpec> fields;
    bool primary = false, unique = false;
    bool required = false;     ///< DISALLOW NULL (and every primary key)
    bool ignoreNulls = false;  ///< IGNORE NULL
    bool foreign = false;      ///< FOREIGN KEY / REFERENCES
    std::string refTable;                ///< foreign: the table referred to
    std::vector<std::string> refFields;  ///< foreign: its fields (empty: its primary key)
};

/// A Jet statement rewritten for SQLite.
struct Translation {
    Kind kind = Kind::Select;
    std::string sql;     ///< SQLite text (Select, Insert, Update, Delete; MakeTable: the SELECT)
    std::string target;  ///< Jet name of the table acted on (every kind but Select)
    std::string name;    ///< DropIndex: the index; DropColumn: the field
    std::string file;    ///< MakeTable: the other data file the new table goes in ("" for this one)
    std::vector<FieldSpec> fields;
    std::vector<IndexSpec> indexes;
    /// The parameters, in order of first appearance (declared ones first, in their order); only
    /// with Parameters::Bind or List.
    std::vector<ParameterSpec> parameters;
    /// Select: per output column, the Jet type its expression has when the translator knows it
    /// (dbDouble for any number, dbText, dbDate; 0 when not known), for a column whose first value
    /// is Null and says nothing of its type.
    std::vector<int> columnTypes;
};

/// Translates one Jet SQL statement. Every table name in the result carries its schema
/// (main."SITES"), so no statement can reach an attached file by accident. Raises engine::Error:
/// 3075/3129/3131/3134... for syntax (the description quotes the fault), 3078 for an unknown
/// table, 3061 for unknown names ("Too few parameters. Expected n.").
/// `failOnError` false turns INSERT and UPDATE into their OR IGNORE forms (rows that break a rule
/// are skipped, as in Jet without dbFailOnError).
/// `parameters` says whether a statement may hold parameters (see Parameters).
Translation translate(std::string_view jet, Catalog& catalog, bool failOnError = true, Parameters parameters = Parameters::Refuse);

/// The name a parameter is known by, letter case aside: a name as an operator types it
/// ("Forms!Orders!OrderID", "[Beginning Date]", "Beginning Date") in the form ParameterSpec::name has.
std::string parameterName(std::string_view typed);

/// A field's validation rule as Jet writes it (">0", "Between 1 And 10", "Is Null Or >=#1/1/1990#",
/// "Like \"A*\"") as an SQLite condition on the column `field` of Jet type `type`
/// (kScaledCurrency for a Currency field of ours), with the field put in where Jet implies it.
/// The condition uses SQLite's own functions only, and the same rule always gives the same text.
/// Raises engine::Error saying why (in words that follow "the rule cannot be kept: ") when the rule
/// is no expression of the dialect or needs what SQLite cannot check on its own.
std::string fieldRuleSql(std::string_view rule, const std::string& field, int type);

/// The rule with each name of the field `oldName` in it made `newName` (for a renamed field).
std::string renameInRule(std::string_view rule, const std::string& oldName, const std::string& newName);

/// A field's default value as Jet writes it ("abc" in quotes, 0, #1/1/2000#, True, =Date(), Now(),
/// Time()) as the SQL of the column's DEFAULT, for a field of Jet type `type` (kScaledCurrency as
/// above). Raises engine::Error saying why for anything else, or a value of another type.
std::string fieldDefaultSql(std::string_view text, int type);

/// Registers the SQL functions the translations use (Jet's Like, string and date functions).
void registerFunctions(sqlite3* db);

}  // namespace engine::sql
