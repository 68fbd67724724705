#pragma once

// Jet's rule for comparing and sorting text: letter case never counts, a letter with an accent
// sorts with its plain letter (the accent decides only between words that are otherwise the same),
// punctuation sorts before digits and digits before letters. The rule covers the letters of the
// Western European code page, the only ones a Jet file of this kind can hold; any other character
// compares by its code point, after every letter of that page.
//
// Two texts are equal under the rule exactly when they are the same after lowerCase.

#include <string>
#include <string_view>

struct sqlite3;

namespace engine::sql {

/// The name of the SQLite collation this engine's statements use for text ("jet").
inline constexpr const char* kTextCollation = "jet";

/// Compares two UTF-8 texts by the rule: <0, 0 or >0.
int compareText(std::string_view a, std::string_view b);

/// The lower-case letter of `c` where the code page has one (A-Z, À-Þ, Š Œ Ž Ÿ), else `c`.
char32_t lowerCase(char32_t c);
/// The upper-case letter of `c` where the code page has one (a-z, à-þ, š œ ž ÿ), else `c`.
char32_t upperCase(char32_t c);
/// `text` with every letter in lower case (bytes that are no UTF-8 character kept as they are):
/// the rule's equality, and Jet's for names ("Umsätze" and "UMSÄTZE" name the same table).
std::string lowerText(std::string_view text);
/// True when two texts are the same but for letter case.
bool sameText(std::string_view a, std::string_view b);

/// An SQLite expression, built from SQLite's own functions and collations only, whose values are
/// equal where `sqlExpr`'s differ only in letter case: the key of a Text field in an index, so that
/// the plain sqlite3 shell still reads and writes the file while a unique index refuses "ONE"
/// beside "one" and "UMSÄTZE" beside "Umsätze". SQLite's limit on nested calls leaves eight rare
/// letters out (Ð Þ Ý Ì Š Œ Ž Ÿ): there an index still tells the cases apart.
std::string foldCaseSql(const std::string& sqlExpr);

/// True when foldCaseSql folds every letter of `text` as lowerCase does (none of the letters it
/// leaves out), so that equal keys mean equal texts.
bool foldedInFull(std::string_view text);

/// Registers the collation on a connection.
void registerTextCollation(sqlite3* db);

}  // namespace engine::sql
