// A table's design as the file holds it: which tables exist (by Jet's rule for names), and a
// table's fields and indexes, read from SQLite's schema and completed by the engine's metadata.

#include <algorithm>

#include "engine/internal.h"
#include "engine/sql/text_order.h"

namespace engine::detail {

std::optional<std::string> storedTableName(sqlite3* db, const std::string& schema, const std::string& name, const std::string& context) {
    // SQLite keeps its schema in memory and finds a table there without regard to letter case; a
    // query of sqlite_master reads every entry instead, at every look-up, in a file of thousands
    // of readings tables. The schema in memory may be older than the file (another program's
    // change): a step of any statement on that schema reads the file's schema version first and
    // reloads the schema when it changed, so the look-up that follows answers for the file as it
    // is. A view is no table here (the look-up refuses it). SQLite's look-up ignores the case of
    // ASCII letters only, which is the engine's rule for a name of ASCII characters alone; other
    // names, and any trouble, are left to the query of sqlite_master below.
    bool current = false;
    try {
        Statement check = Statement::kept(db, "SELECT 1 FROM " + quoteId(schema) + ".sqlite_master LIMIT 0");
        current = sqlite3_step(check.get()) == SQLITE_DONE;
    } catch (const Error&) {
        // Left to the query of sqlite_master below, which names the trouble.
    }
    std::string sql;
    if (current) {
        const bool ascii = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
        if (sqlite3_table_column_metadata(db, schema.c_str(), name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr) != SQLITE_OK) {
            if (ascii) return std::nullopt;
        } else {
            // The rowid alone: the probe is prepared afresh for most names, and every column of
            // the table would make it dearer. A table without rowid is left to the query below.
            sql = "SELECT rowid FROM " + quoteId(schema) + "." + quoteId(name) + " LIMIT 0";
            std::optional<std::string> found;
            // The engine's own tables are looked up many times between two changes of the schema:
            // their probes are kept (the step prepares one again after a change). Other names
            // come and go by the thousand in a file of many tables, and are prepared each time.
            const bool own = std::any_of(std::begin(kMetaTables), std::end(kMetaTables),
                                         [&](const char* m) { return name == m; });
            try {
                Statement probe = own ? Statement::kept(db, sql) : Statement(db, sql);
                if (sqlite3_step(probe.get()) == SQLITE_DONE)
                    if (const char* stored = sqlite3_column_table_name(probe.get(), 0)) found = stored;
            } catch (const Error&) {
                // Left to the query of sqlite_master below.
            }
            if (found) return found;
        }
    }
    // Reading sqlite_master takes the file's schema as it is now, and raises the file's own
    // error when it cannot be read (a damaged file, say).
    Statement st = Statement::kept(db, "SELECT name FROM " + quoteId(schema) + ".sqlite_master WHERE type='table' AND name=?1 COLLATE " + sql::kTextCollation, context);
    st.bind(1, name);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

bool tableExists(sqlite3* db, const std::string& schema, const std::string& name) { return statementTableName(db, schema, name).has_value(); }

std::optional<std::string> statementTableName(sqlite3* db, const std::string& schema, const std::string& name, const std::string& context) {
    // A statement names an ASCII table in any letter case, and SQLite finds it as its look-up
    // below does: the name serves as given, without the probe that storedTableName prepares for
    // the stored spelling (a link to another file is looked up at every statement over it).
    const bool ascii = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
    if (ascii) {
        bool current = false;
        try {
            Statement check = Statement::kept(db, "SELECT 1 FROM " + quoteId(schema) + ".sqlite_master LIMIT 0");
            current = sqlite3_step(check.get()) == SQLITE_DONE;
        } catch (const Error&) {
            // Left to storedTableName, which names the trouble.
        }
        if (current && sqlite3_table_column_metadata(db, schema.c_str(), name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr) == SQLITE_OK)
            return name;
    }
    return storedTableName(db, schema, name, context);
}

std::vector<IndexDef> indexRecords(sqlite3* db, const std::string& schema, const std::string& table) {
    std::vector<IndexDef> out;
    if (!tableExists(db, schema, kMetaIndexes)) return out;
    Statement m = Statement::kept(db, "SELECT IndexName, PhysicalName, \"Primary\", \"Unique\", Clustered, IgnoreNulls, Required FROM " + quoteId(schema) + "." +
                        quoteId(kMetaIndexes) + " WHERE TableName=?1 ORDER BY rowid");
    m.bind(1, table);
    while (m.step()) {
        IndexDef d;
        d.name = m.text(0);
        d.physical = m.text(1);
        d.primary = m.integer(2) != 0;
        d.unique = m.integer(3) != 0;
        d.clustered = m.integer(4) != 0;
        d.ignoreNulls = m.integer(5) != 0;
        d.required = m.integer(6) != 0;
        out.push_back(std::move(d));
    }
    return out;
}

bool hasRuleColumns(sqlite3* db, const std::string& schema) {
    Statement st = Statement::kept(db, "SELECT count(*) FROM pragma_table_info('MSysFields', ?1) WHERE name IN ('DefaultValue', 'ValidationRule')");
    st.bind(1, schema);
    return st.step() && st.integer(0) == 2;
}

void loadTableDetails(sqlite3* db, const std::string& schema, TableMeta& t) {
    t.fields.clear();
    t.indexes.clear();
    const bool meta = tableExists(db, schema, kMetaFields);

    // Columns: SQLite's schema says which exist, in which order (the pragma lists them by cid),
    // and which are NOT NULL. The pragma itself, not its table-valued form: that form prepares
    // the same pragma inside every run and sorts what it returns.
    Statement cols(db, "PRAGMA " + quoteId(schema) + ".table_info(" + quoteId(t.name) + ")", t.name);
    int pkCount = 0;
    std::vector<std::pair<std::string, std::string>> declared;
    while (cols.step()) {  // cid, name, type, notnull, dflt_value, pk
        if (cols.integer(5) > 0) ++pkCount;
        declared.emplace_back(cols.text(1), cols.text(2));
        t.fields.push_back(fieldFromColumn(cols.text(1), cols.text(2), cols.integer(3) != 0, false));
        t.fields.back().attributes = cols.integer(5);  // pk position, replaced below
    }
    for (auto& f : t.fields) {
        const bool alias = pkCount == 1 && f.attributes == 1 && foldName(declared[&f - &t.fields[0]].second) == "integer";
        f.attributes = defaultAttributes(f.type) | (alias ? dbAutoIncrField : 0);
        if (alias) f.required = false;
    }

    if (meta) {
        // The engine's own record of each field, trusted only while it still matches the column.
        // Files of earlier versions have no DefaultValue and ValidationRule columns: those fields
        // have neither. The columns are found by name, which costs no look-up of the table's
        // design for every table read (SQLite prepares the statement again when they are added).
        Statement m = Statement::kept(db, "SELECT FieldName, Type, Size, Attributes, AllowZeroLength, ValidationText, * FROM " + quoteId(schema) + "." +
                                              quoteId(kMetaFields) + " WHERE TableName=?1");
        m.bind(1, t.name);
        int defaultColumn = -1, ruleColumn = -1;
        bool located = false;
        while (m.step()) {
            if (!located) {
                // Named after the first step: a statement prepared before the columns were added
                // is prepared again by it.
                located = true;
                for (int c = 6; c < m.columns(); ++c) {
                    const std::string n = m.name(c);
                    if (n == "DefaultValue") defaultColumn = c;
                    if (n == "ValidationRule") ruleColumn = c;
                }
            }
            for (size_t i = 0; i < t.fields.size(); ++i) {
                if (!sameName(t.fields[i].name, m.text(0))) continue;
                FieldDef d = t.fields[i];
                d.type = static_cast<int>(m.integer(1));
                d.size = static_cast<long>(m.integer(2));
                if (foldName(declaredType(d)) != foldName(declared[i].second)) break;
                d.attributes = static_cast<long>(m.integer(3));
                d.allowZeroLength = m.integer(4) != 0;
                d.validationText = m.text(5);
                if (defaultColumn >= 0) d.defaultValue = m.text(defaultColumn);
                if (ruleColumn >= 0) d.validationRule = m.text(ruleColumn);
                t.fields[i] = d;
                break;
            }
        }
    }

    // Indexes: SQLite's own, named and flagged by the metadata where it has a record of them.
    struct MetaIndex { IndexDef def; bool used = false; };
    std::vector<MetaIndex> metaIdx;
    for (IndexDef& d : indexRecords(db, schema, t.name)) metaIdx.push_back({std::move(d)});
    Statement il(db, "PRAGMA " + quoteId(schema) + ".index_list(" + quoteId(t.name) + ")", t.name);
    std::vector<IndexDef> physical;
    while (il.step()) {  // seq, name, unique, origin, partial
        IndexDef d;
        d.physical = il.text(1);
        d.name = d.physical;
        d.unique = il.integer(2) != 0;
        physical.push_back(d);
    }
    for (auto& d : physical) {
        Statement xi = Statement::kept(db, "SELECT name, \"desc\" FROM pragma_index_xinfo(?1, ?2) WHERE key=1 ORDER BY seqno");
        xi.bind(1, d.physical).bind(2, schema);
        bool expressions = false;
        while (xi.step()) {
            expressions = expressions || xi.isNull(0);
            d.fields.push_back({xi.text(0), xi.integer(1) != 0});
        }
        if (expressions) {
            // Text keys are kept case-folded, an expression SQLite leaves unnamed.
            Statement sq = Statement::kept(db, "SELECT sql FROM " + quoteId(schema) + ".sqlite_master WHERE type='index' AND name=?1");
            sq.bind(1, d.physical);
            const std::vector<std::string> named = sq.step() ? indexKeyFields(sq.text(0), t.fields) : std::vector<std::string>();
            size_t next = 0;
            for (auto& f : d.fields)
                if (f.name.empty() && next < named.size()) {
                    f.name = named[next++];
                    f.folded = true;
                }
        }
        for (auto& m : metaIdx) {
            if (!m.used && m.def.physical == d.physical) {
                m.used = true;
                const bool unique = d.unique;
                auto fields = std::move(d.fields);
                d = m.def;
                d.unique = unique || d.primary;
                d.fields = std::move(fields);
                break;
            }
        }
    }
    // Metadata-only indexes are definitions still waiting for their first field.
    for (auto& m : metaIdx)
        if (!m.used && m.def.physical.empty()) {
            m.def.fields.clear();
            physical.push_back(m.def);
        }
    std::stable_sort(physical.begin(), physical.end(),
                     [](const IndexDef& a, const IndexDef& b) { return foldName(a.name) < foldName(b.name); });
    t.indexes = std::move(physical);
    t.loaded = true;
}

}  // namespace engine::detail
