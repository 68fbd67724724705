#include "engine/sql/parser.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/error.h"
#include "engine/sql/dates.h"
#include "engine/sql/functions.h"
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
constexpr int kSyntaxInParameters = 3139;
constexpr int kSyntaxInTransform = 3143;
constexpr int kHavingInTransform = 3092;
constexpr int kStarInCrosstab = 3123;
constexpr int kSyntaxInConstraint = 3289;
constexpr int kSyntaxInCreateTable = 3290;
constexpr int kSyntaxInCreateIndex = 3291;
constexpr int kSyntaxInFieldDefinition = 3292;
constexpr int kSyntaxInAlterTable = 3293;

// How deep a statement may nest: every parenthesis, function call, subquery, UNION member, Not and
// sign takes a level. SQLite's own parser gives up at a few dozen levels of what we hand it, so a
// deeper statement could never run; refusing it here keeps the parser's stack small and bounded.
constexpr int kMaxDepth = 100;
// Joins in one FROM list build a chain the translator walks level by level.
constexpr int kMaxJoins = 64;
// Binary operators in one statement. The chains cost us no stack, but SQLite's preparation of a
// long Or of comparisons grows with the square of its length (20,000 terms: about 1.3 s, 100,000:
// over a minute): past this a statement is refused instead of seeming to hang.
constexpr int kMaxOperators = 40000;
// A statement longer than this holds more than that anyway: refused before it is even split.
constexpr size_t kMaxLength = 1000000;

// A whole number as written in a statement (digits only); nullopt when it does not fit.
std::optional<long long> wholeNumber(std::string_view digits) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Jet's SQL type names and their synonyms.
struct TypeName {
    const char* name;
    int type;
    bool counter;
};
constexpr int kBit = 1, kByte = 2, kShort = 3, kLong = 4, kCurrency = 5, kSingle = 6, kDouble = 7, kDateTime = 8,
              kBinary = 9, kText = 10, kLongBinary = 11, kMemo = 12, kGuid = 15;
constexpr TypeName kTypeNames[] = {
    {"TEXT", kText, false},          {"ALPHANUMERIC", kText, false}, {"CHAR", kText, false},
    {"CHARACTER", kText, false},     {"STRING", kText, false},       {"VARCHAR", kText, false},
    {"LONGTEXT", kMemo, false},      {"MEMO", kMemo, false},         {"NOTE", kMemo, false},
    {"LONGCHAR", kMemo, false},      {"BYTE", kByte, false},         {"INTEGER1", kByte, false},
    {"SHORT", kShort, false},        {"SMALLINT", kShort, false},    {"INTEGER2", kShort, false},
    {"LONG", kLong, false},          {"INT", kLong, false},          {"INTEGER", kLong, false},
    {"INTEGER4", kLong, false},      {"SINGLE", kSingle, false},     {"REAL", kSingle, false},
    {"FLOAT4", kSingle, false},      {"IEEESINGLE", kSingle, false}, {"DOUBLE", kDouble, false},
    {"FLOAT", kDouble, false},       {"FLOAT8", kDouble, false},     {"IEEEDOUBLE", kDouble, false},
    {"NUMBER", kDouble, false},      {"NUMERIC", kDouble, false},    {"CURRENCY", kCurrency, false},
    {"MONEY", kCurrency, false},     {"DATETIME", kDateTime, false}, {"DATE", kDateTime, false},
    {"TIME", kDateTime, false},      {"TIMESTAMP", kDateTime, false}, {"BIT", kBit, false},
    {"YESNO", kBit, false},          {"BOOLEAN", kBit, false},       {"LOGICAL", kBit, false},
    {"LOGICAL1", kBit, false},       {"COUNTER", kLong, true},       {"AUTOINCREMENT", kLong, true},
    {"LONGBINARY", kLongBinary, false}, {"GENERAL", kLongBinary, false}, {"OLEOBJECT", kLongBinary, false},
    {"BINARY", kBinary, false},      {"VARBINARY", kBinary, false},  {"GUID", kGuid, false},
};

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
        if (peek().isWord("PARAMETERS")) st.parameters = parameters();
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
            drop(st);
        } else if (first.isWord("CREATE")) {
            st.kind = Statement::Kind::Ddl;
            st.ddl = create();
        } else if (first.isWord("ALTER")) {
            st.kind = Statement::Kind::Ddl;
            st.ddl = alter();
        } else if (first.isWord("TRANSFORM")) {
            transform(st);
        } else {
            unknownStatement();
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
    int depth_ = 0;
    int operators_ = 0;

    // One level of nesting, held while it is parsed.
    class Nest {
    public:
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) {
                --p_.depth_;
                throw Error(err::QueryTooComplex, "Query is too complex: it nests more than " + std::to_string(kMaxDepth) +
                                                      " levels of parentheses, functions, subqueries or operators near '" +
                                                      p_.excerpt() + "'.");
            }
        }
        ~Nest() { --p_.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& p_;
    };
    // The statement from the current token on, cut short for a message.
    std::string excerpt() const {
        std::string r = rest();
        if (r.size() > 60) r = r.substr(0, 60) + "...";
        return r;
    }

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

    [[noreturn]] static void unknownStatement() {
        throw Error(err::SyntaxInStatement, "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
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
    // IN 'file' after a target table: the data file it is in ("" when none is named).
    std::string inFile(int number, const char* what) {
        if (!acceptWord("IN")) return "";
        if (peek().type != T::String || peek().text.empty()) fail(number, what);
        return next().text;
    }
    // After '.' or '!' any word names a field or table.
    bool atMemberName() const { return peek().type == T::Name || peek().type == T::Word; }

    // ---- expressions ----

    // Parses an expression owned by a clause. `clauseError` is raised when the clause holds no
    // expression at all; a fault inside one raises 3075 quoting the whole expression.
    ExprPtr clauseExpr(int clauseError, const char* what) {
        if (!startsExpr()) fail(clauseError, what);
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

    // Whether the next token begins an expression. A keyword that names a function too (Asc,
    // Left, Right) does when a '(' follows.
    bool startsExpr() const {
        const Token& t = peek();
        if (t.type == T::End) return false;
        if (t.type == T::Symbol) return t.text == "(" || t.text == "-" || t.text == "+";
        if (t.type == T::Word && reserved(t))
            return t.isWord("NOT") || t.isWord("NULL") || t.isWord("TRUE") || t.isWord("FALSE") || t.isWord("EXISTS") ||
                   t.isWord("LEFT") || t.isWord("RIGHT") || (peek(1).isSymbol("(") && findFunction(t.text));
        return true;
    }

    bool endsClause(const Token& t) const {
        if (t.type == T::End) return true;
        if (t.type == T::Symbol) return t.text == ";" || t.text == ")" || t.text == ",";
        for (const char* w : {"FROM", "WHERE", "ORDER", "GROUP", "HAVING", "UNION", "AS", "ASC", "DESC", "INNER", "LEFT",
                              "RIGHT", "ON", "INTO", "SET", "PIVOT", "SELECT"})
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
    ExprPtr expr() {
        Nest nest(*this);
        return logical(0);
    }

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
            Nest nest(*this);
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
            Nest nest(*this);
            auto e = node(Expr::Kind::Unary, next().pos);
            e->op = "-";
            e->args.push_back(unary());
            e->end = e->args[0]->end;
            return e;
        }
        if (peek().isSymbol("+")) {
            Nest nest(*this);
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
            // A number beyond a Double's range would reach SQLite as infinity.
            errno = 0;
            const double d = std::strtod(t.text.c_str(), nullptr);
            if (!std::isfinite(d) || (errno == ERANGE && std::fabs(d) > 1))
                throw Error(err::Overflow, "Overflow: the number " + t.text + " in query expression '" + span(t.pos, t.end) +
                                               "' is beyond the range of a Double.");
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
        Nest nest(*this);
        next();  // SELECT
        auto s = std::make_unique<Select>();
        if (acceptWord("DISTINCTROW")) s->quantifier = Select::Quantifier::DistinctRow;
        else if (acceptWord("DISTINCT")) s->quantifier = Select::Quantifier::Distinct;
        else acceptWord("ALL");
        if (acceptWord("TOP")) {
            if (peek().type != T::Number || peek().text.find_first_not_of("0123456789") != std::string::npos)
                fail(kSyntaxInSelectList, "the SELECT statement");
            const auto n = wholeNumber(peek().text);
            if (!n) fail(kSyntaxInSelectList, "the SELECT statement (the TOP value is too large)");
            next();
            s->top = *n;
            s->topPercent = acceptWord("PERCENT");
        }
        selectList(*s);
        if (acceptWord("INTO")) {
            s->into = name(kSyntaxInSelectList, "the SELECT INTO statement");
            s->intoFile = inFile(kSyntaxInSelectList, "the SELECT INTO statement");
        }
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
                if (!startsExpr()) fail(kSyntaxInSelectList, "the SELECT statement");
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
        int joins = 0;
        while (peek().isWord("INNER") || peek().isWord("LEFT") || peek().isWord("RIGHT")) {
            if (++joins > kMaxJoins)
                throw Error(err::QueryTooComplex, "Query is too complex: more than " + std::to_string(kMaxJoins) +
                                                      " joins in one FROM clause near '" + excerpt() + "'.");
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
            Nest nest(*this);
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
        ins->file = inFile(err::SyntaxInInsert, "INSERT INTO statement");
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
        // Before FROM: *, t.*, or the fields that the query designer writes there (DELETE t.a,
        // t.b FROM ...), which choose no columns: rows go whole, from the table the list names.
        const size_t listStart = i_;
        bool listed = false, oneTable = true;
        if (!peek().isWord("FROM")) {
            do {
                if (acceptSymbol("*")) continue;
                if (!atName()) break;
                const std::string first = next().text;
                if (!(peek().isSymbol(".") || peek().isSymbol("!"))) continue;  // a bare field
                next();
                if (!acceptSymbol("*")) {
                    if (!atMemberName()) break;
                    next();
                }
                if (!listed) d->starTable = first;
                else if (!iequals(d->starTable, first)) oneTable = false;
                listed = true;
            } while (acceptSymbol(","));
        }
        // Fields of two tables leave the table to delete from unnamed.
        if (!oneTable) d->starTable.clear();
        if (!acceptWord("FROM")) {
            i_ = listStart;
            fail(kSyntaxInDelete, "DELETE statement");
        }
        if (!atName() && !peek().isSymbol("(")) fail(err::SyntaxInFrom, "FROM clause");
        d->table = joined();
        if (!(peek().type == T::End || peek().isSymbol(";") || peek().isWord("WHERE")))
            fail(err::SyntaxInFrom, "FROM clause");
        if (acceptWord("WHERE")) d->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
        return d;
    }

    void drop(Statement& st) {
        next();  // DROP
        if (acceptWord("TABLE")) {
            st.kind = Statement::Kind::DropTable;
            st.drop = std::make_unique<DropTable>();
            st.drop->table = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
            return;
        }
        if (!acceptWord("INDEX")) fail(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
        st.kind = Statement::Kind::Ddl;
        st.ddl = std::make_unique<Ddl>();
        st.ddl->kind = Kind::DropIndex;
        st.ddl->name = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
        if (!acceptWord("ON")) fail(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
        st.ddl->table = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
    }

    // ---- PARAMETERS / TRANSFORM ----

    std::vector<Parameter> parameters() {
        next();  // PARAMETERS
        std::vector<Parameter> out;
        do {
            Parameter p;
            p.name = name(kSyntaxInParameters, "PARAMETERS declaration");
            FieldSpec f;
            if (!fieldType(f)) fail(kSyntaxInParameters, "PARAMETERS declaration");
            p.type = f.type;
            out.push_back(std::move(p));
        } while (acceptSymbol(","));
        if (!acceptSymbol(";")) fail(kSyntaxInParameters, "PARAMETERS declaration");
        return out;
    }

    void transform(Statement& st) {
        next();  // TRANSFORM
        st.kind = Statement::Kind::Transform;
        st.transform = std::make_unique<Transform>();
        st.transform->value = clauseExpr(kSyntaxInTransform, "TRANSFORM statement");
        if (acceptWord("AS")) name(kSyntaxInTransform, "TRANSFORM statement");
        if (!peek().isWord("SELECT")) fail(kSyntaxInTransform, "TRANSFORM statement");
        st.select = select();
        if (st.select->having)
            throw Error(kHavingInTransform, "Cannot use HAVING clause in TRANSFORM statement: put the condition in the WHERE clause.");
        for (const SelectItem& item : st.select->items)
            if (item.star) throw Error(kStarInCrosstab, "Cannot use '*' in a crosstab query: name the row headings' fields.");
        if (!acceptWord("PIVOT")) fail(kSyntaxInTransform, "TRANSFORM statement (PIVOT is missing)");
        ExprPtr pivot = clauseExpr(kSyntaxInTransform, "TRANSFORM statement");
        // PIVOT x IN (a, b) reads as an In expression: its list is the fixed set of columns.
        if (pivot->kind == Expr::Kind::In && !pivot->negated && !pivot->sub) {
            for (size_t i = 1; i < pivot->args.size(); ++i) st.transform->headings.push_back(std::move(pivot->args[i]));
            pivot = std::move(pivot->args[0]);
        }
        st.transform->pivot = std::move(pivot);
    }

    // ---- DDL ----

    // A type name with its optional (size); false when the word is no Jet type.
    bool fieldType(FieldSpec& f) {
        if (peek().type != T::Word) return false;
        const TypeName* hit = nullptr;
        for (const TypeName& t : kTypeNames)
            if (peek().isWord(t.name)) hit = &t;
        if (!hit) return false;
        next();
        f.type = hit->type;
        f.autoIncrement = hit->counter;
        if (acceptSymbol("(")) {
            if (peek().type != T::Number || peek().text.find_first_not_of("0123456789") != std::string::npos) return false;
            const auto n = wholeNumber(next().text);
            if (!n || *n > 0x7fffffff || !acceptSymbol(")")) return false;
            if (f.type == kText || f.type == kBinary) f.size = static_cast<long>(*n);
        }
        return true;
    }

    std::vector<IndexFieldSpec> fieldList(int number, const char* what, bool directions) {
        std::vector<IndexFieldSpec> out;
        if (!acceptSymbol("(")) fail(number, what);
        do {
            IndexFieldSpec f;
            f.name = name(number, what);
            if (directions) {
                if (acceptWord("DESC")) f.descending = true;
                else acceptWord("ASC");
            }
            out.push_back(std::move(f));
        } while (acceptSymbol(","));
        if (!acceptSymbol(")")) fail(number, what);
        return out;
    }

    void references(IndexSpec& idx, int number, const char* what) {
        if (!acceptWord("REFERENCES")) fail(number, what);
        idx.foreign = true;
        idx.refTable = name(number, what);
        if (peek().isSymbol("("))
            for (auto& f : fieldList(number, what, false)) idx.refFields.push_back(f.name);
    }

    // A column definition and its own constraints: f type[(n)] [NOT NULL] [[CONSTRAINT c] {PRIMARY
    // KEY | UNIQUE | NOT NULL | REFERENCES t [(f)]}]. An unnamed constraint gets the name Jet gives it.
    void columnDef(Ddl& d) {
        FieldSpec f;
        f.name = name(kSyntaxInFieldDefinition, "field definition");
        if (!fieldType(f)) fail(kSyntaxInFieldDefinition, "field definition");
        while (!(peek().type == T::End || peek().isSymbol(",") || peek().isSymbol(")") || peek().isSymbol(";"))) {
            if (peek().isWord("NOT")) {
                next();
                if (!acceptWord("NULL")) fail(kSyntaxInFieldDefinition, "field definition");
                f.notNull = true;
                continue;
            }
            IndexSpec idx;
            if (acceptWord("CONSTRAINT")) idx.name = name(kSyntaxInConstraint, "CONSTRAINT clause");
            if (peek().isWord("NOT")) {
                next();
                if (!acceptWord("NULL")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
                f.notNull = true;
                continue;
            }
            idx.fields.push_back({f.name, false});
            if (acceptWord("PRIMARY")) {
                if (!acceptWord("KEY")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
                idx.primary = idx.unique = idx.required = true;
                if (idx.name.empty()) idx.name = "PrimaryKey";
            } else if (acceptWord("UNIQUE")) {
                idx.unique = true;
                if (idx.name.empty()) idx.name = f.name;
            } else if (peek().isWord("REFERENCES")) {
                references(idx, kSyntaxInConstraint, "CONSTRAINT clause");
                if (idx.name.empty()) idx.name = idx.refTable + d.table;
            } else {
                fail(idx.name.empty() ? kSyntaxInFieldDefinition : kSyntaxInConstraint,
                     idx.name.empty() ? "field definition" : "CONSTRAINT clause");
            }
            d.indexes.push_back(std::move(idx));
        }
        d.fields.push_back(std::move(f));
    }

    // CONSTRAINT c {PRIMARY KEY (..) | UNIQUE (..) | NOT NULL (..) | FOREIGN KEY (..) REFERENCES t [(..)]}
    void tableConstraint(Ddl& d, bool notNullAllowed) {
        next();  // CONSTRAINT
        IndexSpec idx;
        idx.name = name(kSyntaxInConstraint, "CONSTRAINT clause");
        if (acceptWord("PRIMARY")) {
            if (!acceptWord("KEY")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
            idx.primary = idx.unique = idx.required = true;
            idx.fields = fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false);
        } else if (acceptWord("UNIQUE")) {
            idx.unique = true;
            idx.fields = fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false);
        } else if (acceptWord("FOREIGN")) {
            if (!acceptWord("KEY")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
            idx.fields = fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false);
            references(idx, kSyntaxInConstraint, "CONSTRAINT clause");
        } else if (notNullAllowed && peek().isWord("NOT")) {
            next();
            if (!acceptWord("NULL")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
            for (auto& named : fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false)) {
                bool found = false;
                for (auto& f : d.fields)
                    if (iequals(f.name, named.name)) found = f.notNull = true;
                if (!found)
                    throw Error(err::ItemNotFound, "The constraint '" + idx.name + "' names the field '" + named.name +
                                                       "', which the table '" + d.table + "' does not define.");
            }
            return;
        } else {
            fail(kSyntaxInConstraint, "CONSTRAINT clause");
        }
        d.indexes.push_back(std::move(idx));
    }

    std::unique_ptr<Ddl> create() {
        next();  // CREATE
        auto d = std::make_unique<Ddl>();
        const bool unique = acceptWord("UNIQUE");
        if (acceptWord("INDEX")) {
            d->kind = Kind::CreateIndex;
            IndexSpec idx;
            idx.unique = unique;
            idx.name = name(kSyntaxInCreateIndex, "CREATE INDEX statement");
            if (!acceptWord("ON")) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
            d->table = name(kSyntaxInCreateIndex, "CREATE INDEX statement");
            idx.fields = fieldList(kSyntaxInCreateIndex, "CREATE INDEX statement", true);
            if (acceptWord("WITH")) {
                do {
                    if (acceptWord("PRIMARY")) {
                        idx.primary = idx.unique = idx.required = true;
                    } else if (acceptWord("DISALLOW")) {
                        if (!acceptWord("NULL")) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
                        idx.required = true;
                    } else if (acceptWord("IGNORE")) {
                        if (!acceptWord("NULL")) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
                        idx.ignoreNulls = true;
                    } else {
                        fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
                    }
                } while (peek().type == T::Word);
            }
            d->indexes.push_back(std::move(idx));
            return d;
        }
        if (unique) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
        // Jet 3.x knows no other CREATE (no VIEW, no PROCEDURE).
        if (!acceptWord("TABLE")) unknownStatement();
        d->kind = Kind::CreateTable;
        d->table = name(kSyntaxInCreateTable, "CREATE TABLE statement");
        if (!acceptSymbol("(")) fail(kSyntaxInCreateTable, "CREATE TABLE statement");
        do {
            if (peek().isWord("CONSTRAINT")) tableConstraint(*d, true);
            else columnDef(*d);
        } while (acceptSymbol(","));
        if (!acceptSymbol(")")) fail(kSyntaxInCreateTable, "CREATE TABLE statement");
        return d;
    }

    std::unique_ptr<Ddl> alter() {
        next();  // ALTER
        if (!acceptWord("TABLE")) fail(kSyntaxInAlterTable, "ALTER TABLE statement");
        auto d = std::make_unique<Ddl>();
        d->table = name(kSyntaxInAlterTable, "ALTER TABLE statement");
        if (acceptWord("ADD")) {
            if (peek().isWord("CONSTRAINT")) {
                d->kind = Kind::CreateIndex;
                tableConstraint(*d, false);
                return d;
            }
            // COLUMN is the keyword unless it is the field's own name (ADD COLUMN TEXT(5) is not Jet).
            if (peek().isWord("COLUMN") && peek(1).type != T::Symbol) next();
            d->kind = Kind::AddColumn;
            columnDef(*d);
            return d;
        }
        if (acceptWord("DROP")) {
            if (acceptWord("CONSTRAINT")) {
                d->kind = Kind::DropIndex;
                d->name = name(kSyntaxInAlterTable, "ALTER TABLE statement");
                return d;
            }
            if (peek().isWord("COLUMN") && peek(1).type != T::End && !peek(1).isSymbol(";")) next();
            d->kind = Kind::DropColumn;
            d->name = name(kSyntaxInAlterTable, "ALTER TABLE statement");
            return d;
        }
        fail(kSyntaxInAlterTable, "ALTER TABLE statement");
    }
};

}  // namespace

ast::Statement parse(std::string_view text) {
    if (text.size() > kMaxLength)
        throw Error(err::QueryTooComplex, "Query is too complex: the statement is " + std::to_string(text.size()) +
                                              " characters long, more than the " + std::to_string(kMaxLength) + " a statement may have.");
    return Parser(text).statement();
}

}  // namespace engine::sql
