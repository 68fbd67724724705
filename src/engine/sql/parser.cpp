#include "engine/sql/parser.h"

#include <charconv>

#include "engine/sql/parser_internal.h"

namespace engine::sql {

namespace parser_detail {

// A whole number as written in a statement (digits only); nullopt when it does not fit.
std::optional<long long> wholeNumber(std::string_view digits) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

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

Statement Parser::statement() {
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

[[noreturn]] void Parser::unknownStatement() {
    throw Error(err::SyntaxInStatement, "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
}

[[noreturn]] void Parser::fail(int number, const std::string& what) const {
    std::string near = rest();
    throw Error(number, "Syntax error in " + what + (near.empty() ? std::string(".") : " near '" + near + "'."));
}

// IN 'file' after a target table: the data file it is in ("" when none is named).
std::string Parser::inFile(int number, const char* what) {
    if (!acceptWord("IN")) return "";
    if (peek().type != T::String || peek().text.empty()) fail(number, what);
    return next().text;
}

ExprPtr Parser::wholeExpression() {
    ExprPtr e = clauseExpr(err::SyntaxInExpression, "expression");
    if (peek().type != T::End)
        throw Error(err::SyntaxInExpression, "Syntax error (missing operator) in the expression '" + std::string(text_) + "'.");
    return e;
}

}  // namespace parser_detail

namespace {

// How long a statement may be. One longer than this holds more operators than a statement may
// have anyway: refused before it is even split.
constexpr size_t kMaxLength = 1000000;

}  // namespace

ast::Statement parse(std::string_view text) {
    if (text.size() > kMaxLength)
        throw Error(err::QueryTooComplex, "Query is too complex: the statement is " + std::to_string(text.size()) +
                                              " characters long, more than the " + std::to_string(kMaxLength) + " a statement may have.");
    return parser_detail::Parser(text).statement();
}

ast::ExprPtr parseExpression(std::string_view text) {
    if (text.size() > kMaxLength)
        throw Error(err::QueryTooComplex, "The expression is " + std::to_string(text.size()) + " characters long, more than the " +
                                              std::to_string(kMaxLength) + " an expression may have.");
    return parser_detail::Parser(text).wholeExpression();
}

}  // namespace engine::sql
