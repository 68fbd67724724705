#include "engine/sql/parser.h"

#include <array>

#include "engine/error.h"
#include "engine/sql/dates.h"
#include "engine/sql/lexer.h"

namespace engine::sql {

namespace {

using namespace ast;
using T = Token::Type;

// Clause-specific syntax errors (numbers missing from engine::err).
constexpr int kSyntaxInDelete = 3130;
constexpr int kSyntaxInJoin = 3135;
constexpr int kSyntaxInOrderBy = 3138;
constexpr int kSyntaxInSelectList = 3141;
constexpr int kCharactersAfterEnd = 3142;
constexpr int kSyntaxInUpdate = 3144;
constexpr int kSyntaxInWhere = 3145;
constexpr int kSyntaxInGroupBy = 3146;
constexpr int kSyntaxInDrop = 3295;

// Words that end an expression or a clause, so they can't be bare names. After a '.' or '!'
// every word is a name (T.FROM).
constexpr std::array kReserved{"SELECT", "FROM",   "WHERE", "AND",      "OR",          "NOT",    "XOR",   "EQV",
                               "IMP",    "MOD",    "LIKE",  "IS",       "NULL",        "BETWEEN", "IN",   "ORDER",
                               "GROUP",  "BY",     "HAVING", "AS",      "ON",          "INNER",  "LEFT",  "RIGHT",
                               "JOIN",   "UNION",  "INTO",  "VALUES",   "SET",         "INSERT", "UPDATE", "DELETE",
                               "DISTINCT", "DISTINCTROW", "TOP", "ASC", "DESC",        "ALL",    "EXISTS", "OUTER",
                               "TRUE", "FALSE", "PIVOT", "TRANSFORM", "PARAMETERS"};

bool reserved(const Token& t) {
    if (t.type != T::Word) return false;
    for (const char* r : kReserved)
        if (iequals(t.text, r)) return true;
    return false;
}

// Raised inside an expression; the clause that owns the expression turns it into 3075 quoting it.
struct ExprFault {
    size_t pos;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), toks_(tokenize(text)) {}

    Statement statement() {
        Statement st;
        const Token& first = peek();
        if (first.isWord("SELECT")) {
            st.kind = Statement::Kind::Select;
            st.select = select();
        } else if (first.isWord("INSERT")) {
            st.kind = Statement::Kind::Insert;
            st.insert = insert();
        } else if (first.isWord("UPDATE")) {
            st.kind = Statement::Kind::Update;
            st.update = update();
        } else if (first.isWord("DELETE")) {
            st.kind = Statement::Kind::Delete;
            st.del = del();
        } else if (first.isWord("DROP")) {
            st.kind = Statement::Kind::DropTable;
            st.drop = drop();
        } else {
            throw Error(err::SyntaxInStatement,
                        "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
        }
        if (peek().isSymbol(";")) next();
        if (peek().type != T::End)
            throw Error(kCharactersAfterEnd, "Characters found after end of SQL statement: '" + rest() + "'.");
        return st;
    }

private:
    std::string_view text_;
    std::vector<Token> toks_;
    size_t i_ = 0;

    const Token& peek(size_t ahead = 0) const { return toks_[std::min(i_ + ahead, toks_.size() - 1)]; }
    const Token& next() { return toks_[std::min(i_++, toks_.size() - 1)]; }
    bool acceptWord(std::string_view w) {
        if (!peek().isWord(w)) return false;
        next();
        return true;
    }
    bool acceptSymbol(std::string_view s) {
        if (!peek().isSymbol(s)) return false;
        next();
        return true;
    }
    std::string rest() const { return std::string(text_.substr(peek().pos)); }
    std::string span(size_t from, size_t to) const {
        std::string s(text_.substr(from, to - from));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    [[noreturn]] void fail(int number, const std::string& what) const {
        std::string near = rest();
        throw Error(number, "Syntax error in " + what + (near.empty() ? std::string(".") : " near '" + near + "'."));
    }

    // ---- names ----

    bool atName() const {
        const Token& t = peek();
        return t.type == T::Name || (t.type == T::Word && !reserved(t));
    }
    std::string name(int number, const char* what) {
        if (!atName()) fail(number, what);
        return next().text;
    }
    // After '.' or '!' any word names a field or table.
    bool atMemberName() const { return peek().type == T::Name || peek().type == T::Word; }

    // ---- expressions ----

    // Parses an expression owned by a clause. `clauseError` is raised when the clause holds no
    // expression at all; a fault inside one raises 3075 quoting the whole expression.
    ExprPtr clauseExpr(int clauseError, const char* what) {
        if (!startsExpr(peek())) fail(clauseError, what);
        const size_t start = peek().pos;
        try {
            ExprPtr e = expr();
            if (!endsClause(peek())) throw ExprFault{peek().pos};
            return e;
        } catch (const ExprFault& f) {
            throw Error(err::SyntaxInExpression,
                        "Syntax error (missing operator) in query expression '" + span(start, clauseEnd(f.pos)) + "'.");
        }
    }

    static bool startsExpr(const Token& t) {
        if (t.type == T::End) return false;
        if (t.type == T::Symbol) return t.text == "(" || t.text == "-" || t.text == "+";
        if (t.type == T::Word && reserved(t))
            return t.isWord("NOT") || t.isWord("NULL") || t.isWord("TRUE") || t.isWord("FALSE") ||
                   t.isWord("EXISTS") || t.isWord("LEFT") || t.isWord("RIGHT");
        return true;
    }

    bool endsClause(const Token& t) const {
        if (t.type == T::End) return true;
        if (t.type == T::Symbol) return t.text == ";" || t.text == ")" || t.text == ",";
        for (const char* w : {"FROM", "WHERE", "ORDER", "GROUP", "HAVING", "UNION", "AS", "ASC", "DESC", "INNER", "LEFT",
                              "RIGHT", "ON", "INTO", "SET", "PIVOT"})
            if (t.isWord(w)) return true;
        return false;
    }

    // Offset where the clause holding `pos` ends: the next clause word outside parentheses.
    size_t clauseEnd(size_t pos) const {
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

    ExprPtr node(Expr::Kind k, size_t pos) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = pos;
        return e;
    }
    ExprPtr binary(std::string op, ExprPtr a, ExprPtr b) {
        auto e = node(Expr::Kind::Binary, a->pos);
        e->op = std::move(op);
        e->end = b->end;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    // Precedence, loosest first: Imp, Eqv, Xor, Or, And, Not, comparison, &, + -, Mod, \, * /,
    // unary -, ^.
    ExprPtr expr() { return logical(0); }

    ExprPtr logical(int level) {
        static const char* ops[] = {"IMP", "EQV", "XOR", "OR", "AND"};
        if (level == 5) return notExpr();
        ExprPtr left = logical(level + 1);
        while (peek().isWord(ops[level])) {
            next();
            left = binary(ops[level], std::move(left), logical(level + 1));
        }
        return left;
    }

    ExprPtr notExpr() {
        if (peek().isWord("NOT")) {
            auto e = node(Expr::Kind::Unary, next().pos);
            e->op = "NOT";
            e->args.push_back(notExpr());
            e->end = e->args[0]->end;
            return e;
        }
        return comparison();
    }

    ExprPtr comparison() {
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
                e->args.push_back(concat());
                e->end = e->args[2]->end;
                left = std::move(e);
            } else if (acceptWord("IN")) {
                auto e = node(Expr::Kind::In, left->pos);
                e->negated = negated;
                e->args.push_back(std::move(left));
                if (!acceptSymbol("(")) throw ExprFault{peek().pos};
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

    // The binary operators between comparison and unary minus, loosest first.
    struct Level {
        std::array<const char*, 2> ops;
        bool word;  ///< Mod is a word, the others symbols
    };
    static constexpr std::array<Level, 5> kArithmetic{{
        {{"&", nullptr}, false}, {{"+", "-"}, false}, {{"MOD", nullptr}, true}, {{"\\", nullptr}, false}, {{"*", "/"}, false}}};

    const char* arithmeticOp(size_t level) const {
        for (const char* op : kArithmetic[level].ops)
            if (op && (kArithmetic[level].word ? peek().isWord(op) : peek().isSymbol(op))) return op;
        return nullptr;
    }

    ExprPtr concat() { return arithmetic(0); }

    ExprPtr arithmetic(size_t level) {
        if (level == kArithmetic.size()) return unary();
        ExprPtr left = arithmetic(level + 1);
        while (const char* op = arithmeticOp(level)) {
            next();
            left = binary(op, std::move(left), arithmetic(level + 1));
        }
        return left;
    }

    ExprPtr unary() {
        if (peek().isSymbol("-")) {
            auto e = node(Expr::Kind::Unary, next().pos);
            e->op = "-";
            e->args.push_back(unary());
            e->end = e->args[0]->end;
            return e;
        }
        if (peek().isSymbol("+")) {
            next();
            return unary();
        }
        return power();
    }

    ExprPtr power() {
        ExprPtr left = primary();
        while (peek().isSymbol("^")) {
            next();
            // -2^2 is -(2^2), but 2^-1 takes the sign into the exponent
            ExprPtr right = peek().isSymbol("-") ? unary() : primary();
            left = binary("^", std::move(left), std::move(right));
        }
        return left;
    }

    ExprPtr primary() {
        const Token& t = peek();
        switch (t.type) {
        case T::Number: {
            auto e = node(Expr::Kind::Number, t.pos);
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
            for (const char* w : {"TRUE", "YES", "ON", "FALSE", "NO", "OFF"}) {
                // Yes/No/On/Off are names when a table has such a field; a bracketed [Yes] always is.
                if (t.isWord(w) && !(peek(1).isSymbol(".") || peek(1).isSymbol("!") || peek(1).isSymbol("("))) {
                    auto e = node(Expr::Kind::Bool, t.pos);
                    e->boolValue = iequals(w, "TRUE") || iequals(w, "YES") || iequals(w, "ON");
                    e->end = next().end;
                    return e;
                }
            }
            if (t.isWord("EXISTS")) {
                auto e = node(Expr::Kind::Exists, next().pos);
                if (!acceptSymbol("(") || !peek().isWord("SELECT")) throw ExprFault{peek().pos};
                e->sub = select();
                e->end = peek().end;
                if (!acceptSymbol(")")) throw ExprFault{peek().pos};
                return e;
            }
            if (peek(1).isSymbol("(")) return call();
            if (reserved(t)) throw ExprFault{t.pos};
            return column();
        case T::Name:
            return column();
        }
        throw ExprFault{t.pos};
    }

    ExprPtr call() {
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

    // name, t.name, t!name, [t].[name]
    ExprPtr column() {
        auto e = node(Expr::Kind::Column, peek().pos);
        e->text = next().text;
        e->end = toks_[i_ - 1].end;
        if ((peek().isSymbol(".") || peek().isSymbol("!")) && (peek(1).type == T::Name || peek(1).type == T::Word)) {
            next();
            e->qualifier = std::move(e->text);
            e->text = next().text;
            e->end = toks_[i_ - 1].end;
        }
        return e;
    }

    // ---- SELECT ----

    std::unique_ptr<Select> select() {
        next();  // SELECT
        auto s = std::make_unique<Select>();
        if (acceptWord("DISTINCTROW")) s->quantifier = Select::Quantifier::DistinctRow;
        else if (acceptWord("DISTINCT")) s->quantifier = Select::Quantifier::Distinct;
        else acceptWord("ALL");
        if (acceptWord("TOP")) {
            if (peek().type != T::Number || peek().text.find_first_not_of("0123456789") != std::string::npos)
                fail(kSyntaxInSelectList, "the SELECT statement");
            s->top = std::stoll(next().text);
            s->topPercent = acceptWord("PERCENT");
        }
        selectList(*s);
        if (acceptWord("INTO")) s->into = name(kSyntaxInSelectList, "the SELECT INTO statement");
        if (!acceptWord("FROM")) {
            if (peek().type == T::End || peek().isSymbol(";") || peek().isSymbol(")"))
                fail(kSyntaxInSelectList, "the SELECT statement (a FROM clause is required)");
            fail(kSyntaxInSelectList, "the SELECT statement");
        }
        fromList(s->from);
        if (acceptWord("WHERE")) s->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
        if (peek().isWord("GROUP")) {
            next();
            if (!acceptWord("BY")) fail(kSyntaxInGroupBy, "GROUP BY clause");
            do s->groupBy.push_back(clauseExpr(kSyntaxInGroupBy, "GROUP BY clause"));
            while (acceptSymbol(","));
        }
        if (acceptWord("HAVING")) s->having = clauseExpr(kSyntaxInWhere, "HAVING clause");
        if (peek().isWord("UNION")) {
            next();
            s->unionAll = acceptWord("ALL");
            if (!peek().isWord("SELECT")) fail(err::SyntaxInStatement, "UNION query");
            s->unionNext = select();
            // ORDER BY of a union belongs to the last SELECT as written; keep it there.
            return s;
        }
        if (peek().isWord("ORDER")) {
            next();
            if (!acceptWord("BY")) fail(kSyntaxInOrderBy, "ORDER BY clause");
            do {
                OrderItem item;
                item.expr = clauseExpr(kSyntaxInOrderBy, "ORDER BY clause");
                if (acceptWord("DESC")) item.desc = true;
                else acceptWord("ASC");
                s->orderBy.push_back(std::move(item));
            } while (acceptSymbol(","));
        }
        return s;
    }

    void selectList(Select& s) {
        do {
            SelectItem item;
            if (peek().isSymbol("*")) {
                next();
                item.star = true;
            } else if ((peek().type == T::Name || peek().type == T::Word) && (peek(1).isSymbol(".") || peek(1).isSymbol("!")) &&
                       peek(2).isSymbol("*")) {
                item.star = true;
                item.starTable = next().text;
                next();
                next();
            } else {
                if (!startsExpr(peek())) fail(kSyntaxInSelectList, "the SELECT statement");
                item.expr = clauseExpr(kSyntaxInSelectList, "the SELECT statement");
                if (acceptWord("AS")) item.alias = name(kSyntaxInSelectList, "the SELECT statement (alias)");
            }
            s.items.push_back(std::move(item));
        } while (acceptSymbol(","));
    }

    void fromList(std::vector<Source>& from) {
        do from.push_back(joined());
        while (acceptSymbol(","));
        if (!(peek().type == T::End || peek().isSymbol(";") || peek().isSymbol(")") || peek().isWord("WHERE") ||
              peek().isWord("ORDER") || peek().isWord("GROUP") || peek().isWord("HAVING") || peek().isWord("UNION") ||
              peek().isWord("SET") || peek().isWord("PIVOT")))
            fail(err::SyntaxInFrom, "FROM clause");
    }

    Source joined() {
        Source left = sourcePrimary();
        while (peek().isWord("INNER") || peek().isWord("LEFT") || peek().isWord("RIGHT")) {
            Source j;
            j.kind = Source::Kind::Join;
            j.pos = left.pos;
            j.join = upper(next().text);
            if (j.join != "INNER") acceptWord("OUTER");
            if (!acceptWord("JOIN")) fail(kSyntaxInJoin, "JOIN operation");
            j.left = std::make_unique<Source>(std::move(left));
            j.right = std::make_unique<Source>(sourcePrimary());
            if (!acceptWord("ON")) fail(kSyntaxInJoin, "JOIN operation");
            j.on = clauseExpr(kSyntaxInJoin, "JOIN operation");
            left = std::move(j);
        }
        if (peek().isWord("JOIN")) fail(kSyntaxInJoin, "JOIN operation");
        return left;
    }

    Source sourcePrimary() {
        Source s;
        s.pos = peek().pos;
        if (acceptSymbol("(")) {
            if (peek().isWord("SELECT")) {
                s.kind = Source::Kind::Derived;
                s.sub = select();
                if (!acceptSymbol(")")) fail(err::SyntaxInFrom, "FROM clause");
                acceptWord("AS");
                s.alias = name(err::SyntaxInFrom, "FROM clause");
                return s;
            }
            s = joined();
            if (!acceptSymbol(")")) fail(kSyntaxInJoin, "JOIN operation");
            return s;
        }
        s.name = name(err::SyntaxInFrom, "FROM clause");
        if (acceptWord("AS")) s.alias = name(err::SyntaxInFrom, "FROM clause");
        else if (atName()) s.alias = next().text;
        s.end = toks_[i_ - 1].end;
        return s;
    }

    // ---- INSERT / UPDATE / DELETE / DROP ----

    std::unique_ptr<Insert> insert() {
        next();  // INSERT
        auto ins = std::make_unique<Insert>();
        if (!acceptWord("INTO")) fail(err::SyntaxInInsert, "INSERT INTO statement");
        ins->tablePos = peek().pos;
        ins->table = name(err::SyntaxInInsert, "INSERT INTO statement");
        if (acceptSymbol("(")) {
            ins->hasColumnList = true;
            do {
                std::string col = name(err::SyntaxInInsert, "INSERT INTO statement");
                // t.f in a column list names f of the target
                if ((peek().isSymbol(".") || peek().isSymbol("!")) && (peek(1).type == T::Name || peek(1).type == T::Word)) {
                    next();
                    col = next().text;
                }
                ins->columns.push_back(std::move(col));
            } while (acceptSymbol(","));
            if (!acceptSymbol(")")) fail(err::SyntaxInInsert, "INSERT INTO statement");
        }
        if (acceptWord("VALUES")) {
            if (!acceptSymbol("(")) fail(err::SyntaxInInsert, "INSERT INTO statement");
            do ins->values.push_back(clauseExpr(err::SyntaxInInsert, "INSERT INTO statement"));
            while (acceptSymbol(","));
            if (!acceptSymbol(")")) fail(err::SyntaxInInsert, "INSERT INTO statement");
        } else if (peek().isWord("SELECT")) {
            ins->select = select();
        } else if (peek().isSymbol("(") && peek(1).isWord("SELECT")) {
            next();
            ins->select = select();
            if (!acceptSymbol(")")) fail(err::SyntaxInInsert, "INSERT INTO statement");
        } else {
            fail(err::SyntaxInInsert, "INSERT INTO statement");
        }
        return ins;
    }

    std::unique_ptr<Update> update() {
        next();  // UPDATE
        auto up = std::make_unique<Update>();
        if (!atName() && !peek().isSymbol("(")) fail(kSyntaxInUpdate, "UPDATE statement");
        up->table = joined();
        if (!acceptWord("SET")) fail(kSyntaxInUpdate, "UPDATE statement");
        do {
            Assignment a;
            if (!atName()) fail(kSyntaxInUpdate, "UPDATE statement");
            a.column = column();
            if (!acceptSymbol("=")) fail(kSyntaxInUpdate, "UPDATE statement");
            a.value = clauseExpr(kSyntaxInUpdate, "UPDATE statement");
            up->sets.push_back(std::move(a));
        } while (acceptSymbol(","));
        if (acceptWord("WHERE")) up->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
        return up;
    }

    std::unique_ptr<Delete> del() {
        next();  // DELETE
        auto d = std::make_unique<Delete>();
        if (acceptSymbol("*")) {
        } else if (atName() && (peek(1).isSymbol(".") || peek(1).isSymbol("!")) && peek(2).isSymbol("*")) {
            d->starTable = next().text;
            next();
            next();
        }
        if (!acceptWord("FROM")) fail(kSyntaxInDelete, "DELETE statement");
        if (!atName() && !peek().isSymbol("(")) fail(err::SyntaxInFrom, "FROM clause");
        d->table = joined();
        if (!(peek().type == T::End || peek().isSymbol(";") || peek().isWord("WHERE")))
            fail(err::SyntaxInFrom, "FROM clause");
        if (acceptWord("WHERE")) d->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
        return d;
    }

    std::unique_ptr<DropTable> drop() {
        next();  // DROP
        if (!acceptWord("TABLE")) fail(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
        auto d = std::make_unique<DropTable>();
        d->table = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
        return d;
    }
};

}  // namespace

ast::Statement parse(std::string_view text) { return Parser(text).statement(); }

}  // namespace engine::sql
