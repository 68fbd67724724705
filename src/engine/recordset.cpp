/*
 * Opens recordsets over a table, a stored query or a statement, and walks their rows forward
 * through one live SQLite statement. OpenRecordset turns the source into SQL, binds the parameter
 * values, reads the first row and fixes the columns' types; the Move methods then step that same
 * statement, and GetValue reads from its current row. While a recordset is open, its TableUse
 * holds a count in the database's tablesInUse for the tables it reads, which refuseInUse consults.
 * Closing finalizes the statement and gives those counts back.
 */
#include <algorithm>

#include "engine/internal.h"
#include "engine/sql/translate.h"

namespace engine {

namespace detail {

// Throws while the table's count is above zero. The lookup uses the folded name, so the spelling
// passed in need not match the one counted.
void DatabaseImpl::refuseInUse(const std::string& table) const {
    auto it = tablesInUse.find(foldName(table));
    if (it != tablesInUse.end() && it->second > 0)
        throw Error(err::TableLocked, "The table '" + table + "' is in use by another window or process; close it first.");
}


// Must run before the statement is prepared, and collect() after it, so that the tables it reads
// are noted in between. release() comes first because it needs the old db_ to return earlier
// counts.
void TableUse::watch(const std::shared_ptr<DatabaseImpl>& d) {
    release();
    db_ = d;
    tables_.clear();
    watching_ = true;
    noteReadsInto(&tables_);
}

// Turns the noted names into counts, one per table. Two recordsets on one table leave it at 2, so
// closing one still keeps the table in use. Without a preceding watch() it does nothing.
void TableUse::collect() {
    if (!watching_) return;
    watching_ = false;
    noteReadsInto(nullptr);
    for (auto& t : tables_) ++db_->tablesInUse[t];
    counted_ = true;
}

// Also covers a failure between watch() and collect(): the noting stops before tables_ is cleared,
// and nothing is subtracted because nothing was counted. A second call finds both flags false and
// changes no count.
void TableUse::release() {
    if (watching_) noteReadsInto(nullptr);
    watching_ = false;
    if (counted_) {
        for (auto& t : tables_) {
            auto it = db_->tablesInUse.find(t);
            if (it != db_->tablesInUse.end() && --it->second <= 0) db_->tablesInUse.erase(it);
        }
    }
    counted_ = false;
    tables_.clear();
}

RecordsetImpl::~RecordsetImpl() { close(); }

void RecordsetImpl::check() const {
    if (closed) throw Error(err::ObjectInvalid, "Object invalid or no longer set: the recordset is closed.");
    db->checkOpen();
}

// The closed flag makes repeated calls harmless, as when the destructor follows an explicit Close.
// The statement is finalized before its tables are released, so no table is reported free while
// the statement still reads it.
void RecordsetImpl::close() {
    if (closed) return;
    closed = true;
    st.finalize();
    use.release();
    if (db && db->open) {
        --db->liveStatements;
    }
}

// The Jet type of result column i: the field it comes from when there is one, else its declared
// type, else (an expression) the storage class of its first value, else (Null) the type the
// translation gave the expression.
FieldDef describeColumn(DatabaseImpl& d, sqlite3_stmt* st, int i, int known) {
    const char* origin = sqlite3_column_origin_name(st, i);
    const char* table = sqlite3_column_table_name(st, i);
    const char* schema = sqlite3_column_database_name(st, i);
    const char* label = sqlite3_column_name(st, i);
    FieldDef f;
    // SQLite gives no origin for an expression, so those columns skip this lookup and keep type 0,
    // which the next step takes as not yet known.
    if (origin && table && schema && std::string(schema) == "main") {
        if (TableMeta* t = d.findTable(table)) {
            for (auto& g : t->fields)
                if (sameName(g.name, origin)) f = g;
        }
    }
    if (f.type == 0) {
        const char* decl = sqlite3_column_decltype(st, i);
        if (decl) {
            f = fieldFromColumn(label ? label : "", decl, false, false);
        } else {
            // This looks at the current row's value, so the statement must have been stepped
            // already; with no row, the value counts as Null and the default case applies.
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: f.type = dbLong; break;
            case SQLITE_FLOAT: f.type = dbDouble; break;
            case SQLITE_BLOB: f.type = dbLongBinary; break;
            case SQLITE_TEXT: {
                // Text that reads as a stored date is a date, as the expression that made it was.
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                std::string_view s(p, static_cast<size_t>(sqlite3_column_bytes(st, i)));
                // The length is tested first: a ten-character text such as 2024-01-31 stays dbText
                // without being parsed.
                f.type = s.size() == 19 && DateTime::parseIso(s) ? dbDate : dbText;
                break;
            }
            default: f.type = known ? known : dbText; break;
            }
            f.size = defaultSize(f.type);
            f.attributes = defaultAttributes(f.type);
        }
    }
    // The result's label wins over the field's own name: SELECT Qty AS Amount gives a field called
    // Amount with the type of Qty.
    f.name = label ? label : f.name;
    return f;
}

}  // namespace detail

using namespace detail;

namespace {

// The statement a recordset's source stands for: a table's rows, a stored query's SQL, or the
// statement itself. `table` gets the table's name.
std::string sourceStatement(DatabaseImpl& d, const std::string& source, std::string* table) {
    // Our names are at most 64 characters; a file made by another tool may hold longer ones, but
    // no name of kilobytes. Folding a long statement's whole text to look it up as a name would
    // cost more than refusing or running it.
    constexpr size_t kLongestName = 4096;
    const bool mayBeName = source.size() <= kLongestName;
    // Tables are looked up before queries, so a table wins if both bear the name.
    if (TableMeta* t = mayBeName ? d.findTable(source, false) : nullptr) {
        if (table) *table = t->name;
        if (t->kind == TableMeta::Kind::Empty)
            throw Error(err::InvalidOperation, "The table '" + t->name + "' has no fields yet, so it has no rows to show.");
        return "SELECT * FROM [" + t->name + "]";
    }
    if (const QueryMeta* q = mayBeName ? d.findQuery(source) : nullptr) return q->sql;
    return source;
}

}  // namespace

std::vector<Parameter> Database::Parameters(const std::string& source) const {
    if (!p_) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    p_->checkOpen();
    return parametersOf(*p_, sourceStatement(*p_, source, nullptr));
}

Recordset Database::OpenRecordset(const std::string& source, const ParameterValues& parameters) const {
    if (!p_) throw Error(err::ObjectInvalid, "Object invalid or no longer set: no database.");
    DatabaseImpl& d = *p_;
    d.checkOpen();
    auto rs = std::make_shared<RecordsetImpl>();
    rs->db = p_;
    const std::string text = sourceStatement(d, source, &rs->table);
    BoundTranslation bound = translateBound(d, text, true, parameters);
    sql::Translation& tr = bound.tr;
    if (tr.kind != sql::Kind::Select) {
        throw Error(err::InvalidOperation, "Invalid operation: '" + source + "' is not a select query, so it cannot be opened as a recordset.");
    }
    try {
        ++d.liveStatements;  // close() gives it back, also on failure
        rs->use.watch(rs->db);
        rs->st = Statement(d.conn.get(), tr.sql, d.name);
        bindParameters(rs->st, bound.values);
        rs->use.collect();
        rs->sql = tr.sql;
        // The first row is read here, before the columns are described, since an expression's type
        // may depend on its value.
        rs->eof = !rs->st.step();
        rs->visited = rs->eof ? 0 : 1;
        const int n = rs->st.columns();
        for (int i = 0; i < n; ++i) rs->columns.push_back(describeColumn(d, rs->st.get(), i, knownType(tr, i)));
    } catch (...) {
        rs->close();
        throw;
    }
    return Recordset(rs);
}

// A table is counted afresh by a separate statement, leaving the current row alone. Other sources
// report the rows reached: a ten-row query gives 1 just after opening and 2 after one MoveNext.
long long Recordset::RecordCount() const {
    p_->check();
    if (!p_->table.empty()) {
        Statement st(p_->db->conn.get(), "SELECT count(*) FROM (" + p_->sql + ")", p_->db->name);
        st.step();
        return st.integer(0);
    }
    return p_->visited;
}

bool Recordset::Eof() const {
    p_->check();
    return p_->eof;
}

void Recordset::MoveFirst() {
    p_->check();
    // A reset keeps the bound values, so the query runs again with the same parameters.
    sqlite3_reset(p_->st.get());
    p_->eof = !p_->st.step();
    if (!p_->eof && p_->visited == 0) p_->visited = 1;
}

void Recordset::MoveNext() {
    p_->check();
    if (p_->eof) throw Error(err::NoCurrentRecord, "No current record: the recordset is past its last row.");
    p_->eof = !p_->st.step();
    if (!p_->eof) ++p_->visited;
}

Fields Recordset::GetFields() const {
    p_->check();
    auto f = std::make_shared<FieldsImpl>();
    f->kind = FieldsImpl::Kind::Recordset;
    f->rs = p_;
    return Fields(f);
}

Value Recordset::GetValue(int i) const {
    p_->check();
    // Fields are numbered from 0. The number is checked before the position, so a bad one raises
    // ItemNotFound even past the last row.
    if (i < 0 || i >= static_cast<int>(p_->columns.size()))
        throw Error(err::ItemNotFound, "Item not found in this collection: the recordset has no field number " + std::to_string(i) + ".");
    if (p_->eof) throw Error(err::NoCurrentRecord, "No current record.");
    return columnValue(p_->st.get(), i, p_->columns[static_cast<size_t>(i)]);
}

Value Recordset::GetValue(const std::string& name) const {
    p_->check();
    // If several columns share a name, the first one is returned.
    for (size_t i = 0; i < p_->columns.size(); ++i)
        if (sameName(p_->columns[i].name, name)) return GetValue(static_cast<int>(i));
    throw Error(err::ItemNotFound, "Item not found in this collection: the recordset has no field '" + name + "'.");
}

void Recordset::Close() {
    if (p_) p_->close();
}

}  // namespace engine
