#pragma once

// What the pieces of the SQL parser share: the Parser class with its token cursor, and the limits
// and syntax error numbers it raises. The class's work is spread by what it reads: statement
// dispatch and names in parser.cpp, expressions in parser_expressions.cpp, queries and changes
// (SELECT, INSERT, UPDATE, DELETE, DROP, PARAMETERS, TRANSFORM) in parser_statements.cpp, schema
// statements (CREATE, ALTER) in parser_ddl.cpp. Internal to those files; parser.h is the way in.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "engine/sql/ast.h"
#include "engine/sql/lexer.h"

namespace engine::sql::parser_detail {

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

// A whole number as written in a statement (digits only); nullopt when it does not fit.
std::optional<long long> wholeNumber(std::string_view digits);

// Whether a token is one of the words that end an expression or a clause, so it can't be a bare
// name.
bool reserved(const Token& t);

// Raised inside an expression; the clause that owns the expression turns it into 3075 quoting it.
struct ExprFault {
    size_t pos;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), toks_(tokenize(text)) {}

    Statement statement();
    /// The whole text as one expression (a field's rule or default); 3075 quoting it otherwise.
    ExprPtr wholeExpression();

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

    [[noreturn]] static void unknownStatement();
    [[noreturn]] void fail(int number, const std::string& what) const;

    // ---- names (parser.cpp) ----

    bool atName() const {
        const Token& t = peek();
        return t.type == T::Name || (t.type == T::Word && !reserved(t));
    }
    std::string name(int number, const char* what) {
        if (!atName()) fail(number, what);
        return next().text;
    }
    std::string inFile(int number, const char* what);
    // After '.' or '!' any word names a field or table.
    bool atMemberName() const { return peek().type == T::Name || peek().type == T::Word; }

    // ---- expressions (parser_expressions.cpp) ----

    ExprPtr clauseExpr(int clauseError, const char* what);
    bool startsExpr() const;
    bool endsClause(const Token& t) const;
    size_t clauseEnd(size_t pos) const;

    ExprPtr node(Expr::Kind k, size_t pos) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = pos;
        return e;
    }
    ExprPtr binary(std::string op, ExprPtr a, ExprPtr b);
    ExprPtr expr();
    ExprPtr logical(int level);
    ExprPtr notExpr();
    ExprPtr comparison();

    // The binary operators between comparison and unary minus, loosest first.
    struct Level {
        std::array<const char*, 2> ops;
        bool word;  ///< Mod is a word, the others symbols
    };
    static constexpr std::array<Level, 5> kArithmetic{{
        {{"&", nullptr}, false}, {{"+", "-"}, false}, {{"MOD", nullptr}, true}, {{"\\", nullptr}, false}, {{"*", "/"}, false}}};

    const char* arithmeticOp(size_t level) const;

    ExprPtr concat() { return arithmetic(0); }

    ExprPtr arithmetic(size_t level);
    ExprPtr unary();
    ExprPtr power();
    ExprPtr primary();
    ExprPtr call();
    ExprPtr column();
    /// A name of one or more parts joined by '.' or '!', from the current token (a name): its
    /// parts in `parts`; returns the name as a parameter is called (see Expr::path).
    std::string dottedName(std::vector<std::string>& parts);

    // ---- SELECT (parser_statements.cpp) ----

    std::unique_ptr<Select> select();
    void selectList(Select& s);
    void fromList(std::vector<Source>& from);
    Source joined();
    Source sourcePrimary();

    // ---- INSERT / UPDATE / DELETE / DROP (parser_statements.cpp) ----

    std::unique_ptr<Insert> insert();
    std::unique_ptr<Update> update();
    std::unique_ptr<Delete> del();
    void drop(Statement& st);

    // ---- PARAMETERS / TRANSFORM (parser_statements.cpp) ----

    std::vector<Parameter> parameters();
    void transform(Statement& st);

    // ---- DDL (parser_ddl.cpp) ----

    bool fieldType(FieldSpec& f);
    std::vector<IndexFieldSpec> fieldList(int number, const char* what, bool directions);
    void references(IndexSpec& idx, int number, const char* what);
    void columnDef(Ddl& d);
    void tableConstraint(Ddl& d, bool notNullAllowed);
    std::unique_ptr<Ddl> create();
    std::unique_ptr<Ddl> alter();
};

}  // namespace engine::sql::parser_detail
