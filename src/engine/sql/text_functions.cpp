// Jet's text functions: lengths, parts, case, blanks, search, repetition, characters, numbers in
// text, Hex and Oct.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/sql/dates.h"
#include "engine/sql/functions_support.h"
#include "engine/sql/lexer.h"
#include "engine/sql/text_order.h"

namespace engine::sql::fn {

// ---- text ----

// A count, position or part of a date: Jet's functions take a Long, so anything wider overflows.
std::optional<long long> intArg(sqlite3_value* v) {
    // An argument that isn't a number gives nullopt, and each caller decides whether that means an
    // error, Null or a default.
    auto n = numberOf(v);
    if (!n) return std::nullopt;
    return wholeNumber(*n, INT32_MIN, INT32_MAX, "the argument");
}

// A text of `n` characters about to be built: refused when negative or past the largest text.
size_t textLength(long long n, const char* function) {
    // The negative test has to come before the cast, which would turn -1 into an enormous size.
    if (n < 0) fault(err::InvalidProcedureCall, std::string(function) + " of a negative length (" + std::to_string(n) + ")");
    if (n > kLargestText)
        fault(err::OutOfMemory, std::string(function) + " would build " + std::to_string(n) + " characters; the largest text is " +
                                    std::to_string(kLargestText));
    return static_cast<size_t>(n);
}

void fnLen(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    // Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
    const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(a[0]));
    // The byte count is asked for after sqlite3_value_text, since that call may convert the value
    // and so change its length.
    const int bytes = sqlite3_value_bytes(a[0]);
    sqlite3_int64 n = 0;
    // Continuation bytes have the form 10xxxxxx, so "aé", three bytes long, counts as 2.
    for (int i = 0; i < bytes; ++i) n += (p[i] & 0xC0) != 0x80;
    sqlite3_result_int64(c, n);
}

void fnLeft(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = intArg(a[1]);
    if (!n || *n < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    // Cutting is done on code points, so a character of several bytes is never split. substr stops
    // at the end by itself: Left("abc", 10) is "abc".
    const std::u32string s = decode(text(a[0]));
    resultText(c, encode(s.substr(0, static_cast<size_t>(*n))));
}

void fnRight(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = intArg(a[1]);
    if (!n || *n < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::u32string s = decode(text(a[0]));
    // Without the min, s.size() - k would wrap below zero and substr would throw. Right("abcd", 2)
    // starts at 4 - 2 = 2 and gives "cd".
    const size_t k = std::min(s.size(), static_cast<size_t>(*n));
    resultText(c, encode(s.substr(s.size() - k)));
}

void fnMid(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto start = intArg(a[1]);
    // -1 stands for a length that wasn't given, which keeps nullopt free to mean a bad argument; a
    // written -1 is caught by the n > 2 test below.
    std::optional<long long> len = n > 2 ? intArg(a[2]) : std::optional<long long>(-1);
    if (!start || *start < 1 || !len || (n > 2 && *len < 0))
        return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::u32string s = decode(text(a[0]));
    // A start past the end gives an empty text, and it must return here because substr throws when
    // its position lies beyond the size.
    if (static_cast<size_t>(*start) > s.size()) return resultText(c, "");
    // Positions count from 1, so Mid("abcdef", 3, 2) takes substr(2, 2), which is "cd".
    resultText(c, encode(s.substr(static_cast<size_t>(*start - 1), *len < 0 ? std::u32string::npos : static_cast<size_t>(*len))));
}

void fnUCase(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    // The upper case comes from folded, which InStr also uses to ignore case; a change to it
    // alters both functions.
    resultText(c, encode(folded(decode(text(a[0])))));
}

void fnLCase(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    std::u32string s = decode(text(a[0]));
    for (char32_t& ch : s) ch = lower(ch);
    resultText(c, encode(s));
}

// Only the space character goes; tabs and line breaks stay. Working on bytes is enough, as the
// byte of a space can't occur inside a longer UTF-8 character. The b < e bounds let a text of
// nothing but spaces end as empty instead of crossing over.
void trimmed(sqlite3_context* c, sqlite3_value* v, bool left, bool right) {
    if (isNull(v)) return sqlite3_result_null(c);
    std::string s = text(v);
    size_t b = 0, e = s.size();
    if (left) while (b < e && s[b] == ' ') ++b;
    if (right) while (e > b && s[e - 1] == ' ') --e;
    resultText(c, s.substr(b, e - b));
}
void fnTrim(sqlite3_context* c, int, sqlite3_value** a) { trimmed(c, a[0], true, true); }
void fnLTrim(sqlite3_context* c, int, sqlite3_value** a) { trimmed(c, a[0], true, false); }
void fnRTrim(sqlite3_context* c, int, sqlite3_value** a) { trimmed(c, a[0], false, true); }

// InStr([start,] s1, s2 [, compare]); compare 0 is binary, otherwise letter case is ignored as
// in the file's sort order.
void fnInStr(sqlite3_context* c, int n, sqlite3_value** a) {
    long long start = 1;
    int first = 0;
    bool binary = false;
    // With three arguments the first is the start, not the last a compare mode, so a mode can be
    // given only along with a start.
    if (n >= 3) {
        if (isNull(a[0])) return sqlite3_result_null(c);
        auto s = intArg(a[0]);
        if (!s || *s < 1) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
        start = *s;
        first = 1;
        // A Null mode, or one that isn't a number, counts as ignoring case.
        if (n == 4) binary = !isNull(a[3]) && intArg(a[3]).value_or(1) == 0;
    }
    if (isNull(a[first]) || isNull(a[first + 1])) return sqlite3_result_null(c);
    std::u32string hay = decode(text(a[first])), needle = decode(text(a[first + 1]));
    if (!binary) {
        hay = folded(hay);
        needle = folded(needle);
    }
    // An empty needle may also be found just past the last character: InStr(4, "abc", "") gives 4
    // and InStr(5, "abc", "") gives 0.
    if (static_cast<size_t>(start) > hay.size() + (needle.empty() ? 1 : 0)) return sqlite3_result_int(c, 0);
    // find counts from 0 and InStr from 1: InStr(3, "abcabc", "b") searches from index 2, finds
    // index 4 and returns 5.
    const size_t p = hay.find(needle, static_cast<size_t>(start - 1));
    sqlite3_result_int64(c, p == std::u32string::npos ? 0 : static_cast<sqlite3_int64>(p + 1));
}

void fnSpace(sqlite3_context* c, int, sqlite3_value** a) {
    // Null and an argument that isn't a number both give Null here, where Left and Right raise an
    // error for a bad count.
    auto n = isNull(a[0]) ? std::nullopt : intArg(a[0]);
    if (!n) return sqlite3_result_null(c);
    resultText(c, std::string(textLength(*n, "Space"), ' '));
}

void fnString(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    auto n = intArg(a[0]);
    std::u32string ch;
    // The type of the value decides, not its content: the text "65" repeats the character 6, while
    // the number 65 repeats A.
    if (sqlite3_value_type(a[1]) == SQLITE_TEXT) ch = decode(text(a[1])).substr(0, 1);
    else {
        const long long code = intArg(a[1]).value_or(32);
        if (code < 0 || code > 0x10FFFF) fault(err::InvalidProcedureCall, "String of the character code " + std::to_string(code));
        ch = std::u32string(1, static_cast<char32_t>(code));
    }
    if (!n || ch.empty()) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::string one = encode(ch);
    const size_t count = textLength(*n, "String");
    // The second check is on bytes: the count alone may pass while characters of up to four bytes
    // each push the result over the limit. It comes before reserve, so nothing large is allocated
    // first.
    textLength(static_cast<long long>(count * one.size()), "String");
    std::string r;
    r.reserve(count * one.size());
    for (size_t i = 0; i < count; ++i) r += one;
    resultText(c, r);
}

void fnStrComp(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    // As in InStr, only a mode of 0 compares binary; a missing or Null mode uses the text order.
    const bool binary = n == 3 && !isNull(a[2]) && intArg(a[2]).value_or(1) == 0;
    if (!binary) {
        const int r = compareText(text(a[0]), text(a[1]));
        return sqlite3_result_int(c, r < 0 ? -1 : r > 0 ? 1 : 0);
    }
    const std::u32string s = decode(text(a[0])), t = decode(text(a[1]));
    // Code points are compared, so "a" (97) comes after "B" (66) and the result is 1.
    sqlite3_result_int(c, s < t ? -1 : s > t ? 1 : 0);
}

void fnAsc(sqlite3_context* c, int, sqlite3_value** a) {
    const std::u32string s = decode(text(a[0]));
    if (s.empty()) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    sqlite3_result_int64(c, s[0]);
}

void fnChr(sqlite3_context* c, int, sqlite3_value** a) {
    auto n = intArg(a[0]);
    // 0x10FFFF is the last Unicode code point.
    if (!n || *n < 0 || *n > 0x10FFFF) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    resultText(c, encode(std::u32string(1, static_cast<char32_t>(*n))));
}

void fnStr(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    // A leading space holds the place of the sign when the number isn't negative: 5 gives " 5" and
    // -5 gives "-5".
    resultText(c, (*n >= 0 ? " " : "") + numberText(*n));
}

// Val reads the longest number at the start, skipping blanks anywhere, and 0 when there is none.
void fnVal(sqlite3_context* c, int, sqlite3_value** a) {
    std::string s;
    // Blanks are removed before anything is read, so "1 2 3" becomes 123.
    for (char ch : text(a[0]))
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') s += ch;
    // "&HFF" gives 255, reading up to the first character that isn't a hex digit. A bare "&H"
    // fails the size test, falls through to the decimal scan and gives 0.
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h'))
        return sqlite3_result_int64(c, std::strtoll(s.c_str() + 2, nullptr, 16));
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'O' || s[1] == 'o'))
        return sqlite3_result_int64(c, std::strtoll(s.c_str() + 2, nullptr, 8));
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // The exponent counts only when a digit follows, so "12e" reads as 12. A D is rewritten as
        // e because strtod doesn't know it: "1.5D3" gives 1500.
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            s[i] = 'e';
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
            i = k;
        }
    }
    // strtod sees only the part scanned above, so forms it would accept itself, such as "0x10" or
    // "inf", give 0, as does an empty part.
    resultNumber(c, std::strtod(s.substr(0, i).c_str(), nullptr));
}

// fmt must hold one conversion for an unsigned long long, the type passed below. The longest
// result is octal, 11 digits for 32 bits, which fits buf.
void radix(sqlite3_context* c, sqlite3_value* v, const char* fmt) {
    if (isNull(v)) return sqlite3_result_null(c);
    auto d = numberOf(v);
    if (!d) return mismatch(c);
    const long long n = wholeNumber(*d, INT32_MIN, INT32_MAX, "Hex and Oct take a Long;");
    char buf[32];
    // Negative values show as their 32-bit two's complement, as for a Long.
    std::snprintf(buf, sizeof buf, fmt, static_cast<unsigned long long>(n < 0 ? n & 0xFFFFFFFFLL : n));
    resultText(c, buf);
}
void fnHex(sqlite3_context* c, int, sqlite3_value** a) { radix(c, a[0], "%llX"); }
void fnOct(sqlite3_context* c, int, sqlite3_value** a) { radix(c, a[0], "%llo"); }

}  // namespace engine::sql::fn
