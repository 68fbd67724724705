/*
 * Cuts a statement into tokens in one left-to-right pass, where the first character of a token
 * settles its kind. Brackets, quotes and hashes are stripped from a token's text, while pos and
 * end stay offsets into the statement, so a message can still quote the source. The list closes
 * with an End token, so a reader can stop there without checking a length. Keywords are not told
 * apart from names here.
 */
#include "engine/sql/lexer.h"

#include <cctype>

#include "engine/error.h"
#include "engine/sql/text_order.h"

namespace engine::sql {

bool iequals(std::string_view a, std::string_view b) { return sameText(a, b); }

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Kind and text must both match, so [Select] and 'select' don't pass for the keyword SELECT.
bool Token::is(Type t, std::string_view s) const { return type == t && iequals(text, s); }

namespace {

bool isWordChar(char c) {
    // std::isalnum is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    const auto u = static_cast<unsigned char>(c);
    // Bytes above 127 belong to names written in the file's code page or UTF-8.
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

[[noreturn]] void unterminated(std::string_view text, size_t from) {
    throw Error(err::SyntaxInExpression, "Syntax error in query expression '" + std::string(text.substr(from)) + "'.");
}

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    while (true) {
        while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        Token t;
        t.pos = i;
        if (i >= n) {
            t.type = Token::Type::End;
            t.end = n;
            out.push_back(t);
            return out;
        }
        const char c = s[i];
        if (c == '[') {
            const size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) unterminated(s, i);
            t.type = Token::Type::Name;
            // There is no escape for ']': the first one closes the name.
            t.text = std::string(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '\'' || c == '"') {
            t.type = Token::Type::String;
            size_t j = i + 1;
            while (true) {
                if (j >= n) unterminated(s, i);
                // The other kind of quote is plain text here. 'it''s' yields it's, and '' yields
                // an empty string.
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {  // doubled quote stands for one
                        t.text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                t.text += s[j++];
            }
            i = j + 1;
        } else if (c == '#') {
            const size_t close = s.find('#', i + 1);
            if (close == std::string_view::npos) unterminated(s, i);
            t.type = Token::Type::Date;
            t.text = std::string(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
                    (out.empty() || (out.back().type != Token::Type::Name && out.back().type != Token::Type::Word)))) {
            // After a name or word a dot is a separator, so T.5 begins with T and a '.' symbol;
            // elsewhere .5 is one number. A sign is left out: -5 is a symbol and a number.
            t.type = Token::Type::Number;
            size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            if (j < n && s[j] == '.') {
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            }
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                // k looks ahead and j follows only once a digit is seen: 1e+5 is one number, but
                // 2e gives the number 2 and the word e.
                size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
                    while (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
                    j = k;
                }
            }
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (isWordChar(c)) {
            t.type = Token::Type::Word;
            size_t j = i;
            while (j < n && isWordChar(s[j])) ++j;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else {
            t.type = Token::Type::Symbol;
            if ((c == '<' && i + 1 < n && (s[i + 1] == '>' || s[i + 1] == '=')) ||
                (c == '>' && i + 1 < n && s[i + 1] == '=')) {
                t.text = std::string(s.substr(i, 2));
                i += 2;
            } else {
                // Any other character becomes a symbol of its own, even one the grammar has no use
                // for; refusing it is left to the parser.
                t.text = std::string(1, c);
                ++i;
            }
        }
        t.end = i;
        out.push_back(std::move(t));
    }
}

}  // namespace engine::sql
