/*
 * Turns the attribute rows of one stored Jet query back into a single SQL statement. A first pass
 * sorts the rows by attribute into one working structure, keeping row order within each group, and
 * the query's kind then picks the statement form. Small helpers each write one stretch of text
 * (select head, output columns, FROM list, trailing clauses), and the kinds combine them
 * differently. The working structure points into the caller's rows, so those must stay alive and
 * unchanged until the text is built. Nothing is parsed or validated: stored expressions are copied
 * as they stand.
 */
#include "engine/jet/reader/queries.h"

#include <algorithm>
#include <cctype>

namespace engine::jet {

namespace {

// MSysQueries.Attribute: which part of the query a row holds.
enum Attribute {
    kType = 1,        // Flag: the query's kind; Name1 the target table or connect text; Expression the SQL of some kinds
    kParameter = 2,   // Name1 name, Flag data type
    kFlags = 3,       // Flag: DISTINCT and the like; Name1 the TOP count
    kRemoteDb = 4,    // Name1 the other database, Name2 its connect text
    kTable = 5,       // Name1 table, Name2 alias, Expression a subquery (union parts)
    kColumn = 6,      // Expression, Name1 alias, Name2 target field (append, update); Flag crosstab role
    kJoin = 7,        // Name1 left, Name2 right, Expression condition, Flag kind
    kWhere = 8,
    kGroupBy = 9,     // Flag 1: the crosstab's column heading (not grouped)
    kHaving = 10,
    kOrderBy = 11,    // Name1 "D": descending
};

enum Kind { kSelect = 1, kMakeTable = 2, kAppend = 3, kUpdate = 4, kDelete = 5, kCrosstab = 6, kDdl = 7, kPassThrough = 8, kUnion = 9 };

// Flags of the kFlags row.
constexpr long kSelectStar = 1, kDistinct = 2, kOwnerAccess = 4, kDistinctRow = 8, kTop = 16, kPercent = 32;
// Has the same value as kDistinct, so bit 2 can only be read once the query's kind is known.
constexpr long kUnionDistinct = 2;  // a union without it is UNION ALL

// Crosstab roles of kColumn rows.
constexpr long kPivot = 1, kRowHeading = 2;

// Leaves a name bare only if it starts with a letter or underscore and continues with letters,
// digits or underscores; anything else, even an empty name, is bracketed. "Qty2" stays as it is,
// while "2Qty" becomes "[2Qty]" and "Unit Price" becomes "[Unit Price]". The casts to unsigned
// char matter because the cctype functions are undefined for negative char values.
std::string bracket(const std::string& name) {
    const bool plain = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                       std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    return plain ? name : "[" + name + "]";
}

// Names in expressions are stored as written; a bare name that needs brackets gets them.
std::string fieldRef(const std::string& name) {
    // A dot or an opening bracket marks a reference that is already qualified or quoted;
    // bracketing "Orders.Qty" as a whole would turn it into one field name.
    return name.find_first_of("[.") != std::string::npos ? name : bracket(name);
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

// A parameter row without a flag arrives here as 0 and, like any unlisted number, is declared as
// "Value".
std::string parameterType(long type) {
    switch (type) {
    case 1: return "Bit";
    case 2: return "Byte";
    case 3: return "Short";
    case 4: return "Long";
    case 5: return "Currency";
    case 6: return "IEEESingle";
    case 7: return "IEEEDouble";
    case 8: return "DateTime";
    case 9: return "Binary";
    case 10: return "Text ( 255 )";
    case 11: return "LongBinary";
    case 12: return "Memo";
    case 15: return "Guid";
    default: return "Value";
    }
}

// The defaults describe a plain SELECT with no options, which is what results when the type or
// flags row is absent. The row pointers are borrowed from the vector given to collect.
struct Parts {
    long kind = kSelect;
    std::string target, typeExpression;
    long flags = 0;
    std::string top;
    std::string remoteDb, remoteConnect;
    std::vector<std::string> parameters;
    std::vector<const QueryRow*> tables, columns, joins, groupBy, orderBy;
    std::string where, having;
};

// Single-valued attributes overwrite, so the last such row wins, while repeatable ones accumulate
// in row order. That order becomes the order of columns, tables and sort keys in the SQL. Unknown
// attributes are ignored.
Parts collect(const std::vector<QueryRow>& rows) {
    Parts p;
    for (auto& r : rows) {
        switch (r.attribute) {
        case kType:
            p.kind = r.flag.value_or(kSelect);
            p.target = r.name1;
            p.typeExpression = r.expression;
            break;
        case kParameter: p.parameters.push_back(bracket(r.name1) + " " + parameterType(r.flag.value_or(0))); break;
        case kFlags:
            p.flags = r.flag.value_or(0);
            p.top = r.name1;
            break;
        case kRemoteDb:
            p.remoteDb = r.name1;
            p.remoteConnect = r.name2;
            break;
        case kTable: p.tables.push_back(&r); break;
        case kColumn: p.columns.push_back(&r); break;
        case kJoin: p.joins.push_back(&r); break;
        case kWhere: p.where = r.expression; break;
        case kGroupBy: p.groupBy.push_back(&r); break;
        case kHaving: p.having = r.expression; break;
        case kOrderBy: p.orderBy.push_back(&r); break;
        default: break;
        }
    }
    return p;
}

std::string column(const QueryRow& r) {
    return r.expression + (r.name1.empty() ? "" : " AS " + bracket(r.name1));
}

// The FROM list: joined tables nest as Jet writes them, the others follow with commas.
std::string fromList(const Parts& p) {
    struct Group {
        std::vector<std::string> members;  // names or aliases the joins refer to
        std::string left, on;
        bool joined = false;
        std::string text() const { return on.empty() ? left : left + " ON " + on; }
        // Only a group that is already a join needs parentheses when it becomes one side of
        // another join.
        std::string operand() const { return joined ? "(" + text() + ")" : text(); }
    };
    std::vector<Group> groups;
    for (auto* t : p.tables) {
        Group g;
        const std::string source = t->expression.empty() ? bracket(t->name1) : "(" + t->expression + ")";
        g.left = source + (t->name2.empty() ? "" : " AS " + bracket(t->name2));
        // An alias replaces the table name for matching, so a table listed twice is told apart by
        // its aliases. The name is kept unbracketed because join rows are compared with it
        // exactly.
        g.members.push_back(t->name2.empty() ? t->name1 : t->name2);
        groups.push_back(std::move(g));
    }
    auto find = [&](const std::string& name) -> long {
        for (size_t i = 0; i < groups.size(); ++i)
            for (auto& m : groups[i].members)
                if (m == name) return static_cast<long>(i);
        return -1;
    };
    for (auto* j : p.joins) {
        const long a = find(j->name1), b = find(j->name2);
        // A join naming an unlisted table is dropped; the listed tables still appear in the
        // output.
        if (a < 0 || b < 0) continue;
        // Both sides are already in one group, so the row only adds a condition: two rows for A-B
        // with x and y give "A INNER JOIN B ON x AND y". The kind of the later row is not used.
        if (a == b) {
            groups[static_cast<size_t>(a)].on += " AND " + j->expression;
            continue;
        }
        const long kind = j->flag.value_or(1);
        const char* op = kind == 2 ? " LEFT JOIN " : kind == 3 ? " RIGHT JOIN " : " INNER JOIN ";
        Group& g = groups[static_cast<size_t>(std::min(a, b))];
        // The merged group takes the lower position, which keeps the table order and stays valid
        // when the higher one is erased. Whichever position it has, the group of name1 is written
        // on the left, since swapping sides would reverse a LEFT or RIGHT join.
        Group other = groups[static_cast<size_t>(std::max(a, b))];
        const Group& left = a < b ? g : other;
        const Group& right = a < b ? other : g;
        Group merged;
        merged.left = left.operand() + op + right.operand();
        merged.on = j->expression;
        merged.joined = true;
        merged.members = left.members;
        merged.members.insert(merged.members.end(), right.members.begin(), right.members.end());
        g = std::move(merged);
        groups.erase(groups.begin() + std::max(a, b));
    }
    std::vector<std::string> items;
    for (auto& g : groups) items.push_back(g.text());
    std::string out = join(items, ", ");
    // The IN clause follows the complete list and so covers all of its tables.
    if (!p.remoteDb.empty()) out += " IN '" + p.remoteDb + "'" + (p.remoteConnect.empty() ? "" : "[" + p.remoteConnect + "]");
    return out;
}

// Appends the clauses in the order SQL requires, each only if it has content. For a crosstab, the
// column heading is left out of GROUP BY because it goes into PIVOT instead.
std::string tail(const Parts& p, bool crosstab) {
    std::string s;
    if (!p.where.empty()) s += "\nWHERE " + p.where;
    std::vector<std::string> group;
    for (auto* g : p.groupBy)
        if (!crosstab || g->flag.value_or(0) != kPivot) group.push_back(g->expression);
    if (!group.empty()) s += "\nGROUP BY " + join(group, ", ");
    if (!p.having.empty()) s += "\nHAVING " + p.having;
    std::vector<std::string> order;
    for (auto* o : p.orderBy) order.push_back(o->expression + (o->name1 == "D" ? " DESC" : ""));
    if (!order.empty()) s += "\nORDER BY " + join(order, ", ");
    return s;
}

// DISTINCT takes precedence over DISTINCTROW, and TOP needs both its flag and a count. Flags 50 (2
// + 16 + 32) with count "10" give "SELECT DISTINCT TOP 10 PERCENT ".
std::string selectHead(const Parts& p) {
    std::string s = "SELECT ";
    if (p.flags & kDistinct) s += "DISTINCT ";
    else if (p.flags & kDistinctRow) s += "DISTINCTROW ";
    if ((p.flags & kTop) && !p.top.empty()) s += "TOP " + p.top + ((p.flags & kPercent) ? " PERCENT " : " ");
    return s;
}

// In a crosstab only row headings are listed here; the caller places the value and pivot columns
// itself.
std::string outputList(const Parts& p, bool crosstab) {
    std::vector<std::string> cols;
    if (p.flags & kSelectStar) cols.push_back("*");
    for (auto* c : p.columns)
        if (!crosstab || c->flag.value_or(0) == kRowHeading) cols.push_back(column(*c));
    return join(cols, ", ");
}

}  // namespace

std::string rebuildQuerySql(const std::vector<QueryRow>& rows) {
    Parts p = collect(rows);
    std::string s;
    if (!p.parameters.empty()) s = "PARAMETERS " + join(p.parameters, ", ") + ";\n";
    // Stays empty without tables, so a query that only computes expressions gets no FROM.
    const std::string from = p.tables.empty() ? "" : "\nFROM " + fromList(p);
    switch (p.kind) {
    case kDdl:
    case kPassThrough:
        s += p.typeExpression;
        break;
    case kUnion: {
        std::vector<std::string> parts;
        for (auto* t : p.tables) {
            // Each union part is a whole stored SELECT in a table row; trailing blanks and zero
            // bytes must go, or they would land in the middle of the statement before the next
            // UNION.
            std::string part = t->expression;
            while (!part.empty() && (part.back() == '\0' || std::isspace(static_cast<unsigned char>(part.back())))) part.pop_back();
            parts.push_back(part);
        }
        s += join(parts, (p.flags & kUnionDistinct) ? "\nUNION " : "\nUNION ALL ");
        s += tail(p, false);
        break;
    }
    case kCrosstab: {
        std::string value, pivot;
        for (auto* c : p.columns) {
            const long role = c->flag.value_or(0);
            if (role == kPivot) pivot = c->expression;
            else if (role != kRowHeading) value = column(*c);
        }
        s += "TRANSFORM " + value + "\n" + selectHead(p) + outputList(p, true) + from + tail(p, true) + "\nPIVOT " + pivot;
        break;
    }
    case kMakeTable:
        s += selectHead(p) + outputList(p, false) + " INTO " + bracket(p.target) + from + tail(p, false);
        break;
    case kAppend: {
        std::vector<std::string> targets, values;
        for (auto* c : p.columns) {
            if (!c->name2.empty()) targets.push_back(fieldRef(c->name2));
            values.push_back(column(*c));
        }
        // The target list is written only if every column names a target field, because a partial
        // list would no longer match the values by position.
        s += "INSERT INTO " + bracket(p.target) + (targets.size() == values.size() && !targets.empty() ? " (" + join(targets, ", ") + ")" : "") +
             "\n" + selectHead(p) + join(values, ", ") + from + tail(p, false);
        break;
    }
    case kUpdate: {
        std::vector<std::string> sets;
        for (auto* c : p.columns) sets.push_back(fieldRef(c->name2) + " = " + c->expression);
        // UPDATE takes the table list directly, without the FROM keyword that the prepared text
        // carries.
        s += "UPDATE " + (p.tables.empty() ? std::string() : fromList(p)) + "\nSET " + join(sets, ", ") + tail(p, false);
        break;
    }
    case kDelete: {
        std::string head = "DELETE ";
        if (p.flags & kDistinctRow) head += "DISTINCTROW ";
        s += head + outputList(p, false) + from + tail(p, false);
        break;
    }
    default:
        s += selectHead(p) + outputList(p, false) + from + tail(p, false);
        break;
    }
    // Jet ends some stored texts with a zero byte.
    while (!s.empty() && (s.back() == ';' || s.back() == '\0' || std::isspace(static_cast<unsigned char>(s.back())))) s.pop_back();
    // Added after the trimming, since the option must stand before the closing semicolon. Stored
    // text may bring its own semicolon, which was removed above so that exactly one ends the
    // statement.
    if (p.flags & kOwnerAccess) s += "\nWITH OWNERACCESS OPTION";
    return s + ";";
}

}  // namespace engine::jet
