#include "engine/dynaset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <list>
#include <map>
#include <unordered_map>

#include "engine/edit_log.h"
#include "engine/sort_worker.h"
#include "engine/internal.h"
#include "engine/sql/ast.h"
#include "engine/sql/lexer.h"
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
    std::string pageCols;  ///< ", c1, c2 ...": the columns pageSt reads, for preparing it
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
    // The rest of a sorted statement's keys from one full sort in the background; its first keys
    // are those of the first screen again, checked and skipped.
    std::unique_ptr<SortWorker> worker;
    long long workerSeen = 0, workerSkip = 0;
    Statement rangeSt;  ///< the rows of a page whose keys lie close together, by a range of keys
    std::shared_ptr<EditLog> log;

    // Read-only: the translated statement, paged by LIMIT/OFFSET.
    std::string sql;
    /// The values of the parameters of the statements made from the translation read from.
    std::vector<Value> params;

    Statement prepare(const std::string& text) const {
        Statement st(db->conn.get(), text, db->name);
        bindParameters(st, params);
        return st;
    }
    long long count = 0;

    std::map<long long, std::vector<std::vector<Value>>> pages;
    std::list<long long> lru;  ///< most recently used first
    std::vector<std::vector<Value>> spare;  ///< the rows of a page let go, for the next page read
    long long hotPage = -1;    ///< the page asked for last, and its rows
    const std::vector<std::vector<Value>>* hotRows = nullptr;
    std::vector<Value> scratch;
    TableUse use;  ///< the tables it reads, whose design is left alone while it is shown

    ~DynasetImpl() {
        worker.reset();
        keysSt.finalize();
        rangeSt.finalize();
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
        Statement st = prepare(runHead + (keys.empty() ? "1" : seek) + runOrder + limit);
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
            Statement last = prepare(runHead + "rowid=?1" + " LIMIT 1");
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
        Statement probe = prepare(runHead + seek + runOrder + " LIMIT 0");
        sorted = true;
        return true;
    }

    // The first two pages of a sorted statement, keys and values from one top-n sort, so that the
    // first screen shows without sorting every key.
    void firstScreen(const std::string& cols) {
        const long long n = Dynaset::kPageRows * 2;
        Statement st = prepare(runSelect + cols + runTail + "1" + runOrder + " LIMIT " + std::to_string(n));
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

    // Starts the background sort after the first screen; false when the file cannot be opened a
    // second time (the keys then come in runs).
    void startWorker() {
        const char* file = sqlite3_db_filename(db->conn.get(), "main");
        // The sort runs on a connection of its own, which has no values for parameters.
        if (keysDone || !file || !*file || !params.empty()) return;
        try {
            worker = std::make_unique<SortWorker>(file, runHead + "1" + runOrder, db->name);
            workerSkip = static_cast<long long>(keys.size());
        } catch (const Error&) {
            worker.reset();
        }
    }

    // The keys the background sort has ready (all of them, waiting for the sort, when `wait`).
    long long takeSorted(bool wait) {
        std::vector<std::int64_t> got;
        bool finished = false;
        std::optional<Error> failure;
        {
            std::unique_lock<std::mutex> lock(worker->m);
            if (wait) worker->cv.wait(lock, [this] { return worker->done; });
            got.swap(worker->ready);
            finished = worker->done;
            failure = worker->failure;
        }
        long long added = 0;
        for (std::int64_t k : got) {
            if (workerSeen < workerSkip) {
                // Another program changed the order since the first screen: show the sort's rows.
                if (keys[static_cast<size_t>(workerSeen)] != k) {
                    keys[static_cast<size_t>(workerSeen)] = k;
                    forget();
                }
            } else {
                keys.push_back(k);
                ++added;
            }
            ++workerSeen;
        }
        if (finished) {
            worker.reset();
            keysDone = true;
            if (failure) throw *failure;
        }
        return added;
    }

    long long collect(long long n) {
        if (sorted && worker) return takeSorted(n >= kAll);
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
        valuesInto(st, from, v);
        return v;
    }

    // Into a row's vector kept from a page let go, so that scrolling allocates no row vectors.
    void valuesInto(sqlite3_stmt* st, int from, std::vector<Value>& v) const {
        v.clear();
        v.reserve(columns.size());
        // Each value is made in its place in the row rather than moved there: a page of a wide
        // table is thousands of values, and a move of one costs as much as making it.
        struct Made {
            sqlite3_stmt* st;
            int column;
            const FieldDef& field;
            operator Value() const { return columnValue(st, column, field); }
        };
        for (size_t i = 0; i < columns.size(); ++i) v.emplace_back(Made{st, from + static_cast<int>(i), columns[i].field});
    }

    std::vector<std::vector<Value>> readPage(long long page) {
        std::vector<std::vector<Value>> out = std::move(spare);
        spare.clear();
        for (std::vector<Value>& r : out) r.clear();  // a row not found shows empty
        const long long first = page * Dynaset::kPageRows;
        if (updatable) {
            // One statement for the page's keys; the rows come in key order and are put back in
            // the statement's. A row deleted by someone else meanwhile shows empty.
            const long long last = std::min<long long>(first + Dynaset::kPageRows, rows());
            std::unordered_map<std::int64_t, size_t> at;
            // Rows not found (deleted meanwhile) stay without values and show empty.
            out.resize(static_cast<size_t>(std::max<long long>(0, last - first)));
            if (last <= first) return out;
            // Keys in ascending order and close together (a table shown in its own order) are read
            // by one walk along the keys rather than a look-up for each.
            bool ascending = true;
            for (long long r = first + 1; r < last && ascending; ++r) ascending = keys[static_cast<size_t>(r - 1)] < keys[static_cast<size_t>(r)];
            const std::int64_t low = keys[static_cast<size_t>(first)], high = keys[static_cast<size_t>(last - 1)];
            if (ascending && high - low < 2 * Dynaset::kPageRows) {
                size_t i = 0;
                rangeSt.reset();
                rangeSt.bind(1, low);
                rangeSt.bind(2, high);
                while (rangeSt.step()) {
                    const std::int64_t k = rangeSt.integer(0);
                    while (i < out.size() && keys[static_cast<size_t>(first) + i] < k) ++i;  // a row gone meanwhile shows empty
                    if (i < out.size() && keys[static_cast<size_t>(first) + i] == k) valuesInto(rangeSt.get(), 1, out[i++]);
                }
                rangeSt.reset();
                return out;
            }
            // Prepared on first need: a table shown in its own order never needs it, and its long
            // list of keys costs the first screen more than reading the screen's rows.
            if (!pageSt.get()) {
                std::string marks;
                for (int i = 1; i <= Dynaset::kPageRows; ++i) marks += (i > 1 ? ",?" : "?") + std::to_string(i);
                pageSt = Statement(db->conn.get(), "SELECT rowid" + pageCols + " FROM " + physical + " WHERE rowid IN (" + marks + ")", db->name);
            }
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
            while (pageSt.step()) {
                auto it = at.find(pageSt.integer(0));
                if (it != at.end()) valuesInto(pageSt.get(), 1, out[it->second]);
            }
            pageSt.reset();
            return out;
        }
        Statement st = prepare("SELECT * FROM (" + sql + ") LIMIT " + std::to_string(Dynaset::kPageRows) + " OFFSET " + std::to_string(first));
        out.clear();
        while (st.step()) out.push_back(valuesOf(st.get(), 0));
        return out;
    }

    std::map<long long, std::vector<std::vector<Value>>>::iterator keep(long long page, std::vector<std::vector<Value>> rowsOfPage) {
        auto it = pages.emplace(page, std::move(rowsOfPage)).first;
        lru.push_front(page);
        while (static_cast<int>(lru.size()) > Dynaset::kCachedPages) {
            if (lru.back() == hotPage) {
                hotPage = -1;
                hotRows = nullptr;
            }
            auto gone = pages.find(lru.back());
            if (gone != pages.end()) {
                if (spare.empty()) spare = std::move(gone->second);
                pages.erase(gone);
            }
            lru.pop_back();
        }
        return it;
    }

    const std::vector<Value>& row(long long r) {
        check();
        if (r < 0 || r >= rows()) throw Error(err::NoCurrentRecord, "No current record: row " + std::to_string(r + 1) + " is not in the result.");
        const long long page = r / Dynaset::kPageRows;
        if (page != hotPage) {
            // A view asks for every cell of a row, row after row: most asks fall on the page
            // asked for last, which is found without a search.
            auto it = pages.find(page);
            if (it == pages.end()) {
                it = keep(page, readPage(page));
            } else if (lru.front() != page) {
                lru.remove(page);
                lru.push_front(page);
            }
            hotPage = page;
            hotRows = &it->second;
        }
        const auto& rowsOfPage = *hotRows;
        const size_t at = static_cast<size_t>(r - page * Dynaset::kPageRows);
        if (at >= rowsOfPage.size() || rowsOfPage[at].size() != columns.size()) {
            scratch.assign(columns.size(), Value());
            return scratch;
        }
        return rowsOfPage[at];
    }

    void forget() {
        hotPage = -1;
        hotRows = nullptr;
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
};

}  // namespace detail

using namespace detail;

Dynaset::Dynaset(const Database& database, const std::string& jetSelect, const ParameterValues& parameters)
    : p_(std::make_unique<DynasetImpl>()) {
    std::shared_ptr<DatabaseImpl> d = implOf(database);
    if (!d) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    d->checkOpen();
    BoundTranslation bound = translateBound(*d, jetSelect, true, parameters);
    const sql::Translation& tr = bound.tr;
    if (tr.kind != sql::Kind::Select) {
        throw Error(err::InvalidOperation, "Invalid operation: '" + jetSelect + "' is not a select statement, so its rows cannot be shown.");
    }
    p_->db = d;
    ++d->liveStatements;  // linked files stay attached while the rows are shown
    DynasetImpl& p = *p_;
    p.sql = tr.sql;
    p.params = bound.values;

    // One row is enough to describe the columns: under a LIMIT a sorted statement needs no full sort.
    const bool limited = findTopLevel(tr.sql, " LIMIT ", false) != std::string::npos;
    p.use.watch(d);
    Statement probe = p.prepare(limited ? tr.sql : tr.sql + " LIMIT 1");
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
        c.field = describeColumn(*d, s, i, knownType(tr, i));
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
            // Statement text that already selects every field translates to what it did above.
            std::string head;
            for (char ch : jetSelect.substr(0, pos))
                if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') head += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (head == "SELECT*FROM") {
                keysTr = tr;
            } else {
                // The same statement from FROM on, after its PARAMETERS declaration if it has one,
                // so that its parameters keep their types.
                std::string declared;
                for (const sql::Token& tok : sql::tokenize(jetSelect)) {
                    if (!tok.isWord("SELECT")) continue;
                    declared = jetSelect.substr(0, tok.pos);
                    break;
                }
                BoundTranslation keysBound = translateBound(*d, declared + "SELECT * FROM " + jetSelect.substr(pos), true, parameters);
                keysTr = std::move(keysBound.tr);
                p.params = std::move(keysBound.values);
            }
            const std::string from = " FROM main." + quoteId(t->name);
            const auto at = keysTr.sql.find(from);
            if (keysTr.kind == sql::Kind::Select && at != std::string::npos) {
                p.physical = "main." + quoteId(t->name);
                std::string rest = keysTr.sql.substr(at);
                if (splitOrder(rest, p.order)) {
                    ok = p.startSorted(rest);
                } else {
                    p.keysSt = p.prepare("SELECT " + p.physical + ".rowid" + rest);
                    ok = p.keysSt.columns() == 1;
                }
            }
        } catch (const Error&) {
            ok = false;
        }
        if (ok) {
            std::string cols;
            for (auto& c : p.columns) cols += ", " + quoteId(c.origin);
            p.pageCols = cols;
            p.rangeSt = Statement(d->conn.get(), "SELECT rowid" + cols + " FROM " + p.physical + " WHERE rowid BETWEEN ?1 AND ?2", d->name);
            p.updatable = true;
            p.table = t->name;
            if (p.sorted) {
                p.firstScreen(cols);
                p.startWorker();
            } else {
                p.collect(kPageRows * 2);
            }
            return;
        }
        p.keysSt.finalize();
        p.sorted = false;
        p.order.clear();
        p.params = bound.values;
    }
    Statement count = p.prepare("SELECT count(*) FROM (" + tr.sql + ")");
    count.step();
    p.count = count.integer(0);
}

Dynaset::~Dynaset() = default;

int Dynaset::columnCount() const { return static_cast<int>(p_->columns.size()); }
const std::string& Dynaset::columnName(int i) const { return p_->columns.at(static_cast<size_t>(i)).name; }
int Dynaset::columnType(int i) const { return p_->columns.at(static_cast<size_t>(i)).field.type; }
long Dynaset::columnSize(int i) const { return p_->columns.at(static_cast<size_t>(i)).field.size; }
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

void Dynaset::setLog(std::shared_ptr<EditLog> log) {
    p_->log = std::move(log);
    if (p_->log && p_->updatable) p_->log->p_->attach(p_->db, p_->table, p_->physical);
}

void Dynaset::forgetRows() { p_->forget(); }

void Dynaset::setValue(long long r, int column, const Value& value) {
    DynasetImpl& p = *p_;
    p.checkUpdatable();
    if (r < 0 || r >= p.rows()) throw Error(err::NoCurrentRecord, "No current record: row " + std::to_string(r + 1) + " is not in the result.");
    const Column& c = p.columns.at(static_cast<size_t>(column));
    const std::int64_t key = p.keys[static_cast<size_t>(r)];
    EditLogImpl* log = p.log ? p.log->p_.get() : nullptr;
    SavedValues before;
    if (log) log->attach(p.db, p.table, p.physical);
    {
        Transaction tx(p.db->conn, "tw_dynaset");
        if (log) before.read(p.db->conn.get(), p.physical, {c.origin}, key, p.table);
        Statement st(p.db->conn.get(), "UPDATE " + p.physical + " SET " + quoteId(c.origin) + "=?1 WHERE rowid=?2", p.table);
        bindValue(st, 1, value, &c.field);
        st.bind(2, key);
        st.run();
        st.finalize();
        tx.commit();
    }
    // A new value of the table's own row key moves the row: follow it.
    const bool moved = c.field.attributes & dbAutoIncrField && !value.isNull();
    if (moved) p.keys[static_cast<size_t>(r)] = static_cast<std::int64_t>(value.asDouble());
    if (log && before.size() == 1) {
        if (moved) log->clear();  // the key the earlier changes name is gone
        else log->recordEdit(key, c.origin, std::move(before));
    }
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
    EditLogImpl* log = p.log ? p.log->p_.get() : nullptr;
    if (log) log->attach(p.db, p.table, p.physical);
    Transaction tx(p.db->conn, "tw_dynaset");
    Statement st(p.db->conn.get(), text, p.table);
    for (size_t i = 0; i < bound.size(); ++i) bindValue(st, static_cast<int>(i + 1), *bound[i], targets[i]);
    st.run();
    st.finalize();
    const std::int64_t key = sqlite3_last_insert_rowid(p.db->conn.get());
    tx.commit();
    p.keys.push_back(key);
    if (log) log->recordAppend(key);
    p.forget();
    return p.rows() - 1;
}

namespace {

void checkRanges(const std::vector<RowRange>& ranges, long long rows) {
    long long end = 0;
    for (const RowRange& r : ranges) {
        if (r.count < 0 || r.first < end || r.first + r.count > rows)
            throw Error(err::NoCurrentRecord, "No current record: the rows to delete are not in the result.");
        end = r.first + r.count;
    }
}

}  // namespace

bool Dynaset::deleteRows(const std::vector<RowRange>& ranges, const std::function<bool(long long, long long)>& progress) {
    DynasetImpl& p = *p_;
    p.checkUpdatable();
    checkRanges(ranges, p.rows());
    std::vector<std::int64_t> keys;
    for (const RowRange& r : ranges) keys.insert(keys.end(), p.keys.begin() + r.first, p.keys.begin() + r.first + r.count);
    if (keys.empty()) return true;
    // In key order the deletes walk the table's tree once, from one end to the other.
    std::sort(keys.begin(), keys.end());
    EditLogImpl* log = p.log ? p.log->p_.get() : nullptr;
    if (log) log->attach(p.db, p.table, p.physical);
    const long long total = static_cast<long long>(keys.size());
    const int batch = static_cast<int>(std::min<long long>(total, kDeleteBatch));
    std::string marks;
    for (int i = 1; i <= batch; ++i) marks += (i > 1 ? ",?" : "?") + std::to_string(i);
    sqlite3* c = p.db->conn.get();
    std::string store;
    {
        Transaction tx(p.db->conn, "tw_dynaset");
        // Keys that follow one another (a table shown in its own order, rows picked in runs) go a
        // range at a time; the others in lists of bound keys.
        const std::string range = " WHERE rowid BETWEEN ?1 AND ?2";
        const std::string list = " WHERE rowid IN (" + marks + ")";
        Statement keepList, keepRange;
        if (log) {
            store = log->newStore();
            keepList = Statement(c, "INSERT INTO " + store + " SELECT rowid, * FROM " + p.physical + list, p.table);
            keepRange = Statement(c, "INSERT INTO " + store + " SELECT rowid, * FROM " + p.physical + range, p.table);
        }
        Statement delList(c, "DELETE FROM " + p.physical + list, p.table);
        Statement delRange(c, "DELETE FROM " + p.physical + range, p.table);
        std::vector<std::int64_t> single;
        auto flush = [&] {
            if (single.empty()) return;
            for (Statement* st : {&keepList, &delList}) {
                if (!st->get()) continue;
                st->reset();
                for (int i = 0; i < batch; ++i) {
                    if (i < static_cast<int>(single.size())) st->bind(i + 1, single[static_cast<size_t>(i)]);
                    else st->bindNull(i + 1);
                }
                st->run();
            }
            single.clear();
        };
        long long done = 0, reported = -1;
        for (size_t at = 0; at < keys.size();) {
            if (progress && done / batch != reported) {
                reported = done / batch;
                if (!progress(done, total)) return false;  // the transaction is rolled back
            }
            size_t end = at + 1;
            while (end < keys.size() && end - at < static_cast<size_t>(batch) && keys[end] == keys[end - 1] + 1) ++end;
            if (end - at >= 16) {
                for (Statement* st : {&keepRange, &delRange}) {
                    if (!st->get()) continue;
                    st->reset();
                    st->bind(1, keys[at]);
                    st->bind(2, keys[end - 1]);
                    st->run();
                }
            } else {
                for (size_t i = at; i < end; ++i) {
                    single.push_back(keys[i]);
                    if (static_cast<int>(single.size()) == batch) flush();
                }
            }
            done += static_cast<long long>(end - at);
            at = end;
        }
        flush();
        tx.commit();
    }
    if (progress) progress(total, total);
    if (log) log->recordDelete(store, total);
    p.forget();
    return true;
}

void Dynaset::dropRows(const std::vector<RowRange>& ranges) {
    DynasetImpl& p = *p_;
    checkRanges(ranges, p.rows());
    size_t out = 0, in = 0;
    for (const RowRange& r : ranges) {
        while (in < static_cast<size_t>(r.first)) p.keys[out++] = p.keys[in++];
        in += static_cast<size_t>(r.count);
    }
    while (in < p.keys.size()) p.keys[out++] = p.keys[in++];
    p.keys.resize(out);
    p.forget();
}

int Dynaset::cachedPages() const { return static_cast<int>(p_->pages.size()); }

}  // namespace engine
