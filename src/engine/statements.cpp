// Statements the dialect layer leaves to the objects: schema statements and make-table. Each is
// carried out with the database's own schema changes, so that the metadata the pages read shows
// what the statement made, and each runs in one savepoint, so that a failure part-way leaves the
// file as it was.

#include <filesystem>

#include "engine/internal.h"

namespace engine::detail {

namespace {

constexpr int kNoSuchConstraint = 3371;   // DROP INDEX / DROP CONSTRAINT of an index the table lacks
constexpr int kDuplicateIndexDdl = 3375;  // the DDL form of "index already exists"

TableMeta& statementTable(DatabaseImpl& d, const std::string& name) {
    TableMeta* t = d.findTable(name);
    if (!t) throw Error(err::TableDoesNotExist, "Table '" + name + "' does not exist in '" + d.name + "'.");
    return *t;
}

const IndexDef* indexNamed(const TableMeta& t, const std::string& name) {
    for (auto& i : t.indexes)
        if (sameName(i.name, name)) return &i;
    return nullptr;
}

FieldDef fieldDef(const sql::FieldSpec& s) {
    FieldDef f;
    f.name = s.name;
    f.type = s.type;
    // TEXT and BINARY without a size are as large as allowed.
    f.size = s.size > 0 ? s.size : defaultSize(s.type);
    f.required = s.notNull;
    f.attributes = defaultAttributes(s.type) | (s.autoIncrement ? dbAutoIncrField : 0);
    return f;
}

IndexDef indexDef(const sql::IndexSpec& s) {
    IndexDef d;
    d.name = s.name;
    d.primary = s.primary;
    d.unique = s.unique || s.primary;
    d.required = s.required || s.primary;
    d.ignoreNulls = s.ignoreNulls;
    for (auto& f : s.fields) d.fields.push_back({f.name, f.descending});
    return d;
}

// A foreign key needs its table and as many fields there as it has itself; with no fields named
// it refers to that table's primary key. `self` is the table being made, which may refer to itself.
void checkReference(DatabaseImpl& d, const sql::IndexSpec& idx, const std::string& self, const sql::Translation* made) {
    std::vector<std::string> have;
    std::vector<std::string> key;
    if (made && sameName(idx.refTable, self)) {
        for (auto& f : made->fields) have.push_back(f.name);
        for (auto& i : made->indexes)
            if (i.primary)
                for (auto& f : i.fields) key.push_back(f.name);
    } else {
        TableMeta* t = d.findTable(idx.refTable);
        if (!t)
            throw Error(err::InputTableNotFound, "The constraint '" + idx.name + "' refers to the table '" + idx.refTable + "', which does not exist in '" +
                                                     d.name + "'.");
        for (auto& f : t->fields) have.push_back(f.name);
        for (auto& i : t->indexes)
            if (i.primary)
                for (auto& f : i.fields) key.push_back(f.name);
    }
    const std::vector<std::string>& wanted = idx.refFields.empty() ? key : idx.refFields;
    for (auto& w : wanted) {
        bool found = false;
        for (auto& h : have) found = found || sameName(h, w);
        if (!found)
            throw Error(err::ItemNotFound, "The constraint '" + idx.name + "' refers to the field '" + w + "', which the table '" + idx.refTable +
                                               "' does not have.");
    }
    if (wanted.size() != idx.fields.size())
        throw Error(3368, "The constraint '" + idx.name + "' has " + std::to_string(idx.fields.size()) + " field(s) but refers to " +
                              std::to_string(wanted.size()) + " in the table '" + idx.refTable + "' (name its fields, or give it a primary key).");
}

// Refuses (3375) an index name used twice by the statement or already on the table.
void checkIndexNames(const std::vector<sql::IndexSpec>& indexes, const TableMeta* existing, const std::string& table) {
    for (size_t i = 0; i < indexes.size(); ++i) {
        bool taken = existing && indexNamed(*existing, indexes[i].name);
        for (size_t j = 0; j < i; ++j) taken = taken || sameName(indexes[i].name, indexes[j].name);
        if (taken) throw Error(kDuplicateIndexDdl, "The index '" + indexes[i].name + "' already exists on table '" + table + "'.");
    }
}

// A primary key or DISALLOW NULL index over rows that already hold Null is refused, as Jet does.
void checkNoNulls(DatabaseImpl& d, const std::string& table, const sql::IndexSpec& idx) {
    if (!(idx.required || idx.primary) || idx.fields.empty()) return;
    std::string where;
    for (auto& f : idx.fields) where += (where.empty() ? "" : " OR ") + quoteId(f.name) + " IS NULL";
    Statement st(d.conn.get(), "SELECT 1 FROM main." + quoteId(table) + " WHERE " + where + " LIMIT 1", table);
    if (st.step())
        throw Error(err::NullInIndex, "The index '" + idx.name + "' cannot be made: some rows of table '" + table +
                                          "' hold Null in its fields, and it does not allow Null.");
}

// Runs `work` in one savepoint; on failure the schema cache is read again, as it may have seen
// changes that were rolled back.
template <class Work>
long long atomically(DatabaseImpl& d, Work work) {
    d.checkWritable();
    try {
        Transaction tx(d.conn, "tw_statement");
        const long long n = work();
        tx.commit();
        return n;
    } catch (...) {
        d.changed();
        throw;
    }
}

long long createTable(DatabaseImpl& d, const sql::Translation& t) {
    if (t.fields.empty()) throw Error(err::NoFields, "The table '" + t.target + "' cannot be made: its definition has no fields.");
    checkIndexNames(t.indexes, nullptr, t.target);
    for (auto& idx : t.indexes)
        if (idx.foreign) checkReference(d, idx, t.target, &t);
    return atomically(d, [&] {
        std::vector<FieldDef> fields;
        for (auto& f : t.fields) fields.push_back(fieldDef(f));
        std::vector<IndexDef> indexes;
        for (auto& i : t.indexes) indexes.push_back(indexDef(i));
        d.createTable(t.target, std::move(fields), std::move(indexes));
        return 0LL;
    });
}

// CREATE INDEX, ADD CONSTRAINT and ADD COLUMN: the new field (if any), then the indexes.
long long addToTable(DatabaseImpl& d, const sql::Translation& t) {
    const TableMeta& tm = statementTable(d, t.target);
    const std::string table = tm.name;
    checkIndexNames(t.indexes, &tm, table);
    for (auto& idx : t.indexes)
        if (idx.foreign) checkReference(d, idx, table, nullptr);
    return atomically(d, [&] {
        for (auto& f : t.fields) d.addField(table, fieldDef(f));
        for (auto& idx : t.indexes) {
            d.addIndex(table, indexDef(idx));
            checkNoNulls(d, table, idx);
        }
        return 0LL;
    });
}

long long dropIndex(DatabaseImpl& d, const sql::Translation& t) {
    const TableMeta& tm = statementTable(d, t.target);
    const std::string table = tm.name;
    if (!indexNamed(tm, t.name))
        throw Error(kNoSuchConstraint, "Cannot find the index or constraint '" + t.name + "' on table '" + table + "'.");
    return atomically(d, [&] {
        d.dropIndex(table, t.name);
        return 0LL;
    });
}

long long dropColumn(DatabaseImpl& d, const sql::Translation& t) {
    const std::string table = statementTable(d, t.target).name;
    return atomically(d, [&] {
        d.dropField(table, t.name);
        return 0LL;
    });
}

// The fields a make-table gives its new table: the type and size of the result's columns (no
// keys, no properties, AutoNumber as plain Long).
std::vector<FieldDef> resultFields(DatabaseImpl& d, const std::string& select) {
    std::vector<FieldDef> fields;
    Statement probe(d.conn.get(), select, d.name);
    probe.step();
    for (int i = 0; i < probe.columns(); ++i) {
        const FieldDef c = describeColumn(d, probe.get(), i);
        FieldDef f;
        f.name = c.name;
        f.type = c.type;
        f.size = c.type == dbText || c.type == dbBinary ? c.size : 0;
        f.attributes = defaultAttributes(c.type);
        // The rows are copied as stored: a Currency column of an earlier version stays one.
        f.realCurrency = c.realCurrency;
        fields.push_back(std::move(f));
    }
    return fields;
}

// Stores the rows of the SELECT in table `table` of `schema` (the file or an attached one), in one
// statement; returns how many.
long long copyRows(DatabaseImpl& d, const std::vector<FieldDef>& fields, const std::string& schema, const std::string& table,
                   const sql::Translation& t, const std::string& where) {
    std::string names;
    for (auto& f : fields) names += (names.empty() ? "" : ", ") + quoteId(f.name);
    Statement st(d.conn.get(), "INSERT INTO " + quoteId(schema) + "." + quoteId(table) + " (" + names + ") " + t.sql, t.target + " in " + where);
    st.run();
    const long long n = sqlite3_changes64(d.conn.get());
    st.finalize();
    return n;
}

// SELECT ... INTO: the new table, then its rows, in one savepoint.
long long makeTable(DatabaseImpl& d, const sql::Translation& t) {
    d.checkWritable();
    d.checkFreeName(t.target, false);
    const std::vector<FieldDef> fields = resultFields(d, t.sql);
    return atomically(d, [&] {
        d.createTable(t.target, fields, {});
        return copyRows(d, fields, "main", statementTable(d, t.target).name, t, d.name);
    });
}

// SELECT ... INTO t IN 'file': the new table and its rows are one commit of the other file, so
// that a failure or a kill leaves the table there whole or not at all. The other file's own
// objects make the table (so its pages show it), and the rows go in through its connection: the
// statement is translated again for it, this file and its links attached there.
long long makeTableIn(DatabaseImpl& d, const sql::Translation& t, const std::string& text, bool failOnError) {
    d.checkOpen();
    std::string path = t.file;
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    if (!ec) path = abs.lexically_normal().string();
    if (std::filesystem::equivalent(path, d.name, ec)) return makeTable(d, t);
    if (!d.workspace) throw Error(err::InvalidOperation, "Invalid operation: '" + d.name + "' belongs to no workspace.");
    if (sqlite3_get_autocommit(d.conn.get()) == 0)
        throw Error(err::InvalidOperation, "Invalid operation: the table '" + t.target + "' cannot be made in '" + path +
                                               "' while a transaction is in progress on '" + d.name + "'.");
    Database otherDb = d.workspace->OpenDatabase(path);  // 3024 missing, 3044 bad folder, 3343 no data file
    struct Closer {
        Database& db;
        ~Closer() {
            try {
                db.Close();
            } catch (...) {
            }
        }
    } closer{otherDb};
    DatabaseImpl& other = *implOf(otherDb);
    other.checkWritable();
    other.checkFreeName(t.target, false);
    const std::vector<FieldDef> fields = resultFields(d, t.sql);
    const sql::Translation there = translateFor(d, text, failOnError, &other);
    try {
        Transaction tx(other.conn, "tw_statement");
        other.createTable(t.target, fields, {});
        const long long n = copyRows(other, fields, "main", statementTable(other, t.target).name, there, path);
        tx.commit();
        return n;
    } catch (...) {
        other.changed();  // what it read inside the undone transaction is stale
        throw;
    }
}

}  // namespace

long long executeObjectStatement(DatabaseImpl& d, const sql::Translation& t, const std::string& text, bool failOnError) {
    switch (t.kind) {
    case sql::Kind::DropTable:
        d.dropTable(t.target);
        return 0;
    case sql::Kind::MakeTable: return t.file.empty() ? makeTable(d, t) : makeTableIn(d, t, text, failOnError);
    case sql::Kind::CreateTable: return createTable(d, t);
    case sql::Kind::CreateIndex:
    case sql::Kind::AddColumn: return addToTable(d, t);
    case sql::Kind::DropIndex: return dropIndex(d, t);
    case sql::Kind::DropColumn: return dropColumn(d, t);
    default:
        throw Error(err::InvalidOperation, "Invalid operation: this kind of statement is not carried out by the objects.");
    }
}

}  // namespace engine::detail
