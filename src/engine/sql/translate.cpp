#include "engine/sql/translate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "engine/error.h"
#include "engine/sql/ast.h"
#include "engine/sql/functions.h"
#include "engine/sql/lexer.h"
#include "engine/sql/parser.h"
#include "engine/sql/text_order.h"

namespace engine::sql {

namespace {

using namespace ast;

constexpr int kAmbiguousField = 3079;    // a bare name found in more than one FROM table
constexpr int kValueCountMismatch = 3346;  // VALUES / SELECT count differs from the destination fields
constexpr int kSyntaxInOrderBy = 3138;     // an ORDER BY position past the output columns
constexpr int kCriteriaMismatch = 3464;    // a Text field compared with a number
constexpr int kJetTypeBoolean = 1, kJetTypeCurrency = 5, kJetTypeDouble = 7, kJetTypeDate = 8,
              kJetTypeText = 10, kJetTypeMemo = 12;

// SQL quoting: the quote character doubled inside.
std::string quoted(std::string_view s, char q) {
    std::string r(1, q);
    for (char c : s) {
        r += c;
        if (c == q) r += q;
    }
    return r + q;
}
std::string quoteIdent(std::string_view s) { return quoted(s, '"'); }
std::string quoteText(std::string_view s) { return quoted(s, '\''); }

/// The name SQLite must see for a table: always with its schema, so that a name missing from
/// the data file can never resolve into an attached file.
std::string physical(const TableInfo& t) {
    const std::string schema = t.schema.empty() || iequals(t.schema, "main") ? "main" : quoteIdent(t.schema);
    return schema + "." + quoteIdent(t.physicalName.empty() ? t.name : t.physicalName);
}

enum class Ty { Unknown, Text, Number, Date };

Ty typeOfField(int jetType) {
    if (jetType == kScaledCurrency) return Ty::Number;
    if (jetType == kJetTypeText || jetType == kJetTypeMemo) return Ty::Text;
    if (jetType == kJetTypeDate) return Ty::Date;
    if (jetType >= kJetTypeBoolean && jetType <= kJetTypeDouble) return Ty::Number;
    return Ty::Unknown;
}

// Text, or a value whose type is not known here (it may be text).
bool textual(Ty t) { return t == Ty::Text || t == Ty::Unknown; }

// What a text comparison or sort carries in SQL: Jet's rule, whatever collation a column was
// declared with (files made by other tools have none).
const std::string kCollate = std::string(" COLLATE ") + kTextCollation;

/// An emitted expression. A logical one (comparison, Like, ...) is an SQLite truth value 1/0/NULL
/// and must be turned into Jet's -1/0 when used as a value.
struct Out {
    std::string sql;
    Ty ty = Ty::Unknown;
    bool logical = false;
    bool column = false;   ///< a bare column reference
    bool foldedKey = false;  ///< a column that leads an index keyed by its folded form
    bool literal = false;  ///< a constant
    bool scaled = false;   ///< whole ten-thousandths of a Currency column (see kScaledCurrency)
    std::string number;    ///< a number literal's text with its sign, as written
};

struct Src {
    std::string alias;                ///< Jet name the statement uses for it
    std::string prefix;               ///< what goes before "field" here: "\"alias\"." or ""
    std::string outerPrefix;          ///< prefix when referenced from a subquery
    std::vector<std::string> fields;
    std::vector<int> types;
    std::vector<std::string> foldedKeys;  ///< see TableInfo
};

struct Scope {
    std::vector<Src> sources;
    const Scope* parent = nullptr;
    const std::vector<std::string>* outputAliases = nullptr;  ///< for ORDER BY on an alias
    std::optional<TableInfo> lastTable;  ///< the table FROM named last, asked of the catalog once
};

struct SelectOut {
    std::string sql;
    std::vector<std::string> names;  ///< output column names in order
    std::vector<bool> scaled;        ///< per output column: a Currency column's ten-thousandths
    bool fastCopyOf = false;         ///< a plain SELECT * over one table (see fastSource)
    std::optional<TableInfo> fastSource;
};

class Translator {
public:
    explicit Translator(Catalog& catalog) : catalog_(catalog) {}

    Translation run(std::string_view jet, bool failOnError) {
        Statement st = parse(jet);
        Translation tr;
        // Declared parameters are parameters whether or not the statement uses them.
        for (const Parameter& p : st.parameters) addParam(p.name);
        switch (st.kind) {
        case Statement::Kind::Select:
        case Statement::Kind::Transform: {
            tr.kind = Kind::Select;
            if (st.select->into) {
                tr.kind = Kind::MakeTable;
                tr.target = *st.select->into;
                tr.file = st.select->intoFile;
            }
            Scope top;
            tr.sql = select(*st.select, top, nullptr, st.transform.get()).sql;
            break;
        }
        case Statement::Kind::Ddl:
            tr.kind = st.ddl->kind;
            tr.target = st.ddl->table;
            tr.name = st.ddl->name;
            tr.fields = std::move(st.ddl->fields);
            tr.indexes = std::move(st.ddl->indexes);
            break;
        case Statement::Kind::Insert:
            tr.kind = Kind::Insert;
            // Rows appended to another file's table are not carried out yet: refused rather than
            // stored in a table of this file by the same name.
            if (!st.insert->file.empty())
                throw Error(err::NotSupported, "INSERT INTO '" + st.insert->table + "' IN '" + st.insert->file +
                                                   "' is not supported: append the rows from a statement run on that file.");
            tr.sql = insert(*st.insert, failOnError, tr.target);
            break;
        case Statement::Kind::Update:
            tr.kind = Kind::Update;
            tr.sql = update(*st.update, failOnError, tr.target);
            break;
        case Statement::Kind::Delete:
            tr.kind = Kind::Delete;
            tr.sql = del(*st.del, tr.target);
            break;
        case Statement::Kind::DropTable: {
            auto t = catalog_.findTable(st.drop->table);
            if (!t) throw Error(err::TableDoesNotExist, "Table '" + st.drop->table + "' does not exist.");
            tr.kind = Kind::DropTable;
            tr.target = t->name;
            break;
        }
        }
        if (!params_.empty())
            throw Error(err::TooFewParameters, "Too few parameters. Expected " + std::to_string(params_.size()) + ".");
        return tr;
    }

private:
    Catalog& catalog_;
    std::vector<std::string> params_;  ///< unknown names, upper case, distinct
    int depth_ = 0;                    ///< stored-query nesting, against a query that names itself
    int amountsOut_ = 0;               ///< inside a UNION's later members or an In (SELECT ...)
    const std::string* pivotFilter_ = nullptr;  ///< inside a crosstab cell: the rows an aggregate takes

    TableInfo table(const std::string& name) {
        auto t = catalog_.findTable(name);
        if (!t) throw Error(err::InputTableNotFound, "Could not find the input table or query '" + name + "'.");
        return *t;
    }

    // ---- FROM ----

    std::string from(const Source& s, Scope& scope) {
        switch (s.kind) {
        case Source::Kind::Join: {
            std::string left = from(*s.left, scope);
            std::string right = from(*s.right, scope);
            Out on = emit(*s.on, scope);
            return "(" + left + " " + s.join + " JOIN " + right + " ON " + cond(on) + ")";
        }
        case Source::Kind::Derived: {
            Scope inner;
            SelectOut sub = select(*s.sub, inner, nullptr);
            addSource(scope, s.alias, sub.names, typesOf(sub));
            return "(" + sub.sql + ") AS " + quoteIdent(s.alias);
        }
        case Source::Kind::Table:
            break;
        }
        if (auto t = catalog_.findTable(s.name)) {
            const std::string alias = s.alias.empty() ? t->name : s.alias;
            addSource(scope, alias, t->fields, t->types);
            scope.sources.back().foldedKeys = t->foldedKeys;
            scope.lastTable = t;
            return physical(*t) + " AS " + quoteIdent(alias);
        }
        if (auto q = catalog_.findQuery(s.name); q && depth_ < 16) {
            Statement st = parse(*q);
            if (st.kind != Statement::Kind::Select) throw Error(err::InputTableNotFound, "'" + s.name + "' is not a select query.");
            ++depth_;
            Scope inner;
            SelectOut sub = select(*st.select, inner, nullptr);
            --depth_;
            const std::string alias = s.alias.empty() ? s.name : s.alias;
            addSource(scope, alias, sub.names, typesOf(sub));
            return "(" + sub.sql + ") AS " + quoteIdent(alias);
        }
        throw Error(err::InputTableNotFound, "Could not find the input table or query '" + s.name + "'.");
    }

    // A derived table's columns: untyped, but for Currency columns handed out in ten-thousandths.
    static std::vector<int> typesOf(const SelectOut& sub) {
        std::vector<int> types(sub.names.size(), 0);
        for (size_t i = 0; i < types.size() && i < sub.scaled.size(); ++i)
            if (sub.scaled[i]) types[i] = kScaledCurrency;
        return types;
    }

    static void addSource(Scope& scope, const std::string& alias, const std::vector<std::string>& fields,
                          const std::vector<int>& types) {
        Src src;
        src.alias = alias;
        src.prefix = quoteIdent(alias) + ".";
        src.outerPrefix = src.prefix;
        src.fields = fields;
        src.types = types;
        src.types.resize(fields.size(), 0);
        scope.sources.push_back(std::move(src));
    }

    // ---- SELECT ----

    /// One output column: its SQL, its name, and the name "table.field" Jet gives it when two
    /// columns of a join share a name ("" for expressions).
    struct OutCol {
        std::string sql, name, qualified;
        Ty ty = Ty::Unknown;
        bool scaled = false;  ///< a bare Currency column, handed out in ten-thousandths
    };

    std::vector<OutCol> columns(const Select& s, const Scope& scope) {
        std::vector<OutCol> cols;
        int exprNumber = 1000;
        for (const SelectItem& item : s.items) {
            if (item.star) {
                bool found = item.starTable.empty();
                for (const Src& src : scope.sources) {
                    if (!item.starTable.empty() && !iequals(src.alias, item.starTable)) continue;
                    found = true;
                    // Listed one by one so that duplicate names can take Jet's qualified form.
                    for (size_t i = 0; i < src.fields.size(); ++i)
                        cols.push_back({src.prefix + quoteIdent(src.fields[i]), src.fields[i], src.alias + "." + src.fields[i],
                                        typeOfField(src.types[i]), src.types[i] == kScaledCurrency});
                    if (src.fields.empty()) cols.push_back({src.prefix + "*", "", ""});
                }
                if (!found) addParam(item.starTable + ".*");
                continue;
            }
            Out e = emit(*item.expr, scope);
            // A bare column keeps its stored form, so that the recordset reads it as its field.
            OutCol c{e.column && e.scaled ? e.sql : value(e), item.alias, "", e.ty, e.column && e.scaled};
            if (c.name.empty()) {
                if (item.expr->kind == Expr::Kind::Column) {
                    c.name = fieldName(*item.expr, scope);
                    c.qualified = qualifierOf(*item.expr, scope) + "." + c.name;
                } else {
                    c.name = "Expr" + std::to_string(exprNumber++);
                }
            }
            cols.push_back(std::move(c));
        }
        std::vector<bool> shared(cols.size(), false);
        for (size_t i = 0; i < cols.size(); ++i)
            for (size_t j = 0; j < cols.size(); ++j) shared[i] = shared[i] || (i != j && iequals(cols[i].name, cols[j].name));
        for (size_t i = 0; i < cols.size(); ++i)
            if (shared[i] && !cols[i].qualified.empty()) cols[i].name = cols[i].qualified;
        return cols;
    }

    // The FROM alias a column reference resolves to.
    static std::string qualifierOf(const Expr& col, const Scope& scope) {
        if (!col.qualifier.empty()) return col.qualifier;
        for (const Src& src : scope.sources)
            for (const std::string& f : src.fields)
                if (iequals(f, col.text)) return src.alias;
        return "";
    }

    SelectOut select(const Select& s, Scope& scope, const Scope* parent, const Transform* crosstab = nullptr) {
        scope.parent = parent;
        std::string fromSql;
        for (const Source& src : s.from) fromSql += (fromSql.empty() ? "" : ", ") + from(src, scope);

        SelectOut out;
        std::vector<OutCol> cols = columns(s, scope);
        // The members of a UNION share their columns, and In (SELECT ...) compares them with
        // amounts: Currency goes out as an amount there, so that a column has one unit.
        if (s.unionNext || amountsOut_ > 0)
            for (OutCol& c : cols)
                if (c.scaled) c.sql = "jet_unscale(" + c.sql + ")", c.scaled = false;
        const std::string where = s.where ? " WHERE " + cond(emit(*s.where, scope)) : "";
        if (crosstab) {
            for (OutCol& c : pivotColumns(*crosstab, scope, fromSql, where)) cols.push_back(std::move(c));
        }
        const bool oneTable = s.from.size() == 1 && s.from[0].kind == Source::Kind::Table;
        // DISTINCT and UNION tell rows apart by the collation of each output column.
        bool dedup = s.quantifier == Select::Quantifier::Distinct || (s.quantifier == Select::Quantifier::DistinctRow && !oneTable);
        for (const Select* u = &s; u->unionNext; u = u->unionNext.get()) dedup = dedup || !u->unionAll;
        std::string list;
        for (const OutCol& c : cols) {
            out.names.push_back(c.name);
            out.scaled.push_back(c.scaled);
            const bool collate = dedup && textual(c.ty) && c.sql.size() > 0 && c.sql.back() != '*';
            list += (list.empty() ? "" : ", ") + c.sql + (collate ? kCollate : "") + (c.name.empty() ? "" : " AS " + quoteIdent(c.name));
        }

        std::string head = "SELECT ";
        // DISTINCTROW only differs from ALL when some joined table has no output column; over one
        // table it is ignored, over joins it is taken as DISTINCT.
        if (s.quantifier == Select::Quantifier::Distinct || (s.quantifier == Select::Quantifier::DistinctRow && !oneTable))
            head += "DISTINCT ";
        std::string body = " FROM " + fromSql + where;
        if (!s.groupBy.empty()) {
            body += " GROUP BY ";
            for (size_t i = 0; i < s.groupBy.size(); ++i) {
                const Out g = emit(*s.groupBy[i], scope);
                body += (i ? ", " : "") + value(g) + (textual(g.ty) ? kCollate : "");
            }
        }
        if (s.having) body += " HAVING " + cond(emit(*s.having, scope));
        if (s.unionNext) {
            Scope next;
            ++amountsOut_;
            SelectOut rest = select(*s.unionNext, next, parent);
            --amountsOut_;
            body += (s.unionAll ? " UNION ALL " : " UNION ") + rest.sql;
        }

        // Sort keys: an output column (by alias or number) is sorted by its output name; any other
        // expression is sorted as written.
        struct Key {
            std::string term;  ///< the sort expression in this SELECT
            int output = -1;   ///< index of the output column it names, or -1
            bool desc = false;
        };
        std::vector<Key> keys;
        scope.outputAliases = &out.names;
        for (const OrderItem& item : s.orderBy) {
            Key k;
            k.desc = item.desc;
            if (item.expr->kind == Expr::Kind::Number && item.expr->text.find_first_not_of("0123456789") == std::string::npos) {
                // A whole number names an output column by its position, however many digits it has.
                const std::string& digits = item.expr->text;
                const size_t n = digits.size() < 10 ? std::stoul(digits) : 0;
                if (n < 1 || n > out.names.size())
                    throw Error(kSyntaxInOrderBy, "The ORDER BY clause names column " + digits + ", but the query has " +
                                                      std::to_string(out.names.size()) + " columns.");
                k.output = static_cast<int>(n) - 1;
            }
            Out e = emit(*item.expr, scope);
            for (size_t i = 0; k.output < 0 && i < out.names.size(); ++i)
                if (item.expr->kind == Expr::Kind::Column && e.sql == quoteIdent(out.names[i])) k.output = static_cast<int>(i);
            k.term = value(e);
            if (textual(e.ty)) k.term += kCollate;
            keys.push_back(std::move(k));
        }
        scope.outputAliases = nullptr;

        if (!s.top || s.unionNext || (!s.topPercent && keys.empty())) {
            std::string sql = head + list + body;
            for (size_t i = 0; i < keys.size(); ++i) sql += (i ? ", " : " ORDER BY ") + keys[i].term + (keys[i].desc ? " DESC" : "");
            // Without an order every row ties: Jet then returns any n rows.
            if (s.top) sql += " LIMIT " + std::to_string(*s.top);
            out.sql = sql;
        } else {
            out.sql = topSelect(s, head, list, body, keys, out.names);
        }

        if (oneTable && s.items.size() == 1 && s.items[0].star && s.quantifier != Select::Quantifier::Distinct &&
            !s.top && !s.where && s.groupBy.empty() && !s.having && s.orderBy.empty() && !s.unionNext && !crosstab) {
            out.fastSource = scope.lastTable;
        }
        return out;
    }

    // Jet's TOP n [PERCENT] keeps every row tied with the last one kept: rows are ranked by the
    // sort keys and cut by rank, not by count.
    template <class Keys>
    static std::string topSelect(const Select& s, const std::string& head, const std::string& list, const std::string& body,
                                 const Keys& keys, const std::vector<std::string>& names) {
        std::string inner = head + list, order;
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string key;
            if (keys[i].output >= 0) {
                key = quoteIdent(names[static_cast<size_t>(keys[i].output)]);
            } else {
                key = quoteIdent("tw_key" + std::to_string(i));
                inner += ", " + keys[i].term + " AS " + key;
            }
            order += (i ? ", " : "") + key + kCollate + (keys[i].desc ? " DESC" : "");
        }
        inner += body;
        const std::string rank = keys.empty() ? "row_number() OVER ()" : "rank() OVER (ORDER BY " + order + ")";
        const std::string n = std::to_string(*s.top);
        const std::string cut = s.topPercent ? "(\"tw_count\" * " + n + " + 99) / 100" : n;
        std::string outer;
        for (const std::string& name : names) outer += (outer.empty() ? "" : ", ") + quoteIdent(name);
        return "SELECT " + outer + " FROM (SELECT *, " + rank + " AS \"tw_rank\", count(*) OVER () AS \"tw_count\" FROM (" + inner +
               ")) WHERE \"tw_rank\" <= " + cut + (order.empty() ? "" : " ORDER BY " + order);
    }

    // The cells of a crosstab: one column per value of the pivot expression (or per value of its
    // IN list), each the TRANSFORM aggregate over the rows holding that value.
    std::vector<OutCol> pivotColumns(const Transform& t, const Scope& scope, const std::string& fromSql, const std::string& where) {
        const Out pivot = emit(*t.pivot, scope);
        std::vector<std::pair<std::string, std::string>> values;  // SQL literal, heading
        if (!t.headings.empty()) {
            for (const ExprPtr& h : t.headings) {
                Out v = emit(*h, scope);
                values.emplace_back(value(v), h->kind == Expr::Kind::String || h->kind == Expr::Kind::Number ? h->text : v.sql);
            }
        } else {
            // Values that differ only in letter case make one column, as they compare equal.
            const std::string sql = "SELECT quote(\"v\"), CASE WHEN \"v\" IS NULL THEN '<>' ELSE jet_format(\"v\") END FROM (SELECT " +
                                    value(pivot) + " AS \"v\" FROM " + fromSql + where + ") GROUP BY \"v\"" + kCollate + " ORDER BY \"v\"" + kCollate;
            for (const auto& row : catalog_.rows(sql))
                if (row.size() == 2 && row[0]) values.emplace_back(*row[0], row[1].value_or("<>"));
        }
        std::vector<OutCol> cols;
        for (const auto& [literal, heading] : values) {
            const std::string filter = "((" + value(pivot) + ") IS (" + literal + ")" + kCollate + ")";
            pivotFilter_ = &filter;
            Out cell = emit(*t.value, scope);
            pivotFilter_ = nullptr;
            // A cell with no rows is empty (Null), also for Count.
            cols.push_back({"(CASE WHEN count(CASE WHEN " + filter + " THEN 1 END) = 0 THEN NULL ELSE " + value(cell) + " END)", heading, ""});
        }
        return cols;
    }

    std::string fieldName(const Expr& col, const Scope& scope) {
        for (const Src& src : scope.sources) {
            if (!col.qualifier.empty() && !iequals(src.alias, col.qualifier)) continue;
            for (const std::string& f : src.fields)
                if (iequals(f, col.text)) return f;
        }
        return col.text;
    }

    // ---- INSERT / UPDATE / DELETE ----

    std::string insert(const Insert& ins, bool failOnError, std::string& target) {
        TableInfo t = table(ins.table);
        target = t.name;
        const std::string head = std::string(failOnError ? "INSERT INTO " : "INSERT OR IGNORE INTO ") + physical(t);

        auto targetField = [&](const std::string& name) -> std::string {
            for (const std::string& f : t.fields)
                if (iequals(f, name)) return f;
            throw Error(err::UnknownInsertField,
                        "The INSERT INTO statement contains the unknown field name '" + name + "' (table '" + t.name + "').");
        };
        auto scaledField = [&](const std::string& name) {
            for (size_t i = 0; i < t.fields.size(); ++i)
                if (iequals(t.fields[i], name)) return t.types[i] == kScaledCurrency;
            return false;
        };
        auto columnList = [&](const std::vector<std::string>& names) {
            std::string r = " (";
            for (size_t i = 0; i < names.size(); ++i) r += (i ? ", " : "") + quoteIdent(targetField(names[i]));
            return r + ")";
        };
        if (!ins.select) {
            const std::vector<std::string>& cols = ins.hasColumnList ? ins.columns : t.fields;
            if (cols.size() != ins.values.size())
                throw Error(kValueCountMismatch, "Number of query values and destination fields are not the same.");
            Scope none;
            std::string vals;
            for (size_t i = 0; i < ins.values.size(); ++i)
                vals += (i ? ", " : "") + yesNoValue(stored(emit(*ins.values[i], none), scaledField(cols[i])), isYesNo(t, cols[i]));
            return head + columnList(cols) + " VALUES (" + vals + ")";
        }

        Scope scope;
        SelectOut sel = select(*ins.select, scope, nullptr);
        // The rows of the select, each value made what its field stores: a number in a Yes/No field
        // True or False, and Currency in ten-thousandths or as an amount, as each side keeps it.
        auto converted = [&](const std::vector<std::string>& targets) {
            bool same = true;
            std::string list;
            for (size_t k = 0; k < targets.size() && k < sel.names.size(); ++k) {
                const bool to = scaledField(targets[k]), from = k < sel.scaled.size() && sel.scaled[k];
                const bool yesNo = isYesNo(t, targets[k]);
                same = same && to == from && !yesNo;
                const std::string c = quoteIdent(sel.names[k]);
                list += (k ? ", " : "") + yesNoValue(to == from ? c : to ? "jet_scale(" + c + ")" : "jet_unscale(" + c + ")", yesNo);
            }
            return same ? sel.sql : "SELECT " + list + " FROM (" + sel.sql + ")";
        };
        if (ins.hasColumnList) {
            if (ins.columns.size() != sel.names.size())
                throw Error(kValueCountMismatch, "Number of query values and destination fields are not the same.");
            return head + columnList(ins.columns) + " " + converted(ins.columns);
        }
        // SQLite copies rows without decoding them only for this exact form, so a whole-table
        // copy between tables of the same design must come out as just this.
        // Both sides must also keep Currency alike (ten-thousandths, or amounts in an earlier version's table).
        if (sel.fastSource && sel.fastSource->fields.size() == t.fields.size() &&
            std::equal(t.fields.begin(), t.fields.end(), sel.fastSource->fields.begin(),
                       [](const std::string& a, const std::string& b) { return iequals(a, b); }) &&
            std::equal(t.types.begin(), t.types.end(), sel.fastSource->types.begin(), sel.fastSource->types.end(),
                       [](int a, int b) { return (a == kScaledCurrency) == (b == kScaledCurrency); }))
            return head + " SELECT * FROM " + physical(*sel.fastSource);
        // Jet matches the select's columns to the target's fields by name.
        return head + columnList(sel.names) + " " + converted(sel.names);
    }

    // Jet stores any number in a Yes/No field as True (-1) or False (0).
    static bool isYesNo(const TableInfo& t, const std::string& field) {
        for (size_t i = 0; i < t.fields.size() && i < t.types.size(); ++i)
            if (iequals(t.fields[i], field)) return t.types[i] == kJetTypeBoolean;
        return false;
    }
    static std::string yesNoValue(const std::string& sql, bool yesNo) { return yesNo ? "jet_yesno(" + sql + ")" : sql; }

    // A single-table UPDATE or DELETE names its columns bare at top level (SQLite has no alias
    // there), and fully qualified from inside a subquery.
    Scope targetScope(const TableInfo& t, const std::string& alias) {
        Scope scope;
        Src src;
        src.alias = alias.empty() ? t.name : alias;
        src.prefix = "";
        src.outerPrefix = physical(t) + ".";
        src.fields = t.fields;
        src.types = t.types;
        src.foldedKeys = t.foldedKeys;
        src.types.resize(src.fields.size(), 0);
        scope.sources.push_back(std::move(src));
        return scope;
    }

    std::string update(const Update& up, bool failOnError, std::string& target) {
        const std::string head = failOnError ? "UPDATE " : "UPDATE OR IGNORE ";
        if (up.table.kind != Source::Kind::Table) {
            // UPDATE over a join: the first table of the join is changed, rows chosen through the join.
            const Source* first = &up.table;
            while (first->kind == Source::Kind::Join) first = first->left.get();
            if (first->kind != Source::Kind::Table) throw Error(3144, "Syntax error in UPDATE statement.");
            TableInfo t = table(first->name);
            target = t.name;
            Scope scope;
            std::string fromSql = from(up.table, scope);
            const std::string alias = first->alias.empty() ? t.name : first->alias;
            std::string sets;
            for (const Assignment& a : up.sets) {
                const Expr& c = *a.column;
                if (!c.qualifier.empty() && !iequals(c.qualifier, alias))
                    throw Error(3144, "Only fields of '" + t.name + "' can be set in this UPDATE statement.");
                Out v = emit(*a.value, scope);
                const std::string field = fieldName(c, scope);
                const bool scaledTarget = emit(c, scope).scaled;
                sets += (sets.empty() ? "" : ", ") + quoteIdent(field) + " = (SELECT " + yesNoValue(stored(v, scaledTarget), isYesNo(t, field)) +
                        " FROM " + fromSql + " WHERE " + quoteIdent(alias) + ".rowid = " + physical(t) + ".rowid)";
            }
            std::string where = quoteIdent(alias) + ".rowid = " + physical(t) + ".rowid";
            if (up.where) where += " AND " + cond(emit(*up.where, scope));
            return head + physical(t) + " SET " + sets + " WHERE EXISTS (SELECT 1 FROM " + fromSql + " WHERE " + where + ")";
        }
        TableInfo t = table(up.table.name);
        target = t.name;
        Scope scope = targetScope(t, up.table.alias);
        std::string sets;
        for (const Assignment& a : up.sets) {
            Out c = emit(*a.column, scope);
            Out v = emit(*a.value, scope);
            sets += (sets.empty() ? "" : ", ") + c.sql + " = " + yesNoValue(stored(v, c.scaled), isYesNo(t, fieldName(*a.column, scope)));
        }
        std::string sql = head + physical(t) + " SET " + sets;
        if (up.where) sql += " WHERE " + cond(emit(*up.where, scope));
        return sql;
    }

    std::string del(const Delete& d, std::string& target) {
        if (d.table.kind == Source::Kind::Table) {
            TableInfo t = table(d.table.name);
            target = t.name;
            Scope scope = targetScope(t, d.table.alias);
            std::string sql = "DELETE FROM " + physical(t);
            if (d.where) sql += " WHERE " + cond(emit(*d.where, scope));
            return sql;
        }
        // DELETE t.* FROM t INNER JOIN ...: rows of t chosen through the join
        if (d.starTable.empty()) throw Error(3128, "Specify the table containing the records you want to delete.");
        Scope scope;
        std::string fromSql = from(d.table, scope);
        const Src* victim = nullptr;
        for (const Src& s : scope.sources)
            if (iequals(s.alias, d.starTable)) victim = &s;
        if (!victim) throw Error(3128, "Specify the table containing the records you want to delete.");
        std::optional<TableInfo> t;
        std::function<void(const Source&)> findAlias = [&](const Source& s) {
            if (s.kind == Source::Kind::Join) {
                findAlias(*s.left);
                findAlias(*s.right);
            } else if (s.kind == Source::Kind::Table && iequals(s.alias.empty() ? s.name : s.alias, d.starTable)) {
                t = catalog_.findTable(s.name);
            }
        };
        findAlias(d.table);
        if (!t) throw Error(3128, "Specify the table containing the records you want to delete.");
        target = t->name;
        std::string sql = "DELETE FROM " + physical(*t) + " WHERE rowid IN (SELECT " + victim->prefix + "rowid FROM " + fromSql;
        if (d.where) sql += " WHERE " + cond(emit(*d.where, scope));
        return sql + ")";
    }

    // ---- expressions ----

    void addParam(const std::string& name) {
        const std::string key = upper(name);
        if (std::find(params_.begin(), params_.end(), key) == params_.end()) params_.push_back(key);
    }

    static std::string value(const Out& o) {
        if (o.scaled) return "jet_unscale(" + o.sql + ")";
        return o.logical ? "(-" + o.sql + ")" : o.sql;
    }
    // What goes into a field: a Currency field of ours takes ten-thousandths (a literal read from
    // its text, so that every legal amount arrives exactly).
    static std::string stored(const Out& v, bool scaledTarget) {
        if (!scaledTarget) return value(v);
        if (v.scaled) return v.sql;
        if (!v.number.empty()) return "jet_scale(" + quoteText(v.number) + ")";
        return "jet_scale(" + value(v) + ")";
    }
    static Out scaledOut(std::string sql) {
        Out o = make(std::move(sql), Ty::Number);
        o.scaled = true;
        return o;
    }
    static bool whole(const Out& o) {
        return !o.number.empty() && o.number.find_first_not_of("-0123456789") == std::string::npos;
    }
    static std::string cond(const Out& o) { return o.sql; }
    // 1/0 truth of either kind, for Xor/Eqv/Imp
    static std::string truth(const Out& o) { return o.logical ? o.sql : "((" + o.sql + ") <> 0)"; }

    static Out make(std::string sql, Ty ty, bool logical = false) {
        Out o;
        o.sql = std::move(sql);
        o.ty = ty;
        o.logical = logical;
        return o;
    }

    Out column(const Expr& e, const Scope& scope) {
        for (const Scope* s = &scope; s; s = s->parent) {
            const Src* hit = nullptr;
            size_t index = 0;
            for (const Src& src : s->sources) {
                if (!e.qualifier.empty() && !iequals(src.alias, e.qualifier)) continue;
                for (size_t i = 0; i < src.fields.size(); ++i) {
                    if (!iequals(src.fields[i], e.text)) continue;
                    if (hit)
                        throw Error(kAmbiguousField, "The field '" + e.text +
                                                         "' could refer to more than one table listed in the FROM clause.");
                    hit = &src;
                    index = i;
                }
            }
            if (hit) {
                Out o;
                o.sql = (s == &scope ? hit->prefix : hit->outerPrefix) + quoteIdent(hit->fields[index]);
                o.ty = typeOfField(hit->types[index]);
                o.column = true;
                o.scaled = hit->types[index] == kScaledCurrency;
                o.foldedKey = std::any_of(hit->foldedKeys.begin(), hit->foldedKeys.end(),
                                          [&](const std::string& k) { return iequals(k, hit->fields[index]); });
                return o;
            }
        }
        if (e.qualifier.empty() && scope.outputAliases)
            for (const std::string& a : *scope.outputAliases)
                if (iequals(a, e.text)) return make(quoteIdent(a), Ty::Unknown);
        addParam(e.qualifier.empty() ? e.text : e.qualifier + "." + e.text);
        return make("NULL", Ty::Unknown);
    }

    static bool numeric(Ty t) { return t == Ty::Number; }

    Out emit(const Expr& e, const Scope& scope) {
        switch (e.kind) {
        case Expr::Kind::Null: {
            Out o = make("NULL", Ty::Unknown);
            o.literal = true;
            return o;
        }
        case Expr::Kind::Number: {
            Out o = make(e.text, Ty::Number);
            o.literal = true;
            o.number = e.text;
            return o;
        }
        case Expr::Kind::String: {
            Out o = make(quoteText(e.text), Ty::Text);
            o.literal = true;
            return o;
        }
        case Expr::Kind::Date: {
            Out o = make(quoteText(e.text), Ty::Date);
            o.literal = true;
            return o;
        }
        case Expr::Kind::Bool: {
            Out o = make(e.boolValue ? "-1" : "0", Ty::Number);
            o.literal = true;
            return o;
        }
        case Expr::Kind::Column:
            return column(e, scope);
        case Expr::Kind::Unary: {
            Out a = emit(*e.args[0], scope);
            if (e.op == "-") {
                if (a.scaled) return scaledOut("(-" + a.sql + ")");
                Out o = make("(-" + value(a) + ")", a.ty == Ty::Date ? Ty::Date : Ty::Number);
                if (!a.number.empty()) o.number = a.number[0] == '-' ? a.number.substr(1) : "-" + a.number;
                return o;
            }
            // Not on a truth value is logical; on a number it is bitwise, as in Jet (Not 0 = -1)
            if (a.logical) return make("(NOT " + a.sql + ")", Ty::Number, true);
            return make("(~" + value(a) + ")", Ty::Number);
        }
        case Expr::Kind::Binary:
            return binary(e, scope);
        case Expr::Kind::Like: {
            Out a = emit(*e.args[0], scope), p = emit(*e.args[1], scope);
            std::string sql = "jet_like(" + value(a) + ", " + value(p) + ")";
            return make(e.negated ? "(NOT " + sql + ")" : sql, Ty::Number, true);
        }
        case Expr::Kind::IsNull: {
            Out a = emit(*e.args[0], scope);
            return make("(" + value(a) + (e.negated ? " IS NOT NULL)" : " IS NULL)"), Ty::Number, true);
        }
        case Expr::Kind::Between:
            return between(e, scope);
        case Expr::Kind::In: {
            Out a = emit(*e.args[0], scope);
            std::string list;
            if (e.sub) {
                Scope inner;
                ++amountsOut_;
                list = select(*e.sub, inner, &scope).sql;
                --amountsOut_;
            } else {
                for (size_t i = 1; i < e.args.size(); ++i) {
                    const Out item = emit(*e.args[i], scope);
                    refuseMismatch(a, *e.args[0], item, *e.args[i]);
                    list += (i > 1 ? ", " : "") + value(item);
                }
            }
            return make("(" + collated(a) + (e.negated ? " NOT IN (" : " IN (") + list + "))", Ty::Number, true);
        }
        case Expr::Kind::Exists: {
            Scope inner;
            return make("EXISTS (" + select(*e.sub, inner, &scope).sql + ")", Ty::Number, true);
        }
        case Expr::Kind::Subquery: {
            Scope inner;
            const SelectOut sub = select(*e.sub, inner, &scope);
            Out o = make("(" + sub.sql + ")", Ty::Unknown);
            o.scaled = sub.scaled.size() == 1 && sub.scaled[0];  // a Currency field's ten-thousandths
            return o;
        }
        case Expr::Kind::Call:
            return call(e, scope);
        }
        return make("NULL", Ty::Unknown);
    }

    // Text compares by Jet's rule. Numbers compare as numbers whatever the collation, and dates
    // (stored as text of one form) compare as stored, so that their indexes stay usable.
    static bool asText(const Out& a, const Out& b) {
        return !(numeric(a.ty) || numeric(b.ty) || a.ty == Ty::Date || b.ty == Ty::Date);
    }
    static std::string collated(const Out& o) {
        if (!textual(o.ty)) return value(o);
        return "(" + value(o) + ")" + kCollate;
    }

    // Jet refuses to compare a Text field with a number (3464) rather than convert either side.
    static bool numberLiteral(const Expr& e) {
        if (e.kind == Expr::Kind::Unary && e.op == "-") return numberLiteral(*e.args[0]);
        return e.kind == Expr::Kind::Number || e.kind == Expr::Kind::Bool;
    }
    static void refuseMismatch(const Out& a, const Expr& ea, const Out& b, const Expr& eb) {
        for (auto [field, fe, other] : {std::tuple(&a, &ea, &eb), std::tuple(&b, &eb, &ea)}) {
            if (field->column && field->ty == Ty::Text && numberLiteral(*other))
                throw Error(kCriteriaMismatch, "Data type mismatch in criteria expression: the Text field '" + fe->text +
                                                   "' is compared with a number.");
        }
    }

    // A chain a op b op c ... leans left and is as deep as it is long. Its spine is walked with a
    // loop, and a run of one operator goes to SQLite flat (Or and And in balanced groups, & as one
    // call), so that neither this translator nor SQLite's parser needs a level per term.
    Out binary(const Expr& e, const Scope& scope) {
        std::vector<const Expr*> spine;
        const Expr* leftmost = &e;
        while (leftmost->kind == Expr::Kind::Binary) {
            spine.push_back(leftmost);
            leftmost = leftmost->args[0].get();
        }
        Out acc = emit(*leftmost, scope);
        Chain run;
        int nested = 0;
        for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
            const std::string& op = (*it)->op;
            Out b = emit(*(*it)->args[1], scope);
            const char* kind = chainKind(op, acc, b);
            if (!kind) {
                // Each such step wraps what came before in one more call or parenthesis: SQLite's
                // parser takes a few dozen, and a long run would cost time with the square of its length.
                if (++nested > kMaxNestedSteps)
                    throw Error(err::QueryTooComplex, "Query is too complex: more than " + std::to_string(kMaxNestedSteps) +
                                                          " operators in a row that cannot be worked as one chain (mixed types or Null).");
                flush(run, acc);
                acc = combine(**it, acc, b);
                continue;
            }
            if (run.kind != kind) {
                flush(run, acc);
                run.kind = kind;
                run.terms.push_back(chainTerm(kind, acc));
            }
            run.ops.push_back(op);
            run.terms.push_back(chainTerm(kind, b));
            acc = make("", kind == kConcatChain ? Ty::Text : Ty::Number, kind == kOrChain || kind == kAndChain);
        }
        flush(run, acc);
        return acc;
    }

    // Runs of operators that SQLite is given flat. Or and And regroup freely; + - and * stay in
    // their order (floating-point sums depend on it); & becomes one call with many arguments.
    static constexpr int kMaxNestedSteps = 100;
    static constexpr const char* kOrChain = "OR";
    static constexpr const char* kAndChain = "AND";
    static constexpr const char* kSumChain = "+-";
    static constexpr const char* kProductChain = "*";
    static constexpr const char* kConcatChain = "&";
    struct Chain {
        const char* kind = nullptr;
        std::vector<std::string> terms;
        std::vector<std::string> ops;  ///< ops[i] stands between terms[i] and terms[i + 1]
    };
    // The run `op` joins a and b into, as combine would write it; nullptr when it is no such run.
    static const char* chainKind(const std::string& op, const Out& a, const Out& b) {
        if (op == "OR" && (a.logical || b.logical)) return kOrChain;
        if (op == "AND" && (a.logical || b.logical)) return kAndChain;
        if (a.scaled || b.scaled) return nullptr;  // Currency arithmetic stays exact in combine
        if ((op == "+" || op == "-") && numeric(a.ty) && numeric(b.ty)) return kSumChain;
        if (op == "*") return kProductChain;
        if (op == "&") return kConcatChain;
        return nullptr;
    }
    static std::string chainTerm(const char* kind, const Out& o) {
        return kind == kOrChain || kind == kAndChain ? o.sql : value(o);
    }
    // Writes the gathered run into `acc` (whose type the run already set) and empties it.
    static void flush(Chain& run, Out& acc) {
        if (!run.kind) return;
        if (run.kind == kOrChain || run.kind == kAndChain) {
            acc.sql = grouped(run.terms, 0, run.terms.size(), std::string(" ") + run.kind + " ");
        } else if (run.kind == kConcatChain) {
            acc.sql = concatenated(run.terms, 0, run.terms.size());
        } else {
            std::string sql = "(" + run.terms[0];
            for (size_t i = 0; i < run.ops.size(); ++i) sql += " " + run.ops[i] + " " + run.terms[i + 1];
            acc.sql = sql + ")";
        }
        run = Chain{};
    }
    // terms[from, to) joined by `op`, at most kGroup to a group, groups of groups beyond that: a
    // 1,000,000-term Or is four levels deep.
    static constexpr size_t kGroup = 64;
    static std::string grouped(const std::vector<std::string>& terms, size_t from, size_t to, const std::string& op) {
        const size_t n = to - from;
        const size_t step = n <= kGroup ? 1 : groupSize(n);
        std::string sql = "(";
        for (size_t i = from; i < to; i += step)
            sql += (i > from ? op : "") + (step == 1 ? terms[i] : grouped(terms, i, std::min(to, i + step), op));
        return sql + ")";
    }
    static size_t groupSize(size_t n) {
        size_t step = 1;
        while (step * kGroup < n) step *= kGroup;
        return step;
    }
    // SQLite takes at most 127 arguments to a function.
    static std::string concatenated(const std::vector<std::string>& terms, size_t from, size_t to) {
        const size_t n = to - from;
        const size_t step = n <= kGroup ? 1 : groupSize(n);
        std::string sql = "jet_concat(";
        for (size_t i = from; i < to; i += step)
            sql += (i > from ? ", " : "") + (step == 1 ? terms[i] : concatenated(terms, i, std::min(to, i + step)));
        return sql + ")";
    }

    // One operator of a chain: `e` is its node, `a` and `b` its operands as emitted.
    Out combine(const Expr& e, const Out& a, const Out& b) {
        const std::string& op = e.op;
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
            refuseMismatch(a, *e.args[0], b, *e.args[1]);
            if (op == "=") {
                // Equality with a text, on a field an index holds folded: looked up in that index.
                for (auto [col, lit] : {std::pair(&a, e.args[1].get()), std::pair(&b, e.args[0].get())}) {
                    if (col->foldedKey && lit->kind == Expr::Kind::String && foldedInFull(lit->text))
                        return make("(" + foldCaseSql(col->sql) + " = " + foldCaseSql(quoteText(lit->text)) + ")", Ty::Number, true);
                }
            }
            std::string right = value(b);
            if (asText(a, b)) right = "(" + right + ")" + kCollate;
            return make("(" + value(a) + " " + op + " " + right + ")", Ty::Number, true);
        }
        if (op == "AND" || op == "OR") {
            if (a.logical || b.logical) return make("(" + a.sql + " " + op + " " + b.sql + ")", Ty::Number, true);
            return make("(" + value(a) + (op == "AND" ? " & " : " | ") + value(b) + ")", Ty::Number);
        }
        if (op == "XOR" || op == "EQV" || op == "IMP") {
            if (a.logical || b.logical) {
                const std::string x = truth(a), y = truth(b);
                if (op == "XOR") return make("(" + x + " <> " + y + ")", Ty::Number, true);
                if (op == "EQV") return make("(" + x + " = " + y + ")", Ty::Number, true);
                return make("(NOT " + x + " OR " + y + ")", Ty::Number, true);
            }
            const std::string x = value(a), y = value(b);
            const std::string exclusive = "((" + x + " | " + y + ") - (" + x + " & " + y + "))";
            if (op == "XOR") return make(exclusive, Ty::Number);
            if (op == "EQV") return make("(~" + exclusive + ")", Ty::Number);
            return make("(~" + x + " | " + y + ")", Ty::Number);
        }
        // Sums and differences of Currency amounts, and their products by whole numbers, are
        // worked in ten-thousandths: exact to the last of the four decimals, as in Jet.
        if ((op == "+" || op == "-") && a.scaled && b.scaled) return scaledOut("(" + a.sql + " " + op + " " + b.sql + ")");
        if (op == "*" && a.scaled != b.scaled && (a.scaled ? whole(b) : whole(a)))
            return scaledOut("(" + (a.scaled ? a.sql : value(a)) + " * " + (b.scaled ? b.sql : value(b)) + ")");
        const std::string x = value(a), y = value(b);
        if (op == "&") return make("jet_concat(" + x + ", " + y + ")", Ty::Text);
        if (op == "+") {
            if (numeric(a.ty) && numeric(b.ty)) return make("(" + x + " + " + y + ")", Ty::Number);
            if (a.ty == Ty::Text && b.ty == Ty::Text) return make("(" + x + " || " + y + ")", Ty::Text);
            return make("jet_add(" + x + ", " + y + ")", a.ty == Ty::Date || b.ty == Ty::Date ? Ty::Date : Ty::Unknown);
        }
        if (op == "-") {
            if (numeric(a.ty) && numeric(b.ty)) return make("(" + x + " - " + y + ")", Ty::Number);
            return make("jet_sub(" + x + ", " + y + ")", a.ty == Ty::Date && b.ty != Ty::Date ? Ty::Date : Ty::Unknown);
        }
        if (op == "*") return make("(" + x + " * " + y + ")", Ty::Number);
        if (op == "/") return make("jet_div(" + x + ", " + y + ")", Ty::Number);
        if (op == "\\") return make("jet_intdiv(" + x + ", " + y + ")", Ty::Number);
        if (op == "MOD") return make("jet_mod(" + x + ", " + y + ")", Ty::Number);
        return make("jet_pow(" + x + ", " + y + ")", Ty::Number);
    }

    // Jet accepts the bounds in either order.
    Out between(const Expr& e, const Scope& scope) {
        Out x = emit(*e.args[0], scope), lo = emit(*e.args[1], scope), hi = emit(*e.args[2], scope);
        refuseMismatch(x, *e.args[0], lo, *e.args[1]);
        refuseMismatch(x, *e.args[0], hi, *e.args[2]);
        std::string l = value(lo), h = value(hi);
        if (lo.literal && hi.literal && lo.ty == hi.ty && lo.ty != Ty::Unknown) {
            const bool swap = lo.ty == Ty::Number ? std::strtod(l.c_str(), nullptr) > std::strtod(h.c_str(), nullptr)
                              : lo.ty == Ty::Text ? compareText(e.args[1]->text, e.args[2]->text) > 0
                                                  : l > h;
            if (swap) std::swap(l, h);
        } else {
            const std::string a = l, b = h;
            l = "jet_least(" + a + ", " + b + ")";
            h = "jet_greatest(" + a + ", " + b + ")";
        }
        return make("(" + collated(x) + (e.negated ? " NOT BETWEEN " : " BETWEEN ") + l + " AND " + h + ")", Ty::Number,
                    true);
    }

    Out call(const Expr& e, const Scope& scope) {
        const std::string name = upper(e.text);
        const FunctionInfo* f = findFunction(e.text);
        if (!f) throw Error(err::UndefinedFunction, "Undefined function '" + e.text + "' in expression.");
        const int n = static_cast<int>(e.args.size()) + (e.star ? 1 : 0);
        if (n < f->minArgs || n > f->maxArgs)
            throw Error(err::SyntaxInExpression, "Wrong number of arguments used with function '" + e.text + "' in query expression.");
        if (e.star) {
            if (name != "COUNT") throw Error(err::SyntaxInExpression, "'*' is only allowed in Count(*).");
            if (pivotFilter_) return make("count(CASE WHEN " + *pivotFilter_ + " THEN 1 END)", Ty::Number);
            return make("count(*)", Ty::Number);
        }
        std::vector<Out> args;
        for (const ExprPtr& a : e.args) args.push_back(emit(*a, scope));
        if (f->aggregate && pivotFilter_)
            for (Out& a : args) a.sql = "(CASE WHEN " + *pivotFilter_ + " THEN " + value(a) + " END)", a.logical = false, a.scaled = false;
        // Sums and extremes of a Currency column are taken in ten-thousandths: exact.
        if (f->aggregate && args.size() == 1 && args[0].scaled &&
            (name == "SUM" || name == "MIN" || name == "MAX" || name == "FIRST" || name == "LAST"))
            return scaledOut(std::string(f->sqlName) + "(" + args[0].sql + ")");
        // Min and Max of text take the smallest and largest by Jet's rule.
        if ((name == "MIN" || name == "MAX") && textual(args[0].ty)) {
            args[0].sql = "(" + value(args[0]) + ")" + kCollate;
            args[0].logical = false;
        }
        if (name == "IIF") {
            // Only the branch chosen is evaluated, as Jet does in queries.
            return make("(CASE WHEN " + cond(args[0]) + " THEN " + value(args[1]) + " ELSE " + value(args[2]) + " END)",
                        args[1].ty == args[2].ty ? args[1].ty : Ty::Unknown);
        }
        if (name == "ISNULL") return make("(" + value(args[0]) + " IS NULL)", Ty::Number, true);
        if (name == "SWITCH") {
            if (args.size() % 2) throw Error(err::SyntaxInExpression, "Switch needs pairs of conditions and values.");
            std::string sql = "(CASE";
            for (size_t i = 0; i < args.size(); i += 2) sql += " WHEN " + cond(args[i]) + " THEN " + value(args[i + 1]);
            return make(sql + " END)", Ty::Unknown);
        }
        std::string sql = std::string(f->sqlName) + "(";
        for (size_t i = 0; i < args.size(); ++i) sql += (i ? ", " : "") + value(args[i]);
        sql += ")";
        Ty ty = Ty::Unknown;
        switch (f->result) {
        case FunctionInfo::Text: ty = Ty::Text; break;
        case FunctionInfo::Number: ty = Ty::Number; break;
        case FunctionInfo::Date: ty = Ty::Date; break;
        case FunctionInfo::Any: ty = f->aggregate && !args.empty() ? args[0].ty : Ty::Unknown; break;
        }
        return make(sql, ty);
    }
};

}  // namespace

std::vector<std::vector<std::optional<std::string>>> Catalog::rows(const std::string&) {
    throw Error(err::NotSupported, "This catalog cannot read rows, so a crosstab needs its columns listed (PIVOT ... IN (...)).");
}

Translation translate(std::string_view jet, Catalog& catalog, bool failOnError) {
    return Translator(catalog).run(jet, failOnError);
}

}  // namespace engine::sql
