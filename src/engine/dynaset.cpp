#include "engine/dynaset.h"

#include <algorithm>
#include <list>
#include <map>

#include "engine/internal.h"
#include "engine/sql/ast.h"
#include "engine/sql/parser.h"
#include "engine/sql/translate.h"

namespace engine {

namespace detail {

std::shared_ptr<DatabaseImpl> implOf(const Database& db) { return db.p_; }

namespace {

struct Column {
    std::string name;
    std::string origin;  ///< the table's column, when the output is a field of the updatable table
    FieldDef field;
};

// The one table an updatable statement reads, or nullopt: one plain source, no grouping, DISTINCT,
// TOP or UNION, and a select list of fields and stars only.
std::optional<std::string> singleTable(const std::string& text) {
    sql::ast::Statement st;
    try {
        st = sql::parse(text);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (st.kind != sql::ast::Statement::Kind::Select || !st.select) return std::nullopt;
    const sql::ast::Select& s = *st.select;
    if (s.from.size() != 1 || s.from[0].kind != sql::ast::Source::Kind::Table || !s.from[0].alias.empty()) return std::nullopt;
    if (s.quantifier == sql::ast::Select::Quantifier::Distinct || s.top || s.into || !s.groupBy.empty() || s.having || s.unionNext)
        return std::nullopt;
    for (const auto& item : s.items) {
        if (item.star) continue;
        if (!item.expr || item.expr->kind != sql::ast::Expr::Kind::Column) return std::nullopt;
    }
    return s.from[0].name;
}

}  // namespace

struct DynasetImpl {
    std::shared_ptr<DatabaseImpl> db;
    std::vector<Column> columns;
    std::string table;     ///< Jet name, when updatable
    std::string physical;  ///< main."T"
    bool updatable = false;

    // Updatable: the row keys in the statement's order, collected from `keysSt` on demand.
    std::vector<std::int64_t> keys;
    Statement keysSt;
    Statement rowSt;  ///< one row by key
    bool keysDone = false;

    // Read-only: the translated statement, paged by LIMIT/OFFSET.
    std::string sql;
    long long count = 0;

    std::map<long long, std::vector<std::vector<Value>>> pages;
    std::list<long long> lru;  ///< most recently used first
    std::vector<Value> scratch;

    ~DynasetImpl() {
        keysSt.finalize();
        rowSt.finalize();
        if (db && db->open) {
            --db->liveStatements;
        }
    }

    long long rows() const { return updatable ? static_cast<long long>(keys.size()) : count; }

    void check() const { db->checkOpen(); }

    long long collect(long long n) {
        long long added = 0;
        while (!keysDone && added < n) {
            if (keysSt.step()) {
                keys.push_back(keysSt.integer(0));
                ++added;
            } else {
                keysDone = true;
                keysSt.finalize();  // gives back the read lock the scan holds on the file
            }
        }
        return added;
    }

    std::vector<Value> readKey(std::int64_t key) {
        rowSt.reset();
        rowSt.bind(1, key);
        std::vector<Value> v;
        if (rowSt.step()) {
            for (size_t i = 0; i < columns.size(); ++i) v.push_back(columnValue(rowSt.get(), static_cast<int>(i), columns[i].field.type));
        } else {
            v.resize(columns.size());  // deleted by someone else meanwhile: shown empty
        }
        rowSt.reset();
        return v;
    }

    std::vector<std::vector<Value>> readPage(long long page) {
        std::vector<std::vector<Value>> out;
        const long long first = page * Dynaset::kPageRows;
        if (updatable) {
            const long long last = std::min<long long>(first + Dynaset::kPageRows, rows());
            for (long long r = first; r < last; ++r) out.push_back(readKey(keys[static_cast<size_t>(r)]));
            return out;
        }
        Statement st(db->conn.get(), "SELECT * FROM (" + sql + ") LIMIT " + std::to_string(Dynaset::kPageRows) + " OFFSET " + std::to_string(first), db->name);
        while (st.step()) {
            std::vector<Value> v;
            for (size_t i = 0; i < columns.size(); ++i) v.push_back(columnValue(st.get(), static_cast<int>(i), columns[i].field.type));
            out.push_back(std::move(v));
        }
        return out;
    }

    const std::vector<Value>& row(long long r) {
        check();
        if (r < 0 || r >= rows()) throw Error(err::NoCurrentRecord, "No current record: row " + std::to_string(r + 1) + " is not in the result.");
        const long long page = r / Dynaset::kPageRows;
        auto it = pages.find(page);
        if (it == pages.end()) {
            it = pages.emplace(page, readPage(page)).first;
            lru.push_front(page);
            while (static_cast<int>(lru.size()) > Dynaset::kCachedPages) {
                pages.erase(lru.back());
                lru.pop_back();
            }
        } else if (lru.front() != page) {
            lru.remove(page);
            lru.push_front(page);
        }
        const auto& rowsOfPage = it->second;
        const size_t at = static_cast<size_t>(r - page * Dynaset::kPageRows);
        if (at >= rowsOfPage.size()) {
            scratch.assign(columns.size(), Value());
            return scratch;
        }
        return rowsOfPage[at];
    }

    void forget() {
        pages.clear();
        lru.clear();
    }

    void checkUpdatable() {
        check();
        if (!updatable)
            throw Error(err::ReadOnly, "Cannot update: the rows of this statement are read-only (only a statement over one table of the file can be changed).");
        db->checkWritable();
        collect(static_cast<long long>(1) << 62);  // a write must not race the key scan
    }

    static void bindValue(Statement& st, int i, const Value& v) {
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
};

}  // namespace detail

using namespace detail;

Dynaset::Dynaset(const Database& database, const std::string& jetSelect) : p_(std::make_unique<DynasetImpl>()) {
    std::shared_ptr<DatabaseImpl> d = implOf(database);
    if (!d) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    d->checkOpen();
    sql::Translation tr = translateFor(*d, jetSelect, true);
    if (tr.kind != sql::Kind::Select) {
        throw Error(err::InvalidOperation, "Invalid operation: '" + jetSelect + "' is not a select statement, so its rows cannot be shown.");
    }
    p_->db = d;
    ++d->liveStatements;  // linked files stay attached while the rows are shown
    DynasetImpl& p = *p_;
    p.sql = tr.sql;

    Statement probe(d->conn.get(), tr.sql, d->name);
    const int n = probe.columns();
    probe.step();  // a first row lets expression columns be typed by their value
    const std::optional<std::string> single = singleTable(jetSelect);
    TableMeta* t = single ? d->findTable(*single) : nullptr;
    bool keyed = t && t->kind == TableMeta::Kind::Local && d->readOnlyReason.empty();
    for (int i = 0; i < n; ++i) {
        sqlite3_stmt* s = probe.get();
        Column c;
        c.field = describeColumn(*d, s, i);
        c.name = c.field.name;
        const char* origin = sqlite3_column_origin_name(s, i);
        const char* table = sqlite3_column_table_name(s, i);
        const char* schema = sqlite3_column_database_name(s, i);
        // A row can be written back only when every column is a field of the one local table.
        if (origin && table && schema && std::string(schema) == "main" && t && sameName(table, t->name))
            c.origin = origin;
        else
            keyed = false;
        c.field.name = c.name;
        p.columns.push_back(std::move(c));
    }
    probe.finalize();

    if (keyed) {
        // The keys come from the same statement with the select list replaced by the row key, so
        // that order and condition are the engine's own translation of the operator's text.
        sql::Translation keysTr;
        bool ok = false;
        sql::ast::Statement st = sql::parse(jetSelect);
        const size_t pos = st.select->from[0].pos;
        try {
            keysTr = translateFor(*d, "SELECT * FROM " + jetSelect.substr(pos), true);
            const std::string from = " FROM main." + quoteId(t->name);
            const auto at = keysTr.sql.find(from);
            if (keysTr.kind == sql::Kind::Select && at != std::string::npos) {
                p.physical = "main." + quoteId(t->name);
                p.keysSt = Statement(d->conn.get(), "SELECT " + p.physical + ".rowid" + keysTr.sql.substr(at), d->name);
                ok = p.keysSt.columns() == 1;
            }
        } catch (const Error&) {
            ok = false;
        }
        if (ok) {
            std::string cols;
            for (auto& c : p.columns) cols += (cols.empty() ? "" : ", ") + quoteId(c.origin);
            p.rowSt = Statement(d->conn.get(), "SELECT " + cols + " FROM " + p.physical + " WHERE rowid=?1", d->name);
            p.updatable = true;
            p.table = t->name;
            p.collect(kPageRows * 2);
            return;
        }
        p.keysSt.finalize();
    }
    Statement count(d->conn.get(), "SELECT count(*) FROM (" + tr.sql + ")", d->name);
    count.step();
    p.count = count.integer(0);
}

Dynaset::~Dynaset() = default;

int Dynaset::columnCount() const { return static_cast<int>(p_->columns.size()); }
const std::string& Dynaset::columnName(int i) const { return p_->columns.at(static_cast<size_t>(i)).name; }
int Dynaset::columnType(int i) const { return p_->columns.at(static_cast<size_t>(i)).field.type; }
bool Dynaset::updatable() const { return p_->updatable; }
const std::string& Dynaset::tableName() const { return p_->table; }
long long Dynaset::rowCount() const { return p_->rows(); }
bool Dynaset::complete() const { return !p_->updatable || p_->keysDone; }

long long Dynaset::fetchMore(long long rows) {
    p_->check();
    return p_->updatable ? p_->collect(rows) : 0;
}

void Dynaset::fetchAll() { fetchMore(static_cast<long long>(1) << 62); }

const std::vector<Value>& Dynaset::row(long long r) { return p_->row(r); }

void Dynaset::setValue(long long r, int column, const Value& value) {
    DynasetImpl& p = *p_;
    p.checkUpdatable();
    if (r < 0 || r >= p.rows()) throw Error(err::NoCurrentRecord, "No current record: row " + std::to_string(r + 1) + " is not in the result.");
    const Column& c = p.columns.at(static_cast<size_t>(column));
    const std::int64_t key = p.keys[static_cast<size_t>(r)];
    {
        Transaction tx(p.db->conn, "tw_dynaset");
        Statement st(p.db->conn.get(), "UPDATE " + p.physical + " SET " + quoteId(c.origin) + "=?1 WHERE rowid=?2", p.table);
        DynasetImpl::bindValue(st, 1, value);
        st.bind(2, key);
        st.run();
        st.finalize();
        tx.commit();
    }
    // A new value of the table's own row key moves the row: follow it.
    if (c.field.attributes & dbAutoIncrField && !value.isNull()) p.keys[static_cast<size_t>(r)] = static_cast<std::int64_t>(value.asDouble());
    p.forget();
}

long long Dynaset::appendRow(const std::vector<Value>& values, const std::vector<bool>& given) {
    DynasetImpl& p = *p_;
    p.checkUpdatable();
    std::string names, marks;
    std::vector<const Value*> bound;
    for (size_t i = 0; i < p.columns.size() && i < values.size(); ++i) {
        if (i >= given.size() || !given[i]) continue;
        names += (names.empty() ? "" : ", ") + quoteId(p.columns[i].origin);
        bound.push_back(&values[i]);
        marks += (marks.empty() ? "?" : ", ?") + std::to_string(bound.size());
    }
    const std::string text = names.empty() ? "INSERT INTO " + p.physical + " DEFAULT VALUES"
                                           : "INSERT INTO " + p.physical + " (" + names + ") VALUES (" + marks + ")";
    Transaction tx(p.db->conn, "tw_dynaset");
    Statement st(p.db->conn.get(), text, p.table);
    for (size_t i = 0; i < bound.size(); ++i) DynasetImpl::bindValue(st, static_cast<int>(i + 1), *bound[i]);
    st.run();
    st.finalize();
    const std::int64_t key = sqlite3_last_insert_rowid(p.db->conn.get());
    tx.commit();
    p.keys.push_back(key);
    p.forget();
    return p.rows() - 1;
}

void Dynaset::deleteRows(long long first, long long count) {
    DynasetImpl& p = *p_;
    p.checkUpdatable();
    if (count <= 0) return;
    if (first < 0 || first + count > p.rows()) throw Error(err::NoCurrentRecord, "No current record: the rows to delete are not in the result.");
    {
        Transaction tx(p.db->conn, "tw_dynaset");
        Statement st(p.db->conn.get(), "DELETE FROM " + p.physical + " WHERE rowid=?1", p.table);
        for (long long r = first; r < first + count; ++r) {
            st.reset();
            st.bind(1, p.keys[static_cast<size_t>(r)]);
            st.run();
        }
        st.finalize();
        tx.commit();
    }
    p.keys.erase(p.keys.begin() + first, p.keys.begin() + first + count);
    p.forget();
}

int Dynaset::cachedPages() const { return static_cast<int>(p_->pages.size()); }

}  // namespace engine
