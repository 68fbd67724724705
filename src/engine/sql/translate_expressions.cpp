// The translator's expressions: column references, operators (long chains worked flat), Between
// and calls to Jet's functions.

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/sql/functions.h"

#include "engine/error.h"
#include "engine/sql/lexer.h"
#include "engine/sql/translate_internal.h"

namespace engine::sql::translate_detail {

size_t Translator::addParam(const std::string& name, int type) {
    for (size_t i = 0; i < params_.size(); ++i) {
        if (!iequals(params_[i].name, name)) continue;
        if (type) params_[i].type = type;
        return i;
    }
    params_.push_back({name, type, 0});
    return params_.size() - 1;
}

void Translator::noteFieldType(const Out& v, int jetType) {
    if (v.param < 0 || params_[static_cast<size_t>(v.param)].type || jetType < kJetTypeBoolean || jetType > kJetTypeDate) return;
    params_[static_cast<size_t>(v.param)].contextType = jetType;
}

// The placeholder SQLite binds the value to: the same one wherever the name is used again.
Out Translator::parameter(const std::string& name) {
    const size_t i = addParam(name);
    const int type = params_[i].type;
    Out o = make("?" + std::to_string(kParameterBase + static_cast<int>(i) + 1), type ? typeOfField(type) : Ty::Unknown);
    o.param = static_cast<int>(i);
    return o;
}

// A value typed for an undeclared parameter is text; compared with a date or a number it is read
// as one, as Jet converts it to the field's type.
void Translator::noteContext(const Out& a, const Out& b) {
    for (auto [p, other] : {std::pair(&a, &b), std::pair(&b, &a)}) {
        if (p->param < 0 || params_[static_cast<size_t>(p->param)].type) continue;
        int& context = params_[static_cast<size_t>(p->param)].contextType;
        if (other->ty == Ty::Date) context = kJetTypeDate;
        else if (other->ty == Ty::Number && !context) context = kJetTypeDouble;
    }
}

std::string Translator::value(const Out& o) {
    if (o.scaled) return "jet_unscale(" + o.sql + ")";
    return o.logical ? "(-" + o.sql + ")" : o.sql;
}

// What goes into a field: a Currency field of ours takes ten-thousandths (a literal read from
// its text, so that every legal amount arrives exactly).
std::string Translator::stored(const Out& v, bool scaledTarget) {
    if (!scaledTarget) return value(v);
    if (v.scaled) return v.sql;
    if (!v.number.empty()) return "jet_scale(" + quoteText(v.number) + ")";
    return "jet_scale(" + value(v) + ")";
}

Out Translator::scaledOut(std::string sql) {
    Out o = make(std::move(sql), Ty::Number);
    o.scaled = true;
    return o;
}

bool Translator::whole(const Out& o) {
    return !o.number.empty() && o.number.find_first_not_of("-0123456789") == std::string::npos;
}

Out Translator::make(std::string sql, Ty ty, bool logical) {
    Out o;
    o.sql = std::move(sql);
    o.ty = ty;
    o.logical = logical;
    return o;
}

Out Translator::column(const Expr& e, const Scope& scope) {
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
            if (portable_ && o.scaled) {
                // A rule compares amounts: SQLite's own division stands in for jet_unscale.
                o.sql = "(" + o.sql + " / 10000.0)";
                o.scaled = false;
            }
            o.foldedKey = std::any_of(hit->foldedKeys.begin(), hit->foldedKeys.end(),
                                      [&](const std::string& k) { return iequals(k, hit->fields[index]); });
            return o;
        }
    }
    if (e.qualifier.empty() && scope.outputAliases)
        for (const std::string& a : *scope.outputAliases)
            if (iequals(a, e.text)) return make(quoteIdent(a), Ty::Unknown);
    return parameter(!e.path.empty() ? e.path : e.qualifier.empty() ? e.text : "[" + e.qualifier + "].[" + e.text + "]");
}

Out Translator::emit(const Expr& e, const Scope& scope) {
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
        std::string sql = portable_ && e.args[1]->kind == Expr::Kind::String ? "(upper(" + value(a) + ") GLOB " + quoteText(globPattern(e.args[1]->text)) + ")"
                                                                             : "jet_like(" + value(a) + ", " + value(p) + ")";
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
                noteContext(a, item);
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
bool Translator::asText(const Out& a, const Out& b) {
    return !(numeric(a.ty) || numeric(b.ty) || a.ty == Ty::Date || b.ty == Ty::Date);
}

std::string Translator::collated(const Out& o) {
    if (!textual(o.ty)) return value(o);
    return "(" + value(o) + ")" + kCollate;
}

// Jet refuses to compare a Text field with a number (3464) rather than convert either side.
bool Translator::numberLiteral(const Expr& e) {
    if (e.kind == Expr::Kind::Unary && e.op == "-") return numberLiteral(*e.args[0]);
    return e.kind == Expr::Kind::Number || e.kind == Expr::Kind::Bool;
}

void Translator::refuseMismatch(const Out& a, const Expr& ea, const Out& b, const Expr& eb) {
    for (auto [field, fe, other] : {std::tuple(&a, &ea, &eb), std::tuple(&b, &eb, &ea)}) {
        if (field->column && field->ty == Ty::Text && numberLiteral(*other))
            throw Error(kCriteriaMismatch, "Data type mismatch in criteria expression: the Text field '" + fe->text +
                                               "' is compared with a number.");
    }
}

// A chain a op b op c ... leans left and is as deep as it is long. Its spine is walked with a
// loop, and a run of one operator goes to SQLite flat (Or and And in balanced groups, & as one
// call), so that neither this translator nor SQLite's parser needs a level per term.
Out Translator::binary(const Expr& e, const Scope& scope) {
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

// The run `op` joins a and b into, as combine would write it; nullptr when it is no such run.
const char* Translator::chainKind(const std::string& op, const Out& a, const Out& b) {
    if (op == "OR" && (a.logical || b.logical)) return kOrChain;
    if (op == "AND" && (a.logical || b.logical)) return kAndChain;
    if (a.scaled || b.scaled) return nullptr;  // Currency arithmetic stays exact in combine
    if ((op == "+" || op == "-") && numeric(a.ty) && numeric(b.ty)) return kSumChain;
    if (op == "*") return kProductChain;
    if (op == "&") return kConcatChain;
    return nullptr;
}

std::string Translator::chainTerm(const char* kind, const Out& o) {
    return kind == kOrChain || kind == kAndChain ? o.sql : value(o);
}

// Writes the gathered run into `acc` (whose type the run already set) and empties it.
void Translator::flush(Chain& run, Out& acc) {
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

std::string Translator::grouped(const std::vector<std::string>& terms, size_t from, size_t to, const std::string& op) {
    const size_t n = to - from;
    const size_t step = n <= kGroup ? 1 : groupSize(n);
    std::string sql = "(";
    for (size_t i = from; i < to; i += step)
        sql += (i > from ? op : "") + (step == 1 ? terms[i] : grouped(terms, i, std::min(to, i + step), op));
    return sql + ")";
}

size_t Translator::groupSize(size_t n) {
    size_t step = 1;
    while (step * kGroup < n) step *= kGroup;
    return step;
}

// SQLite takes at most 127 arguments to a function.
std::string Translator::concatenated(const std::vector<std::string>& terms, size_t from, size_t to) {
    const size_t n = to - from;
    const size_t step = n <= kGroup ? 1 : groupSize(n);
    std::string sql = "jet_concat(";
    for (size_t i = from; i < to; i += step)
        sql += (i > from ? ", " : "") + (step == 1 ? terms[i] : concatenated(terms, i, std::min(to, i + step)));
    return sql + ")";
}

// One operator of a chain: `e` is its node, `a` and `b` its operands as emitted.
Out Translator::combine(const Expr& e, const Out& a, const Out& b) {
    const std::string& op = e.op;
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        refuseMismatch(a, *e.args[0], b, *e.args[1]);
        noteContext(a, b);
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
Out Translator::between(const Expr& e, const Scope& scope) {
    Out x = emit(*e.args[0], scope), lo = emit(*e.args[1], scope), hi = emit(*e.args[2], scope);
    refuseMismatch(x, *e.args[0], lo, *e.args[1]);
    refuseMismatch(x, *e.args[0], hi, *e.args[2]);
    for (const Out* bound : {&lo, &hi}) noteContext(x, *bound);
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

Out Translator::call(const Expr& e, const Scope& scope) {
    const std::string name = upper(e.text);
    const FunctionInfo* f = findFunction(e.text);
    if (!f) throw Error(err::UndefinedFunction, "Undefined function '" + e.text + "' in expression.");
    const int n = static_cast<int>(e.args.size()) + (e.star ? 1 : 0);
    if (n < f->minArgs || n > f->maxArgs)
        throw Error(err::SyntaxInExpression, "Wrong number of arguments used with function '" + e.text + "' in query expression.");
    if (e.star) {
        if (name != "COUNT") throw Error(err::SyntaxInExpression, "'*' is only allowed in Count(*).");
        if (inWhere_)
            throw Error(kAggregateInWhere, "Cannot have aggregate function in WHERE clause: Count(*) (put a condition on a total in the HAVING clause).");
        if (pivotFilter_) return make("count(CASE WHEN " + *pivotFilter_ + " THEN 1 END)", Ty::Number);
        return make("count(*)", Ty::Number);
    }
    if (f->aggregate && inWhere_)
        throw Error(kAggregateInWhere, "Cannot have aggregate function in WHERE clause: " + e.text +
                                           " (put a condition on a total in the HAVING clause).");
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

}  // namespace engine::sql::translate_detail
