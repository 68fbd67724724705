// The translator's statements: SELECT (with TOP, UNION and crosstabs) and the changes INSERT,
// UPDATE and DELETE.

#include <functional>

#include "engine/error.h"
#include "engine/sql/lexer.h"
#include "engine/sql/translate_internal.h"

namespace engine::sql::translate_detail {

std::vector<Translator::OutCol> Translator::columns(const Select& s, const Scope& scope) {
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
std::string Translator::qualifierOf(const Expr& col, const Scope& scope) {
    if (!col.qualifier.empty()) return col.qualifier;
    for (const Src& src : scope.sources)
        for (const std::string& f : src.fields)
            if (iequals(f, col.text)) return src.alias;
    return "";
}

SelectOut Translator::select(const Select& s, Scope& scope, const Scope* parent, const Transform* crosstab) {
    scope.parent = parent;
    const bool whereOutside = inWhere_;
    inWhere_ = false;
    std::string fromSql;
    for (const Source& src : s.from) fromSql += (fromSql.empty() ? "" : ", ") + from(src, scope);

    SelectOut out;
    std::vector<OutCol> cols = columns(s, scope);
    // The members of a UNION share their columns, and In (SELECT ...) compares them with
    // amounts: Currency goes out as an amount there, so that a column has one unit.
    if (s.unionNext || amountsOut_ > 0)
        for (OutCol& c : cols)
            if (c.scaled) c.sql = "jet_unscale(" + c.sql + ")", c.scaled = false;
    // An aggregate in WHERE would reach SQLite as a misuse it names in its own words; Jet refuses it
    // (a subquery of the condition has aggregates of its own: select() clears the flag for it).
    inWhere_ = true;
    const std::string where = s.where ? " WHERE " + cond(emit(*s.where, scope)) : "";
    inWhere_ = false;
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
        out.types.push_back(c.ty);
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
    inWhere_ = whereOutside;
    return out;
}

// Jet's TOP n [PERCENT] keeps every row tied with the last one kept: rows are ranked by the
// sort keys and cut by rank, not by count.
template <class Keys>
std::string Translator::topSelect(const Select& s, const std::string& head, const std::string& list, const std::string& body,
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
std::vector<Translator::OutCol> Translator::pivotColumns(const Transform& t, const Scope& scope, const std::string& fromSql, const std::string& where) {
    const Out pivot = emit(*t.pivot, scope);
    std::vector<std::pair<std::string, std::string>> values;  // SQL literal, heading
    if (!t.headings.empty()) {
        for (const ExprPtr& h : t.headings) {
            Out v = emit(*h, scope);
            values.emplace_back(value(v), h->kind == Expr::Kind::String || h->kind == Expr::Kind::Number ? h->text : v.sql);
        }
    } else if (mode_ == Parameters::List || (mode_ == Parameters::Refuse && !params_.empty())) {
        // Listing the parameters reads no rows: the cells are looked at once, for theirs. A
        // statement that will be refused for its parameters needs none either, and so counts
        // every one of them.
        const std::string none = "NULL";
        pivotFilter_ = &none;
        emit(*t.value, scope);
        pivotFilter_ = nullptr;
    } else {
        // Values that differ only in letter case make one column, as they compare equal.
        const std::string sql = "SELECT quote(\"v\"), CASE WHEN \"v\" IS NULL THEN '<>' ELSE jet_format(\"v\") END FROM (SELECT " +
                                value(pivot) + " AS \"v\" FROM " + fromSql + where + ") GROUP BY \"v\"" + kCollate + " ORDER BY \"v\"" + kCollate;
        for (const auto& row : params_.empty() ? catalog_.rows(sql) : catalog_.rows(sql, params_))
            if (row.size() == 2 && row[0]) values.emplace_back(*row[0], row[1].value_or("<>"));
    }
    std::vector<OutCol> cols;
    for (const auto& [literal, heading] : values) {
        const std::string filter = "((" + value(pivot) + ") IS (" + literal + ")" + kCollate + ")";
        pivotFilter_ = &filter;
        Out cell = emit(*t.value, scope);
        pivotFilter_ = nullptr;
        // A cell with no rows is empty (Null), also for Count.
        cols.push_back({"(CASE WHEN count(CASE WHEN " + filter + " THEN 1 END) = 0 THEN NULL ELSE " + value(cell) + " END)", heading, "", cell.ty});
    }
    return cols;
}

std::string Translator::fieldName(const Expr& col, const Scope& scope) {
    for (const Src& src : scope.sources) {
        if (!col.qualifier.empty() && !iequals(src.alias, col.qualifier)) continue;
        for (const std::string& f : src.fields)
            if (iequals(f, col.text)) return f;
    }
    return col.text;
}

std::string Translator::insert(const Insert& ins, bool failOnError, std::string& target) {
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
        for (size_t i = 0; i < ins.values.size(); ++i) {
            const Out v = emit(*ins.values[i], none);
            noteFieldType(v, fieldTypeOf(t, cols[i]));
            vals += (i ? ", " : "") + yesNoValue(stored(v, scaledField(cols[i])), isYesNo(t, cols[i]));
        }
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

int Translator::fieldTypeOf(const TableInfo& t, const std::string& field) {
    for (size_t i = 0; i < t.fields.size() && i < t.types.size(); ++i)
        if (iequals(t.fields[i], field)) return t.types[i] == kScaledCurrency ? kJetTypeCurrency : t.types[i];
    return 0;
}

// Jet stores any number in a Yes/No field as True (-1) or False (0).
bool Translator::isYesNo(const TableInfo& t, const std::string& field) {
    for (size_t i = 0; i < t.fields.size() && i < t.types.size(); ++i)
        if (iequals(t.fields[i], field)) return t.types[i] == kJetTypeBoolean;
    return false;
}

// A single-table UPDATE or DELETE names its columns bare at top level (SQLite has no alias
// there), and fully qualified from inside a subquery.
Scope Translator::targetScope(const TableInfo& t, const std::string& alias) {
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

std::string Translator::update(const Update& up, bool failOnError, std::string& target) {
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
        noteFieldType(v, fieldTypeOf(t, fieldName(*a.column, scope)));
        sets += (sets.empty() ? "" : ", ") + c.sql + " = " + yesNoValue(stored(v, c.scaled), isYesNo(t, fieldName(*a.column, scope)));
    }
    std::string sql = head + physical(t) + " SET " + sets;
    if (up.where) sql += " WHERE " + cond(emit(*up.where, scope));
    return sql;
}

std::string Translator::del(const Delete& d, std::string& target) {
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

}  // namespace engine::sql::translate_detail
