#include "engine/dynaset.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <unordered_map>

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

// Positions in translated SQL outside quotes and parentheses, for taking a statement apart.
bool atTopLevel(const std::string& sql, size_t at) {
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < at && i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
    }
    return depth == 0 && !quote;
}

size_t findTopLevel(const std::string& sql, const std::string& word, bool last) {
    size_t found = std::string::npos;
    for (size_t at = sql.find(word); at != std::string::npos; at = sql.find(word, at + 1)) {
        if (!atTopLevel(sql, at)) continue;
        found = at;
        if (!last) break;
    }
    return found;
}

/// One key of a statement's order: its SQLite text and direction.
struct OrderTerm {
    std::string term;
    bool desc = false;
};

// The ORDER BY keys of translated `sql` ("... ORDER BY a COLLATE NOCASE DESC, b"), with `sql`
// cut before them; false (and nothing cut) when the order cannot be taken apart safely.
bool splitOrder(std::string& sql, std::vector<OrderTerm>& terms) {
    const std::string by = " ORDER BY ";
    const size_t at = findTopLevel(sql, by, true);
    if (at == std::string::npos) return false;
    const std::string rest = sql.substr(at + by.size());
    if (findTopLevel(rest, " LIMIT ", false) != std::string::npos) return false;
    std::vector<OrderTerm> out;
    size_t from = 0;
    while (from <= rest.size()) {
        size_t comma = from;
        while ((comma = rest.find(", ", comma)) != std::string::npos && !atTopLevel(rest, comma)) ++comma;
        OrderTerm t;
        t.term = rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        for (const char* dir : {" DESC", " ASC"}) {
            const std::string d(dir);
            if (t.term.size() > d.size() && t.term.compare(t.term.size() - d.size(), d.size(), d) == 0) {
                t.desc = d == " DESC";
                t.term.resize(t.term.size() - d.size());
                break;
            }
        }
        if (t.term.empty()) return false;
        out.push_back(std::move(t));
        if (comma == std::string::npos) break;
        from = comma + 2;
    }
    sql.resize(at);
    terms = std::move(out);
    return true;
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
    Statement pageSt;  ///< the rows of up to one page of keys, with the key first
    bool keysDone = false;

    // Updatable and sorted: a full sort before the first key would hold up the first screen, so
    // the keys come in runs, each the next rows after the last one collected in the order made
    // total by the row key ("... ORDER BY terms, rowid LIMIT n"), a top-n sort each.
    bool sorted = false;
    std::string runHead;   ///< "SELECT rowid, terms FROM t WHERE (condition) AND "
    std::string runOrder;  ///< " ORDER BY terms, rowid"
    std::string seek;      ///< the rows after ?1 .. ?m (the last terms), ?m+1 (the last key)
    std::vector<OrderTerm> order;
    std::string runSelect, runTail;  ///< runHead as "SELECT rowid, terms" and the rest
    std::vector<sqlite3_value*> lastTerms;  ///< the order's values of the last key collected

    // Read-only: the translated statement, paged by LIMIT/OFFSET.
    std::string sql;
    long long count = 0;

    std::map<long long, std::vector<std::vector<Value>>> pages;
    std::list<long long> lru;  ///< most recently used first
    std::vector<Value> scratch;
    TableUse use;  ///< the tables it reads, whose design is left alone while it is shown

    ~DynasetImpl() {
        keysSt.finalize();
        pageSt.finalize();
        for (sqlite3_value* v : lastTerms) sqlite3_value_free(v);
        if (db && db->open) {
            --db->liveStatements;
        }
    }

    long long rows() const { return updatable ? static_cast<long long>(keys.size()) : count; }

    void check() const { db->checkOpen(); }

    static constexpr long long kAll = static_cast<long long>(1) << 62;
    /// Keys per sorted run at least: each run scans the whole table, so runs are not made small.
    static constexpr long long kRunRows = 65536;

    void noteLast(sqlite3_stmt* st) {
        for (sqlite3_value* v : lastTerms) sqlite3_value_free(v);
        lastTerms.clear();
        for (size_t i = 0; i < order.size(); ++i) lastTerms.push_back(sqlite3_value_dup(sqlite3_column_value(st, static_cast<int>(i + 1))));
    }

    // One run of a sorted statement: the next `n` keys (all the rest for kAll).
    long long collectRun(long long n) {
        const std::string limit = n >= kAll ? "" : " LIMIT " + std::to_string(std::max(n, kRunRows));
        Statement st(db->conn.get(), runHead + (keys.empty() ? "1" : seek) + runOrder + limit, db->name);
        if (!keys.empty()) {
            for (size_t i = 0; i < lastTerms.size(); ++i) sqlite3_bind_value(st.get(), static_cast<int>(i + 1), lastTerms[i]);
            st.bind(static_cast<int>(lastTerms.size() + 1), keys.back());
        }
        long long added = 0;
        bool any = false;
        while (st.step()) {
            keys.push_back(st.integer(0));
            ++added;
            any = true;
        }
        if (any) {
            // The last row is still current only until the next step: the run has ended, so
            // take its values from a statement for that one key.
            Statement last(db->conn.get(), runHead + "rowid=?1" + " LIMIT 1", db->name);
            last.bind(1, keys.back());
            if (last.step()) noteLast(last.get());
        }
        if (!any || n >= kAll || added < std::max(n, kRunRows)) keysDone = true;
        return added;
    }

    // Prepares the runs of a sorted statement from its text after the select list, cut before
    // the order (" FROM t WHERE condition").
    bool startSorted(const std::string& from) {
        const std::string rowid = physical + ".rowid";
        const size_t where = findTopLevel(from, " WHERE ", false);
        const std::string tail = where == std::string::npos ? from + " WHERE "
                                                            : from.substr(0, where) + " WHERE (" + from.substr(where + 7) + ") AND ";
        std::string terms;
        runOrder = " ORDER BY ";
        for (const OrderTerm& t : order) {
            terms += ", " + t.term;
            runOrder += t.term + (t.desc ? " DESC, " : ", ");
        }
        runOrder += rowid;
        runHead = "SELECT " + rowid + terms + tail;
        runSelect = "SELECT " + rowid + terms;
        runTail = tail;
        // After the last row: equal in the first i keys and after it in key i, for each i; NULL
        // sorts first ascending, last descending, as SQLite orders it.
        std::string equal;
        for (size_t i = 0; i <= order.size(); ++i) {
            const std::string v = "?" + std::to_string(i + 1);
            std::string after;
            if (i == order.size()) {
                after = rowid + " > " + v;
            } else if (order[i].desc) {
                after = "(" + order[i].term + " < " + v + " OR (" + v + " IS NOT NULL AND " + order[i].term + " IS NULL))";
            } else {
                after = "(" + order[i].term + " > " + v + " OR (" + v + " IS NULL AND " + order[i].term + " IS NOT NULL))";
            }
            seek += (i ? " OR (" : "((") + equal + after + ")";
            if (i < order.size()) equal += order[i].term + " IS " + v + " AND ";
        }
        seek += ")";
        Statement probe(db->conn.get(), runHead + seek + runOrder + " LIMIT 0", db->name);
        sorted = true;
        return true;
    }

    // The first two pages of a sorted statement, keys and values from one top-n sort, so that the
    // first screen shows without sorting every key.
    void firstScreen(const std::string& cols) {
        const long long n = Dynaset::kPageRows * 2;
        Statement st(db->conn.get(), runSelect + cols + runTail + "1" + runOrder + " LIMIT " + std::to_string(n), db->name);
        std::vector<std::vector<Value>> page;
        const int from = static_cast<int>(order.size() + 1);
        while (st.step()) {
            keys.push_back(st.integer(0));
            noteLast(st.get());
            page.push_back(valuesOf(st.get(), from));
            if (static_cast<long long>(page.size()) == Dynaset::kPageRows) {
                keep(static_cast<long long>(keys.size() - 1) / Dynaset::kPageRows, std::move(page));
                page.clear();
            }
        }
        if (!page.empty()) keep(static_cast<long long>(keys.size() - 1) / Dynaset::kPageRows, std::move(page));
        if (static_cast<long long>(keys.size()) < n) keysDone = true;
    }

    long long collect(long long n) {
        if (sorted) return keysDone ? 0 : collectRun(n);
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

    std::vector<Value> valuesOf(sqlite3_stmt* st, int from) const {
        std::vector<Value> v;
        v.reserve(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) v.push_back(columnValue(st, from + static_cast<int>(i), columns[i].field));
        return v;
    }

    std::vector<std::vector<Value>> readPage(long long page) {
        std::vector<std::vector<Value>> out;
        const long long first = page * Dynaset::kPageRows;
        if (updatable) {
            // One statement for the page's keys; the rows come in key order and are put back in
            // the statement's. A row deleted by someone else meanwhile shows empty.
            const long long last = std::min<long long>(first + Dynaset::kPageRows, rows());
            std::unordered_map<std::int64_t, size_t> at;
            pageSt.reset();
            for (long long r = first; r < first + Dynaset::kPageRows; ++r) {
                const int param = static_cast<int>(r - first + 1);
                if (r < last) {
                    at.emplace(keys[static_cast<size_t>(r)], static_cast<size_t>(r - first));
                    pageSt.bind(param, keys[static_cast<size_t>(r)]);
                } else {
                    pageSt.bindNull(param);
                }
            }
            out.assign(static_cast<size_t>(std::max<long long>(0, last - first)), std::vector<Value>(columns.size()));
            while (pageSt.step()) {
                auto it = at.find(pageSt.integer(0));
                if (it != at.end()) out[it->second] = valuesOf(pageSt.get(), 1);
            }
            pageSt.reset();
            return out;
        }
        Statement st(db->conn.get(), "SELECT * FROM (" + sql + ") LIMIT " + std::to_string(Dynaset::kPageRows) + " OFFSET " + std::to_string(first), db->name);
        while (st.step()) out.push_back(valuesOf(st.get(), 0));
        return out;
    }

    std::map<long long, std::vector<std::vector<Value>>>::iterator keep(long long page, std::vector<std::vector<Value>> rowsOfPage) {
        auto it = pages.emplace(page, std::move(rowsOfPage)).first;
        lru.push_front(page);
        while (static_cast<int>(lru.size()) > Dynaset::kCachedPages) {
            pages.erase(lru.back());
            lru.pop_back();
        }
        return it;
    }

    const std::vector<Value>& row(long long r) {
        check();
        if (r < 0 || r >= rows()) throw Error(err::NoCurrentRecord, "No current record: row " + std::to_string(r + 1) + " is not in the result.");
        const long long page = r / Dynaset::kPageRows;
        auto it = pages.find(page);
        if (it == pages.end()) {
            it = keep(page, readPage(page));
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
        collect(kAll);  // a write must not race the key scan
    }

    // `target` is the field: a Yes/No field stores any number as True (-1) or False (0), as Jet
    // does, and a Currency column of ours holds ten-thousandths, any amount going in exactly as those.
    static void bindValue(Statement& st, int i, const Value& v, const FieldDef& target) {
        if (target.type == dbCurrency && !target.realCurrency && !v.isNull()) {
            std::optional<Currency> amount;
            if (v.kind() == Value::Kind::Currency) amount = Currency{v.asInt64()};
            else if (v.kind() == Value::Kind::Text) amount = Currency::parse(v.asText());
            // An amount beyond the range goes in as it is, for the column's rule to refuse naming the field.
            else if (v.isNumeric() && std::fabs(v.asDouble()) < 922337203685477.5807) amount = Currency::fromDouble(v.asDouble());
            if (amount) {
                st.bind(i, amount->scaled);
                return;
            }
        }
        switch (v.kind()) {
        case Value::Kind::Byte: case Value::Kind::Integer: case Value::Kind::Long: case Value::Kind::Currency:
        case Value::Kind::Single: case Value::Kind::Double:
            if (target.type == dbBoolean) return void(st.bind(i, static_cast<std::int64_t>(v.asDouble() != 0 ? -1 : 0)));
            break;
        default: break;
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

    // One row is enough to describe the columns: under a LIMIT a sorted statement needs no full sort.
    const bool limited = findTopLevel(tr.sql, " LIMIT ", false) != std::string::npos;
    p.use.watch(d);
    Statement probe(d->conn.get(), limited ? tr.sql : tr.sql + " LIMIT 1", d->name);
    p.use.collect();
    const int n = probe.columns();
    // A first row lets expression columns be typed by their value; fields are typed without one.
    bool typed = true;
    for (int i = 0; i < n && typed; ++i) typed = sqlite3_column_decltype(probe.get(), i) != nullptr;
    if (!typed) probe.step();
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
                std::string rest = keysTr.sql.substr(at);
                if (splitOrder(rest, p.order)) {
                    ok = p.startSorted(rest);
                } else {
                    p.keysSt = Statement(d->conn.get(), "SELECT " + p.physical + ".rowid" + rest, d->name);
                    ok = p.keysSt.columns() == 1;
                }
            }
        } catch (const Error&) {
            ok = false;
        }
        if (ok) {
            std::string cols, marks;
            for (auto& c : p.columns) cols += ", " + quoteId(c.origin);
            for (int i = 1; i <= kPageRows; ++i) marks += (i > 1 ? ",?" : "?") + std::to_string(i);
            p.pageSt = Statement(d->conn.get(), "SELECT rowid" + cols + " FROM " + p.physical + " WHERE rowid IN (" + marks + ")", d->name);
            p.updatable = true;
            p.table = t->name;
            if (p.sorted) {
                p.firstScreen(cols);
            } else {
                p.collect(kPageRows * 2);
            }
            return;
        }
        p.keysSt.finalize();
        p.sorted = false;
        p.order.clear();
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
        DynasetImpl::bindValue(st, 1, value, c.field);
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
    std::vector<const FieldDef*> targets;
    for (size_t i = 0; i < p.columns.size() && i < values.size(); ++i) {
        if (i >= given.size() || !given[i]) continue;
        names += (names.empty() ? "" : ", ") + quoteId(p.columns[i].origin);
        bound.push_back(&values[i]);
        targets.push_back(&p.columns[i].field);
        marks += (marks.empty() ? "?" : ", ?") + std::to_string(bound.size());
    }
    const std::string text = names.empty() ? "INSERT INTO " + p.physical + " DEFAULT VALUES"
                                           : "INSERT INTO " + p.physical + " (" + names + ") VALUES (" + marks + ")";
    Transaction tx(p.db->conn, "tw_dynaset");
    Statement st(p.db->conn.get(), text, p.table);
    for (size_t i = 0; i < bound.size(); ++i) DynasetImpl::bindValue(st, static_cast<int>(i + 1), *bound[i], *targets[i]);
    st.run();
    st.finalize();
    const std::int64_t key = sqlite3_last_insert_rowid(p.db->conn.get());
    tx.commit();
    p.keys.push_back(key);
    p.forget();
    return p.rows() - 1;
}

void Dynaset::deleteRows(long long first, long long count, const std::function<void()>& deleted) {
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
    if (deleted) deleted();
    p.keys.erase(p.keys.begin() + first, p.keys.begin() + first + count);
    p.forget();
}

int Dynaset::cachedPages() const { return static_cast<int>(p_->pages.size()); }

}  // namespace engine
