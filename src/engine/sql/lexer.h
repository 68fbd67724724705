#pragma once

// Jet's lexemes: the tokens of a statement as an operator types it.

#include <string>
#include <string_view>
#include <vector>

namespace engine::sql {

struct Token {
    enum class Type {
        Word,     ///< bare word: a keyword or a name, decided by the parser
        Name,     ///< [bracketed name]: always a name, never a keyword
        String,   ///< 'text' or "text", quotes undoubled
        Number,   ///< digits with optional fraction and exponent
        Date,     ///< #...#, text between the hashes
        Symbol,   ///< operator or punctuation: = <> <= >= < > & + - * / \ ^ ( ) , . ! ;
        End,
    };
    Type type = Type::End;
    std::string text;
    size_t pos = 0;  ///< offset of the first character in the statement
    size_t end = 0;  ///< offset just past the last character

    bool is(Type t, std::string_view s) const;
    /// A bare word equal to `kw`, letter case ignored.
    bool isWord(std::string_view kw) const { return is(Type::Word, kw); }
    bool isSymbol(std::string_view s) const { return type == Type::Symbol && text == s; }
};

/// Splits a statement into tokens (the last one is End). An unterminated string, name or date
/// raises 3075 quoting the statement from the fault on.
std::vector<Token> tokenize(std::string_view text);

/// Equality without regard to letter case, the rule for every Jet name and keyword.
bool iequals(std::string_view a, std::string_view b);
std::string upper(std::string_view s);

}  // namespace engine::sql
