// A field's validation rule and default value, as Jet writes them, turned into SQLite's own SQL for
// the column's CHECK and DEFAULT. Both must hold no function or collation of the dialect: another
// SQLite tool writing the file would fail on them, and SQLite runs a CHECK on every row stored.

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "engine/error.h"
#include "engine/sql/functions.h"
#include "engine/sql/lexer.h"
#include "engine/sql/parser.h"
#include "engine/sql/translate_internal.h"

namespace engine::sql {

namespace translate_detail {

std::string globPattern(std::string_view like) {
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    std::string out;
    for (size_t i = 0; i < like.size(); ++i) {
        const char c = like[i];
        if (c == '#') {
            out += "[0-9]";
        } else if (c == '[') {
            const size_t close = like.find(']', i + 1);
            if (close == std::string_view::npos) {
                out += "[[]";  // no class: the bracket itself
                continue;
            }
            std::string_view inner = like.substr(i + 1, close - i - 1);
            out += '[';
            if (!inner.empty() && inner[0] == '!') {
                out += '^';
                inner.remove_prefix(1);
            }
            for (char k : inner) out += up(k);
            out += ']';
            i = close;
        } else {
            out += up(c);
        }
    }
    return out;
}

std::string Translator::fieldRule(const Expr& e, const std::string& field, int type) {
    portable_ = true;
    Scope scope;
    Src src;
    src.alias = field;
    src.fields = {field};
    src.types = {type};
    scope.sources.push_back(std::move(src));
    const Out o = emit(e, scope);
    if (!params_.empty())
        throw Error(err::TooFewParameters, "it names '" + params_.front().name + "', which is not the field '" + field +
                                               "' (a field's rule may name only its own field)");
    return o.logical ? o.sql : "(" + value(o) + ") <> 0";
}

}  // namespace translate_detail

namespace {

using translate_detail::quoteText;

constexpr int dbDateType = 8, dbTextType = 10, dbMemoType = 12;

// A rule names no table: nothing to find.
class NoTables : public Catalog {
public:
    std::optional<TableInfo> findTable(std::string_view) override { return std::nullopt; }
    std::optional<std::string> findQuery(std::string_view) override { return std::nullopt; }
};

bool comparison(const Token& t) {
    return t.type == Token::Type::Symbol &&
           (t.text == "=" || t.text == "<>" || t.text == "<" || t.text == ">" || t.text == "<=" || t.text == ">=");
}

bool literal(const Token& t) {
    return t.type == Token::Type::String || t.type == Token::Type::Number || t.type == Token::Type::Date;
}

// Jet reads a rule that begins with an operator as having its field on the left ("> 0" is
// "[Qty] > 0"), and a bare value as an equality ("M" Or "F"); so does every part of an Or or And
// at the outer level. The field is put in where Jet implies it.
std::string withField(std::string_view rule, const std::string& field) {
    const std::vector<Token> toks = tokenize(rule);
    const std::string name = "[" + field + "]";
    std::vector<std::pair<size_t, std::string>> inserts;
    int depth = 0;
    bool betweenOpen = false;
    size_t partStart = 0;  // index of the first token of the current part
    auto closePart = [&](size_t endTok) {
        if (partStart >= endTok) return;
        const Token& first = toks[partStart];
        const Token* second = partStart + 1 < endTok ? &toks[partStart + 1] : nullptr;
        if (comparison(first) || first.isWord("BETWEEN") || first.isWord("LIKE") || first.isWord("IN") || first.isWord("IS") ||
            (first.isWord("NOT") && second && (second->isWord("BETWEEN") || second->isWord("LIKE") || second->isWord("IN"))))
            inserts.emplace_back(first.pos, name + " ");
        else if (endTok - partStart == 1 && literal(first))
            inserts.emplace_back(first.pos, name + " = ");
        else if (endTok - partStart == 2 && first.isSymbol("-") && toks[partStart + 1].type == Token::Type::Number)
            inserts.emplace_back(first.pos, name + " = ");
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.type == Token::Type::End) {
            closePart(i);
            break;
        }
        if (t.isSymbol("(")) ++depth;
        if (t.isSymbol(")")) --depth;
        if (depth != 0) continue;
        if (t.isWord("BETWEEN")) betweenOpen = true;
        if (t.isWord("AND") && betweenOpen) {
            betweenOpen = false;
            continue;
        }
        if (t.isWord("AND") || t.isWord("OR") || t.isWord("XOR") || t.isWord("EQV") || t.isWord("IMP")) {
            closePart(i);
            partStart = i + 1;
        }
    }
    std::string out(rule);
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) out.insert(it->first, it->second);
    return out;
}

// The functions a rule calls, as written, by the SQL function each becomes.
void callsIn(const ast::Expr& e, std::vector<std::pair<std::string, std::string>>& out) {
    if (e.kind == ast::Expr::Kind::Call)
        if (const FunctionInfo* f = findFunction(e.text)) out.emplace_back(f->sqlName, e.text);
    for (const ast::ExprPtr& a : e.args)
        if (a) callsIn(*a, out);
}

// What needs a function of the program in a rule, in the operator's words.
std::string needs(const std::string& sqlFunction, const std::vector<std::pair<std::string, std::string>>& calls) {
    for (auto& [sql, jet] : calls)
        if (sql == sqlFunction) return jet + "()";
    static const std::pair<const char*, const char*> operators[] = {
        {"jet_like", "Like with a pattern that is no text in quotes"}, {"jet_concat", "&"}, {"jet_div", "/"},
        {"jet_intdiv", "\\"}, {"jet_mod", "Mod"}, {"jet_pow", "^"}, {"jet_add", "+ on values of no known type"},
        {"jet_sub", "- on values of no known type"}, {"jet_least", "Between with bounds that are not values"},
        {"jet_greatest", "Between with bounds that are not values"}};
    for (auto [sql, words] : operators)
        if (sqlFunction == sql) return words;
    return sqlFunction.substr(4);
}

// What is left of the dialect's own in a translated rule: its text collation gives way to
// SQLite's (letter case ignored alike for the letters A to Z); anything else refuses the rule.
std::string portable(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string out;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < sql.size() && !(sql[j] == c && (j + 1 >= sql.size() || sql[j + 1] != c))) j += sql[j] == c ? 2 : 1;
            out.append(sql, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
            const std::string word = sql.substr(i, j - i);
            if (word == "jet" && out.size() >= 8 && out.compare(out.size() - 8, 8, "COLLATE ") == 0) {
                out += "NOCASE";
            } else if (word.rfind("jet_", 0) == 0) {
                throw Error(err::NotSupported, "it uses " + needs(word, calls) +
                                                   ", which only this program works out: the data file could not check the rule on its own");
            } else {
                out += word;
            }
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

std::string fieldRuleSql(std::string_view rule, const std::string& field, int type) {
    const std::string full = withField(rule, field);
    ast::ExprPtr e = parseExpression(full);
    if (e->kind == ast::Expr::Kind::Subquery || e->kind == ast::Expr::Kind::Exists)
        throw Error(err::NotSupported, "a rule cannot look into other tables");
    NoTables none;
    std::vector<std::pair<std::string, std::string>> calls;
    callsIn(*e, calls);
    return portable(translate_detail::Translator(none, Parameters::Refuse).fieldRule(*e, field, type), calls);
}

std::string renameInRule(std::string_view rule, const std::string& oldName, const std::string& newName) {
    std::string out(rule);
    const std::vector<Token> toks = tokenize(rule);
    for (auto it = toks.rbegin(); it != toks.rend(); ++it) {
        const bool name = it->type == Token::Type::Name || it->type == Token::Type::Word;
        // A function of the same name is no reference to the field.
        const bool call = (it != toks.rbegin() && std::prev(it)->isSymbol("("));
        if (name && !call && iequals(it->text, oldName)) out.replace(it->pos, it->end - it->pos, "[" + newName + "]");
    }
    return out;
}

std::string fieldDefaultSql(std::string_view text, int type) {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (!t.empty() && t.front() == '=') t.remove_prefix(1);  // Jet writes "=Date()" as well as "Date()"
    ast::ExprPtr e = parseExpression(t);
    using K = ast::Expr::Kind;
    const bool text_ = type == dbTextType || type == dbMemoType;
    const bool date = type == dbDateType;
    const bool number = (type >= 1 && type <= 7) || type == kScaledCurrency;
    if (e->kind == K::Null) return "NULL";
    if (e->kind == K::Call && e->args.empty() && !e->star) {
        // Worked out when the row is stored, in local time as Jet's clock functions are.
        const std::string f = upper(e->text);
        std::string sql;
        if (f == "NOW") sql = "(datetime('now', 'localtime'))";
        else if (f == "DATE") sql = "(date('now', 'localtime') || ' 00:00:00')";
        else if (f == "TIME") sql = "('1899-12-30 ' || time('now', 'localtime'))";
        else throw Error(err::NotSupported, "the function " + e->text + " cannot be a default value here (Date(), Now() and Time() can)");
        if (!date && !text_) throw Error(err::ConversionError, "the field does not hold dates, so " + e->text + "() cannot be its default");
        return sql;
    }
    if (e->kind == K::Date) {
        if (!date && !text_) throw Error(err::ConversionError, "the field does not hold dates");
        return quoteText(e->text);
    }
    std::string num;
    if (e->kind == K::Number) num = e->text;
    else if (e->kind == K::Unary && e->op == "-" && e->args[0]->kind == K::Number) num = "-" + e->args[0]->text;
    else if (e->kind == K::Bool) num = e->boolValue ? "-1" : "0";
    if (e->kind == K::String) {
        if (text_) return quoteText(e->text);
        if (number) {
            // A number written as text ("0") is a number to a numeric field.
            char* end = nullptr;
            std::strtod(e->text.c_str(), &end);
            if (e->text.empty() || *end != '\0') throw Error(err::ConversionError, "the text \"" + e->text + "\" is not a number");
            num = e->text;
        } else {
            throw Error(err::ConversionError, "a text is no value of this field's type");
        }
    }
    if (num.empty()) throw Error(err::NotSupported, "only a value (a number, a text in quotes, a #date#, True or False) or Date(), Now() or Time() can be kept as a default");
    if (text_) return quoteText(num);
    if (!number) throw Error(err::ConversionError, "a number is no value of this field's type");
    const double v = std::strtod(num.c_str(), nullptr);
    auto whole = [&](double lo, double hi) {
        if (v != std::floor(v) || v < lo || v > hi)
            throw Error(err::ConversionError, "the value " + num + " does not fit the field's type");
        return std::to_string(static_cast<long long>(v));
    };
    switch (type) {
    case 1: return v == 0 ? "0" : "-1";
    case 2: return whole(0, 255);
    case 3: return whole(-32768, 32767);
    case 4: return whole(-2147483648.0, 2147483647.0);
    case kScaledCurrency: {
        // Kept in ten-thousandths, as the field keeps its amounts.
        const long double scaled = std::roundl(std::strtold(num.c_str(), nullptr) * 10000.0L);
        if (std::fabs(static_cast<double>(scaled)) > 9.2e18) throw Error(err::ConversionError, "the value " + num + " does not fit a Currency field");
        return std::to_string(static_cast<long long>(scaled));
    }
    default: {
        // Single and Double hold real numbers: the literal keeps a decimal point for SQLite.
        std::string r = num;
        if (r.find_first_of(".eE") == std::string::npos) r += ".0";
        return r;
    }
    }
}

}  // namespace engine::sql
