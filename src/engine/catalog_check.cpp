#include "engine/catalog_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/internal.h"

namespace engine {

using namespace detail;

namespace {

struct Column {
    std::string name, declared;
    bool notNull = false;
};

struct FieldRecord {
    std::string table, field;
    int type = 0;
    long size = 0;
};

struct IndexRecord {
    std::string table, index, physical;
};

// The file's schema and the engine's records of it, read in a few statements: a file of thousands
// of readings tables would otherwise take a statement or two a table.
struct FileCatalog {
    std::map<std::string, std::string> tables;               ///< folded name -> name, local tables only
    std::map<std::string, std::vector<Column>> columns;      ///< folded table -> its columns in order
    std::map<std::string, std::set<std::string>> indexes;    ///< folded table -> folded SQLite index names
    std::map<std::string, std::string> indexNames;           ///< folded SQLite index name -> name
    std::vector<FieldRecord> fieldRecords;
    std::vector<IndexRecord> indexRecords;
    std::map<std::string, long long> objectTypes;            ///< folded name -> MSysObjects type
    std::map<std::string, std::string> objectNames;          ///< folded name -> name
};

bool hasTable(Connection& c, const char* name) { return storedTableName(c.get(), "main", name, c.path()).has_value(); }

FileCatalog readCatalog(Connection& c) {
    FileCatalog cat;
    {
        Statement st(c.get(),
                     "SELECT m.name, p.name, p.type, p.\"notnull\" FROM main.sqlite_master AS m, pragma_table_info(m.name, 'main') AS p "
                     "WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.name, p.cid",
                     c.path());
        while (st.step()) {
            const std::string table = st.text(0);
            if (isMetaTable(table)) continue;
            const std::string key = foldName(table);
            cat.tables.emplace(key, table);
            cat.columns[key].push_back({st.text(1), st.text(2), st.integer(3) != 0});
        }
    }
    {
        Statement st(c.get(), "SELECT name, tbl_name FROM main.sqlite_master WHERE type='index'", c.path());
        while (st.step()) {
            cat.indexes[foldName(st.text(1))].insert(foldName(st.text(0)));
            cat.indexNames.emplace(foldName(st.text(0)), st.text(0));
        }
    }
    if (hasTable(c, kMetaFields)) {
        Statement st(c.get(), "SELECT TableName, FieldName, Type, Size FROM main.\"MSysFields\" ORDER BY rowid", c.path());
        while (st.step()) cat.fieldRecords.push_back({st.text(0), st.text(1), static_cast<int>(st.integer(2)), static_cast<long>(st.integer(3))});
    }
    if (hasTable(c, kMetaIndexes)) {
        Statement st(c.get(), "SELECT TableName, IndexName, PhysicalName FROM main.\"MSysIndexes\" ORDER BY rowid", c.path());
        while (st.step()) cat.indexRecords.push_back({st.text(0), st.text(1), st.text(2)});
    }
    if (hasTable(c, kMetaObjects)) {
        Statement st(c.get(), "SELECT Name, Type FROM main.\"MSysObjects\"", c.path());
        while (st.step()) {
            cat.objectTypes[foldName(st.text(0))] = st.integer(1);
            cat.objectNames.emplace(foldName(st.text(0)), st.text(0));
        }
    }
    return cat;
}

// A field record is trusted by the engine only while its type still gives the column's declared
// type (loadTableDetails); one that does not is as good as none.
bool recordFits(const FieldRecord& r, const Column& c) {
    FieldDef d = fieldFromColumn(c.name, c.declared, c.notNull, false);
    d.type = r.type;
    d.size = r.size;
    return foldName(declaredType(d)) == foldName(c.declared);
}

/// What is wrong with the records of one table, by kind; the names are as the records and the
/// file hold them.
struct TableFindings {
    std::string name;
    bool gone = false;                        ///< the file holds no such table
    std::vector<std::string> goneFields;      ///< field records without their column
    std::vector<std::string> goneIndexes;     ///< index records without their SQLite index
    bool staleEmptyRecord = false;            ///< an empty table's record beside the real table
    std::vector<std::string> unrecordedFields;
    std::vector<std::string> unrecordedIndexes;  ///< SQLite index names
    bool anyGone() const { return gone || !goneFields.empty() || !goneIndexes.empty() || staleEmptyRecord; }
};

std::map<std::string, TableFindings> analyse(const FileCatalog& cat) {
    std::map<std::string, TableFindings> out;
    const auto entry = [&](const std::string& key, const std::string& name) -> TableFindings& {
        TableFindings& f = out[key];
        if (f.name.empty()) f.name = name;
        return f;
    };
    const auto objectType = [&](const std::string& key) {
        const auto it = cat.objectTypes.find(key);
        return it == cat.objectTypes.end() ? -1LL : it->second;
    };
    for (const FieldRecord& r : cat.fieldRecords) {
        const std::string key = foldName(r.table);
        if (isMetaTable(r.table)) continue;
        const auto t = cat.tables.find(key);
        if (t == cat.tables.end()) {
            // A table without fields is kept as a record of its own, and has no field records.
            TableFindings& f = entry(key, r.table);
            if (objectType(key) == 1) f.goneFields.push_back(r.field);
            else f.gone = true;
            continue;
        }
        const std::vector<Column>& cols = cat.columns.at(key);
        const auto col = std::find_if(cols.begin(), cols.end(), [&](const Column& c) { return sameName(c.name, r.field); });
        if (col == cols.end()) entry(key, t->second).goneFields.push_back(r.field);
    }
    for (const IndexRecord& r : cat.indexRecords) {
        const std::string key = foldName(r.table);
        if (isMetaTable(r.table)) continue;
        if (cat.tables.count(key) == 0) {
            // An empty table's index definitions wait for its first field.
            if (objectType(key) != 1) entry(key, r.table).gone = true;
            continue;
        }
        if (r.physical.empty()) continue;  // a definition waiting for its first field
        const auto it = cat.indexes.find(key);
        if (it == cat.indexes.end() || it->second.count(foldName(r.physical)) == 0)
            entry(key, cat.tables.at(key)).goneIndexes.push_back(r.index);
    }
    for (const auto& [key, type] : cat.objectTypes)
        if (type == 1 && cat.tables.count(key)) entry(key, cat.tables.at(key)).staleEmptyRecord = true;
    // The records by table, so that each column meets only its own table's records.
    std::map<std::string, std::vector<const FieldRecord*>> fieldsOf;
    for (const FieldRecord& r : cat.fieldRecords) fieldsOf[foldName(r.table)].push_back(&r);
    std::map<std::string, std::set<std::string>> recordedIndexes;
    for (const IndexRecord& r : cat.indexRecords) recordedIndexes[foldName(r.table)].insert(foldName(r.physical));
    static const std::vector<const FieldRecord*> none;
    for (const auto& [key, table] : cat.tables) {
        // A Jet file's own system tables carry no records of ours.
        if (objectType(key) == 2) continue;
        const auto own = fieldsOf.find(key);
        const std::vector<const FieldRecord*>& records = own == fieldsOf.end() ? none : own->second;
        for (const Column& c : cat.columns.at(key)) {
            const bool fits = std::any_of(records.begin(), records.end(),
                                          [&](const FieldRecord* r) { return sameName(r->field, c.name) && recordFits(*r, c); });
            if (!fits) entry(key, table).unrecordedFields.push_back(c.name);
        }
        if (const auto it = cat.indexes.find(key); it != cat.indexes.end())
            for (const std::string& physical : it->second)
                if (recordedIndexes[key].count(physical) == 0) entry(key, table).unrecordedIndexes.push_back(cat.indexNames.at(physical));
    }
    return out;
}

std::vector<std::string> labelled(const std::vector<std::string>& fields, const std::vector<std::string>& indexes) {
    std::vector<std::string> parts;
    for (const auto& f : fields) parts.push_back("field " + f);
    for (const auto& i : indexes) parts.push_back("index " + i);
    return parts;
}

DatabaseImpl& impl(Database& db) {
    std::shared_ptr<DatabaseImpl> d = implOf(db);
    if (!d) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    d->checkOpen();
    return *d;
}

}  // namespace

std::vector<CatalogProblem> checkCatalog(Database& db) {
    DatabaseImpl& d = impl(db);
    d.refresh(true);
    std::vector<CatalogProblem> problems;
    const auto findings = analyse(readCatalog(d.conn));
    // The analysis is keyed by folded names; the operator reads them in the table list's order.
    for (const auto& [key, f] : findings) {
        if (f.gone) {
            problems.push_back({CatalogProblem::Kind::RecordsOfGoneTable, f.name, {}, {}});
        } else if (f.anyGone()) {
            std::vector<std::string> parts = labelled(f.goneFields, f.goneIndexes);
            if (f.staleEmptyRecord) parts.push_back("its record as a table without fields");
            problems.push_back({CatalogProblem::Kind::RecordsOfGoneParts, f.name, std::move(parts), {}});
        }
        if (!f.gone && (!f.unrecordedFields.empty() || !f.unrecordedIndexes.empty()))
            problems.push_back({CatalogProblem::Kind::UnrecordedParts, f.name, labelled(f.unrecordedFields, f.unrecordedIndexes), {}});
    }
    const std::vector<QueryMeta> queries = d.queries;
    for (const QueryMeta& q : queries) {
        try {
            checkQuerySql(q.sql);
        } catch (const Error& e) {
            problems.push_back({CatalogProblem::Kind::QueryUnreadable, q.name, {}, e.description()});
            continue;
        }
        try {
            // Translated only, never run: the names it holds are looked up, nothing more (a
            // crosstab's headings are not read either).
            translateFor(d, q.sql, true, nullptr, sql::Parameters::List);
        } catch (const Error& e) {
            if (e.number() == err::InputTableNotFound)
                problems.push_back({CatalogProblem::Kind::QueryNamesMissing, q.name, {}, e.description()});
            // Other faults (a parameter, a link whose file is away) are no disagreement of the records.
        }
    }
    return problems;
}

namespace {

// Runs `work` on what is wrong with the records of table `table`, in one transaction with reading
// it: what is mended is what the file holds at that moment. Returns what `work` returns.
template <class Work>
int changeRecords(Database& db, const std::string& table, Work work) {
    DatabaseImpl& d = impl(db);
    d.checkWritable();
    int changed = 0;
    try {
        Transaction tx(d.conn);
        const auto findings = analyse(readCatalog(d.conn));
        if (const auto it = findings.find(foldName(table)); it != findings.end()) changed = work(d, it->second);
        tx.commit();
    } catch (...) {
        d.changed();  // what was read inside the undone transaction is stale
        throw;
    }
    d.changed();
    return changed;
}

}  // namespace

int removeGoneRecords(Database& db, const std::string& table) {
    return changeRecords(db, table, [](DatabaseImpl& d, const TableFindings& f) {
        int removed = 0;
        const auto run = [&](const char* sql, const std::string& part) {
            Statement st(d.conn.get(), sql, d.name);
            st.bind(1, f.name);
            if (!part.empty()) st.bind(2, part);
            st.run();
            removed += sqlite3_changes(d.conn.get());
        };
        if (f.gone) {
            if (hasTable(d.conn, kMetaFields)) run("DELETE FROM main.\"MSysFields\" WHERE TableName=?1", "");
            if (hasTable(d.conn, kMetaIndexes)) run("DELETE FROM main.\"MSysIndexes\" WHERE TableName=?1", "");
        }
        for (const std::string& field : f.goneFields) run("DELETE FROM main.\"MSysFields\" WHERE TableName=?1 AND FieldName=?2", field);
        for (const std::string& index : f.goneIndexes) run("DELETE FROM main.\"MSysIndexes\" WHERE TableName=?1 AND IndexName=?2", index);
        if (f.staleEmptyRecord) run("DELETE FROM main.\"MSysObjects\" WHERE Name=?1 AND Type=1", "");
        return removed;
    });
}

int recordUnrecordedParts(Database& db, const std::string& table) {
    return changeRecords(db, table, [](DatabaseImpl& d, const TableFindings& f) {
        int written = 0;
        if (f.gone || (f.unrecordedFields.empty() && f.unrecordedIndexes.empty())) return written;
        d.ensureMeta();
        // The records say what the objects show of the table now: the engine's reading of it.
        TableMeta t;
        t.name = f.name;
        loadTableDetails(d.conn.get(), "main", t);
        const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, name); });
        };
        for (const FieldDef& field : t.fields)
            if (listed(f.unrecordedFields, field.name)) {
                writeFieldMeta(d.conn, t.name, field);
                ++written;
            }
        for (const IndexDef& index : t.indexes)
            if (listed(f.unrecordedIndexes, index.physical)) {
                writeIndexMeta(d.conn, t.name, index);
                ++written;
            }
        return written;
    });
}

std::vector<std::string> checkStorage(Database& db) {
    DatabaseImpl& d = impl(db);
    return integrityProblems(d.conn);
}

}  // namespace engine
