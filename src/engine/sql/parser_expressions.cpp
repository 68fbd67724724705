// The parser's expressions: operators by precedence, literals, calls and column references.

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/sql/dates.h"
#include "engine/sql/functions.h"

#include "engine/sql/parser_internal.h"

namespace engine::sql::parser_detail {

// Parses an expression owned by a clause. `clauseError` is raised when the clause holds no
// expression at all; a fault inside one raises 3075 quoting the whole expression.
ExprPtr Parser::clauseExpr(int clauseError, const char* what) {
    // Nothing has been consumed yet, so an empty clause gets its own error number; once parsing
    // starts, any ExprFault becomes 3075.
    if (!startsExpr()) fail(clauseError, what);
    const size_t start = peek().pos;
    try {
        ExprPtr e = expr();
        // expr() simply stops at the first token it can't use, so leftovers are caught here. In
        // WHERE a b it returns a, and b neither continues the expression nor ends the clause,
        // which makes it a missing operator.
        if (!endsClause(peek())) throw ExprFault{peek().pos};
        return e;
    } catch (const ExprFault& f) {
        // The quote runs from the clause's first token to the clause's end, not just to the fault:
        // for WHERE a = b c ORDER BY d the fault is at c and the message quotes 'a = b c'.
        throw Error(err::SyntaxInExpression,
                    "Syntax error (missing operator) in query expression '" + span(start, clauseEnd(f.pos)) + "'.");
    }
}

// Whether the next token begins an expression. A keyword that names a function too (Asc,
// Left, Right) does when a '(' follows.
bool Parser::startsExpr() const {
    const Token& t = peek();
    if (t.type == T::End) return false;
    if (t.type == T::Symbol) return t.text == "(" || t.text == "-" || t.text == "+";
    if (t.type == T::Word && reserved(t))
        return t.isWord("NOT") || t.isWord("NULL") || t.isWord("TRUE") || t.isWord("FALSE") || t.isWord("EXISTS") ||
               t.isWord("LEFT") || t.isWord("RIGHT") || (peek(1).isSymbol("(") && findFunction(t.text));
    return true;
}

// Tokens that may legally follow a finished expression. Commas and closing parentheses are left
// for the caller to consume. isWord matches bare words only, so a bracketed [From] never ends a
// clause.
bool Parser::endsClause(const Token& t) const {
    if (t.type == T::End) return true;
    if (t.type == T::Symbol) return t.text == ";" || t.text == ")" || t.text == ",";
    for (const char* w : {"FROM", "WHERE", "ORDER", "GROUP", "HAVING", "UNION", "AS", "ASC", "DESC", "INNER", "LEFT",
                          "RIGHT", "ON", "INTO", "SET", "PIVOT", "SELECT"})
        if (t.isWord(w)) return true;
    return false;
}

// Offset where the clause holding `pos` ends: the next clause word outside parentheses.
size_t Parser::clauseEnd(size_t pos) const {
    // Only parentheses opened from `pos` on are counted, so a ')' that closes one opened earlier
    // takes the depth to -1 and ends the clause there. This keeps a fault inside a subquery from
    // quoting text beyond it.
    int depth = 0;
    for (const Token& t : toks_) {
        if (t.pos < pos) continue;
        if (t.type == T::End) return t.pos;
        if (t.isSymbol("(")) ++depth;
        if (t.isSymbol(")") && --depth < 0) return t.pos;
        if (depth == 0 && (t.isSymbol(";") || t.isWord("FROM") || t.isWord("WHERE") || t.isWord("ORDER") ||
                           t.isWord("GROUP") || t.isWord("HAVING") || t.isWord("UNION")))
            return t.pos;
    }
    return text_.size();
}

// Joins two operands into a node spanning from the start of the left one to the end of the right
// one. The count runs over the whole statement, subqueries included, and is needed because chains
// of operators are read in loops that take no Nest level. The 40,000th operator passes and the
// next one throws.
ExprPtr Parser::binary(std::string op, ExprPtr a, ExprPtr b) {
    if (++operators_ > kMaxOperators)
        throw Error(err::QueryTooComplex, "Query is too complex: it has more than " + std::to_string(kMaxOperators) +
                                              " operators (a list of values is cheaper as In (...)).");
    auto e = node(Expr::Kind::Binary, a->pos);
    e->op = std::move(op);
    e->end = b->end;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
}

// Precedence, loosest first: Imp, Eqv, Xor, Or, And, Not, comparison, &, + -, Mod, \, * /,
// unary -, ^.
ExprPtr Parser::expr() {
    // Parentheses, call arguments and In lists all come back through here, so each takes a level.
    // The destructor gives it back even when a fault is thrown.
    Nest nest(*this);
    return logical(0);
}

// `level` indexes `ops`, loosest first, and 5 passes on to Not. The right operand is read one
// level tighter, so a OR b AND c becomes a OR (b AND c), while the loop groups equal operators
// from the left: (a AND b) AND c.
ExprPtr Parser::logical(int level) {
    static const char* ops[] = {"IMP", "EQV", "XOR", "OR", "AND"};
    if (level == 5) return notExpr();
    ExprPtr left = logical(level + 1);
    while (peek().isWord(ops[level])) {
        next();
        left = binary(ops[level], std::move(left), logical(level + 1));
    }
    return left;
}

// Not binds looser than comparison: NOT a = b is NOT (a = b). Repeated Nots recurse, hence a
// nesting level for each.
ExprPtr Parser::notExpr() {
    if (peek().isWord("NOT")) {
        Nest nest(*this);
        auto e = node(Expr::Kind::Unary, next().pos);
        e->op = "NOT";
        e->args.push_back(notExpr());
        e->end = e->args[0]->end;
        return e;
    }
    return comparison();
}

// Operands are read by concat(), so a LIKE "x" & b takes the whole concatenation as its pattern.
// The loop groups from the left: a = b = c is (a = b) = c.
ExprPtr Parser::comparison() {
    ExprPtr left = concat();
    while (true) {
        const Token& t = peek();
        if (t.type == T::Symbol && (t.text == "=" || t.text == "<>" || t.text == "<" || t.text == ">" ||
                                    t.text == "<=" || t.text == ">=")) {
            std::string op = next().text;
            left = binary(op, std::move(left), concat());
            continue;
        }
        bool negated = false;
        // Not is consumed only when Like, In or Between follows, so one of the branches below is
        // sure to use `negated`.
        if (t.isWord("NOT") && (peek(1).isWord("LIKE") || peek(1).isWord("IN") || peek(1).isWord("BETWEEN"))) {
            next();
            negated = true;
        }
        if (acceptWord("LIKE")) {
            auto e = node(Expr::Kind::Like, left->pos);
            e->negated = negated;
            e->args.push_back(std::move(left));
            e->args.push_back(concat());
            e->end = e->args[1]->end;
            left = std::move(e);
        } else if (acceptWord("BETWEEN")) {
            auto e = node(Expr::Kind::Between, left->pos);
            e->negated = negated;
            e->args.push_back(std::move(left));
            e->args.push_back(concat());
            if (!acceptWord("AND")) throw ExprFault{peek().pos};
            // concat() stops before a logical word, so the first And belongs to Between and a
            // later one to logical(): a BETWEEN 1 AND 2 AND b is (a BETWEEN 1 AND 2) AND b. The
            // arguments are value, lower bound, upper bound.
            e->args.push_back(concat());
            e->end = e->args[2]->end;
            left = std::move(e);
        } else if (acceptWord("IN")) {
            auto e = node(Expr::Kind::In, left->pos);
            e->negated = negated;
            e->args.push_back(std::move(left));
            if (!acceptSymbol("(")) throw ExprFault{peek().pos};
            // args[0] is the tested value; the candidates are either `sub` or args[1] onwards. An
            // empty list faults, since expr() finds no operand at the ')'.
            if (peek().isWord("SELECT")) {
                e->sub = select();
            } else {
                do e->args.push_back(expr());
                while (acceptSymbol(","));
            }
            e->end = peek().end;
            if (!acceptSymbol(")")) throw ExprFault{peek().pos};
            left = std::move(e);
        } else if (t.isWord("IS")) {
            next();
            auto e = node(Expr::Kind::IsNull, left->pos);
            e->negated = acceptWord("NOT");
            e->end = peek().end;
            if (!acceptWord("NULL")) throw ExprFault{peek().pos};
            e->args.push_back(std::move(left));
            left = std::move(e);
        } else {
            return left;
        }
    }
}

// Looks without consuming, and returns the table's spelling, so mod in any letter case yields
// "MOD".
const char* Parser::arithmeticOp(size_t level) const {
    for (const char* op : kArithmetic[level].ops)
        if (op && (kArithmetic[level].word ? peek().isWord(op) : peek().isSymbol(op))) return op;
    return nullptr;
}

ExprPtr Parser::arithmetic(size_t level) {
    if (level == kArithmetic.size()) return unary();
    ExprPtr left = arithmetic(level + 1);
    while (const char* op = arithmeticOp(level)) {
        next();
        left = binary(op, std::move(left), arithmetic(level + 1));
    }
    return left;
}

ExprPtr Parser::unary() {
    if (peek().isSymbol("-")) {
        Nest nest(*this);
        auto e = node(Expr::Kind::Unary, next().pos);
        e->op = "-";
        e->args.push_back(unary());
        e->end = e->args[0]->end;
        return e;
    }
    // A plus sign leaves no node, but still takes a level because it recurses.
    if (peek().isSymbol("+")) {
        Nest nest(*this);
        next();
        return unary();
    }
    return power();
}

// Powers group from the left: 2^3^2 is (2^3)^2, or 64. A signed exponent goes through unary(),
// which returns here and takes the rest of the chain: 2^-1^2 is 2^(-(1^2)).
ExprPtr Parser::power() {
    ExprPtr left = primary();
    while (peek().isSymbol("^")) {
        next();
        // -2^2 is -(2^2), but 2^-1 takes the sign into the exponent
        ExprPtr right = peek().isSymbol("-") ? unary() : primary();
        left = binary("^", std::move(left), std::move(right));
    }
    return left;
}

ExprPtr Parser::primary() {
    const Token& t = peek();
    switch (t.type) {
    case T::Number: {
        // A number beyond a Double's range would reach SQLite as infinity.
        errno = 0;
        const double d = std::strtod(t.text.c_str(), nullptr);
        // ERANGE can also report a number too small to represent; the size test lets that through,
        // so 1e-400 is accepted and 1e400 overflows.
        if (!std::isfinite(d) || (errno == ERANGE && std::fabs(d) > 1))
            throw Error(err::Overflow, "Overflow: the number " + t.text + " in query expression '" + span(t.pos, t.end) +
                                           "' is beyond the range of a Double.");
        auto e = node(Expr::Kind::Number, t.pos);
        // The node keeps the digits as written; `d` serves only for the range check.
        e->text = t.text;
        e->end = t.end;
        next();
        return e;
    }
    case T::String: {
        auto e = node(Expr::Kind::String, t.pos);
        e->text = t.text;
        e->end = t.end;
        next();
        return e;
    }
    case T::Date: {
        auto d = parseJetDate(t.text);
        if (!d)
            throw Error(err::SyntaxInExpression,
                        "Syntax error in date in query expression '" + span(t.pos, t.end) + "'.");
        auto e = node(Expr::Kind::Date, t.pos);
        // The date is normalised here, so the node no longer depends on how it was typed.
        e->text = d->iso();
        e->end = t.end;
        next();
        return e;
    }
    case T::Symbol:
        if (t.text == "(") {
            const size_t pos = next().pos;
            ExprPtr e;
            if (peek().isWord("SELECT")) {
                e = node(Expr::Kind::Subquery, pos);
                e->sub = select();
            } else {
                // Parentheses around an expression add no node of their own; the shape of the tree
                // carries the grouping.
                e = expr();
            }
            e->end = peek().end;
            if (!acceptSymbol(")")) throw ExprFault{peek().pos};
            return e;
        }
        throw ExprFault{t.pos};
    case T::End:
        throw ExprFault{t.pos};
    case T::Word:
        if (t.isWord("NULL")) {
            auto e = node(Expr::Kind::Null, t.pos);
            e->end = next().end;
            return e;
        }
        // Must precede the reserved() test below, which would reject True, False and On.
        for (const char* w : {"TRUE", "YES", "ON", "FALSE", "NO", "OFF"}) {
            // Yes/No/On/Off are names when a table has such a field; a bracketed [Yes] always is.
            if (t.isWord(w) && !(peek(1).isSymbol(".") || peek(1).isSymbol("!") || peek(1).isSymbol("("))) {
                auto e = node(Expr::Kind::Bool, t.pos);
                e->boolValue = iequals(w, "TRUE") || iequals(w, "YES") || iequals(w, "ON");
                e->end = next().end;
                return e;
            }
        }
        // Must precede the call test below, or EXISTS (SELECT ...) would be read as a function
        // call.
        if (t.isWord("EXISTS")) {
            auto e = node(Expr::Kind::Exists, next().pos);
            if (!acceptSymbol("(") || !peek().isWord("SELECT")) throw ExprFault{peek().pos};
            e->sub = select();
            e->end = peek().end;
            if (!acceptSymbol(")")) throw ExprFault{peek().pos};
            return e;
        }
        // Tested before reserved(), so that Left(...) and Right(...) work as functions although
        // both are reserved words. The name isn't looked up here.
        if (peek(1).isSymbol("(")) return call();
        if (reserved(t)) throw ExprFault{t.pos};
        return column();
    case T::Name:
        return column();
    }
    throw ExprFault{t.pos};
}

// The caller has already seen a word followed by '(', so both are taken unchecked. An empty
// argument list is allowed, and a '*' must be the only argument.
ExprPtr Parser::call() {
    auto e = node(Expr::Kind::Call, peek().pos);
    e->text = next().text;
    next();  // (
    if (peek().isSymbol("*")) {
        next();
        e->star = true;
    } else if (!peek().isSymbol(")")) {
        do e->args.push_back(expr());
        while (acceptSymbol(","));
    }
    e->end = peek().end;
    if (!acceptSymbol(")")) throw ExprFault{peek().pos};
    return e;
}

// name, t.name, t!name, [t].[name], and names of more parts ([Forms]![Orders]![OrderID]), which
// name no field: those are parameters.
ExprPtr Parser::column() {
    // The last part is the field and the earlier ones form the qualifier, joined by '!' whichever
    // separator was typed. [Forms]![Orders]![OrderID] gives text OrderID and qualifier
    // Forms!Orders.
    auto e = node(Expr::Kind::Column, peek().pos);
    std::vector<std::string> parts;
    e->path = dottedName(parts);
    e->end = toks_[i_ - 1].end;
    e->text = std::move(parts.back());
    parts.pop_back();
    for (size_t i = 0; i < parts.size(); ++i) e->qualifier += (i ? "!" : "") + parts[i];
    return e;
}

std::string Parser::dottedName(std::vector<std::string>& parts) {
    parts.push_back(next().text);
    std::string path = "[" + parts.back() + "]";
    // A separator is consumed only when a name follows, so in t.* the '.' stays for the caller.
    // Reserved words count as names here.
    while ((peek().isSymbol(".") || peek().isSymbol("!")) && (peek(1).type == T::Name || peek(1).type == T::Word)) {
        path += next().text;
        parts.push_back(next().text);
        path += "[" + parts.back() + "]";
    }
    // A single name is returned bare; longer ones keep brackets and separators, so T.FROM gives
    // [T].[FROM].
    return parts.size() == 1 ? parts[0] : path;
}

}  // namespace engine::sql::parser_detail
