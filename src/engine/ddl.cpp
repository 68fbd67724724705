// Schema changes. Each runs in one transaction with its metadata, so a failure or a killed process
// leaves the file as it was before the change.

#include <algorithm>
#include <filesystem>

#include "engine/internal.h"
#include "engine/sql/parser.h"
#include "engine/sql/translate.h"

namespace engine::detail {

namespace {

// Pins the name to the main schema, since the same connection can have other files attached that
// hold a table of the same name.
std::string qualified(const std::string& table) { return "main." + quoteId(table); }

void checkField(FieldDef& f) {
    if ((f.attributes & (dbFixedField | dbVariableField)) == 0) f.attributes |= defaultAttributes(f.type);
    checkName(f.name, "field");
    if (!validType(f.type))
        throw Error(err::BadFieldType, "The field '" + f.name + "' has no valid data type (type " + std::to_string(f.type) + ").");
    if ((f.type == dbText || f.type == dbBinary) && (f.size < 1 || f.size > 255))
        throw Error(err::BadFieldType, "The size of the field '" + f.name + "' must be from 1 to 255 (it is " + std::to_string(f.size) + ").");
    // Refused with the field's name before anything is made.
    if (!f.defaultValue.empty()) defaultSql(f);
    if (!f.validationRule.empty()) ruleSql(f);
}

// A file-wide SQLite name for a table's index. Jet names hold no ".", so "table.index" cannot meet a
// name the operator chose; a counter settles the rare clash left by a renamed table.
std::string physicalIndexName(Connection& c, const std::string& table, const std::string& index) {
    // For table Orders and index ByDate the first candidate is "Orders.ByDate". If that is taken
    // the next is "Orders.ByDate.2", then "Orders.ByDate.3", until one is free.
    for (int n = 1;; ++n) {
        std::string candidate = table;
        candidate.append(".").append(index);
        if (n > 1) candidate.append(".").append(std::to_string(n));
        // The query has no filter on type because SQLite keeps tables and indexes in one set of
        // names, and NOCASE because it compares those names without regard to case.
        Statement st = Statement::kept(c.get(), "SELECT 1 FROM main.sqlite_master WHERE name=?1 COLLATE NOCASE");
        st.bind(1, candidate);
        if (!st.step()) return candidate;
    }
}

// `fields` are the table's, for the form of each key.
void createPhysicalIndex(Connection& c, const std::string& table, const std::vector<FieldDef>& fields, const IndexDef& d) {
    // The order of d.fields becomes the order of the key, and each field carries its own
    // direction. d.physical must be set before the call.
    std::string cols;
    for (auto& f : d.fields) {
        if (!cols.empty()) cols += ", ";
        // The key form depends on the whole field definition, not just its name, so the field is
        // looked up among the table's. A name that is not found there is used as a plain quoted
        // column.
        auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& g) { return sameName(g.name, f.name); });
        cols += (field != fields.end() ? indexKeySql(*field) : quoteId(f.name)) + (f.descending ? " DESC" : "");
    }
    // A primary key is built as an ordinary unique index; that it is the primary one is recorded
    // only by writeIndexMeta. SQLite takes the schema on the index name and not on the table after
    // ON, hence no qualified() there.
    c.exec(std::string("CREATE ") + (d.unique || d.primary ? "UNIQUE " : "") + "INDEX main." + quoteId(d.physical) + " ON " + quoteId(table) +
               " (" + cols + ")",
           "index '" + d.name + "' of table '" + table + "'");
}

// The condition is pasted into the SQL as it stands, so callers must quote the names in it. An
// empty condition counts all rows.
long long rowCount(Connection& c, const std::string& table, const std::string& where = "") {
    Statement st(c.get(), "SELECT count(*) FROM " + qualified(table) + (where.empty() ? "" : " WHERE " + where), table);
    // The result of the step needs no test: count(*) without grouping gives one row even for an
    // empty table, with 0 in it.
    st.step();
    return st.integer(0);
}

// The result points into t.fields, so it must not be used after the table's metadata is reloaded
// or changed. Null means that no field has this name.
const FieldDef* fieldOf(const TableMeta& t, const std::string& name) {
    for (auto& f : t.fields)
        if (sameName(f.name, name)) return &f;
    return nullptr;
}

const IndexDef* indexOf(const TableMeta& t, const std::string& name) {
    for (auto& i : t.indexes)
        if (sameName(i.name, name)) return &i;
    return nullptr;
}

// For callers that cannot go on without the field. The reference has the same lifetime as the
// pointer from fieldOf.
const FieldDef& requireField(const TableMeta& t, const std::string& name) {
    if (const FieldDef* f = fieldOf(t, name)) return *f;
    throw Error(err::ItemNotFound, "Item not found in this collection: table '" + t.name + "' has no field '" + name + "'.");
}

const IndexDef& requireIndex(const TableMeta& t, const std::string& name) {
    if (const IndexDef* i = indexOf(t, name)) return *i;
    throw Error(err::ItemNotFound, "Item not found in this collection: table '" + t.name + "' has no index '" + name + "'.");
}

// Guards the design of a table whose columns are in another file. dropTable and renameTable do not
// call it, because they change only the link and leave the source table alone.
void refuseLinkChange(const TableMeta& t) {
    if (t.kind == TableMeta::Kind::Link)
        throw Error(err::ReadOnlyProperty, "The design of the linked table '" + t.name + "' cannot be changed here; change it in '" + connectFile(t.connect) + "'.");
}

void refuseSystemChange(const TableMeta& t) {
    if (t.system) throw Error(err::InvalidOperation, "The system table '" + t.name + "' cannot be changed.");
}

// Replaces a table by one with new column definitions, keeping its rows and indexes.
void rebuildTable(Connection& c, const TableMeta& t, const std::vector<FieldDef>& fields) {
    // The index definitions have to be read before the table is dropped, since SQLite deletes a
    // table's indexes along with it. The inner block ends the reading statement before the schema
    // changes start.
    std::vector<std::string> indexSql;
    {
        // Indexes that SQLite makes itself for a constraint have no SQL text. They are left out
        // because they come from the table definition and could not be created by a statement.
        Statement st(c.get(), "SELECT sql FROM main.sqlite_master WHERE type='index' AND tbl_name=?1 COLLATE NOCASE AND sql IS NOT NULL");
        st.bind(1, t.name);
        while (st.step()) indexSql.push_back(st.text(0));
    }
    // The dot keeps the temporary name apart from the operator's tables, as names in Jet hold
    // none.
    const std::string tmp = t.name + ".rebuild";
    std::string cols, names;
    for (auto& f : fields) {
        if (!cols.empty()) {
            cols += ", ";
            names += ", ";
        }
        cols += columnSql(f);
        names += quoteId(f.name);
    }
    c.exec("CREATE TABLE " + qualified(tmp) + " (" + cols + ")", t.name);
    c.exec("INSERT INTO " + qualified(tmp) + " (" + names + ") SELECT " + names + " FROM " + qualified(t.name), t.name);
    // The old table must be gone before the rename, because its name is still taken until then.
    c.exec("DROP TABLE " + qualified(t.name), t.name);
    c.exec("ALTER TABLE " + qualified(tmp) + " RENAME TO " + quoteId(t.name), t.name);
    // The saved statements name the table by its final name, so they can run only after the
    // rename. They also bring back the same physical index names, which keeps the rows in
    // MSysIndexes valid.
    for (auto& s : indexSql) c.exec(s, t.name);
}

}  // namespace

void writeFieldsMeta(Connection& c, const std::string& table, std::span<const FieldDef> fields) {
    // Whether the file's records have the rule columns is asked once for all the fields. Inside
    // the caller's change, which holds the file, SQLite's schema in memory is the file's and
    // answers without a statement (one that SQLite would prepare again after every CREATE).
    const auto column = [&](const char* name) {
        return sqlite3_table_column_metadata(c.get(), "main", kMetaFields, name, nullptr, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool rules = sqlite3_get_autocommit(c.get()) == 0 ? column("DefaultValue") && column("ValidationRule") : hasRuleColumns(c.get(), "main");
    const bool anyRule = std::any_of(fields.begin(), fields.end(),
                                     [](const FieldDef& f) { return !f.defaultValue.empty() || !f.validationRule.empty(); });
    if (!rules && anyRule) {
        // A file of an earlier version gets the columns with its first default or rule.
        c.exec("ALTER TABLE main.\"MSysFields\" ADD COLUMN \"DefaultValue\" TEXT; ALTER TABLE main.\"MSysFields\" ADD COLUMN \"ValidationRule\" TEXT",
               c.path());
        rules = true;
    }
    for (const FieldDef& f : fields) {
        Statement st = Statement::kept(c.get(), std::string("INSERT OR REPLACE INTO main.\"MSysFields\" (TableName, FieldName, Type, Size, Attributes, AllowZeroLength, ValidationText") +
                                                    (rules ? ", DefaultValue, ValidationRule) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)" : ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
                                       c.path());
        st.bind(1, table).bind(2, f.name).bindInt(3, f.type).bindInt(4, f.size).bindInt(5, f.attributes).bindInt(6, f.allowZeroLength ? 1 : 0);
        st.bind(7, f.validationText);
        if (rules) st.bind(8, f.defaultValue).bind(9, f.validationRule);
        st.run();
    }
}

void writeFieldMeta(Connection& c, const std::string& table, const FieldDef& f) { writeFieldsMeta(c, table, std::span<const FieldDef>(&f, 1)); }

// Stores the properties of the index but not its field list. The physical name links the row to
// the SQLite index that holds the fields, and it is empty for an index that has no fields yet.
void writeIndexMeta(Connection& c, const std::string& table, const IndexDef& d) {
    Statement st = Statement::kept(c.get(), "INSERT OR REPLACE INTO main.\"MSysIndexes\" (TableName, IndexName, PhysicalName, \"Primary\", \"Unique\", Clustered, IgnoreNulls, Required) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", c.path());
    st.bind(1, table).bind(2, d.name).bind(3, d.physical).bindInt(4, d.primary).bindInt(5, d.unique).bindInt(6, d.clustered);
    st.bindInt(7, d.ignoreNulls).bindInt(8, d.required);
    st.run();
}

namespace {

#ifdef TW_SANITIZED
bool sameFieldDesign(const FieldDef& a, const FieldDef& b) {
    return a.name == b.name && a.type == b.type && a.size == b.size && a.attributes == b.attributes &&
           a.required == b.required && a.allowZeroLength == b.allowZeroLength && a.validationText == b.validationText &&
           a.defaultValue == b.defaultValue && a.validationRule == b.validationRule && a.realCurrency == b.realCurrency;
}
#endif

// The fields of a table just made from `fields`, as they read back from the file: the columns in
// the order made, each as its record says, an AutoNumber column never Required (SQLite's rowid
// alias carries no NOT NULL).
std::vector<FieldDef> designAsMade(const std::vector<FieldDef>& fields) {
    std::vector<FieldDef> design = fields;
    for (FieldDef& f : design)
        if (f.type == dbLong && (f.attributes & dbAutoIncrField)) f.required = false;
    return design;
}

}  // namespace

// The common gate for changes to fields and indexes: the file must be writable, and the table must
// exist, be no link, be no system table and not be in use. The reference leads into the held
// metadata, so callers copy the names they need before they call changed().
TableMeta& DatabaseImpl::designTable(const std::string& tname) {
    checkWritable();
    TableMeta& t = table(tname);
    refuseLinkChange(t);
    refuseSystemChange(t);
    refuseInUse(t.name);
    return t;
}

void DatabaseImpl::createTable(const std::string& tname, std::vector<FieldDef> fields, std::vector<IndexDef> indexes) {
    checkWritable();
    checkName(tname, "table");
    checkFreeName(tname, false);
    for (size_t i = 0; i < fields.size(); ++i) {
        checkField(fields[i]);
        if (fields[i].size == 0 || (fields[i].type != dbText && fields[i].type != dbBinary)) fields[i].size = defaultSize(fields[i].type);
        for (size_t j = 0; j < i; ++j)
            if (sameName(fields[i].name, fields[j].name))
                throw Error(3191, "The field '" + fields[i].name + "' is defined more than once in table '" + tname + "'.");
        if (fields[i].attributes & dbAutoIncrField) {
            if (fields[i].type != dbLong) fields[i].attributes &= ~dbAutoIncrField;
            for (size_t j = 0; j < i; ++j)
                if (fields[j].attributes & dbAutoIncrField)
                    throw Error(err::InvalidOperation, "Table '" + tname + "' can have only one AutoNumber field.");
        }
    }
    // The table and its indexes come as one: an index that fails takes the table with it.
    try {
        Transaction tx(conn);
        ensureMeta();
        if (fields.empty()) {
            Statement st = Statement::kept(conn.get(), "INSERT INTO main.\"MSysObjects\" (Name, Type) VALUES (?1, 1)", name);
            st.bind(1, tname);
            st.run();
        } else {
            std::string cols;
            for (auto& f : fields) cols += (cols.empty() ? "" : ", ") + columnSql(f);
            conn.exec("CREATE TABLE " + qualified(tname) + " (" + cols + ")", "table '" + tname + "' in " + name);
            writeFieldsMeta(conn, tname, fields);
        }
        changedTable(tname);
        for (auto& idx : indexes) addIndex(tname, std::move(idx));
        tx.commit();
    } catch (...) {
        changed();  // what was read inside the undone transaction is stale
        throw;
    }
    // A table made without indexes is known as made, its entry and its design: reading them back
    // would cost SQLite preparing its schema statements again after the CREATE, the largest part
    // of a table's copy after its rows. With indexes the look-ups of addIndex have read it already.
    if (fields.empty() || !indexes.empty()) {
        changedTable(tname);
        return;
    }
    TableMeta made;
    made.name = tname;  // as the CREATE wrote it, which is how SQLite keeps it
    made.system = isMetaTable(tname);
    made.fields = designAsMade(fields);
    made.loaded = true;
#ifdef TW_SANITIZED
    // The test builds read every such table back and hold it against the design known.
    TableMeta read;
    read.name = made.name;
    loadTableDetails(conn.get(), "main", read);
    bool same = read.indexes.empty() && read.fields.size() == made.fields.size() && storedTableName(conn.get(), "main", tname) == tname;
    for (size_t i = 0; same && i < read.fields.size(); ++i) same = sameFieldDesign(read.fields[i], made.fields[i]);
    if (!same) throw Error(err::InvalidOperation, "Table '" + tname + "' in '" + name + "' reads back other than it was made.");
#endif
    changedTableTo(tname, std::move(made));
}

void DatabaseImpl::createLink(const std::string& tname, const std::string& connect, const std::string& source, bool temporary) {
    checkWritable();
    checkName(tname, "table");
    checkFreeName(tname, false);
    std::string path = connectFile(connect);
    if (path.empty())
        throw Error(3170, "Could not find a suitable installable file format: the connection text '" + connect + "' names no file (use ;DATABASE=<path>;).");
    if (source.empty()) throw Error(err::ObjectNotFound, "The linked table '" + tname + "' needs the name of its source table.");
    // A relative path would break when the program starts from another folder.
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    if (!ec) path = abs.lexically_normal().string();
    if (!std::filesystem::exists(path)) throw Error(err::FileNotFound, "Could not find the file '" + path + "' to link the table '" + source + "' from.");
    {
        OtherFile other = reach(path);
        if (!statementTableName(other.db, other.schema, source, path)) {
            // A link may also point at a link; Jet resolves it there too.
            bool isLink = false;
            if (storedTableName(other.db, other.schema, kMetaObjects, path)) {
                Statement l(other.db, "SELECT 1 FROM " + quoteId(other.schema) + ".\"MSysObjects\" WHERE Name=?1 AND Type IN (1, 6)", path);
                l.bind(1, source);
                isLink = l.step();
            }
            if (!isLink) throw Error(err::ObjectNotFound, "The engine cannot find the table '" + source + "' in '" + path + "'.");
        }
    }
    if (temporary) {
        TableMeta t;
        t.name = tname;
        t.kind = TableMeta::Kind::Link;
        t.connect = connectText(path);
        t.source = source;
        t.temporary = true;
        temporaryLinks.push_back(t);
        // Nothing of the file changed: the entry is the link as kept, as a look-up would give it.
        changedTableTo(tname, std::move(t));
        return;
    }
    Transaction tx(conn);
    ensureMeta();
    Statement st = Statement::kept(conn.get(), "INSERT INTO main.\"MSysObjects\" (Name, Type, Connect, SourceTableName) VALUES (?1, 6, ?2, ?3)", name);
    st.bind(1, tname).bind(2, connectText(path)).bind(3, source);
    st.run();
    tx.commit();
    changedTable(tname);
}

void DatabaseImpl::dropTable(const std::string& tname) {
    checkOpen();
    TableMeta* t = findTable(tname, false);
    // A link kept in memory writes nothing to the file: it goes also from a file that is only
    // read, and takes with it the other file's attachment when no link needs that any more, so
    // that a command that made one leaves no handle on the other file behind.
    if (t && t->temporary) {
        refuseInUse(t->name);
        const std::string real = t->name;
        const std::string file = connectFile(t->connect);
        std::erase_if(temporaryLinks, [&](const TableMeta& l) { return sameName(l.name, real); });
        releaseAttachment(file);
        changedTableTo(real, std::nullopt);
        return;
    }
    checkWritable();
    if (!t) throw Error(err::TableDoesNotExist, "Table '" + tname + "' does not exist in '" + name + "'.");
    refuseSystemChange(*t);
    refuseInUse(t->name);
    const std::string real = t->name;
    const auto kind = t->kind;
    Transaction tx(conn);
    if (kind == TableMeta::Kind::Local) conn.exec("DROP TABLE " + qualified(real), "table '" + real + "' in " + name);
    if (hasMeta) {
        for (const char* sql : {"DELETE FROM main.\"MSysObjects\" WHERE Name=?1", "DELETE FROM main.\"MSysFields\" WHERE TableName=?1",
                                "DELETE FROM main.\"MSysIndexes\" WHERE TableName=?1"}) {
            Statement st(conn.get(), sql, name);
            st.bind(1, real);
            st.run();
        }
    }
    tx.commit();
    // With its records deleted nothing of that name is left in the file. Without the field
    // records the others were not deleted either, and one of them may show the name again.
    if (hasMeta)
        changedTableTo(real, std::nullopt);
    else
        changedTable(real);
}

// A link can be renamed like a local table, because its name belongs to this file. The name of its
// source table stays as it was.
void DatabaseImpl::renameTable(const std::string& oldName, const std::string& newName) {
    checkWritable();
    TableMeta& t = table(oldName);
    refuseSystemChange(t);
    refuseInUse(t.name);
    const std::string real = t.name;
    const auto kind = t.kind;
    checkName(newName, "table");
    checkFreeName(newName, false, real);
    // The comparison is exact, so a rename from "orders" to "Orders" still goes through, while the
    // very same name ends here without a write.
    if (real == newName) return;
    if (t.temporary) {
        for (auto& l : temporaryLinks)
            if (sameName(l.name, real)) l.name = newName;
        changed();
        return;
    }
    Transaction tx(conn);
    // SQLite moves the indexes with the table but keeps their names. After Orders becomes Old, its
    // index is still "Orders.ByDate", and a new Orders table with an index ByDate gets
    // "Orders.ByDate.2" from physicalIndexName.
    if (kind == TableMeta::Kind::Local)
        conn.exec("ALTER TABLE " + qualified(real) + " RENAME TO " + quoteId(newName), "table '" + real + "' in " + name);
    if (hasMeta) {
        // PhysicalName is left alone on purpose: the rename does not alter the names of the SQLite
        // indexes, so the stored values still fit.
        for (const char* sql : {"UPDATE main.\"MSysObjects\" SET Name=?2 WHERE Name=?1", "UPDATE main.\"MSysFields\" SET TableName=?2 WHERE TableName=?1",
                                "UPDATE main.\"MSysIndexes\" SET TableName=?2 WHERE TableName=?1"}) {
            Statement st(conn.get(), sql, name);
            st.bind(1, real).bind(2, newName);
            st.run();
        }
    }
    tx.commit();
    changed();
}

void DatabaseImpl::setConnect(const std::string& tname, const std::string& connect) {
    checkWritable();
    // Not the link's fields: those are in the file it names, which may be the one that moved.
    TableMeta* found = findTable(tname, false);
    if (!found) throw Error(err::ItemNotFound, "Item not found in this collection: there is no table '" + tname + "' in '" + name + "'.");
    TableMeta& t = *found;
    if (t.kind != TableMeta::Kind::Link)
        throw Error(err::ReadOnlyProperty, "The Connect property of the local table '" + t.name + "' cannot be set.");
    std::string path = connectFile(connect);
    if (path.empty()) throw Error(3170, "The connection text '" + connect + "' names no file (use ;DATABASE=<path>;).");
    std::error_code ec;
    // Made absolute as in createLink, but the file is not required to exist or to hold the source
    // table, so a link can be redirected before its file is in place.
    const auto abs = std::filesystem::absolute(path, ec);
    if (!ec) path = abs.lexically_normal().string();
    if (t.temporary) {
        for (auto& l : temporaryLinks)
            if (sameName(l.name, t.name)) l.connect = connectText(path);
        changed();
        return;
    }
    // A single statement is atomic in SQLite by itself, so no Transaction is opened here.
    Statement st(conn.get(), "UPDATE main.\"MSysObjects\" SET Connect=?2 WHERE Name=?1", name);
    st.bind(1, t.name).bind(2, connectText(path));
    st.run();
    changed();
}

void DatabaseImpl::addField(const std::string& tname, FieldDef f) {
    TableMeta& t = designTable(tname);
    checkField(f);
    if (f.size == 0 || (f.type != dbText && f.type != dbBinary)) f.size = defaultSize(f.type);
    if (f.type != dbLong) f.attributes &= ~dbAutoIncrField;
    if (fieldOf(t, f.name)) throw Error(err::FieldExists, "The field '" + f.name + "' already exists in table '" + t.name + "'.");
    const std::string real = t.name;
    if (t.kind == TableMeta::Kind::Empty) {
        Transaction tx(conn);
        conn.exec("CREATE TABLE " + qualified(real) + " (" + columnSql(f) + ")", "table '" + real + "' in " + name);
        Statement st = Statement::kept(conn.get(), "DELETE FROM main.\"MSysObjects\" WHERE Name=?1", name);
        st.bind(1, real);
        st.run();
        writeFieldMeta(conn, real, f);
        tx.commit();
        changed();
        return;
    }
    const bool autoNumber = f.attributes & dbAutoIncrField;
    if (autoNumber)
        for (auto& g : t.fields)
            if (g.attributes & dbAutoIncrField) throw Error(err::InvalidOperation, "Table '" + real + "' can have only one AutoNumber field.");
    std::vector<FieldDef> all = t.fields;
    all.push_back(f);
    Transaction tx(conn);
    if (f.required || autoNumber) {
        // SQLite adds neither a NOT NULL column without a default nor a key column in place.
        if (f.required && rowCount(conn, real) > 0)
            throw Error(err::RequiredNull, "The field '" + f.name + "' cannot be added as Required: table '" + real +
                                               "' already has rows, which would hold Null in it. Add it, fill it in, then set Required.");
        rebuildTable(conn, t, all);
    } else if (!f.defaultValue.empty() || !f.validationRule.empty()) {
        // SQLite would give the rows there the default (Jet leaves them Null) and adds no column
        // whose default is worked out per row: the column comes plain, then the table is rebuilt.
        FieldDef plain = f;
        plain.defaultValue.clear();
        plain.validationRule.clear();
        conn.exec("ALTER TABLE " + qualified(real) + " ADD COLUMN " + columnSql(plain), "table '" + real + "' in " + name);
        rebuildTable(conn, t, all);
    } else {
        conn.exec("ALTER TABLE " + qualified(real) + " ADD COLUMN " + columnSql(f), "table '" + real + "' in " + name);
    }
    writeFieldMeta(conn, real, f);
    tx.commit();
    changed();
}

// The field must be free of indexes, so deleting a key field takes two steps: first the index,
// then the field.
void DatabaseImpl::dropField(const std::string& tname, const std::string& field) {
    TableMeta& t = designTable(tname);
    const FieldDef* f = &requireField(t, field);
    // SQLite would also refuse to drop an indexed column. Checking here gives an error that names
    // the index and says what to do.
    for (auto& i : t.indexes)
        for (auto& fi : i.fields)
            if (sameName(fi.name, field))
                throw Error(err::FieldInIndex, "The field '" + f->name + "' cannot be deleted: the index '" + i.name + "' of table '" + t.name +
                                                   "' uses it. Delete the index or remove the field from it first.");
    // f points into t.fields, so the stored spelling is copied out for the statements that follow.
    const std::string real = t.name, fname = f->name;
    Transaction tx(conn);
    // Dropping the last field also drops the rows of the table. The table returns to the state
    // that createTable gives one without fields, and addField can start it again.
    if (t.fields.size() == 1) {
        // SQLite keeps no table without columns: the table lives on as a definition.
        conn.exec("DROP TABLE " + qualified(real), real);
        Statement st(conn.get(), "INSERT OR REPLACE INTO main.\"MSysObjects\" (Name, Type) VALUES (?1, 1)", name);
        st.bind(1, real);
        st.run();
    } else {
        conn.exec("ALTER TABLE " + qualified(real) + " DROP COLUMN " + quoteId(fname), "table '" + real + "' in " + name);
    }
    Statement st = Statement::kept(conn.get(), "DELETE FROM main.\"MSysFields\" WHERE TableName=?1 AND FieldName=?2", name);
    st.bind(1, real).bind(2, fname);
    st.run();
    tx.commit();
    changed();
}

void DatabaseImpl::renameField(const std::string& tname, const std::string& oldName, const std::string& newName) {
    TableMeta& t = designTable(tname);
    const FieldDef* f = &requireField(t, oldName);
    checkName(newName, "field");
    if (f->name == newName) return;
    if (!sameName(f->name, newName) && fieldOf(t, newName))
        throw Error(err::FieldExists, "The field '" + newName + "' already exists in table '" + t.name + "'.");
    const std::string real = t.name, fname = f->name;
    FieldDef def = *f;
    def.name = newName;
    // A rule that names its field names it by the new name.
    if (!def.validationRule.empty()) def.validationRule = sql::renameInRule(def.validationRule, fname, newName);
    Transaction tx(conn);
    conn.exec("ALTER TABLE " + qualified(real) + " RENAME COLUMN " + quoteId(fname) + " TO " + quoteId(newName), "table '" + real + "' in " + name);
    if (!def.validationRule.empty()) {
        // The rule's CHECK is named after the field, and a refusal is told by that name.
        std::vector<FieldDef> all = t.fields;
        for (auto& g : all)
            if (sameName(g.name, fname)) g = def;
        rebuildTable(conn, t, all);
    }
    Statement st = Statement::kept(conn.get(), "DELETE FROM main.\"MSysFields\" WHERE TableName=?1 AND FieldName=?2", name);
    st.bind(1, real).bind(2, fname);
    st.run();
    writeFieldMeta(conn, real, def);
    tx.commit();
    changed();
}

void DatabaseImpl::changeField(const std::string& tname, const std::string& field, const FieldDef& want) {
    TableMeta& t = designTable(tname);
    const FieldDef* f = &requireField(t, field);
    FieldDef def = *f;
    // SQLite cannot alter a column's NOT NULL, DEFAULT or CHECK in place.
    const bool rebuild = def.required != want.required || def.allowZeroLength != want.allowZeroLength ||
                         def.defaultValue != want.defaultValue || def.validationRule != want.validationRule;
    def.required = want.required;
    def.allowZeroLength = want.allowZeroLength;
    def.validationText = want.validationText;
    def.defaultValue = want.defaultValue;
    def.validationRule = want.validationRule;
    if (!def.defaultValue.empty()) defaultSql(def);
    if (!def.validationRule.empty()) ruleSql(def);
    // AutoNumber is part of how the column is stored and cannot be switched later.
    def.attributes = (want.attributes & ~dbAutoIncrField) | (f->attributes & dbAutoIncrField);
    const std::string real = t.name;
    const std::string q = quoteId(def.name);
    if (def.required && !f->required && rowCount(conn, real, q + " IS NULL") > 0)
        throw Error(err::RequiredNull, "The field '" + def.name + "' cannot be made Required: some rows of table '" + real + "' hold Null in it.");
    if (!def.allowZeroLength && f->allowZeroLength && (def.type == dbText || def.type == dbMemo) && rowCount(conn, real, q + "=''") > 0)
        throw Error(err::ZeroLength, "The field '" + def.name + "' cannot refuse zero-length strings: some rows of table '" + real + "' hold one.");
    std::vector<FieldDef> all = t.fields;
    for (auto& g : all)
        if (sameName(g.name, field)) g = def;
    Transaction tx(conn);
    if (rebuild) {
        try {
            rebuildTable(conn, t, all);
        } catch (const Error& e) {
            if (e.number() != err::ValidationRule || def.validationRule == f->validationRule) throw;
            throw Error(err::ValidationRule, "The validation rule '" + def.validationRule + "' cannot be set on the field '" + def.name + "' of table '" +
                                                 real + "': some of its rows break it. Nothing was changed.");
        }
    }
    writeFieldMeta(conn, real, def);
    tx.commit();
    changed();
}

// An index may come without fields. It is then recorded in the metadata only, and setIndexFields
// builds it once there are some.
void DatabaseImpl::addIndex(const std::string& tname, IndexDef d) {
    TableMeta& t = designTable(tname);
    checkName(d.name, "index");
    if (indexOf(t, d.name)) throw Error(err::IndexExists, "The index '" + d.name + "' already exists on table '" + t.name + "'.");
    if (d.primary)
        for (auto& i : t.indexes)
            if (i.primary) throw Error(err::PrimaryKeyExists, "Table '" + t.name + "' already has a primary key ('" + i.name + "').");
    if (d.fields.size() > 10) throw Error(err::TooManyIndexFields, "The index '" + d.name + "' has too many fields (at most 10).");
    for (auto& f : d.fields) {
        const FieldDef* fd = fieldOf(t, f.name);
        if (!fd) throw Error(err::ItemNotFound, "The index '" + d.name + "' names the field '" + f.name + "', which table '" + t.name + "' does not have.");
        // Takes over the table's spelling of the name, so "orderdate" in the request becomes
        // "OrderDate" if the field is stored so.
        f.name = fd->name;
    }
    // Set before the metadata is written, so that a primary key is recorded as unique whatever the
    // caller asked for.
    if (d.primary) d.unique = true;
    const std::string real = t.name;
    const std::vector<FieldDef> fields = t.fields;
    Transaction tx(conn);
    ensureMeta();
    if (!d.fields.empty()) {
        d.physical = physicalIndexName(conn, real, d.name);
        // If existing rows break a unique index, this throws and the transaction is undone before
        // any metadata row is written.
        createPhysicalIndex(conn, real, fields, d);
    } else {
        d.physical.clear();
    }
    writeIndexMeta(conn, real, d);
    tx.commit();
    changed();
}

void DatabaseImpl::dropIndex(const std::string& tname, const std::string& index) {
    TableMeta& t = designTable(tname);
    const IndexDef* d = &requireIndex(t, index);
    const std::string real = t.name, iname = d->name, phys = d->physical;
    Transaction tx(conn);
    if (!phys.empty()) {
        // Names with this prefix are given by SQLite to indexes that enforce a PRIMARY KEY or
        // UNIQUE constraint. DROP INDEX cannot remove them; they go only with the table. Searching
        // from position 0 makes this a test of how the name starts.
        if (phys.rfind("sqlite_autoindex_", 0) == 0)
            throw Error(err::InvalidOperation, "The index '" + iname + "' belongs to the definition of table '" + real + "' and cannot be deleted here.");
        conn.exec("DROP INDEX main." + quoteId(phys), "index '" + iname + "' of table '" + real + "'");
    }
    // An index can also be found in a file without metadata tables, and then there is no row to
    // delete.
    if (hasMeta) {
        Statement st = Statement::kept(conn.get(), "DELETE FROM main.\"MSysIndexes\" WHERE TableName=?1 AND IndexName=?2", name);
        st.bind(1, real).bind(2, iname);
        st.run();
    }
    tx.commit();
    changed();
}

// Changes only the name in the metadata. The SQLite index keeps its physical name: "Orders.ByDate"
// stays so when ByDate becomes ByDay, and nothing is rebuilt.
void DatabaseImpl::renameIndex(const std::string& tname, const std::string& oldName, const std::string& newName) {
    TableMeta& t = designTable(tname);
    const IndexDef* d = &requireIndex(t, oldName);
    checkName(newName, "index");
    if (!sameName(d->name, newName) && indexOf(t, newName))
        throw Error(err::IndexExists, "The index '" + newName + "' already exists on table '" + t.name + "'.");
    IndexDef def = *d;
    const std::string real = t.name, old = d->name;
    Transaction tx(conn);
    ensureMeta();
    // The row is keyed by the old name, so it is removed before the one with the new name is
    // written. Both happen in one transaction, which keeps the index from being lost between them.
    Statement del = Statement::kept(conn.get(), "DELETE FROM main.\"MSysIndexes\" WHERE TableName=?1 AND IndexName=?2", name);
    del.bind(1, real).bind(2, old);
    del.run();
    def.name = newName;
    writeIndexMeta(conn, real, def);
    tx.commit();
    changed();
}

// Replaces the complete field list, not just adding to it. SQLite cannot alter an index, so the
// old one is dropped and a new one is built under the same physical name.
void DatabaseImpl::setIndexFields(const std::string& tname, const std::string& index, std::vector<IndexFieldDef> fields) {
    TableMeta& t = designTable(tname);
    const IndexDef* d = &requireIndex(t, index);
    if (fields.size() > 10) throw Error(err::TooManyIndexFields, "The index '" + d->name + "' has too many fields (at most 10).");
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef* fd = fieldOf(t, fields[i].name);
        if (!fd)
            throw Error(err::ItemNotFound, "The index '" + d->name + "' cannot use the field '" + fields[i].name + "': table '" + t.name + "' has no such field.");
        fields[i].name = fd->name;
        // The name has already been replaced by the table's spelling, so the list City, city is
        // caught at its second entry. With at most 10 fields the double loop costs little.
        for (size_t j = 0; j < i; ++j)
            if (sameName(fields[j].name, fields[i].name))
                throw Error(3191, "The field '" + fields[i].name + "' is already in the index '" + d->name + "'.");
    }
    IndexDef def = *d;
    const std::string real = t.name;
    const std::vector<FieldDef> tableFields = t.fields;
    if (def.physical.rfind("sqlite_autoindex_", 0) == 0)
        throw Error(err::InvalidOperation, "The index '" + def.name + "' belongs to the definition of table '" + real + "' and cannot be changed here.");
    Transaction tx(conn);
    ensureMeta();
    // Dropped before the new one is created, which frees the physical name for use again.
    if (!def.physical.empty()) conn.exec("DROP INDEX main." + quoteId(def.physical), "index '" + def.name + "' of table '" + real + "'");
    def.fields = std::move(fields);
    // An empty list leaves the index as a definition without a physical index, the same state
    // addIndex gives an index without fields.
    if (def.fields.empty()) {
        def.physical.clear();
    } else {
        if (def.physical.empty()) def.physical = physicalIndexName(conn, real, def.name);
        try {
            createPhysicalIndex(conn, real, tableFields, def);
        } catch (const Error& e) {
            // Other errors pass through unchanged. In both cases the exception leaves the
            // transaction uncommitted, which brings the dropped index back, so the text can say
            // that nothing was changed.
            if (e.number() != err::DuplicateKey) throw;
            // The index is built field by field: say which fields hold the duplicates and how to
            // get past them, since the full key may well be unique.
            std::string names;
            for (auto& f : def.fields) names += (names.empty() ? "" : ", ") + f.name;
            throw Error(err::DuplicateKey, "The unique index '" + def.name + "' of table '" + real + "' cannot be built over (" + names +
                                               "): some rows share the same values there. Nothing was changed. An index is built "
                                               "after each field added, so add first a field whose values differ between rows.");
        }
    }
    writeIndexMeta(conn, real, def);
    tx.commit();
    changed();
}

// Parses only for the error that bad SQL raises and discards the result. Empty text is accepted,
// so a query can exist before its SQL is written.
void checkQuerySql(const std::string& sql) {
    if (!sql.empty()) sql::parse(sql);
}

// Serves for a new query, with oldName empty, and for changing or renaming one. In the second case
// the old row is deleted and a new one inserted, in one transaction, so a failure leaves the old
// query in place.
void DatabaseImpl::saveQuery(const std::string& oldName, const std::string& qname, const std::string& sqlText) {
    checkWritable();
    checkName(qname, "query");
    checkFreeName(qname, true, oldName);
    Transaction tx(conn);
    ensureMeta();
    if (!oldName.empty()) {
        // When the name stays the same, the insert below would otherwise add a second row under
        // that name or fail on it.
        Statement del(conn.get(), "DELETE FROM main.\"MSysQueries\" WHERE Name=?1", name);
        del.bind(1, oldName);
        del.run();
    }
    Statement st(conn.get(), "INSERT INTO main.\"MSysQueries\" (Name, SQL) VALUES (?1, ?2)", name);
    st.bind(1, qname).bind(2, sqlText);
    st.run();
    tx.commit();
    changed();
}

void DatabaseImpl::dropQuery(const std::string& qname) {
    checkWritable();
    const QueryMeta* q = findQuery(qname);
    if (!q) throw Error(err::ItemNotFound, "Item not found in this collection: there is no query '" + qname + "' in '" + name + "'.");
    Statement st(conn.get(), "DELETE FROM main.\"MSysQueries\" WHERE Name=?1", name);
    // Binds the stored spelling, since findQuery may match a name that the plain equals sign in
    // the statement would not.
    st.bind(1, q->name);
    st.run();
    changed();
}

}  // namespace engine::detail
