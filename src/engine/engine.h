#pragma once

// The data-access engine: Jet's objects (DBEngine, Workspace, Database, TableDefs, Fields, Indexes,
// QueryDefs, Recordset) over data files stored in SQLite.
//
// Every object is a small handle onto shared state: copies refer to the same object, and a handle
// stays safe to hold after its table, index or database is gone (using it then raises error 3420).
// Every failure raises engine::Error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/value.h"

namespace engine {

// Data-type codes of Field.Type.
inline constexpr int dbBoolean = 1;
inline constexpr int dbByte = 2;
inline constexpr int dbInteger = 3;
inline constexpr int dbLong = 4;
inline constexpr int dbCurrency = 5;
inline constexpr int dbSingle = 6;
inline constexpr int dbDouble = 7;
inline constexpr int dbDate = 8;
inline constexpr int dbBinary = 9;
inline constexpr int dbText = 10;
inline constexpr int dbLongBinary = 11;
inline constexpr int dbMemo = 12;
inline constexpr int dbGUID = 15;

// Field.Attributes bits.
inline constexpr long dbFixedField = 1;
inline constexpr long dbVariableField = 2;
inline constexpr long dbAutoIncrField = 16;
inline constexpr long dbUpdatableField = 32;
inline constexpr long dbDescending = 1;  ///< on a Field of an Index

// TableDef.Attributes bits.
inline constexpr long dbAttachedTable = 0x40000000L;
inline constexpr long dbSystemObject = static_cast<long>(0x80000002UL);

// Execute options and CreateDatabase options.
inline constexpr int dbFailOnError = 128;
inline constexpr int dbVersion10 = 1;
inline constexpr int dbVersion11 = 8;
inline constexpr int dbVersion20 = 16;
inline constexpr int dbVersion30 = 32;
inline constexpr const char* dbLangGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

namespace detail {
struct DatabaseImpl;
struct TableDefImpl;
struct FieldImpl;
struct IndexImpl;
struct QueryDefImpl;
struct RecordsetImpl;
struct FieldsImpl;
}  // namespace detail

class Database;
namespace detail {
/// The state behind a database handle, for the engine's own units (nullptr for an unset handle).
std::shared_ptr<DatabaseImpl> implOf(const Database& db);
}  // namespace detail

class Field;
class Index;
class TableDef;
class QueryDef;
class Recordset;
class Database;

/// A field of a table, of an index, or of a recordset; or a new field not yet appended.
class Field {
public:
    /// A new field on its own (name empty, no type), to be appended to a TableDef's Fields.
    Field();

    std::string Name() const;
    /// On an appended table field this renames the field in the file.
    void SetName(const std::string& name);
    int Type() const;
    /// Read-only once appended (3268).
    void SetType(int type);
    long Size() const;
    void SetSize(long size);
    long Attributes() const;
    void SetAttributes(long attributes);
    bool Required() const;
    /// On an appended field: refused (3314) when rows hold Nulls; nothing changes then.
    void SetRequired(bool required);
    bool AllowZeroLength() const;
    /// On an appended field: refused (3315) when rows hold "" and the new value is False.
    void SetAllowZeroLength(bool allow);
    /// Position in its table (0, 1, ...).
    int OrdinalPosition() const;
    std::string ValidationText() const;
    void SetValidationText(const std::string& text);
    /// The value a new row gets when none is given, as Jet writes it ("abc" in quotes, 0,
    /// #1/1/2000#, True, =Date(), Now(), Time()); "" for none. On an appended field the table is
    /// rebuilt; a value that cannot be kept is refused naming the field. 3312 on a linked table's field.
    std::string DefaultValue() const;
    void SetDefaultValue(const std::string& value);
    /// The rule every value stored must pass, as Jet writes it (">0", "Between 1 And 10",
    /// "Is Null Or >=#1/1/1990#", "Like \"A*\""), the field implied on the left; "" for none. A
    /// value it refuses raises 3317 with ValidationText (or a message naming the rule). On an
    /// appended field the table is rebuilt, refused (3317) when rows break the rule; a rule that
    /// cannot be kept is refused naming the field. 3312 on a linked table's field.
    std::string ValidationRule() const;
    void SetValidationRule(const std::string& rule);
    /// The current row's value of a recordset field (3267 for other fields).
    Value GetValue() const;

    /// True when both handles denote the same object.
    bool same(const Field& o) const { return p_ == o.p_; }

private:
    friend struct detail::FieldsImpl;
    friend struct detail::FieldImpl;
    friend class Fields;
    friend class Indexes;
    friend class TableDefs;
    friend class TableDef;
    friend class Index;
    friend class Recordset;
    explicit Field(std::shared_ptr<detail::FieldImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::FieldImpl> p_;
};

/// The fields of a table, an index or a recordset.
class Fields {
public:
    int Count() const;
    Field Item(int index) const;
    /// Item by name, letter case ignored; 3265 when there is none.
    Field Item(const std::string& name) const;
    Field operator[](int index) const { return Item(index); }
    Field operator[](const std::string& name) const { return Item(name); }
    /// Appends a new field (to an appended table: adds the column to the file, every row Null).
    void Append(const Field& field);
    /// Deletes a field by name (3280 when an index uses it).
    void Delete(const std::string& name);
    void Refresh();
    /// A new field for this collection: for an index's fields, the field of an index.
    Field CreateField(const std::string& name = "") const;

private:
    friend class TableDef;
    friend class Index;
    friend class Recordset;
    explicit Fields(std::shared_ptr<detail::FieldsImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::FieldsImpl> p_;
};

/// An index of a table, or a new index not yet appended.
class Index {
public:
    std::string Name() const;
    /// On an appended index this renames it.
    void SetName(const std::string& name);
    bool Primary() const;
    void SetPrimary(bool v);
    bool Unique() const;
    void SetUnique(bool v);
    bool Clustered() const;
    void SetClustered(bool v);
    bool IgnoreNulls() const;
    void SetIgnoreNulls(bool v);
    bool Required() const;
    void SetRequired(bool v);
    /// The index's fields, in key order. Appending to an appended index rebuilds it.
    Fields GetFields() const;
    /// A new index field of the given name (not yet appended).
    Field CreateField(const std::string& name = "") const;

private:
    friend struct detail::IndexImpl;
    friend class Indexes;
    friend class TableDef;
    explicit Index(std::shared_ptr<detail::IndexImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::IndexImpl> p_;
};

/// The indexes of a table.
class Indexes {
public:
    int Count() const;
    Index Item(int index) const;
    Index Item(const std::string& name) const;
    Index operator[](int index) const { return Item(index); }
    Index operator[](const std::string& name) const { return Item(name); }
    /// Appends a new index: 3283 a second primary key, 3284 a name in use, 3022 duplicate values.
    /// An index without fields is kept as a definition and is built once it has fields.
    void Append(const Index& index);
    void Delete(const std::string& name);
    void Refresh();

private:
    friend class TableDef;
    struct Impl;
    explicit Indexes(std::shared_ptr<detail::TableDefImpl> t) : t_(std::move(t)) {}
    std::shared_ptr<detail::TableDefImpl> t_;
};

/// A table of a database (local or linked), or a new table definition not yet appended.
class TableDef {
public:
    std::string Name() const;
    /// On an appended table this renames the table.
    void SetName(const std::string& name);
    /// ";DATABASE=<path>;" for a linked table, "" for a local one.
    std::string Connect() const;
    void SetConnect(const std::string& connect);
    std::string SourceTableName() const;
    void SetSourceTableName(const std::string& name);
    long Attributes() const;
    Fields GetFields() const;
    Indexes GetIndexes() const;
    /// A new field (not yet appended).
    Field CreateField(const std::string& name = "", int type = 0, long size = 0) const;
    /// A new index (not yet appended).
    Index CreateIndex(const std::string& name = "") const;
    /// Number of rows (-1 for a linked table, as in Jet).
    long long RecordCount() const;

private:
    friend class TableDefs;
    friend class Database;
    friend class Indexes;
    explicit TableDef(std::shared_ptr<detail::TableDefImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::TableDefImpl> p_;
};

/// The tables of a database, system tables included, in order of name (letter case ignored).
class TableDefs {
public:
    int Count() const;
    TableDef Item(int index) const;
    TableDef Item(const std::string& name) const;
    TableDef operator[](int index) const { return Item(index); }
    TableDef operator[](const std::string& name) const { return Item(name); }
    /// True when a table of that name is there, letter case ignored (one look-up, not a scan).
    bool Exists(const std::string& name) const;
    /// Appends a new table definition: a local table (fields optional) or a link (Connect and
    /// SourceTableName set). 3010 when the name is in use, 3125 for an invalid name.
    void Append(const TableDef& table);
    /// Appends a link (Connect and SourceTableName set) that lives in this database object only:
    /// it is never written to the file, so no crash can leave it behind, and it is gone when it
    /// is deleted or the database closes. Statements over it work as over any link.
    void AppendTemporary(const TableDef& link);
    /// Deletes a table; for a linked table only the link.
    void Delete(const std::string& name);
    void Refresh();

private:
    friend class Database;
    explicit TableDefs(std::shared_ptr<detail::DatabaseImpl> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DatabaseImpl> d_;
};

/// A parameter of a statement or stored query: a name in it that is no field, table or alias, or
/// one its PARAMETERS declaration names. Its value is given when the statement runs.
struct Parameter {
    /// As the statement writes it, brackets off for a name of one part ("Beginning Date"), each part
    /// bracketed for a name of more ("[Forms]![Orders]![OrderID]").
    std::string name;
    /// The declared type (dbDate, dbLong, ...); dbText for an undeclared one.
    int type = dbText;
    bool declared = false;
};

/// Values for a statement's parameters, by name (letter case aside; "Forms!F!C" is "[Forms]![F]![C]").
/// A Text value is read as the parameter's type: a date as the dialect reads #date# literals, a
/// number in plain decimal; an undeclared parameter's value stays text, but where it is compared
/// with a date or a number, or stored in a field, it is read as that type.
using ParameterValues = std::vector<std::pair<std::string, Value>>;

/// Whether a value given under `given` is one for the parameter `p`: the same name as the dialect
/// reads names (letter case aside), or the same but for brackets.
bool NamesParameter(const std::string& given, const Parameter& p);

/// A stored query.
class QueryDef {
public:
    std::string Name() const;
    void SetName(const std::string& name);
    std::string SQL() const;
    void SetSQL(const std::string& sql);
    /// Its parameters, in the order they are asked for: declared ones first, then the others in
    /// order of first appearance (in the queries it reads from as well). Raises the statement's
    /// error when it does not translate.
    std::vector<Parameter> Parameters() const;

private:
    friend class QueryDefs;
    friend class Database;
    explicit QueryDef(std::shared_ptr<detail::QueryDefImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::QueryDefImpl> p_;
};

/// The stored queries of a database, in order of name.
class QueryDefs {
public:
    int Count() const;
    QueryDef Item(int index) const;
    QueryDef Item(const std::string& name) const;
    QueryDef operator[](int index) const { return Item(index); }
    QueryDef operator[](const std::string& name) const { return Item(name); }
    /// 3012 when a table or query of that name exists.
    void Append(const QueryDef& query);
    void Delete(const std::string& name);
    void Refresh();

private:
    friend class Database;
    explicit QueryDefs(std::shared_ptr<detail::DatabaseImpl> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DatabaseImpl> d_;
};

/// Rows of a table or of a SELECT statement, read on demand.
class Recordset {
public:
    /// For a table: its row count; for a statement: the rows visited so far (1 or more when
    /// the result is not empty), as in Jet.
    long long RecordCount() const;
    /// True when there is no current row (past the last, or an empty result).
    bool Eof() const;
    void MoveFirst();
    void MoveNext();
    Fields GetFields() const;
    /// The current row's value of field i (3021 without a current row).
    Value GetValue(int i) const;
    Value GetValue(const std::string& name) const;
    void Close();

private:
    friend class Database;
    friend class Field;
    friend struct detail::RecordsetImpl;
    explicit Recordset(std::shared_ptr<detail::RecordsetImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::RecordsetImpl> p_;
};

/// An open data file.
class Database {
public:
    /// The path text exactly as opened.
    std::string Name() const;
    /// "2.0", "3.0", ...
    std::string Version() const;
    /// False for a file the engine only reads (a Jet file, or one without write permission).
    bool Updatable() const;
    /// True for a data file opened to be read only (OpenDatabase with readOnly).
    bool OpenedReadOnly() const;
    /// Raises 3027, saying why, when the file is not updatable: a command checks it before it
    /// asks the operator anything.
    void CheckUpdatable() const;
    TableDefs GetTableDefs() const;
    QueryDefs GetQueryDefs() const;
    TableDef CreateTableDef(const std::string& name = "") const;
    QueryDef CreateQueryDef(const std::string& name = "", const std::string& sql = "") const;
    /// Opens a recordset on a table or stored query name, or on a SELECT statement. A statement
    /// with parameters needs a value for each (3061 names those missing; 3265 a value for a name
    /// that is no parameter; 3421 a value that does not read as its parameter's type).
    Recordset OpenRecordset(const std::string& source, const ParameterValues& parameters = {}) const;
    /// The parameters of a table or stored query name, or of a statement, as QueryDef::Parameters.
    std::vector<Parameter> Parameters(const std::string& source) const;
    /// Runs an action or DDL statement. With dbFailOnError a failing statement changes nothing
    /// and raises its error; without it, rows that break a rule are skipped. Parameters as for
    /// OpenRecordset (INSERT, UPDATE and DELETE take them).
    void Execute(const std::string& sql, int options = 0, const ParameterValues& parameters = {});
    /// Rows changed by the last Execute.
    long long RecordsAffected() const;
    /// Starts a transaction: what follows is kept only by CommitTrans and undone by Rollback (or
    /// when the database closes first). Linked files must have been reached once before it starts.
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    /// Calls `tick` now and then while a long statement runs (for a window to repaint); an empty
    /// function removes it. `tick` must not use this database: it runs inside the statement.
    void SetProgress(std::function<void()> tick);
    /// Closes the database; it leaves the workspace's Databases.
    void Close();
    bool isOpen() const;
    bool same(const Database& o) const { return p_ == o.p_; }
    bool valid() const { return p_ != nullptr; }

    Database() = default;  ///< an unset reference

private:
    friend class Workspace;
    friend class Databases;
    friend struct detail::DatabaseImpl;
    friend std::shared_ptr<detail::DatabaseImpl> detail::implOf(const Database& db);
    explicit Database(std::shared_ptr<detail::DatabaseImpl> p) : p_(std::move(p)) {}
    std::shared_ptr<detail::DatabaseImpl> p_;
};

/// A transaction of a Database as a scoped object: begun when made, undone when it goes out of
/// scope without Commit (also when an error leaves the scope).
class TransactionScope {
public:
    explicit TransactionScope(Database& db) : db_(db) { db_.BeginTrans(); }
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
    /// Keeps what was done; raises the engine's error when the commit fails (nothing is kept then).
    void Commit();

private:
    Database& db_;
    bool open_ = true;
};

class Workspace;

/// The open databases of a workspace, in opening order.
class Databases {
public:
    int Count() const;
    Database Item(int index) const;
    /// Item by name, compared exactly (letter case included); 3265 when not open.
    Database Item(const std::string& name) const;

private:
    friend class Workspace;
    explicit Databases(Workspace* w) : w_(w) {}
    Workspace* w_;
};

/// The file a link's Connect text names: what follows "DATABASE=" (letter case ignored, at the
/// start of the text or after a ";") to the end of the text, less one closing ";". A path may
/// hold ";" itself, so nothing after the key ends it early. "" when the text names no file.
std::string connectFile(const std::string& connect);
/// The Connect text of a link to the file at `path`: ";DATABASE=<path>;".
std::string connectText(const std::string& path);

/// A session of the engine; the program uses the default one, Workspaces(0).
class Workspace {
public:
    Databases GetDatabases() { return Databases(this); }
    /// Opens a data file shared and read-write: 3024 missing, 3044 bad folder, 3343 not a data file,
    /// 3051 no permission or locked. With `readOnly` the file is only read through this object
    /// (every change is refused, 3027): a connection that only reads holds much less of a file of
    /// many tables in memory, as SQLite then keeps no field rules of its tables.
    Database OpenDatabase(const std::string& path, bool readOnly = false);
    /// Creates a data file: 3204 when the file exists (it is not touched), 3424 bad locale.
    Database CreateDatabase(const std::string& path, const std::string& locale, int options = 0);

private:
    friend class Databases;
    friend class Database;
    friend struct detail::DatabaseImpl;
    std::vector<std::shared_ptr<detail::DatabaseImpl>> open_;
};

/// The engine, created on first use.
class DBEngine {
public:
    static DBEngine& instance();
    /// Item 0 is the default workspace.
    Workspace& Workspaces(int index);
    /// Writes a compacted copy of source to destination (3204 when the destination exists:
    /// nothing is written).
    void CompactDatabase(const std::string& source, const std::string& destination);
    /// Checks the file and rebuilds its indexes.
    void RepairDatabase(const std::string& path);
    /// Why the file at `path` is never changed here (a Jet file, which is only read), or "" when
    /// it may be (also when it is missing: the command itself then says so).
    std::string ReadOnlyReason(const std::string& path) const;

private:
    DBEngine() = default;
    Workspace default_;
};

}  // namespace engine
