#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/internal.h"
#include "engine/jet/jet_reader.h"
#include "engine/sql/text_order.h"
#include "engine/sql/translate.h"

namespace engine::detail {

bool isMetaTable(const std::string& name) {
    for (const char* m : kMetaTables)
        if (sameName(name, m)) return true;
    return false;
}

void DatabaseImpl::checkOpen() const {
    if (!open || !conn) throw Error(err::ObjectInvalid, "Object invalid or no longer set: the database '" + name + "' is closed.");
}

void DatabaseImpl::checkWritable() const {
    checkOpen();
    if (!readOnlyReason.empty()) throw Error(err::ReadOnly, readOnlyReason);
}

void DatabaseImpl::refresh(bool now) {
    checkOpen();
    reopenIfReplaced();
    // What was read inside a savepoint that was since undone may show what is no longer there.
    if (conn.rollbacks() != cachedRollbacks) cachedGen = -1;
    const bool trusted = trustCache();
    const bool quiet = cachedGen == metaGeneration && sqlite3_get_autocommit(conn.get()) != 0;
    if (!now && quiet && !versionsChecked.due()) return;
    // Inside a transaction that has held the file since its versions were read, only our own
    // changes (counted in metaGeneration) change what this connection sees: no other connection
    // commits to a file that one reads, and in WAL mode it reads its own snapshot throughout.
    const auto holding = [&] {
        return inTransaction && sqlite3_get_autocommit(conn.get()) == 0 && sqlite3_txn_state(conn.get(), "main") != SQLITE_TXN_NONE;
    };
    if (!now && cachedGen == metaGeneration && versionsHeldIn != 0 && versionsHeldIn == transactions &&
        conn.rollbacks() == cachedRollbacks && holding())
        return;
    long long schema = 0, data = 0;
    if (!schemaVersion.get()) schemaVersion = Statement(conn.get(), "PRAGMA main.schema_version", name);
    if (!dataVersion.get()) dataVersion = Statement(conn.get(), "PRAGMA main.data_version", name);
    if (schemaVersion.step()) schema = schemaVersion.integer(0);
    schemaVersion.reset();
    if (dataVersion.step()) data = dataVersion.integer(0);
    dataVersion.reset();
    versionsHeldIn = holding() ? transactions : 0;
    // Every commit of another connection changes data_version, so unchanged versions mean that
    // nothing was changed by others, also when asked to look now.
    if (schema == cachedSchema && data == cachedData && metaGeneration == cachedGen) return;
    // When every change since the list was read is our own and names its tables, only those
    // entries are read again: reading the whole list (and every table's fields after it) costs
    // more than the change itself in a file of many tables. Another connection's commit changes
    // data_version, and then everything is read afresh.
    if (!touchedAll && !touched.empty() && cachedGen != -1 && data == cachedData) {
        refreshTouched();
        cachedSchema = schema;
        cachedGen = trusted ? metaGeneration : -1;
        cachedRollbacks = conn.rollbacks();
        return;
    }

    std::vector<TableMeta> list;
    {
        Statement st(conn.get(), "SELECT name FROM main.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", name);
        while (st.step()) {
            TableMeta t;
            t.name = st.text(0);
            t.system = isMetaTable(t.name);
            list.push_back(std::move(t));
        }
    }
    hasMeta = std::any_of(list.begin(), list.end(), [](const TableMeta& t) { return sameName(t.name, kMetaFields); });
    bool objects = std::any_of(list.begin(), list.end(), [](const TableMeta& t) { return sameName(t.name, kMetaObjects); });
    if (objects) {
        Statement st(conn.get(), "SELECT Name, Type, Connect, SourceTableName FROM main.\"MSysObjects\"", name);
        while (st.step()) {
            TableMeta t;
            t.name = st.text(0);
            const auto type = st.integer(1);
            if (type == 6) {
                t.kind = TableMeta::Kind::Link;
                t.connect = st.text(2);
                t.source = st.text(3);
            } else if (type == 1) {
                t.kind = TableMeta::Kind::Empty;
                t.loaded = false;
            } else if (type == 2) {
                // A Jet file's snapshot marks the Jet file's own system tables this way.
                for (auto& x : list)
                    if (sameName(x.name, t.name)) x.system = true;
                continue;
            } else {
                continue;
            }
            // A real table of the same name wins over a stale record.
            if (std::none_of(list.begin(), list.end(), [&](const TableMeta& x) { return sameName(x.name, t.name); }))
                list.push_back(std::move(t));
        }
    }
    for (const TableMeta& l : temporaryLinks)
        if (std::none_of(list.begin(), list.end(), [&](const TableMeta& x) { return sameName(x.name, l.name); })) {
            list.push_back(l);
            list.back().loaded = false;
        }
    // Ordered by name without regard to case; the keys are folded once, not at every comparison.
    tables.clear();
    tables.reserve(list.size());
    for (TableMeta& t : list) {
        t.key = foldName(t.name);
        tables.push_back(std::make_unique<TableMeta>(std::move(t)));
    }
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a->key < b->key; });
    touched.clear();
    touchedAll = false;

    queries.clear();
    if (position(foldName(kMetaQueries))) {
        Statement st(conn.get(), "SELECT Name, SQL FROM main.\"MSysQueries\"", name);
        while (st.step()) queries.push_back({st.text(0), st.text(1)});
        std::stable_sort(queries.begin(), queries.end(), [](const QueryMeta& a, const QueryMeta& b) { return foldName(a.name) < foldName(b.name); });
    }
    cachedSchema = schema;
    cachedData = data;
    cachedGen = trusted ? metaGeneration : -1;
    cachedRollbacks = conn.rollbacks();
}

bool DatabaseImpl::trustCache() {
    const bool inChange = sqlite3_get_autocommit(conn.get()) == 0;
    if (inTransaction && !inChange) {
        inTransaction = false;
        changed();
    }
    // Inside a savepoint what is read stays true unless the savepoint is undone, and an undone
    // savepoint is seen by its count (see refresh): a statement's or a design change's savepoint
    // does not make every look-up inside it read the whole table list again.
    return !inChange || conn.openSavepoints() > 0 || inTransaction;
}

std::optional<TableMeta> DatabaseImpl::entryFor(const std::string& n) {
    TableMeta t;
    if (std::optional<std::string> stored = storedTableName(conn.get(), "main", n, name)) {
        t.name = std::move(*stored);
        t.system = isMetaTable(t.name);
        return t;
    }
    if (tableExists(conn.get(), "main", kMetaObjects)) {
        Statement st = Statement::kept(conn.get(), "SELECT Name, Type, Connect, SourceTableName FROM main.\"MSysObjects\" WHERE Name=?1 AND Type IN (1, 6)", name);
        st.bind(1, n);
        if (st.step()) {
            t.name = st.text(0);
            t.kind = st.integer(1) == 6 ? TableMeta::Kind::Link : TableMeta::Kind::Empty;
            t.connect = st.text(2);
            t.source = st.text(3);
            return t;
        }
    }
    for (const TableMeta& l : temporaryLinks)
        if (sameName(l.name, n)) {
            t = l;
            t.loaded = false;
            return t;
        }
    return std::nullopt;
}

std::optional<size_t> DatabaseImpl::position(const std::string& key) const {
    const auto at = std::lower_bound(tables.begin(), tables.end(), key, [](const auto& t, const std::string& k) { return t->key < k; });
    if (at == tables.end() || (*at)->key != key) return std::nullopt;
    return static_cast<size_t>(at - tables.begin());
}

void DatabaseImpl::changedTableTo(const std::string& table, std::optional<TableMeta> entry) {
    const bool ascii = std::all_of(table.begin(), table.end(), [](unsigned char c) { return c < 0x80; });
    changedTable(table);
    if (!ascii) return;
    Touch& t = touched[foldName(table)];
    t.known = true;
    t.entry = std::move(entry);
}

void DatabaseImpl::refreshTouched() {
    // Each touched entry leaves the list and comes back as the file has it now, in its place by
    // name: the cost is that of the touched entries, not of the thousands of others.
    for (auto& [key, touch] : touched) {
        if (const std::optional<size_t> at = position(key)) tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(*at));
        std::optional<TableMeta> now;
        if (!touch.known) {
            now = entryFor(touch.name);
        } else if (touch.entry) {
            now = std::move(touch.entry);
        } else {
            // Gone from the file: what entryFor would find after the file, a temporary link.
            for (const TableMeta& l : temporaryLinks)
                if (sameName(l.name, touch.name)) {
                    now = l;
                    now->loaded = false;
                }
        }
        if (now) {
            now->key = key;
            const auto at = std::lower_bound(tables.begin(), tables.end(), key, [](const auto& t, const std::string& k) { return t->key < k; });
            tables.insert(at, std::make_unique<TableMeta>(std::move(*now)));
        }
    }
    touched.clear();
}

void DatabaseImpl::loadDetails(TableMeta& t) {
    if (t.loaded) return;
    if (t.kind == TableMeta::Kind::Local) {
        loadTableDetails(conn.get(), "main", t);
        return;
    }
    if (t.kind == TableMeta::Kind::Empty) {
        // A table without fields may already have index definitions waiting for fields.
        t.fields.clear();
        t.indexes.clear();
        for (IndexDef& d : indexRecords(conn.get(), "main", t.name)) {
            d.physical.clear();
            t.indexes.push_back(std::move(d));
        }
        t.loaded = true;
        return;
    }
    // A linked table's fields and indexes are those of its source table in the other file.
    const std::string path = connectFile(t.connect);
    if (!std::filesystem::exists(path))
        throw Error(err::FileNotFound, "Could not find the file '" + path + "' that holds the linked table '" + t.name + "'.");
    if (const TableMeta* known = sourceKnownHere(path, t.source)) {
        t.fields = known->fields;
        t.indexes = known->indexes;
        t.loaded = true;
        return;
    }
    OtherFile other = reach(path);
    sqlite3* source = other.db;
    const std::string& schema = other.schema;
    std::optional<std::string> stored = storedTableName(source, schema, t.source, path);
    if (!stored)
        throw Error(err::ObjectNotFound, "The engine cannot find the table '" + t.source + "' in '" + path + "' (linked as '" + t.name + "').");
    TableMeta src;
    src.name = std::move(*stored);
    loadTableDetails(source, schema, src);
    t.fields = std::move(src.fields);
    t.indexes = std::move(src.indexes);
    t.loaded = true;
}

TableMeta* DatabaseImpl::findTable(const std::string& n, bool details) {
    refresh();
    const std::optional<size_t> at = position(foldName(n));
    if (!at) return nullptr;
    TableMeta& t = *tables[*at];
    if (details) loadDetails(t);
    return &t;
}

TableMeta& DatabaseImpl::table(const std::string& n) {
    if (auto* t = findTable(n)) return *t;
    throw Error(err::ItemNotFound, "Item not found in this collection: there is no table '" + n + "' in '" + name + "'.");
}

const QueryMeta* DatabaseImpl::findQuery(const std::string& n) {
    refresh();
    for (auto& q : queries)
        if (sameName(q.name, n)) return &q;
    return nullptr;
}

const char* metaTablesSql() {
    return "CREATE TABLE IF NOT EXISTS main.\"MSysDb\" (\"Property\" VARCHAR(64) COLLATE NOCASE PRIMARY KEY, \"Value\" TEXT);"
           "CREATE TABLE IF NOT EXISTS main.\"MSysObjects\" (\"Name\" VARCHAR(64) COLLATE NOCASE PRIMARY KEY, \"Type\" INTEGER, "
           "\"Connect\" TEXT, \"SourceTableName\" TEXT);"
           "CREATE TABLE IF NOT EXISTS main.\"MSysFields\" (\"TableName\" VARCHAR(64) COLLATE NOCASE, \"FieldName\" VARCHAR(64) COLLATE NOCASE, "
           "\"Type\" INTEGER, \"Size\" INTEGER, \"Attributes\" INTEGER, \"AllowZeroLength\" INTEGER, \"ValidationText\" TEXT, "
           "\"DefaultValue\" TEXT, \"ValidationRule\" TEXT, "
           "PRIMARY KEY (\"TableName\", \"FieldName\"));"
           "CREATE TABLE IF NOT EXISTS main.\"MSysIndexes\" (\"TableName\" VARCHAR(64) COLLATE NOCASE, \"IndexName\" VARCHAR(64) COLLATE NOCASE, "
           "\"PhysicalName\" TEXT, \"Primary\" INTEGER, \"Unique\" INTEGER, \"Clustered\" INTEGER, \"IgnoreNulls\" INTEGER, \"Required\" INTEGER, "
           "PRIMARY KEY (\"TableName\", \"IndexName\"));"
           "CREATE TABLE IF NOT EXISTS main.\"MSysQueries\" (\"Name\" VARCHAR(64) COLLATE NOCASE PRIMARY KEY, \"SQL\" TEXT);";
}

void writeNewFileLayout(Connection& conn, int options, const std::string& locale, const std::string& context) {
    conn.exec(metaTablesSql(), context);
    for (auto [k, v] : {std::pair<const char*, std::string>{"Version", versionOf(options)}, {"Locale", locale}, {"CollatingOrder", "1033"}}) {
        Statement st(conn.get(), "INSERT OR REPLACE INTO main.\"MSysDb\" (Property, Value) VALUES (?1, ?2)", context);
        st.bind(1, k).bind(2, v);
        st.run();
    }
}

void DatabaseImpl::ensureMeta() {
    // Most files have them all: nothing to make, and nothing the objects show has changed.
    refresh();
    if (std::all_of(std::begin(kMetaTables), std::end(kMetaTables), [&](const char* m) { return position(foldName(m)).has_value(); }))
        return;
    conn.exec(metaTablesSql(), name);
    hasMeta = true;
    changed();
}

void DatabaseImpl::checkFreeName(const std::string& n, bool forQuery, const std::string& except) {
    refresh();
    if (!except.empty() && sameName(n, except)) return;
    if (position(foldName(n)))
        throw Error(forQuery ? err::ObjectExists : err::TableExists,
                    forQuery ? "Object '" + n + "' already exists: a table of that name is in '" + name + "'."
                             : "Table '" + n + "' already exists in '" + name + "'.");
    for (auto& q : queries)
        if (sameName(q.name, n))
            throw Error(forQuery ? err::ObjectExists : err::TableExists, "Object '" + n + "' already exists: a query of that name is in '" + name + "'.");
}

namespace {

bool fileIdentity(const std::string& path, unsigned long long& device, unsigned long long& inode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    device = static_cast<unsigned long long>(st.st_dev);
    inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

}  // namespace

const TableMeta* DatabaseImpl::sourceKnownHere(const std::string& path, const std::string& source) {
    // The file a link names is often open in this workspace too (a site transfer links the file
    // it copies from): that connection's look-up answers from what it has read and keeps, with
    // the same checks for others' changes, where reading the table through the attachment would
    // read it afresh after every change of this file's schema.
    if (!workspace) return nullptr;
    unsigned long long d = 0, i = 0;
    if (!fileIdentity(path, d, i)) return nullptr;
    for (const std::shared_ptr<DatabaseImpl>& other : workspace->open_) {
        // Not while that connection is in a change of its own: what it sees is not yet the file's.
        if (other.get() == this || !other->open || !other->readOnlyReason.empty() || other->device != d ||
            other->inode != i || !other->conn || sqlite3_get_autocommit(other->conn.get()) == 0)
            continue;
        try {
            const TableMeta* t = other->findTable(source);
            return t && t->kind == TableMeta::Kind::Local ? t : nullptr;
        } catch (const Error&) {
            return nullptr;  // read through the attachment, which reports the trouble
        }
    }
    return nullptr;
}

namespace {
// Bumped by every commit of a connection of this program and by every replacement of a file.
std::atomic<unsigned long> fileEpoch{0};
}  // namespace

void noteFileReplaced() { ++fileEpoch; }

namespace {

// Set while an operator's statement is prepared on this thread: its writes to the engine's own
// tables are refused there, also those of a trigger it would fire or of a link it goes through.
struct CatalogGuard {
    bool on = false;
    std::string refused;  ///< the first system table the statement would have changed
};
thread_local CatalogGuard catalogGuard;
// Set while a recordset's statement is prepared on this thread: the tables of the file it reads.
thread_local std::vector<std::string>* readsNoted = nullptr;

// The one authorizer of a connection (SQLite keeps one): it notes reads for recordsets and
// guards the system tables for operators' statements.
int authorize(void*, int action, const char* table, const char*, const char* schema, const char*) {
    if (!table) return SQLITE_OK;
    if (readsNoted && action == SQLITE_READ && schema && std::string_view(schema) == "main") {
        std::string n = foldName(table);
        if (std::find(readsNoted->begin(), readsNoted->end(), n) == readsNoted->end()) readsNoted->push_back(std::move(n));
    }
    if (!catalogGuard.on) return SQLITE_OK;
    if (action != SQLITE_INSERT && action != SQLITE_UPDATE && action != SQLITE_DELETE) return SQLITE_OK;
    if (!isMetaTable(table)) return SQLITE_OK;
    if (catalogGuard.refused.empty()) catalogGuard.refused = table;
    return SQLITE_DENY;
}

}  // namespace

void noteReadsInto(std::vector<std::string>* names) { readsNoted = names; }

void guardCatalog(sqlite3* db) {
    // Installed once per connection: setting an authorizer makes SQLite prepare every statement
    // of the connection again, so it stays and is switched on only while a statement is prepared.
    sqlite3_set_authorizer(db, authorize, nullptr);
}

Statement prepareOperatorStatement(DatabaseImpl& d, const std::string& sql, const std::string& context) {
    catalogGuard = CatalogGuard{true, {}};
    struct Off {
        ~Off() { catalogGuard.on = false; }
    } off;
    try {
        return Statement(d.conn.get(), sql, context);
    } catch (const Error&) {
        if (catalogGuard.refused.empty()) throw;
        throw Error(err::ReadOnly, "Cannot update '" + catalogGuard.refused + "' in '" + d.name +
                                       "': it is one of the engine's own system tables, which statements may read but not change.");
    }
}

void watchCommits(sqlite3* db) {
    sqlite3_commit_hook(
        db, [](void*) {
            ++fileEpoch;
            return 0;
        },
        nullptr);
}

bool IdentityCheck::due() {
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const unsigned long e = fileEpoch.load();
    if (e == epoch && now - atMs < 100) return false;
    epoch = e;
    atMs = now;
    return true;
}

std::string DatabaseImpl::attach(const std::string& path) {
    // Attachments stay between statements: attaching a file reads its whole schema, which a site
    // transfer would otherwise pay for at every statement over a linked table.
    const bool inChange = sqlite3_get_autocommit(conn.get()) == 0;
    auto it = attached.find(path);
    if (it != attached.end() && !it->second.checked.due()) return it->second.alias;
    requireRegularFile(path, "linked table's file");
    unsigned long long device = 0, inode = 0;
    if (!fileIdentity(path, device, inode)) throw Error(err::FileNotFound, "Could not find the file '" + path + "' of a linked table.");
    if (it != attached.end()) {
        if (it->second.device == device && it->second.inode == inode) return it->second.alias;
        if (inChange) throw Error(err::InvalidOperation, "Invalid operation: the file '" + path + "' was replaced while a change was in progress.");
        sqlite3_exec(conn.get(), ("DETACH DATABASE " + quoteId(it->second.alias)).c_str(), nullptr, nullptr, nullptr);
        attached.erase(it);
    }
    if (inChange) throw Error(err::InvalidOperation, "Invalid operation: a linked table cannot be reached while a change is in progress.");
    // SQLite allows ten attached files; make room by letting go of those not in use.
    if (attached.size() >= 9) detachIdle();
    std::string alias;
    for (int i = 1;; ++i) {
        alias = "link" + std::to_string(i);
        bool used = false;
        for (auto& [p, a] : attached) used = used || a.alias == alias;
        if (!used) break;
    }
    std::shared_ptr<FileHold> hold = jet::isJetFile(path) ? nullptr : FileHold::take(path, false);
    Statement st(conn.get(), "ATTACH DATABASE ?1 AS " + quoteId(alias), path);
    st.bind(1, storagePath(path));
    st.run();
    Attachment a{alias, device, inode, {}, std::move(hold)};
    a.checked.due();
    attached[path] = a;
    return alias;
}

DatabaseImpl::OtherFile DatabaseImpl::reach(const std::string& path) {
    // The attachment is what statements over a link use, so its schema is read once for all of
    // them; in the middle of a change no file may be attached, so a connection of its own then.
    OtherFile o;
    requireRegularFile(path, "linked table's file");
    if (sqlite3_get_autocommit(conn.get()) != 0 || attached.count(path)) {
        o.schema = attach(path);
        o.db = conn.get();
    } else {
        o.own = Connection(storagePath(path), true, false);
        o.db = o.own.get();
        o.schema = "main";
    }
    return o;
}

void DatabaseImpl::noteIdentity() {
    if (!fileIdentity(name, device, inode)) device = inode = 0;
}

void DatabaseImpl::reopenIfReplaced() {
    if ((!readOnlyReason.empty() && !readOnlyOpen) || device == 0 || !identityChecked.due()) return;
    unsigned long long d = 0, i = 0;
    if (!fileIdentity(name, d, i) || (d == device && i == inode)) return;
    if (liveStatements > 0 || sqlite3_get_autocommit(conn.get()) == 0)
        throw Error(err::ObjectInvalid, "The file '" + name + "' was replaced while it was in use here; close what shows its rows and try again.");
    std::shared_ptr<FileHold> freshHold = FileHold::take(name, false);
    Connection fresh(name, readOnlyOpen, false);
    sql::registerFunctions(fresh.get());
    watchCommits(fresh.get());
    guardCatalog(fresh.get());
    schemaVersion.finalize();
    dataVersion.finalize();
    conn = std::move(fresh);
    // Let go of the old file and its attachments only once nothing of ours has them open.
    attached.clear();
    hold = std::move(freshHold);
    if (progress) {
        auto tick = std::move(progress);
        Database(shared_from_this()).SetProgress(std::move(tick));
    }
    device = d;
    inode = i;
    cachedSchema = cachedData = cachedGen = -1;
}

void DatabaseImpl::releaseAttachment(const std::string& path) {
    auto it = attached.find(path);
    if (it == attached.end() || liveStatements > 0 || !conn || sqlite3_get_autocommit(conn.get()) == 0) return;
    for (const TableMeta& l : temporaryLinks)
        if (connectFile(l.connect) == path) return;
    // The table list holds the temporary links too, the one just dropped among them until it is
    // read again: those count by the list of temporary links above.
    for (const auto& t : tables)
        if (t->kind == TableMeta::Kind::Link && !t->temporary && connectFile(t->connect) == path) return;
    if (sqlite3_exec(conn.get(), ("DETACH DATABASE " + quoteId(it->second.alias)).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        attached.erase(it);
}

void DatabaseImpl::detachIdle() {
    if (liveStatements > 0 || !conn || sqlite3_get_autocommit(conn.get()) == 0) return;
    for (auto it = attached.begin(); it != attached.end();) {
        if (sqlite3_exec(conn.get(), ("DETACH DATABASE " + quoteId(it->second.alias)).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            it = attached.erase(it);
        else
            ++it;
    }
}

long long DatabaseImpl::execute(const std::string& text, int options, const ParameterValues& parameters) {
    checkOpen();
    const bool fail = (options & dbFailOnError) != 0;
    BoundTranslation bound = translateBound(*this, text, fail, parameters);
    sql::Translation& t = bound.tr;
    switch (t.kind) {
    case sql::Kind::Select:
        throw Error(err::NotActionQuery, "Cannot execute a select query: '" + text + "' returns rows; open it as a recordset instead.");
    case sql::Kind::Insert:
    case sql::Kind::Update:
    case sql::Kind::Delete:
        break;
    default:
        // The schema statements and make-table run through the objects, which bind no values.
        if (!t.parameters.empty())
            throw Error(err::NotSupported, "Parameters are not supported in this kind of statement (" + t.parameters[0].name +
                                               "): only SELECT, INSERT, UPDATE and DELETE statements take them.");
        recordsAffected = executeObjectStatement(*this, t, text, fail);
        return recordsAffected;
    }
    checkWritable();
    Transaction tx(conn, "tw_exec");
    Statement st = prepareOperatorStatement(*this, t.sql, t.target.empty() ? name : t.target + " in " + name);
    bindParameters(st, bound.values);
    st.run();
    recordsAffected = sqlite3_changes64(conn.get());
    st.finalize();
    tx.commit();
    return recordsAffected;
}

void bindValue(Statement& st, int i, const Value& v, const FieldDef* target) {
    const int type = target ? target->type : 0;
    // A Yes/No field stores any number as True (-1) or False (0), as Jet does.
    if (type == dbBoolean && v.isNumeric() && v.kind() != Value::Kind::Boolean)
        return void(st.bind(i, static_cast<std::int64_t>(v.asDouble() != 0 ? -1 : 0)));
    // A Currency column of ours holds ten-thousandths: any amount goes in exactly as those.
    if (type == dbCurrency && !target->realCurrency && !v.isNull()) {
        std::optional<Currency> amount;
        if (v.kind() == Value::Kind::Currency) amount = Currency{v.asInt64()};
        else if (v.kind() == Value::Kind::Text) amount = Currency::parse(v.asText());
        // An amount beyond the range goes in as it is, for the column's rule to refuse naming the field.
        else if (v.isNumeric() && std::fabs(v.asDouble()) < 922337203685477.5807) amount = Currency::fromDouble(v.asDouble());
        if (amount) return void(st.bind(i, amount->scaled));
    }
    switch (v.kind()) {
    case Value::Kind::Null: st.bindNull(i); break;
    case Value::Kind::Boolean: st.bind(i, static_cast<std::int64_t>(v.asBool() ? -1 : 0)); break;
    case Value::Kind::Byte: case Value::Kind::Integer: case Value::Kind::Long: st.bind(i, v.asInt64()); break;
    case Value::Kind::Currency: case Value::Kind::Single: case Value::Kind::Double: st.bind(i, v.asDouble()); break;
    case Value::Kind::Date: st.bind(i, v.asDate().iso()); break;
    case Value::Kind::Text: st.bind(i, v.asText()); break;
    case Value::Kind::Binary: st.bindBlob(i, v.asBinary()); break;
    }
}

Value columnValue(sqlite3_stmt* st, int i, const FieldDef& field) {
    const int type = field.type;
    // One look-up of the column's value, then the value's own accessors: a grid reads millions.
    // (The value is unprotected, which matters only across threads; a connection serves one.)
    sqlite3_value* value = sqlite3_column_value(st, i);
    const int ct = sqlite3_value_type(value);
    if (ct == SQLITE_NULL) return Value();
    auto text = [&] {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string(p, static_cast<size_t>(sqlite3_value_bytes(value)));
    };
    if (ct == SQLITE_BLOB) {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
        const int n = sqlite3_value_bytes(value);
        return Value::binary(std::vector<std::uint8_t>(p, p + n));
    }
    switch (type) {
    case dbBoolean: return Value::boolean(sqlite3_value_double(value) != 0);
    case dbByte:
        if (ct == SQLITE_INTEGER) return Value::byte(static_cast<std::uint8_t>(sqlite3_value_int64(value)));
        break;
    case dbInteger:
        if (ct == SQLITE_INTEGER) return Value::integer(static_cast<std::int16_t>(sqlite3_value_int64(value)));
        break;
    case dbLong:
        if (ct == SQLITE_INTEGER) {
            const auto v = sqlite3_value_int64(value);
            if (v >= INT32_MIN && v <= INT32_MAX) return Value::longInt(static_cast<std::int32_t>(v));
            return Value::dbl(static_cast<double>(v));
        }
        break;
    case dbCurrency:
        // Ten-thousandths in a column of ours; an amount in one of an earlier version.
        if (ct == SQLITE_INTEGER && !field.realCurrency) return Value::currency(Currency{sqlite3_value_int64(value)});
        if (ct != SQLITE_TEXT) {
            // An earlier version stored the ends of the range as the nearest Double, just past them.
            const double d = sqlite3_value_double(value);
            if (d >= 922337203685477.5807 && d <= 922337203685477.625) return Value::currency(Currency{INT64_MAX});
            if (d <= -922337203685477.5808 && d >= -922337203685477.625) return Value::currency(Currency{INT64_MIN});
            return Value::currency(Currency::fromDouble(d));
        }
        break;
    case dbSingle:
        if (ct != SQLITE_TEXT) return Value::single(static_cast<float>(sqlite3_value_double(value)));
        break;
    case dbDouble:
        if (ct != SQLITE_TEXT) return Value::dbl(sqlite3_value_double(value));
        break;
    case dbDate:
        if (ct == SQLITE_TEXT) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (auto d = DateTime::parseIso(std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(value))))) return Value::date(*d);
        }
        break;
    case dbText: case dbMemo: case dbGUID:
        return Value::text(text());
    default:
        break;
    }
    // A value that does not match its column (files made by other tools) is shown as it is stored.
    if (ct == SQLITE_INTEGER) {
        const auto v = sqlite3_value_int64(value);
        if (v >= INT32_MIN && v <= INT32_MAX) return Value::longInt(static_cast<std::int32_t>(v));
        return Value::dbl(static_cast<double>(v));
    }
    if (ct == SQLITE_FLOAT) return Value::dbl(sqlite3_value_double(value));
    return Value::text(text());
}

}  // namespace engine::detail

namespace engine {

std::string connectFile(const std::string& connect) {
    static const std::string key = "DATABASE=";
    const std::string folded = detail::foldName(connect);
    for (size_t at = 0; at <= folded.size(); ++at) {
        if ((at == 0 || folded[at - 1] == ';') && folded.compare(at, key.size(), detail::foldName(key)) == 0) {
            std::string file = connect.substr(at + key.size());
            if (!file.empty() && file.back() == ';') file.pop_back();
            return file;
        }
        at = folded.find(';', at);
        if (at == std::string::npos) break;
    }
    return std::string();
}

std::string connectText(const std::string& path) { return ";DATABASE=" + path + ";"; }

}  // namespace engine
