// The handle classes: each member finds its object in the file's current state, so that a handle
// outliving its object raises 3420 instead of reading freed memory.

#include <algorithm>

#include "engine/internal.h"

namespace engine {

using namespace detail;

namespace {

// `i` counts from 0: with a count of 3, numbers 0 to 2 pass and 3 or -1 raise an error. An empty
// collection refuses every number, so a caller that gets past this may index its list directly.
void checkIndex(int i, int count, const std::string& what) {
    if (i < 0 || i >= count) notFound("there is no " + what + " number " + std::to_string(i));
}

}  // namespace

namespace detail {

// Throws on every call, so functions that return a reference, such as IndexImpl::current, can end
// with it where no object was found.
void gone(const std::string& what) { throw Error(err::ObjectInvalid, "Object invalid or no longer set: " + what + "."); }

void notFound(const std::string& what) { throw Error(err::ItemNotFound, "Item not found in this collection: " + what + "."); }

void readOnly(const std::string& prop) {
    throw Error(err::ReadOnlyProperty, "The property '" + prop + "' cannot be set once the object is part of a collection.");
}

// A null `db` has to be ruled out before checkOpen can be called on it. Callers that come through
// here may therefore use `db` directly afterwards, as RecordCount does.
DatabaseImpl& TableDefImpl::database() const {
    if (!db) gone("the table '" + name + "' belongs to no database");
    db->checkOpen();
    return *db;
}

// Looks the table up by its name at each call; the handle keeps no pointer to the metadata between
// calls. Callers that need only the name, the link settings or the kind pass `details` as false,
// while those that read fields or indexes leave the default.
TableMeta& TableDefImpl::meta(bool details) const {
    TableMeta* t = database().findTable(name, details);
    if (!t) gone("the table '" + name + "' no longer exists in '" + db->name + "'");
    return *t;
}

// A pending index answers from its own `def`. Once appended, only `def.name` still matters: it is
// the key for the search in the table's present indexes, and the flags and fields come from the
// entry found.
const IndexDef& IndexImpl::current() const {
    if (!appended) return def;
    for (auto& i : table->meta().indexes)
        if (sameName(i.name, def.name)) return i;
    gone("the index '" + def.name + "' no longer exists on table '" + table->name + "'");
}

// Where the definition lives depends on the owner. A table's field is searched by name in the live
// metadata, a recordset's is taken by position, and a field of an index or of nothing yet answers
// from its own `def`. That last case is why Fields::Item has to fill in `def` for index fields.
const FieldDef& FieldImpl::current() const {
    switch (owner) {
    case Owner::Table:
        for (auto& f : table->meta().fields)
            if (sameName(f.name, def.name)) return f;
        gone("the field '" + def.name + "' no longer exists in table '" + table->name + "'");
    case Owner::Recordset:
        rs->check();
        // The position identifies the column, so two result columns with the same name stay
        // distinct. A position past the end makes `at` throw.
        return rs->columns.at(static_cast<size_t>(column));
    default:
        return def;
    }
}

const QueryMeta& QueryDefImpl::meta() const {
    if (!db) gone("the query '" + name + "' belongs to no database");
    db->checkOpen();
    if (const QueryMeta* q = db->findQuery(name)) return *q;
    gone("the query '" + name + "' no longer exists in '" + db->name + "'");
}

// A second call returns at once. `open` is cleared before anything is torn down, and the two
// version statements are finalized before the connection closes, because SQLite does not fully
// close a connection that still has prepared statements.
void DatabaseImpl::close() {
    if (!open) return;
    open = false;
    temporaryLinks.clear();
    keptTranslations.clear();
    schemaVersion.finalize();
    dataVersion.finalize();
    conn.close();
    // The holds go once the connection no longer has the files open.
    attached.clear();
    hold.reset();
    if (workspace) {
        auto& v = workspace->open_;
        // Done last because it drops the workspace's shared pointer to this object; no member is
        // touched after it.
        v.erase(std::remove_if(v.begin(), v.end(), [this](const std::shared_ptr<DatabaseImpl>& d) { return d.get() == this; }), v.end());
    }
}

}  // namespace detail

// ---- Fields ----

int Fields::Count() const {
    // Counts the pending list while the table or index is not appended, and the live definition
    // afterwards. A Fields handle taken early thus goes on working after the append.
    switch (p_->kind) {
    case FieldsImpl::Kind::Table:
        return p_->table->appended ? static_cast<int>(p_->table->meta().fields.size()) : static_cast<int>(p_->table->newFields.size());
    case FieldsImpl::Kind::Index:
        return p_->index->appended ? static_cast<int>(p_->index->current().fields.size()) : static_cast<int>(p_->index->newFields.size());
    case FieldsImpl::Kind::Recordset:
        p_->rs->check();
        return static_cast<int>(p_->rs->columns.size());
    }
    return 0;
}

// Two sorts of handle come out of here. A pending table or index hands out the very FieldImpl it
// stores, so handle and definition are one object. An appended one, or a recordset, gets a new
// FieldImpl holding just enough to find the field again.
Field Fields::Item(int i) const {
    checkIndex(i, Count(), "field");
    auto f = std::make_shared<FieldImpl>();
    // Set before the switch so that each handle built below is refused by Append, whatever its
    // owner.
    f->inCollection = true;
    switch (p_->kind) {
    case FieldsImpl::Kind::Table:
        if (!p_->table->appended) return Field(p_->table->newFields[static_cast<size_t>(i)]);
        f->owner = FieldImpl::Owner::Table;
        f->table = p_->table;
        // Only the name is copied; FieldImpl::current reads type, size and the rest from the table
        // when asked.
        f->def.name = p_->table->meta().fields[static_cast<size_t>(i)].name;
        return Field(f);
    case FieldsImpl::Kind::Index: {
        if (!p_->index->appended) return Field(p_->index->newFields[static_cast<size_t>(i)]);
        const auto& fi = p_->index->current().fields[static_cast<size_t>(i)];
        f->owner = FieldImpl::Owner::Index;
        f->index = p_->index;
        f->def.name = fi.name;
        // The direction is copied now, as a field owned by an index is not looked up again. A
        // later change to the index shows in a newly fetched Field, not in this one.
        f->def.attributes = fi.descending ? dbDescending : 0;
        return Field(f);
    }
    case FieldsImpl::Kind::Recordset:
        f->owner = FieldImpl::Owner::Recordset;
        f->rs = p_->rs;
        f->column = i;
        return Field(f);
    }
    return Field(f);
}

// The first match wins: if columns 1 and 3 of a recordset share a name, this gives column 1, and
// column 3 can be had only by number.
Field Fields::Item(const std::string& name) const {
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        Field f = Item(i);
        if (sameName(f.Name(), name)) return f;
    }
    notFound("there is no field '" + name + "'");
}

// On a pending table or index the field is just queued; on an appended one the file is changed at
// once. Recordsets refuse new fields.
void Fields::Append(const Field& field) {
    FieldImpl& f = *field.p_;
    // Both tests are needed: a field queued in a pending definition has `inCollection` set while
    // its owner is still None.
    if (f.inCollection || f.owner != FieldImpl::Owner::None)
        throw Error(err::FieldInCollection, "The field '" + f.def.name + "' already belongs to a Fields collection.");
    switch (p_->kind) {
    case FieldsImpl::Kind::Table:
        if (!p_->table->appended) {
            checkName(f.def.name, "field");
            for (auto& g : p_->table->newFields)
                if (sameName(g->def.name, f.def.name))
                    throw Error(err::NameInUse, "The field '" + f.def.name + "' is already in the table definition '" + p_->table->name + "'.");
            // The pointer is stored, not a copy, so that TableDefs::Append can later turn the
            // caller's own handle into a live one.
            p_->table->newFields.push_back(field.p_);
            f.inCollection = true;
            return;
        }
        // The file is changed first. If that throws, the lines below are not reached and the field
        // still belongs to nothing, so it can be appended again.
        p_->table->database().addField(p_->table->name, f.def);
        f.owner = FieldImpl::Owner::Table;
        f.table = p_->table;
        f.inCollection = true;
        return;
    case FieldsImpl::Kind::Index: {
        if (!p_->index->appended) {
            for (auto& g : p_->index->newFields)
                if (sameName(g->def.name, f.def.name))
                    throw Error(err::NameInUse, "The field '" + f.def.name + "' is already in the index '" + p_->index->def.name + "'.");
            p_->index->newFields.push_back(field.p_);
            f.inCollection = true;
            return;
        }
        // setIndexFields takes the complete list, so the present fields are copied and extended.
        // Adding B with dbDescending to an index on A passes {A, false}, {B, true}; the new field
        // comes last in the key order.
        auto fields = p_->index->current().fields;
        fields.push_back({f.def.name, (f.def.attributes & dbDescending) != 0});
        p_->index->table->database().setIndexFields(p_->index->table->name, p_->index->def.name, fields);
        f.owner = FieldImpl::Owner::Index;
        f.index = p_->index;
        f.inCollection = true;
        return;
    }
    case FieldsImpl::Kind::Recordset:
        throw Error(err::InvalidOperation, "Fields cannot be added to a recordset.");
    }
}

// An appended owner has the file changed at once, whereas a pending one only loses the entry from
// its list. In the pending case `inCollection` is cleared too, which lets a handle still held by
// the caller be appended elsewhere.
void Fields::Delete(const std::string& name) {
    switch (p_->kind) {
    case FieldsImpl::Kind::Table: {
        if (p_->table->appended) return p_->table->database().dropField(p_->table->name, name);
        auto& v = p_->table->newFields;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& g) { return sameName(g->def.name, name); });
        if (it == v.end()) notFound("there is no field '" + name + "'");
        (*it)->inCollection = false;
        v.erase(it);
        return;
    }
    case FieldsImpl::Kind::Index: {
        if (p_->index->appended) {
            // Works on a copy, so a name that is not found leaves the live index definition as it
            // was.
            auto fields = p_->index->current().fields;
            auto it = std::find_if(fields.begin(), fields.end(), [&](auto& g) { return sameName(g.name, name); });
            if (it == fields.end()) notFound("the index '" + p_->index->def.name + "' has no field '" + name + "'");
            fields.erase(it);
            p_->index->table->database().setIndexFields(p_->index->table->name, p_->index->def.name, fields);
            return;
        }
        auto& v = p_->index->newFields;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& g) { return sameName(g->def.name, name); });
        if (it == v.end()) notFound("there is no field '" + name + "'");
        (*it)->inCollection = false;
        v.erase(it);
        return;
    }
    case FieldsImpl::Kind::Recordset:
        throw Error(err::InvalidOperation, "Fields cannot be deleted from a recordset.");
    }
}

// Has an effect only for the fields of an appended table. Pending lists have nothing to reread.
void Fields::Refresh() {
    if (p_->kind == FieldsImpl::Kind::Table && p_->table->appended) p_->table->database().refresh(true);
}

// The field belongs to nothing until it is appended. For an index only its name and the
// dbDescending attribute are used.
Field Fields::CreateField(const std::string& name) const {
    Field f;
    f.p_->def.name = name;
    return f;
}

// ---- Index ----

std::string Index::Name() const { return p_->current().name; }

// The rename in the file comes first: should it throw, `def.name` still holds the old name, by
// which current() finds the index.
void Index::SetName(const std::string& name) {
    if (p_->appended) p_->table->database().renameIndex(p_->table->name, p_->current().name, name);
    p_->def.name = name;
}

bool Index::Primary() const { return p_->current().primary; }
bool Index::Unique() const { return p_->current().unique; }
bool Index::Clustered() const { return p_->current().clustered; }
bool Index::IgnoreNulls() const { return p_->current().ignoreNulls; }
bool Index::Required() const { return p_->current().required; }

// readOnly throws, so here and in the four setters below the assignment is reached only for a
// pending index. TableDefs::Append or Indexes::Append then reads the flag from `def`.
void Index::SetPrimary(bool v) {
    if (p_->appended) readOnly("Primary");
    p_->def.primary = v;
}
void Index::SetUnique(bool v) {
    if (p_->appended) readOnly("Unique");
    p_->def.unique = v;
}
void Index::SetClustered(bool v) {
    if (p_->appended) readOnly("Clustered");
    p_->def.clustered = v;
}
void Index::SetIgnoreNulls(bool v) {
    if (p_->appended) readOnly("IgnoreNulls");
    p_->def.ignoreNulls = v;
}
void Index::SetRequired(bool v) {
    if (p_->appended) readOnly("Required");
    p_->def.required = v;
}

// Shares the IndexImpl instead of copying its fields, so the collection follows the index from
// pending to appended.
Fields Index::GetFields() const {
    auto f = std::make_shared<FieldsImpl>();
    f->kind = FieldsImpl::Kind::Index;
    f->index = p_;
    return Fields(f);
}

Field Index::CreateField(const std::string& name) const {
    Field f;
    f.p_->def.name = name;
    return f;
}

// ---- Indexes ----

int Indexes::Count() const {
    return t_->appended ? static_cast<int>(t_->meta().indexes.size()) : static_cast<int>(t_->newIndexes.size());
}

// A pending table returns the stored index itself. For an appended table a new handle carries only
// the table and the index name, and current() finds everything else.
Index Indexes::Item(int i) const {
    checkIndex(i, Count(), "index");
    if (!t_->appended) return Index(t_->newIndexes[static_cast<size_t>(i)]);
    auto p = std::make_shared<IndexImpl>();
    p->table = t_;
    p->appended = true;
    p->def.name = t_->meta().indexes[static_cast<size_t>(i)].name;
    return Index(p);
}

Index Indexes::Item(const std::string& name) const {
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        Index x = Item(i);
        if (sameName(x.Name(), name)) return x;
    }
    notFound("table '" + t_->name + "' has no index '" + name + "'");
}

namespace {

// Builds the definition the database needs from a pending index: name and flags from `def`, fields
// from `newFields`, where Fields::Append queued them. `d.fields` is cleared first so that
// `newFields` alone decides the fields and their order.
IndexDef fullDef(const IndexImpl& i) {
    IndexDef d = i.def;
    d.fields.clear();
    for (auto& f : i.newFields) d.fields.push_back({f->def.name, (f->def.attributes & dbDescending) != 0});
    return d;
}

}  // namespace

// For a pending table the index is queued and stays pending itself, so fields can still be added
// to it; they are read when the table is appended. For an appended table the index is created in
// the file at once.
void Indexes::Append(const Index& index) {
    IndexImpl& i = *index.p_;
    if (i.appended) throw Error(err::NameInUse, "The index '" + i.def.name + "' already belongs to an Indexes collection.");
    if (!t_->appended) {
        checkName(i.def.name, "index");
        for (auto& g : t_->newIndexes)
            if (sameName(g->def.name, i.def.name))
                throw Error(err::IndexExists, "The index '" + i.def.name + "' already exists on table '" + t_->name + "'.");
        // The table owns its pending indexes; the index learns its table when the table is
        // appended, so that a definition never appended (or refused) is freed with its handles.
        t_->newIndexes.push_back(index.p_);
        return;
    }
    // The handle is marked appended only after this succeeds. A refused index keeps its pending
    // fields and can be corrected and appended again.
    t_->database().addIndex(t_->name, fullDef(i));
    i.table = t_;
    i.appended = true;
    for (auto& f : i.newFields) {
        f->owner = FieldImpl::Owner::Index;
        f->index = index.p_;
    }
    // From here on Count and Item read the fields from the live index, so the pending list is no
    // longer needed.
    i.newFields.clear();
}

// An index removed from a pending table was never marked appended, so a handle still held on it
// can be appended again.
void Indexes::Delete(const std::string& name) {
    if (t_->appended) return t_->database().dropIndex(t_->name, name);
    auto& v = t_->newIndexes;
    auto it = std::find_if(v.begin(), v.end(), [&](auto& g) { return sameName(g->def.name, name); });
    if (it == v.end()) notFound("table '" + t_->name + "' has no index '" + name + "'");
    v.erase(it);
}

void Indexes::Refresh() {
    if (t_->appended) t_->database().refresh(true);
}

// ---- TableDef ----

std::string TableDef::Name() const { return p_->appended ? p_->meta(false).name : p_->name; }

// The file is renamed before the handle, so a failed rename leaves the handle on the old name.
// Another handle to the same table has its own copy of the name and goes on looking up the old
// one.
void TableDef::SetName(const std::string& name) {
    if (p_->appended) p_->database().renameTable(p_->name, name);
    p_->name = name;
}

std::string TableDef::Connect() const { return p_->appended ? p_->meta(false).connect : p_->connect; }

// For an appended table the local `connect` is left alone, since Connect() then reads the stored
// value.
void TableDef::SetConnect(const std::string& connect) {
    if (p_->appended) return p_->database().setConnect(p_->name, connect);
    p_->connect = connect;
}

std::string TableDef::SourceTableName() const { return p_->appended ? p_->meta(false).source : p_->source; }

void TableDef::SetSourceTableName(const std::string& name) {
    if (p_->appended) readOnly("SourceTableName");
    p_->source = name;
}

// The link test comes first, so a link reports dbAttachedTable even when its `system` flag is set.
// A pending table reports 0.
long TableDef::Attributes() const {
    if (!p_->appended) return 0;
    const TableMeta& t = p_->meta(false);
    if (t.kind == TableMeta::Kind::Link) return dbAttachedTable;
    return t.system ? dbSystemObject : 0;
}

Fields TableDef::GetFields() const {
    auto f = std::make_shared<FieldsImpl>();
    f->kind = FieldsImpl::Kind::Table;
    f->table = p_;
    return Fields(f);
}

Indexes TableDef::GetIndexes() const { return Indexes(p_); }

Field TableDef::CreateField(const std::string& name, int type, long size) const {
    Field f;
    f.p_->def.name = name;
    f.p_->def.type = type;
    f.p_->def.size = size;
    return f;
}

Index TableDef::CreateIndex(const std::string& name) const {
    auto p = std::make_shared<IndexImpl>();
    // A table not yet appended would hold this index once it is appended to its Indexes: no
    // reference back from the index then (see TableDefs::Append).
    if (p_->appended) p->table = p_;
    p->def.name = name;
    return Index(p);
}

// Links answer -1 without their source being counted, and a table of kind Empty answers 0 without
// a query.
long long TableDef::RecordCount() const {
    const TableMeta& t = p_->meta(false);
    if (t.kind == TableMeta::Kind::Link) return -1;
    if (t.kind == TableMeta::Kind::Empty) return 0;
    // Without the `main.` prefix SQLite would look among temporary tables first and could count
    // one of the same name.
    Statement st(p_->db->conn.get(), "SELECT count(*) FROM main." + quoteId(t.name), t.name);
    // `count(*)` without grouping yields exactly one row, even for a table with no rows, so one
    // step is enough before reading column 0.
    st.step();
    return st.integer(0);
}

// ---- TableDefs ----

int TableDefs::Count() const {
    // Refreshes before counting. Item(int) relies on this: its call to Count brings the list up to
    // date before the number is checked and used.
    d_->refresh();
    return static_cast<int>(d_->tables.size());
}

TableDef TableDefs::Item(int i) const {
    checkIndex(i, Count(), "table");
    auto p = std::make_shared<TableDefImpl>();
    p->db = d_;
    p->appended = true;
    // The handle keeps the name, not the number, so it stays with its table when others are added
    // or removed and the numbers shift.
    p->name = d_->tables[static_cast<size_t>(i)]->name;
    return TableDef(p);
}

TableDef TableDefs::Item(const std::string& name) const {
    d_->checkOpen();
    if (const TableMeta* t = d_->findTable(name, false)) {
        auto p = std::make_shared<TableDefImpl>();
        p->db = d_;
        p->appended = true;
        p->name = t->name;
        return TableDef(p);
    }
    notFound("there is no table '" + name + "' in '" + d_->name + "'");
}

bool TableDefs::Exists(const std::string& name) const {
    d_->checkOpen();
    return d_->findTable(name, false) != nullptr;
}

// Creates the table or link in the file, then turns this handle and those of its pending fields
// and indexes into live ones. Everything that can be refused comes before the first change to the
// handles, so a failed append leaves the definition pending with its lists intact.
void TableDefs::Append(const TableDef& table) {
    TableDefImpl& t = *table.p_;
    if (t.appended) throw Error(err::NameInUse, "The table '" + t.name + "' already belongs to a TableDefs collection.");
    d_->checkOpen();
    // Either setting alone makes this a link: a definition with a source name but no connect
    // string goes to createLink, not createTable.
    if (!t.connect.empty() || !t.source.empty()) {
        if (!t.newFields.empty()) throw Error(err::InvalidOperation, "A linked table takes its fields from its source table; '" + t.name + "' defines fields of its own.");
        d_->createLink(t.name, t.connect, t.source);
    } else {
        std::vector<FieldDef> fields;
        for (auto& f : t.newFields) fields.push_back(f->def);
        std::vector<IndexDef> indexes;
        for (auto& i : t.newIndexes) indexes.push_back(fullDef(*i));
        d_->createTable(t.name, fields, indexes);
    }
    t.db = d_;
    t.appended = true;
    for (auto& f : t.newFields) {
        f->owner = FieldImpl::Owner::Table;
        f->table = table.p_;
    }
    // The fields now hold a shared pointer to the table, so keeping them in its list would make
    // table and fields hold each other and neither would be freed.
    t.newFields.clear();
    for (auto& i : t.newIndexes) {
        i->appended = true;
        // First moment at which a pending index gets its table. Its lookups need it, and clearing
        // `newIndexes` below keeps the two from holding each other.
        i->table = table.p_;
        i->newFields.clear();
    }
    t.newIndexes.clear();
}

void TableDefs::AppendTemporary(const TableDef& link) {
    TableDefImpl& t = *link.p_;
    if (t.appended) throw Error(err::NameInUse, "The table '" + t.name + "' already belongs to a TableDefs collection.");
    d_->checkOpen();
    // Stricter than Append: connect string and source name must both be set, as there is no
    // ordinary table to fall back on.
    if (t.connect.empty() || t.source.empty() || !t.newFields.empty())
        throw Error(err::InvalidOperation, "Only a link (Connect and SourceTableName, no fields of its own) can be kept in memory; '" + t.name + "' is not one.");
    // The last argument is what sets this call apart from the one in Append; it asks for a link
    // that is not stored in the file.
    d_->createLink(t.name, t.connect, t.source, true);
    t.db = d_;
    t.appended = true;
}

void TableDefs::Delete(const std::string& name) { d_->dropTable(name); }

void TableDefs::Refresh() { d_->refresh(true); }

// ---- QueryDef ----

std::string QueryDef::Name() const { return p_->appended ? p_->meta().name : p_->name; }

void QueryDef::SetName(const std::string& name) {
    if (p_->appended) {
        const QueryMeta& q = p_->meta();
        // One saveQuery call serves three purposes, told apart by its first two names. Here they
        // are old and new name with the SQL unchanged; SetSQL passes the same name twice with new
        // SQL, and QueryDefs::Append has no old name to give.
        p_->db->saveQuery(q.name, name, q.sql);
    }
    p_->name = name;
}

std::string QueryDef::SQL() const { return p_->appended ? p_->meta().sql : p_->sql; }

// Needs a database but not an appended query: SQL() gives the handle's own text while pending, so
// the parameters of an unnamed query can be listed too.
std::vector<Parameter> QueryDef::Parameters() const {
    if (!p_->db) throw Error(err::ObjectInvalid, "Object invalid or no longer set: the query '" + p_->name + "' belongs to no database.");
    p_->db->checkOpen();
    return parametersOf(*p_->db, SQL());
}

void QueryDef::SetSQL(const std::string& sql) {
    // Checked before anything is changed, so refused SQL leaves both the stored query and the
    // handle as they were.
    checkQuerySql(sql);
    if (p_->appended) {
        const QueryMeta& q = p_->meta();
        const std::string n = q.name;
        p_->db->saveQuery(n, n, sql);
    }
    p_->sql = sql;
}

// ---- QueryDefs ----

int QueryDefs::Count() const {
    // As with tables, the refresh here is what keeps Item(int) from working on an outdated list.
    d_->refresh();
    return static_cast<int>(d_->queries.size());
}

QueryDef QueryDefs::Item(int i) const {
    checkIndex(i, Count(), "query");
    auto p = std::make_shared<QueryDefImpl>();
    p->db = d_;
    p->appended = true;
    p->name = d_->queries[static_cast<size_t>(i)].name;
    return QueryDef(p);
}

QueryDef QueryDefs::Item(const std::string& name) const {
    d_->checkOpen();
    if (const QueryMeta* q = d_->findQuery(name)) {
        auto p = std::make_shared<QueryDefImpl>();
        p->db = d_;
        p->appended = true;
        p->name = q->name;
        return QueryDef(p);
    }
    notFound("there is no query '" + name + "' in '" + d_->name + "'");
}

// The handle becomes live only once saveQuery has succeeded; after that its SQL is read from the
// database instead of from `q.sql`.
void QueryDefs::Append(const QueryDef& query) {
    QueryDefImpl& q = *query.p_;
    if (q.appended) throw Error(err::NameInUse, "The query '" + q.name + "' already belongs to a QueryDefs collection.");
    checkQuerySql(q.sql);
    d_->saveQuery("", q.name, q.sql);
    q.db = d_;
    q.appended = true;
}

void QueryDefs::Delete(const std::string& name) { d_->dropQuery(name); }

void QueryDefs::Refresh() { d_->refresh(true); }

// ---- Database ----

namespace {
// Common entry check of the Database methods: refuses an empty handle, then a closed database.
// Some methods below call it only for this check and ignore the result.
DatabaseImpl& impl(const std::shared_ptr<DatabaseImpl>& p) {
    if (!p) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    p->checkOpen();
    return *p;
}
}  // namespace

std::string Database::Name() const {
    // Tests only for an empty handle and not through impl(), so that the name can still be read
    // after Close.
    if (!p_) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    return p_->name;
}

std::string Database::Version() const { return impl(p_).version; }

bool Database::Updatable() const {
    DatabaseImpl& d = impl(p_);
    // sqlite3_db_readonly gives 0 for a writable file, 1 for a read-only one and -1 for an unknown
    // database name, so only 0 counts. The engine's own reason for refusing changes is tested as
    // well, since SQLite does not know of it.
    return d.readOnlyReason.empty() && sqlite3_db_readonly(d.conn.get(), "main") == 0;
}

bool Database::OpenedReadOnly() const { return impl(p_).readOnlyOpen; }

void Database::CheckUpdatable() const {
    // Comes first so that a more specific error can be raised there; the message below covers what
    // is left, such as a file SQLite could open only for reading.
    impl(p_).checkWritable();
    if (!Updatable()) throw Error(err::ReadOnly, "The file '" + p_->name + "' is opened read-only: there is no permission to change it.");
}

TableDefs Database::GetTableDefs() const {
    impl(p_);
    return TableDefs(p_);
}

QueryDefs Database::GetQueryDefs() const {
    impl(p_);
    return QueryDefs(p_);
}

TableDef Database::CreateTableDef(const std::string& name) const {
    impl(p_);
    auto t = std::make_shared<TableDefImpl>();
    // The table knows its database from the start, but `appended` stays false and the file is
    // untouched until TableDefs::Append.
    t->db = p_;
    t->name = name;
    return TableDef(t);
}

// An unnamed query stays in memory with its database set, so its parameters can be read. For a
// named one, `def` shares its QueryDefImpl with `q`, so the append also makes the returned handle
// live; if the append throws, no handle is returned.
QueryDef Database::CreateQueryDef(const std::string& name, const std::string& sql) const {
    impl(p_);
    auto q = std::make_shared<QueryDefImpl>();
    q->db = p_;
    q->name = name;
    checkQuerySql(sql);
    q->sql = sql;
    QueryDef def(q);
    // As in Jet, a query created with a name is stored at once.
    if (!name.empty()) GetQueryDefs().Append(def);
    return def;
}

void Database::Execute(const std::string& sql, int options, const ParameterValues& parameters) { impl(p_).execute(sql, options, parameters); }

long long Database::RecordsAffected() const { return impl(p_).recordsAffected; }

void Database::BeginTrans() {
    DatabaseImpl& d = impl(p_);
    // SQLite itself is asked, not the `inTransaction` flag, because it can end a transaction on
    // its own after some errors. Autocommit is 0 while a transaction is open, so a nested begin is
    // refused here.
    if (sqlite3_get_autocommit(d.conn.get()) == 0)
        throw Error(err::InvalidOperation, "Invalid operation: a transaction is already in progress on '" + d.name + "'.");
    // Deferred: each file takes its write lock at its first write. An immediate begin would also
    // take the write lock of every file attached for a link, so that a change of this file made
    // while reading a linked table (a site transfer) would lock the linked file against its own
    // program.
    d.trustCache();
    d.conn.exec("BEGIN", d.name);
    d.inTransaction = true;
    ++d.transactions;
}

void Database::CommitTrans() {
    DatabaseImpl& d = impl(p_);
    if (sqlite3_get_autocommit(d.conn.get()) != 0)
        throw Error(err::InvalidOperation, "Invalid operation: no transaction is in progress on '" + d.name + "'.");
    d.conn.exec("COMMIT", d.name);
    // Cleared only after COMMIT has succeeded. When it fails because the file is busy, SQLite
    // keeps the transaction open, and the flag still says so.
    d.inTransaction = false;
}

void Database::Rollback() {
    DatabaseImpl& d = impl(p_);
    if (sqlite3_get_autocommit(d.conn.get()) != 0)
        throw Error(err::InvalidOperation, "Invalid operation: no transaction is in progress on '" + d.name + "'.");
    // Unlike in CommitTrans, the flag is cleared first, so it is down even if ROLLBACK throws.
    d.inTransaction = false;
    d.conn.exec("ROLLBACK", d.name);
    d.changed();  // what the objects read inside it may be gone
}

TransactionScope::~TransactionScope() {
    // Commit clears `open_`, so only a scope left without Commit, by an early return or an
    // exception, is rolled back here.
    if (!open_) return;
    // Nothing may escape a destructor; a rollback that fails leaves SQLite to undo the
    // transaction when the connection closes.
    try {
        db_.Rollback();
    } catch (...) {
    }
}

void TransactionScope::Commit() {
    // Cleared before the attempt because a failed commit is undone below; the destructor would
    // otherwise try a second rollback.
    open_ = false;
    try {
        db_.CommitTrans();
    } catch (...) {
        // A commit refused (a full disk, say) leaves the transaction open: undo it here.
        try {
            // If SQLite has already ended the transaction itself, this throws because none is in
            // progress. That error is swallowed so that the caller gets the one from the commit.
            db_.Rollback();
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the commit's exception.
        throw;
    }
}

// An empty `tick` removes the handler. Otherwise `tick` is called from within a running statement,
// on the thread that executes it, so it must not run SQL on this connection.
void Database::SetProgress(std::function<void()> tick) {
    DatabaseImpl& d = impl(p_);
    d.progress = std::move(tick);
    if (!d.progress) {
        sqlite3_progress_handler(d.conn.get(), 0, nullptr, nullptr);
        return;
    }
    // About every few milliseconds of work: often enough to repaint, rare enough to cost nothing.
    sqlite3_progress_handler(
        d.conn.get(), 100000,
        [](void* arg) {
            // SQLite hands back the raw pointer given at registration, which does not keep the
            // DatabaseImpl alive. The object therefore has to outlast its connection's use of the
            // handler.
            auto* db = static_cast<DatabaseImpl*>(arg);
            if (db->progress) db->progress();
            // Zero lets the statement go on; any other value would make SQLite interrupt it.
            return 0;
        },
        &d);
}

void Database::Close() {
    // Does nothing on an empty handle. The impl is kept, so other handles sharing it find `open`
    // false.
    if (p_) p_->close();
}

bool Database::isOpen() const { return p_ && p_->open; }

}  // namespace engine
