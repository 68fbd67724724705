#pragma once

// Shared state behind the engine's handles. Internal to the engine.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/constraints.h"
#include "engine/engine.h"
#include "engine/file_hold.h"
#include "engine/sqlite.h"
#include "engine/sql/translate.h"

namespace engine::detail {

/// A table as the database knows it. Fields and indexes are read on first need.
struct TableMeta {
    enum class Kind { Local, Link, Empty };  ///< Empty: a local table that has no fields yet
    std::string name;
    std::string key;  ///< the name folded: the table list's order and look-up
    Kind kind = Kind::Local;
    std::string connect, source;
    bool system = false;
    bool temporary = false;  ///< a link kept in memory only (TableDefs::AppendTemporary)
    bool loaded = false;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
};

struct QueryMeta {
    std::string name, sql;
};

/// Names of the engine's metadata tables inside a data file.
inline constexpr const char* kMetaDb = "MSysDb";
inline constexpr const char* kMetaObjects = "MSysObjects";
inline constexpr const char* kMetaFields = "MSysFields";
inline constexpr const char* kMetaIndexes = "MSysIndexes";
inline constexpr const char* kMetaQueries = "MSysQueries";
inline constexpr const char* kMetaTables[] = {kMetaDb, kMetaObjects, kMetaFields, kMetaIndexes, kMetaQueries};

/// Raise 3420 (the object is gone), 3265 (no such item) and 3268 (a read-only property), saying
/// what with `what` / `prop`.
[[noreturn]] void gone(const std::string& what);
[[noreturn]] void notFound(const std::string& what);
[[noreturn]] void readOnly(const std::string& prop);

/// True for the name of one of the engine's metadata tables (letter case ignored).
bool isMetaTable(const std::string& name);

/// The name as stored of the table `name` (letter case ignored) in schema `schema` of connection
/// `db`, or nothing when there is none. `context` names the file for an error.
std::optional<std::string> storedTableName(sqlite3* db, const std::string& schema, const std::string& name, const std::string& context = "");

/// Whether schema `schema` of connection `db` has the table `name` (letter case ignored).
bool tableExists(sqlite3* db, const std::string& schema, const std::string& name);
/// A name by which statements on connection `db` reach table `name` of schema `schema` (letter
/// case ignored), or nothing when there is no such table: the name itself when SQLite finds it
/// so, else the stored name (see storedTableName).
std::optional<std::string> statementTableName(sqlite3* db, const std::string& schema, const std::string& name, const std::string& context = "");
/// The engine's records of a table's indexes (name, SQLite index, flags), in the order made.
std::vector<IndexDef> indexRecords(sqlite3* db, const std::string& schema, const std::string& table);

/// Whether the metadata of schema `schema` has the columns of fields' defaults and rules (files of
/// earlier versions have not).
bool hasRuleColumns(sqlite3* db, const std::string& schema);

/// Reads the fields and indexes of table `table` in schema `schema` of connection `db`.
void loadTableDetails(sqlite3* db, const std::string& schema, TableMeta& t);

/// Writes (or replaces) the engine's record of field `f` of table `table`, inside the caller's transaction.
void writeFieldMeta(Connection& c, const std::string& table, const FieldDef& f);
/// writeFieldMeta for each of `fields`, in order.
void writeFieldsMeta(Connection& c, const std::string& table, std::span<const FieldDef> fields);
/// Writes (or replaces) the engine's record of index `d` of table `table`, inside the caller's transaction.
void writeIndexMeta(Connection& c, const std::string& table, const IndexDef& d);

/// As in Jet, a stored query's text must be one statement of the dialect: a text that does not
/// parse is refused with its syntax error when it is given, not found out when the query first runs.
void checkQuerySql(const std::string& sql);

/// Makes every commit on the connection known to the other open databases of this program (see
/// DatabaseImpl::refresh).
void watchCommits(sqlite3* db);

/// Lets the connection refuse an operator's statement that would change the engine's own tables
/// (see prepareOperatorStatement); the engine's own statements are not affected.
void guardCatalog(sqlite3* db);

/// While set, every table of the main file that a statement prepared on this thread reads is
/// noted in `names` (folded, once each); nullptr stops it. Needs guardCatalog on the connection.
void noteReadsInto(std::vector<std::string>* names);

struct DatabaseImpl;
/// Prepares an operator's INSERT, UPDATE or DELETE (typed or stored) on `d`'s connection; one
/// that would change a system table, directly, through a link or by a trigger it fires, is
/// refused (3027) naming the table.
Statement prepareOperatorStatement(DatabaseImpl& d, const std::string& sql, const std::string& context);

/// Tells every open database that a file was put in another's place (by a compaction or repair of
/// this program), so that they look at their files again before their next use.
void noteFileReplaced();

/// When a file's identity was last compared. Files are compared at once after a replacement made
/// here (noteFileReplaced), and at most every tenth of a second otherwise: the comparison is a
/// system call, and the engine asks at every look-up.
struct IdentityCheck {
    unsigned long epoch = ~0UL;
    long long atMs = 0;
    /// True when the comparison is due now (and notes that it is being made).
    bool due();
};

struct DatabaseImpl : std::enable_shared_from_this<DatabaseImpl> {
    std::string name;  ///< path as opened
    Connection conn;
    Workspace* workspace = nullptr;
    bool open = true;
    long long recordsAffected = 0;

    // What the objects show is read from the file and cached until the file changes: our own
    // metadata writes bump metaGeneration; other connections' commits change data_version.
    long long metaGeneration = 0;
    long long cachedSchema = -1, cachedData = -1, cachedGen = -1;
    unsigned long cachedRollbacks = 0;  ///< the connection's rollbacks() when the cache was read
    /// True from BeginTrans until CommitTrans or Rollback. What is read inside such a transaction
    /// (outside a savepoint) stays cached while it lasts: it ends either in our commit, which keeps
    /// it true, or in a rollback, after which everything is read again (see trustCache).
    bool inTransaction = false;
    /// Transactions of BeginTrans so far, and the one (0: none) in which the file's versions were
    /// last read while it held the file (see refresh).
    unsigned long transactions = 0, versionsHeldIn = 0;
    /// Whether what refresh reads now may be kept for later look-ups: outside any change, in a
    /// transaction of BeginTrans, or in a savepoint (one undone is seen by the connection's count
    /// of rollbacks). A transaction that SQLite ended on its own (rolled back after an error)
    /// makes everything stale.
    bool trustCache();
    /// When the file's versions were last read: the objects read them before every look-up, which
    /// is costly (each is a read of the file), so they are read again only after a commit by this
    /// program (watchCommits) or a tenth of a second later, for other programs' changes.
    IdentityCheck versionsChecked;
    /// The table list in the order of the entries' keys. An entry is held by pointer, so that a
    /// change to one table moves pointers, not entries, in a list of thousands, and an entry stays
    /// where it is while others come and go.
    std::vector<std::unique_ptr<TableMeta>> tables;
    /// The position in `tables` of the entry whose folded name is `key`, or nothing.
    std::optional<size_t> position(const std::string& key) const;
    std::vector<QueryMeta> queries;
    std::vector<TableMeta> temporaryLinks;
    // Our own changes since the table list was last read (see changed, changedTable).
    bool touchedAll = false;
    /// A touched table's entry: read again from the file, or, when our own change leaves no
    /// doubt about it, taken as that change left it.
    struct Touch {
        std::string name;
        bool known = false;              ///< `entry` is the table's entry now (none: no table)
        std::optional<TableMeta> entry;  ///< with `known`; a temporary link of the name still counts
    };
    std::map<std::string, Touch> touched;  ///< folded name -> touch
    /// Reads the entries of the touched tables alone; see refresh.
    void refreshTouched();
    /// The table list's entry for `name` as the file and the temporary links have it now.
    std::optional<TableMeta> entryFor(const std::string& name);
    // Asked at every look-up, so prepared once (finalized before the connection closes).
    Statement schemaVersion, dataVersion;
    /// A statement translated lately, with every question its translation asked of the file's
    /// tables and queries and the answer it got (see translateFor).
    struct KeptTranslation {
        std::string key;  ///< the text and how it was translated
        sql::Translation translation;
        std::vector<std::pair<std::string, std::optional<sql::TableInfo>>> tables;
        std::vector<std::pair<std::string, std::optional<std::string>>> queries;
    };
    std::vector<KeptTranslation> keptTranslations;  ///< the oldest first
    bool hasMeta = false;

    // Other files attached to this connection for statements over linked tables.
    std::string version = "3.0";
    std::function<void()> progress;
    /// A file attached for linked tables, and which file it was: a file replaced since (by a
    /// compaction here or in another program) is attached afresh before it is used again.
    struct Attachment {
        std::string alias;
        unsigned long long device = 0, inode = 0;
        IdentityCheck checked;
        std::shared_ptr<FileHold> hold;  ///< keeps a compaction elsewhere from replacing it meanwhile
    };
    std::map<std::string, Attachment> attached;  ///< path as linked -> attachment
    int liveStatements = 0;
    /// Tables of this file (folded names) that open recordsets and dynasets read, with how many
    /// read each: their design is not changed while they are shown.
    std::map<std::string, int> tablesInUse;
    /// Refuses (3211) a change to the design of table `table` while a recordset or dynaset reads it.
    void refuseInUse(const std::string& table) const;

    /// Set for files the engine may read but never write (Jet files, files opened to be read
    /// only): why, for the operator.
    std::string readOnlyReason;
    /// A data file opened to be read only (not a Jet file's snapshot): opened again so if replaced.
    bool readOnlyOpen = false;

    /// Which file the connection has open; see reopenIfReplaced.
    unsigned long long device = 0, inode = 0;
    /// This program's hold on that file: no other program of ours replaces it while it is held.
    std::shared_ptr<FileHold> hold;
    IdentityCheck identityChecked;
    /// Notes which file the connection has open.
    void noteIdentity();
    /// When the file at `name` is no longer the one open (a compaction replaced it), opens the new
    /// one, so that nothing is read from or written to the replaced file.
    void reopenIfReplaced();

    void checkOpen() const;
    /// checkOpen, then refuses (3027) any change to a file opened read-only.
    void checkWritable() const;
    /// Reads the table and query lists again when the file changed since they were read. Other
    /// programs' changes are looked for at most every tenth of a second, or `now`.
    void refresh(bool now = false);
    /// The table of that name (letter case ignored), its fields and indexes loaded unless
    /// `details` is false; nullptr when none.
    TableMeta* findTable(const std::string& name, bool details = true);
    TableMeta& table(const std::string& name);  ///< 3265 when none
    const QueryMeta* findQuery(const std::string& name);
    void loadDetails(TableMeta& t);
    /// The local table `source` of the file at `path` as another open database of this
    /// workspace has it, details loaded; nullptr when no such database has one.
    const TableMeta* sourceKnownHere(const std::string& path, const std::string& source);
    /// Our own change that may touch anything the objects show: everything is read again.
    void changed() {
        ++metaGeneration;
        touchedAll = true;
    }
    /// Our own change to table `table` alone (made, dropped, linked): the table list is read
    /// again, but other tables keep the fields and indexes already read.
    void changedTable(const std::string& table) {
        ++metaGeneration;
        Touch& t = touched[foldName(table)];
        if (t.name.empty()) t.name = table;
        t.known = false;
        t.entry.reset();
    }
    /// changedTable for a change whose outcome is certain: table `table` is now `entry` (nothing:
    /// gone from the file). Reading the entry back would cost statements that SQLite prepares
    /// again after every change of the schema. Only for names of ASCII characters, which no other
    /// table's name folds to unless SQLite itself would take it for the same name; other names
    /// are read again.
    void changedTableTo(const std::string& table, std::optional<TableMeta> entry);
    /// Creates the metadata tables when the file has none yet.
    void ensureMeta();
    /// Refuses (3010/3012) a table or query name that is in use, unless it is `except`.
    void checkFreeName(const std::string& name, bool forQuery, const std::string& except = "");

    /// The schema alias under which the file at `path` is attached, attaching it when needed.
    std::string attach(const std::string& path);
    /// Detaches every attached file, when no statement or transaction needs them.
    void detachIdle();
    /// Lets go of the attachment of the file at `path` (as linked) when no link of this database
    /// names that file any more and no statement is under way.
    void releaseAttachment(const std::string& path);
    /// Another file opened for reading: through its attachment when one can be used (its schema is
    /// then read only once), else through a connection of its own.
    struct OtherFile {
        Connection own;
        sqlite3* db = nullptr;
        std::string schema;
    };
    OtherFile reach(const std::string& path);

    /// The table a design change acts on: the file writable, the table local and no system table.
    TableMeta& designTable(const std::string& name);

    // Schema changes, each in one transaction (ddl.cpp).
    void createTable(const std::string& name, std::vector<FieldDef> fields, std::vector<IndexDef> indexes);
    void createLink(const std::string& name, const std::string& connect, const std::string& source, bool temporary = false);
    void dropTable(const std::string& name);
    void renameTable(const std::string& oldName, const std::string& newName);
    void setConnect(const std::string& table, const std::string& connect);
    void addField(const std::string& table, FieldDef f);
    void dropField(const std::string& table, const std::string& field);
    void renameField(const std::string& table, const std::string& oldName, const std::string& newName);
    void changeField(const std::string& table, const std::string& field, const FieldDef& changed);
    void addIndex(const std::string& table, IndexDef idx);
    void dropIndex(const std::string& table, const std::string& index);
    void renameIndex(const std::string& table, const std::string& oldName, const std::string& newName);
    void setIndexFields(const std::string& table, const std::string& index, std::vector<IndexFieldDef> fields);
    void saveQuery(const std::string& oldName, const std::string& name, const std::string& sql);
    void dropQuery(const std::string& name);

    void close();
    /// Runs a translated statement (Select refused) and returns the rows changed.
    long long execute(const std::string& sql, int options, const ParameterValues& parameters = {});
};

struct QueryDefImpl {
    std::shared_ptr<DatabaseImpl> db;
    bool appended = false;
    std::string name, sql;
    const QueryMeta& meta() const;
};

struct TableDefImpl {
    std::shared_ptr<DatabaseImpl> db;
    bool appended = false;
    std::string name;
    // Before Append:
    std::string connect, source;
    std::vector<std::shared_ptr<FieldImpl>> newFields;
    std::vector<std::shared_ptr<IndexImpl>> newIndexes;

    /// The table in the file (3420 when it is gone); its fields and indexes loaded unless `details` is false.
    TableMeta& meta(bool details = true) const;
    DatabaseImpl& database() const;
};

struct IndexImpl {
    std::shared_ptr<TableDefImpl> table;
    bool appended = false;
    IndexDef def;  ///< before Append: the whole definition; after: only the name is used
    std::vector<std::shared_ptr<FieldImpl>> newFields;

    const IndexDef& current() const;
};

struct RecordsetImpl;

struct FieldImpl {
    enum class Owner { None, Table, Index, Recordset };
    Owner owner = Owner::None;
    bool inCollection = false;
    FieldDef def;                          ///< None, and index fields: the definition itself
    bool descending = false;               ///< an index's field
    std::shared_ptr<TableDefImpl> table;   ///< Table: the appended table (the field is found by def.name)
    std::shared_ptr<IndexImpl> index;      ///< Index: the appended index this field belongs to
    std::shared_ptr<RecordsetImpl> rs;     ///< Recordset
    int column = -1;

    const FieldDef& current() const;
};

struct FieldsImpl {
    enum class Kind { Table, Index, Recordset };
    Kind kind = Kind::Table;
    std::shared_ptr<TableDefImpl> table;
    std::shared_ptr<IndexImpl> index;
    std::shared_ptr<RecordsetImpl> rs;
};

/// The tables of a database's own file that a statement reads: collected while the statement is
/// prepared (between construction and collect()), then counted in DatabaseImpl::tablesInUse until
/// release() or destruction.
class TableUse {
public:
    TableUse() = default;
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;
    ~TableUse() { release(); }
    /// Starts noting what statements prepared on `d`'s connection read.
    void watch(const std::shared_ptr<DatabaseImpl>& d);
    /// Stops noting and counts the tables read as in use.
    void collect();
    void release();

private:
    std::shared_ptr<DatabaseImpl> db_;
    std::vector<std::string> tables_;
    bool watching_ = false, counted_ = false;
};

struct RecordsetImpl {
    std::shared_ptr<DatabaseImpl> db;
    Statement st;
    std::string sql;
    std::string table;  ///< set when opened on a table: RecordCount counts its rows
    bool eof = true;
    bool closed = false;
    long long visited = 0;
    std::vector<FieldDef> columns;
    TableUse use;  ///< the tables it reads, whose design is left alone while it is open

    ~RecordsetImpl();
    void check() const;
    void close();
};

/// Checks that `path` names a readable file of a format the engine knows, before SQLite sees it,
/// so that each kind of bad path gets its own error and no file is created or changed by a failed
/// open. True for a Jet file, which the engine only ever reads.
bool checkDataFile(const std::string& path);
/// Refuses (3044) a path that names something other than a regular file (a named pipe, a device,
/// a socket, a folder), naming it as `what` ("data file", "linked table's file"); a missing path
/// passes (the open reports it).
void requireRegularFile(const std::string& path, const std::string& what);
/// The operator's message for a change refused on a Jet file.
std::string jetReadOnly(const std::string& path);

/// Makes the empty scratch file `scratch` for a fresh copy of `dataFile`, with the data file's
/// permissions from the start; `markAsCopy` marks it as a compaction's copy of that file (see
/// removeLeftoverCopy). Raises 3204 when `scratch` exists.
void createScratch(const std::string& scratch, const std::string& dataFile, bool markAsCopy);

/// The file version a CreateDatabase option asks for ("2.0", "3.0", ...; 3001 for two at once).
std::string versionOf(int options);
/// The CREATE statements of the metadata tables (each IF NOT EXISTS).
const char* metaTablesSql();
/// Writes what a new data file holds before its first table: the metadata tables and the file's
/// properties (version from `options`, `locale`). Inside the caller's transaction.
void writeNewFileLayout(Connection& conn, int options, const std::string& locale, const std::string& context);

/// The lines of PRAGMA integrity_check that are not "ok" (at most 100); damage that stops the
/// check itself is one more line, its description. Other failures (a lock) are raised.
std::vector<std::string> integrityProblems(Connection& c);

/// Flushes a file (or a folder's entries) to disk, so that what was written survives a crash.
void syncPath(const std::string& path);
/// False in the Jet reader process: what it writes is scratch until the program checks it and
/// puts it in place (syncing it then when it must last), so syncPath does nothing there.
extern bool syncToDisk;

/// The SQLite file that holds the data of `path`: the file itself, or the snapshot of a Jet file.
std::string storagePath(const std::string& path);

/// Carries out a statement that the dialect layer leaves to the objects (DROP TABLE and the other
/// schema statements, make-table); returns the rows it stored.
/// `text` is the statement as given, translated as `t` with `failOnError`.
long long executeObjectStatement(DatabaseImpl& d, const sql::Translation& t, const std::string& text, bool failOnError);

/// The rows of a statement, each value as text (nullopt for Null); `context` names it in errors.
std::vector<std::vector<std::optional<std::string>>> textRows(sqlite3* db, const std::string& sqliteSql, const std::string& context,
                                                              const std::vector<Value>& parameters = {});

/// Translates a statement for this database (linked tables attached as needed). With `host`, the
/// names are still this database's, but the result runs on the host's connection (this file and
/// the linked ones attached there).
/// `parameters` says what becomes of the statement's parameters; with Parameters::Bind a crosstab
/// that reads its headings binds `given` to them (parameters.cpp).
sql::Translation translateFor(DatabaseImpl& d, const std::string& text, bool failOnError, DatabaseImpl* host = nullptr,
                              sql::Parameters parameters = sql::Parameters::Refuse, const ParameterValues* given = nullptr);

// ---- parameters (parameters.cpp) ----

/// A translation with the values of its parameters, read as their types, in its order.
struct BoundTranslation {
    sql::Translation tr;
    std::vector<Value> values;
};
/// Translates a statement that may hold parameters, with `given` for them: 3061 names those without
/// a value, 3265 a value for a name that is no parameter, 3421 (or 6) a value that does not read
/// as its parameter's type.
BoundTranslation translateBound(DatabaseImpl& d, const std::string& text, bool failOnError, const ParameterValues& given,
                                DatabaseImpl* host = nullptr);
/// The value bound for parameter `p` when `given` is given for it (text read as its type).
Value parameterValue(const sql::ParameterSpec& p, const Value& given);
/// The values of `specs` from `given`, in their order; 3061 names those without one.
std::vector<Value> parameterValues(const std::vector<sql::ParameterSpec>& specs, const ParameterValues& given);
/// Binds the values of a translation's parameters to a statement made from its SQL.
void bindParameters(Statement& st, const std::vector<Value>& values);
/// The parameters of a statement, as Database::Parameters lists them.
std::vector<Parameter> parametersOf(DatabaseImpl& d, const std::string& text);

/// The field definition of result column i of a stepped statement: the field it comes from, else
/// its declared type, else the storage class of the current row's value (recordset.cpp).
/// `known`: the type the translation gives the column (Translation::columnTypes), 0 none.
FieldDef describeColumn(DatabaseImpl& d, sqlite3_stmt* st, int i, int known = 0);
/// The type translation `tr` gives its output column i, 0 when none.
inline int knownType(const sql::Translation& tr, int i) {
    return i >= 0 && static_cast<size_t>(i) < tr.columnTypes.size() ? tr.columnTypes[static_cast<size_t>(i)] : 0;
}

/// Converts column i of the current row to a value of the field's type.
Value columnValue(sqlite3_stmt* st, int i, const FieldDef& field);
/// Binds a value to parameter i in the form the file stores it (Boolean -1/0, dates ISO text);
/// `target`, the field when known, turns a number for a Yes/No field into True or False and an
/// amount for a Currency field of ours into its ten-thousandths.
void bindValue(Statement& st, int i, const Value& v, const FieldDef* target = nullptr);

}  // namespace engine::detail
