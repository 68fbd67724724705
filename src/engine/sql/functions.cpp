/*
 * Supplies the scalar functions, operators and aggregates that Jet expressions turn into, and
 * registers them on a SQLite connection. One table maps a Jet name to a SQL name, a second maps
 * SQL names to C++ functions; the two meet through the shared SQL name. SQLite calls a scalar
 * through one trampoline, which finds the real function in its user data and turns exceptions into
 * error text. Arguments are read by a few shared converters, with dates travelling as text in a
 * stored form. That error text is later matched against a table of known wordings to recover Jet's
 * number.
 */
#include "engine/sql/functions.h"

#include <sqlite3.h>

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
#include "engine/sql/translate.h"
#include "engine/utf8.h"
#include "engine/value.h"

namespace engine::sql {

namespace {

using F = FunctionInfo;

// Jet name, registered name, arity, result type. Sum/Avg/Count/Min/Max are SQLite's own.
const FunctionInfo kFunctions[] = {
    {"Len", "jet_len", 1, 1, F::Number},        {"Left", "jet_left", 2, 2, F::Text},
    {"Right", "jet_right", 2, 2, F::Text},      {"Mid", "jet_mid", 2, 3, F::Text},
    {"UCase", "jet_ucase", 1, 1, F::Text},      {"LCase", "jet_lcase", 1, 1, F::Text},
    {"Trim", "jet_trim", 1, 1, F::Text},        {"LTrim", "jet_ltrim", 1, 1, F::Text},
    {"RTrim", "jet_rtrim", 1, 1, F::Text},      {"InStr", "jet_instr", 2, 4, F::Number},
    {"Space", "jet_space", 1, 1, F::Text},      {"String", "jet_string", 2, 2, F::Text},
    {"StrComp", "jet_strcomp", 2, 3, F::Number}, {"Asc", "jet_asc", 1, 1, F::Number},
    {"Chr", "jet_chr", 1, 1, F::Text},          {"Str", "jet_str", 1, 1, F::Text},
    {"Val", "jet_val", 1, 1, F::Number},        {"Hex", "jet_hex", 1, 1, F::Text},
    {"Oct", "jet_oct", 1, 1, F::Text},          {"Format", "jet_format", 1, 2, F::Text},
    {"Abs", "jet_abs", 1, 1, F::Number},        {"Sgn", "jet_sgn", 1, 1, F::Number},
    {"Int", "jet_int", 1, 1, F::Number},        {"Fix", "jet_fix", 1, 1, F::Number},
    {"Sqr", "jet_sqr", 1, 1, F::Number},        {"Exp", "jet_exp", 1, 1, F::Number},
    {"Log", "jet_log", 1, 1, F::Number},        {"Sin", "jet_sin", 1, 1, F::Number},
    {"Cos", "jet_cos", 1, 1, F::Number},        {"Tan", "jet_tan", 1, 1, F::Number},
    {"Atn", "jet_atn", 1, 1, F::Number},        {"Year", "jet_year", 1, 1, F::Number},
    {"Month", "jet_month", 1, 1, F::Number},    {"Day", "jet_day", 1, 1, F::Number},
    {"Hour", "jet_hour", 1, 1, F::Number},      {"Minute", "jet_minute", 1, 1, F::Number},
    {"Second", "jet_second", 1, 1, F::Number},  {"Weekday", "jet_weekday", 1, 2, F::Number},
    {"Now", "jet_now", 0, 0, F::Date},          {"Date", "jet_date", 0, 0, F::Date},
    {"Time", "jet_time", 0, 0, F::Date},        {"DateSerial", "jet_dateserial", 3, 3, F::Date},
    {"TimeSerial", "jet_timeserial", 3, 3, F::Date}, {"DateValue", "jet_datevalue", 1, 1, F::Date},
    {"TimeValue", "jet_timevalue", 1, 1, F::Date}, {"CDate", "jet_cdate", 1, 1, F::Date},
    {"CVDate", "jet_cdate", 1, 1, F::Date},     {"DateAdd", "jet_dateadd", 3, 3, F::Date},
    {"DateDiff", "jet_datediff", 3, 3, F::Number}, {"DatePart", "jet_datepart", 2, 2, F::Number},
    {"CStr", "jet_cstr", 1, 1, F::Text},        {"CLng", "jet_clng", 1, 1, F::Number},
    {"CInt", "jet_cint", 1, 1, F::Number},      {"CByte", "jet_cbyte", 1, 1, F::Number},
    {"CDbl", "jet_cdbl", 1, 1, F::Number},      {"CSng", "jet_cdbl", 1, 1, F::Number},
    {"CCur", "jet_ccur", 1, 1, F::Number},      {"CBool", "jet_cbool", 1, 1, F::Number},
    {"CVar", "jet_cvar", 1, 1, F::Any},         {"IsNumeric", "jet_isnumeric", 1, 1, F::Number},
    {"IsDate", "jet_isdate", 1, 1, F::Number},  {"Nz", "jet_nz", 1, 2, F::Any},
    {"Choose", "jet_choose", 2, 64, F::Any},    {"IIf", "", 3, 3, F::Any},
    {"IsNull", "", 1, 1, F::Number},            {"Switch", "", 2, 64, F::Any},
    {"Sum", "sum", 1, 1, F::Any, true},         {"Avg", "avg", 1, 1, F::Number, true},
    {"Count", "count", 1, 1, F::Number, true},  {"Min", "min", 1, 1, F::Any, true},
    {"Max", "max", 1, 1, F::Any, true},         {"First", "jet_first", 1, 1, F::Any, true},
    {"Last", "jet_last", 1, 1, F::Any, true},   {"StDev", "jet_stdev", 1, 1, F::Number, true},
    {"StDevP", "jet_stdevp", 1, 1, F::Number, true}, {"Var", "jet_var", 1, 1, F::Number, true},
    {"VarP", "jet_varp", 1, 1, F::Number, true},
};

// The texts of the expression service's errors and Jet's numbers for them.
struct FaultText {
    // Handed back by expressionErrorNumber when a message begins with the text beside it.
    int number;
    // Kept without closing punctuation, since fault adds either a period or a colon and the
    // detail.
    const char* text;
};
// The wording is a contract in two directions: fault builds messages from it and
// expressionErrorNumber recognises them by it. Functions that set an error directly, such as fnDiv
// with "Division by zero.", spell the same words, so a change here must be made there too or the
// number is lost.
constexpr FaultText kFaultTexts[] = {
    {err::InvalidProcedureCall, "Invalid procedure call or argument"},
    {err::Overflow, "Overflow"},
    {err::OutOfMemory, "Out of memory"},
    {err::DivisionByZero, "Division by zero"},
    {3464, "Data type mismatch in expression"},
    {err::InvalidUseOfNull, "Invalid use of Null"},
};

}  // namespace

namespace fn {

// ---- errors ----

// The expression service's errors. A function fails by throwing Fault; the trampoline every
// function is registered through turns it into SQLite's error text, and the engine finds Jet's
// number again from that text (expressionErrorNumber).
[[noreturn]] void fault(int number, const std::string& detail) {
    // With a detail of "x", an overflow reads "Overflow: x."; with an empty detail it reads
    // "Overflow.".
    for (const FaultText& f : kFaultTexts)
        if (f.number == number) throw Fault{std::string(f.text) + (detail.empty() ? "." : ": " + detail + ".")};
    // A number absent from the table is dropped and the detail alone becomes the message.
    throw Fault{detail};
}

// Jet rounds half to even when it turns a Double into a whole number; one out of range overflows.
long long wholeNumber(double d, long long lo, long long hi, const char* what) {
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint(d);
    // The range test is written as a negation so that NaN, which fails each comparison, overflows
    // too. INT64_MAX has no exact Double and converts to 2^63, one past the largest long long; the
    // extra test keeps that value from reaching the cast.
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi)) || (hi == INT64_MAX && r >= 9223372036854775807.0))
        fault(err::Overflow, std::string(what) + " " + numberText(d) + " is out of range");
    // The cast is defined because r is whole and within range by now.
    return static_cast<long long>(r);
}

// ---- reading and writing values ----

std::string numberText(double d) {
    // Whole numbers below 1e15 are printed in full; from 1e15 on the general format below takes
    // over and gives "1E+15".
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        // Negative zero prints as "-0", which must not show up in text.
        return std::string(buf) == "-0" ? "0" : buf;
    }
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 comes out as "0.3". The buffer has
    // room for sign, digits, point and a three-digit exponent.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    return buf;
}

// Numbers are formatted here rather than by SQLite, so a Double of 3.0 reads "3" and not "3.0".
std::string text(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return numberText(sqlite3_value_double(v));
    case SQLITE_NULL: return "";
    default: {
        // The text must be fetched before its length: sqlite3_value_text may convert the value,
        // and sqlite3_value_bytes then reports the size of the converted form. Passing that size
        // keeps embedded zero bytes.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    }
    }
}

bool isNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

std::optional<double> parseNumber(std::string_view s) {
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    std::string t(s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t start = t.find_first_not_of(' ');
    // An empty or blank text is no number at all, rather than 0.
    if (start == std::string::npos) return std::nullopt;
    t = t.substr(start);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // The whole text has to be consumed: "12abc" is refused while "1e3" gives 1000.
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    return d;
}

// Date forms are tried before plain numbers, so digits count as a serial only when neither date
// parser accepts them. Null and blobs give nullopt.
std::optional<DateTime> dateOf(sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return DateTime::fromSerial(sqlite3_value_double(v));
    if (type != SQLITE_TEXT) return std::nullopt;
    const std::string s = text(v);
    if (auto d = DateTime::parseIso(s)) return d;
    if (auto d = parseJetDate(s)) return d;
    if (auto n = parseNumber(s)) return DateTime::fromSerial(*n);
    return std::nullopt;
}

/// A number from any value: a date counts as its serial, as in Jet's arithmetic.
std::optional<double> numberOf(sqlite3_value* v) {
    // Text is tried as a number first and as a stored date second, the reverse of dateOf. Dates in
    // Jet's other written forms are not looked for here, so a text can be a date to dateOf and
    // still have no number.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: {
        const std::string s = text(v);
        if (auto n = parseNumber(s)) return n;
        if (auto d = DateTime::parseIso(s)) return d->serial();
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Dates reach these functions as text, so this test is what lets fnAdd, fnSub and fnCStr tell a
// date from an ordinary string.
bool isDateText(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_TEXT && DateTime::parseIso(text(v)).has_value(); }

// This sets the error and returns normally, unlike fault, which throws. The caller has to return
// straight afterwards, or a later result call would replace the error.
void mismatch(sqlite3_context* c) { sqlite3_result_error(c, "Data type mismatch in expression.", -1); }

// SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers pass strings that die on
// return.
void resultText(sqlite3_context* c, const std::string& s) { sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
void resultDate(sqlite3_context* c, const DateTime& d) { resultText(c, d.iso()); }
void resultNumber(sqlite3_context* c, double d) {
    // Below 9e15, just under 2^53, whole Doubles convert to integers exactly. So 4.0 is returned
    // as the integer 4, while 0.5, NaN and infinities stay Doubles.
    if (d == std::trunc(d) && std::fabs(d) < 9e15) sqlite3_result_int64(c, static_cast<sqlite3_int64>(d));
    else sqlite3_result_double(c, d);
}

// Unicode code points: Len, Mid and the Like wildcards count characters, not bytes.
std::u32string decode(std::string_view s) {
    std::u32string r;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte alone gives the length of the sequence; continuation bytes are not
        // checked.
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text is taken as a single byte, so the loop below
        // does not read past the end.
        if (i + n > s.size()) n = 1;
        // The shift leaves just the payload bits of the lead byte. For C3 A9, n is 2, the mask is
        // 0x1F and C3 yields 3; then 3 << 6 | 0x29 gives U+00E9.
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        r += cp;
        i += n;
    }
    return r;
}

std::string encode(std::u32string_view s) {
    std::string r;
    for (char32_t cp : s) appendUtf8(r, cp);
    return r;
}

// Letter case as the text rule has it (the letters of the code page field data is written in).
char32_t fold(char32_t c) { return upperCase(c); }
char32_t lower(char32_t c) { return lowerCase(c); }
// One code point maps to one code point, so positions in the folded text are also positions in the
// original.
std::u32string folded(std::u32string s) {
    for (char32_t& c : s) c = fold(c);
    return s;
}

}  // namespace fn

namespace {

using namespace fn;

// ---- Like ----

struct PatternItem {
    // One element of a compiled Like pattern: Any stands for '*', One for '?', Digit for '#', Set
    // for a bracketed list and Literal for a plain character.
    enum Kind { Any, One, Digit, Set, Literal } kind = Literal;
    // Used by Literal alone, and stored folded.
    char32_t ch = 0;
    bool negated = false;
    // Inclusive folded bounds of a Set; a single character is a range whose two ends are equal.
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

PatternItem item(PatternItem::Kind k) {
    PatternItem p;
    p.kind = k;
    return p;
}

// Turns pattern text into items for like(). The result is nullopt just when a '[' has no closing
// ']', which fnLike reports as an invalid pattern.
std::optional<std::vector<PatternItem>> compile(const std::u32string& p) {
    std::vector<PatternItem> out;
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == '*') {
            // Neighbouring stars match the same texts as one, so they are merged.
            if (out.empty() || out.back().kind != PatternItem::Any) out.push_back(item(PatternItem::Any));
        } else if (c == '?') {
            out.push_back(item(PatternItem::One));
        } else if (c == '#') {
            out.push_back(item(PatternItem::Digit));
        } else if (c == '[') {
            // The first ']' closes the set, so a set cannot contain that character.
            const size_t close = p.find(U']', i + 1);
            if (close == std::u32string::npos) return std::nullopt;
            PatternItem set = item(PatternItem::Set);
            size_t j = i + 1;
            // '!' negates only directly after the bracket; further on it is an ordinary member.
            if (j < close && p[j] == '!') {
                set.negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                // A hyphen makes a range only with a character on both sides inside the brackets.
                // "[a-c5]" gives a to c and then 5, while "[a-]" gives the two single characters
                // 'a' and '-'.
                if (j + 2 < close && p[j + 1] == '-') {
                    set.ranges.emplace_back(fold(p[j]), fold(p[j + 2]));
                    // Together with the loop's own step this passes the three characters of the
                    // range.
                    j += 2;
                } else {
                    set.ranges.emplace_back(fold(p[j]), fold(p[j]));
                }
            }
            // "[!]" is not skipped: it stays as a negated set without ranges, and matches any one
            // character.
            if (set.ranges.empty() && !set.negated) {  // "[]" matches the empty string
                i = close;
                continue;
            }
            out.push_back(std::move(set));
            i = close;
        } else {
            PatternItem lit = item(PatternItem::Literal);
            lit.ch = fold(c);
            out.push_back(lit);
        }
    }
    return out;
}

// The character has to be folded already, since literals and ranges are stored that way.
bool matchOne(const PatternItem& item, char32_t c) {
    switch (item.kind) {
    case PatternItem::One: return true;
    // Only the ASCII digits count.
    case PatternItem::Digit: return c >= '0' && c <= '9';
    case PatternItem::Literal: return item.ch == c;
    case PatternItem::Set: {
        bool in = false;
        for (auto [lo, hi] : item.ranges) in = in || (c >= lo && c <= hi);
        // Being in the list and being negated cancel out: for "[!a-c]" a B is found in the range
        // and therefore refused.
        return in != item.negated;
    }
    // like() handles stars before it calls this function, so the case only completes the switch.
    case PatternItem::Any: return true;
    }
    return false;
}

bool like(const std::u32string& s, const std::vector<PatternItem>& p) {
    // Backtracking on the last '*' only: every other item takes exactly one character.
    size_t si = 0, pi = 0, starP = std::string::npos, starS = 0;
    // starP remembers the last star and starS where the text after it was last tried. For "ABCBD"
    // against "*BD", B matches at 1 but C is not D, so the attempt restarts at 2, then at 3, where
    // BD fits.
    while (si < s.size()) {
        if (pi < p.size() && p[pi].kind == PatternItem::Any) {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && matchOne(p[pi], s[si])) {
            ++pi;
            ++si;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            // The star takes one more character and the items after it are tried again from there.
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi].kind == PatternItem::Any) ++pi;
    // Once the text is used up, only trailing stars may remain, as they can match nothing.
    return pi == p.size();
}

void fnLike(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    // The pattern is nearly always a constant: keep it compiled for the whole statement.
    auto* cached = static_cast<std::vector<PatternItem>*>(sqlite3_get_auxdata(c, 1));
    if (!cached) {
        auto compiled = compile(folded(decode(text(a[1]))));
        if (!compiled) return sqlite3_result_error(c, "Invalid pattern string.", -1);
        cached = new std::vector<PatternItem>(std::move(*compiled));
        // Ownership passes to SQLite, which may run the deleter before the call even returns. The
        // pointer must not be used again until it has been read back.
        sqlite3_set_auxdata(c, 1, cached, [](void* p) { delete static_cast<std::vector<PatternItem>*>(p); });
        cached = static_cast<std::vector<PatternItem>*>(sqlite3_get_auxdata(c, 1));
        if (!cached) {  // SQLite dropped it at once: match with a local copy
            // The same text has compiled once already, so the result holds a value here.
            auto again = compile(folded(decode(text(a[1]))));
            return sqlite3_result_int(c, like(folded(decode(text(a[0]))), *again) ? 1 : 0);
        }
    }
    // A match is 1, not the -1 that CBool and the Is functions in this file return for True.
    sqlite3_result_int(c, like(folded(decode(text(a[0]))), *cached) ? 1 : 0);
}

// ---- operators ----

void fnConcat(sqlite3_context* c, int n, sqlite3_value** a) {
    std::string r;
    // Null counts as empty text beside another value, so Null & "a" is "a"; the result is Null
    // only when no argument has a value.
    bool any = false;
    for (int i = 0; i < n; ++i) {
        any = any || !isNull(a[i]);
        r += text(a[i]);
    }
    if (!any) return sqlite3_result_null(c);
    resultText(c, r);
}

void fnAdd(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    const bool date0 = isDateText(a[0]), date1 = isDateText(a[1]);
    // Two ordinary texts are joined even when they look like numbers: "1" + "2" is "12", whereas
    // "1" + 2 goes on to give 3.
    if (sqlite3_value_type(a[0]) == SQLITE_TEXT && sqlite3_value_type(a[1]) == SQLITE_TEXT && !(date0 || date1))
        return resultText(c, text(a[0]) + text(a[1]));
    auto x = numberOf(a[0]), y = numberOf(a[1]);
    if (!x || !y) return mismatch(c);
    // Exactly one date makes the sum a date, so a stored date plus 5 is five days later. Two dates
    // add up to a plain number.
    if (date0 != date1) return resultDate(c, DateTime::fromSerial(*x + *y));
    resultNumber(c, *x + *y);
}

void fnSub(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    auto x = numberOf(a[0]), y = numberOf(a[1]);
    if (!x || !y) return mismatch(c);
    // A date less a number is a date; a date less a date falls through and gives the days between
    // them as a Double.
    if (isDateText(a[0]) && !isDateText(a[1])) return resultDate(c, DateTime::fromSerial(*x - *y));
    const double d = *x - *y;
    // Only two integers give an integer back: 5 - 3 is 2, but 2.5 - 0.5 stays the Double 2.0.
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) return resultNumber(c, d);
    sqlite3_result_double(c, d);
}

// Reads both operands of an arithmetic operator. On false the result, Null or an error, has been
// set already and the caller just returns; x and y are then left unassigned.
bool twoNumbers(sqlite3_context* c, sqlite3_value** a, double& x, double& y) {
    if (isNull(a[0]) || isNull(a[1])) {
        sqlite3_result_null(c);
        return false;
    }
    auto p = numberOf(a[0]), q = numberOf(a[1]);
    if (!p || !q) {
        mismatch(c);
        return false;
    }
    x = *p;
    y = *q;
    return true;
}

void fnDiv(sqlite3_context* c, int, sqlite3_value** a) {
    double x, y;
    if (!twoNumbers(c, a, x, y)) return;
    if (y == 0) return sqlite3_result_error(c, "Division by zero.", -1);
    // The quotient is a Double even when whole, so 6 / 3 is 2.0.
    sqlite3_result_double(c, x / y);
}

// Integer division and Mod round their operands to integers first (half to even).
template <long long (*op)(long long, long long)>
void integerOp(sqlite3_context* c, int, sqlite3_value** a) {
    double x, y;
    if (!twoNumbers(c, a, x, y)) return;
    // Both sides are Longs first, as in Jet: 1e20 \ 3 overflows rather than wrapping.
    const long long p = wholeNumber(x, INT32_MIN, INT32_MAX, "the operand"), q = wholeNumber(y, INT32_MIN, INT32_MAX, "the operand");
    // Zero is tested after rounding: a divisor of 0.4 has become 0 and is refused here.
    if (q == 0) return sqlite3_result_error(c, "Division by zero.", -1);
    const long long r = op(p, q);
    if (r > INT32_MAX) fault(err::Overflow, std::to_string(p) + " \\ " + std::to_string(q) + " is beyond a Long");
    sqlite3_result_int64(c, r);
}
long long quotient(long long p, long long q) { return p / q; }
// The remainder takes the sign of the left operand: -7 Mod 2 is -1.
long long remainder(long long p, long long q) { return p % q; }

void fnPow(sqlite3_context* c, int, sqlite3_value** a) {
    double x, y;
    if (!twoNumbers(c, a, x, y)) return;
    resultNumber(c, std::pow(x, y));
}

int compareValues(sqlite3_value* x, sqlite3_value* y) {
    auto p = numberOf(x), q = numberOf(y);
    // Numbers decide unless both sides are text. "10" against 9 compares as 10 > 9, while "10"
    // against "9" goes to the text order.
    if (p && q && !(sqlite3_value_type(x) == SQLITE_TEXT && sqlite3_value_type(y) == SQLITE_TEXT))
        return *p < *q ? -1 : *p > *q ? 1 : 0;
    return compareText(text(x), text(y));
}

void fnLeast(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    // The chosen argument is returned as it came, with its type; on a tie that is the first one,
    // as in fnGreatest.
    sqlite3_result_value(c, compareValues(a[0], a[1]) <= 0 ? a[0] : a[1]);
}
void fnGreatest(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    sqlite3_result_value(c, compareValues(a[0], a[1]) >= 0 ? a[0] : a[1]);
}

// ---- math ----

template <double (*op)(double)>
void math(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    const double r = op(*n);
    // Operations outside their domain or range show up as NaN or infinity: Sqr(-1), Log(0) and
    // Exp(1000) all end here.
    if (!std::isfinite(r)) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    // A whole result stays an integer only for an integer argument: Sqr(9) is the integer 3,
    // Sqr(9.0) the Double 3.0.
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && r == std::trunc(r)) return resultNumber(c, r);
    sqlite3_result_double(c, r);
}
double sgn(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// ---- conversions ----

void fnCStr(sqlite3_context* c, int, sqlite3_value** a) {
    // The conversions refuse Null with an error, where the operators and the math functions pass
    // it through.
    if (isNull(a[0])) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    // dateOf tries the stored form first, so it has a value whenever isDateText is true.
    resultText(c, isDateText(a[0]) ? generalDate(*dateOf(a[0])) : text(a[0]));
}

void integer(sqlite3_context* c, sqlite3_value* v, long long lo, long long hi) {
    if (isNull(v)) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    auto n = numberOf(v);
    if (!n) return mismatch(c);
    // Rounding comes before the range check, so CInt(32767.5) rounds to 32768 and overflows.
    // wholeNumber reports that by throwing, which guarded catches.
    sqlite3_result_int64(c, wholeNumber(*n, lo, hi, "the value"));
}
void fnCLng(sqlite3_context* c, int, sqlite3_value** a) { integer(c, a[0], -2147483648LL, 2147483647LL); }
void fnCInt(sqlite3_context* c, int, sqlite3_value** a) { integer(c, a[0], -32768, 32767); }
void fnCByte(sqlite3_context* c, int, sqlite3_value** a) { integer(c, a[0], 0, 255); }

void fnCDbl(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    sqlite3_result_double(c, *n);
}

void fnCCur(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    // The negated comparison catches NaN as well as amounts that are too large.
    if (!(std::fabs(*n) < 922337203685477.5807)) fault(err::Overflow, "CCur(" + numberText(*n) + ") is beyond the range of a Currency");
    sqlite3_result_double(c, Currency::fromDouble(*n).toDouble());
}

// A Currency column of ours holds whole ten-thousandths. jet_scale turns an amount into them
// (decimal text exactly, as literals arrive); a value that is no amount, or one beyond the
// range, is handed on as it is for the column's rule to refuse naming the field.
void fnScale(sqlite3_context* c, int, sqlite3_value** a) {
    switch (sqlite3_value_type(a[0])) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_value_int64(a[0]);
        // Dividing the limits first keeps the multiplication below from overflowing. Leaving the
        // switch returns the value unscaled; otherwise 12 becomes 120000.
        if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) break;
        return sqlite3_result_int64(c, v * 10000);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(a[0]);
        // The ends of the range are no Doubles: the nearest ones, just past them, stand for them
        // (earlier versions stored them so).
        if (d >= 922337203685477.5807 && d <= 922337203685477.625) return sqlite3_result_int64(c, INT64_MAX);
        // Doubles of this size lie 0.125 apart, so the literal ending in .5808 is itself rounded
        // to .625 and the two bounds name one single Double. The positive end works the same way.
        if (d <= -922337203685477.5808 && d >= -922337203685477.625) return sqlite3_result_int64(c, INT64_MIN);
        // NaN, infinities and amounts past the two ends leave unchanged here.
        if (!(std::fabs(d) < 922337203685477.5807)) break;
        return sqlite3_result_int64(c, Currency::fromDouble(d).scaled);
    }
    case SQLITE_TEXT: {
        const std::string s = text(a[0]);
        // Decimal text is scaled without passing through a Double, which could not hold every
        // digit of a large amount.
        if (auto amount = Currency::parse(s)) return sqlite3_result_int64(c, amount->scaled);
        // Text that is a number but not in a form Currency::parse takes gets a second chance as a
        // Double, under the same limit.
        if (auto d = parseNumber(s); d && std::fabs(*d) < 922337203685477.5807) return sqlite3_result_int64(c, Currency::fromDouble(*d).scaled);
        break;
    }
    default: break;
    }
    sqlite3_result_value(c, a[0]);
}

// The amount of a column's ten-thousandths, as a number (a Double, whole or not, so that an
// expression over a Currency field has one type whatever its values).
void fnUnscale(sqlite3_context* c, int, sqlite3_value** a) {
    // Null and values stored unscaled are handed on untouched.
    if (sqlite3_value_type(a[0]) != SQLITE_INTEGER) return sqlite3_result_value(c, a[0]);
    // Quotient and remainder share a sign, so the two parts add up: 123456 gives 12 + 0.3456, and
    // -15000 gives -1 - 0.5.
    const sqlite3_int64 v = sqlite3_value_int64(a[0]);
    // The whole part apart from the decimals: it is exact in a Double however large the amount.
    sqlite3_result_double(c, static_cast<double>(v / 10000) + static_cast<double>(v % 10000) / 10000.0);
}

void fnCBool(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    // The words are tried before numbers and in any letter case; other text must have a numeric
    // value, and "0.5" counts as True.
    const std::string u = upper(text(a[0]));
    if (u == "TRUE" || u == "YES" || u == "ON") return sqlite3_result_int(c, -1);
    if (u == "FALSE" || u == "NO" || u == "OFF") return sqlite3_result_int(c, 0);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    sqlite3_result_int(c, *n != 0 ? -1 : 0);
}

// A value stored in a Yes/No field: any number other than 0 is True (-1). Anything else is left
// as it is, for the field's rule to refuse.
void fnYesNo(sqlite3_context* c, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    std::optional<double> n;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) n = numberOf(a[0]);
    else if (type == SQLITE_TEXT) n = parseNumber(text(a[0]));
    if (!n) return sqlite3_result_value(c, a[0]);
    sqlite3_result_int(c, *n != 0 ? -1 : 0);
}

void fnCVar(sqlite3_context* c, int, sqlite3_value** a) { sqlite3_result_value(c, a[0]); }

void fnIsNumeric(sqlite3_context* c, int, sqlite3_value** a) {
    const int t = sqlite3_value_type(a[0]);
    // Null and stored dates are not numeric, even though numberOf would give a date its serial.
    const bool yes = t == SQLITE_INTEGER || t == SQLITE_FLOAT || (t == SQLITE_TEXT && parseNumber(text(a[0])));
    sqlite3_result_int(c, yes ? -1 : 0);
}

void fnIsDate(sqlite3_context* c, int, sqlite3_value** a) {
    // Only text can qualify: a number is no date here, although dateOf would accept it as a
    // serial.
    const bool yes = sqlite3_value_type(a[0]) == SQLITE_TEXT &&
                     (DateTime::parseIso(text(a[0])) || parseJetDate(text(a[0])));
    sqlite3_result_int(c, yes ? -1 : 0);
}

void fnNz(sqlite3_context* c, int n, sqlite3_value** a) {
    if (!isNull(a[0])) return sqlite3_result_value(c, a[0]);
    if (n > 1) return sqlite3_result_value(c, a[1]);
    // Without a replacement argument, Null becomes 0.
    sqlite3_result_int(c, 0);
}

void fnChoose(sqlite3_context* c, int n, sqlite3_value** a) {
    auto i = isNull(a[0]) ? std::nullopt : intArg(a[0]);
    // n counts the index argument too, so valid positions run from 1 to n - 1. Choose(3, "a", "b")
    // has n = 3 and gives Null, as does a Null index.
    if (!i || *i < 1 || *i >= n) return sqlite3_result_null(c);
    sqlite3_result_value(c, a[*i]);
}

// ---- aggregates ----

struct FirstLast {
    // A copy owned by the aggregate. It is a null pointer until the first row, since SQLite hands
    // out the context zeroed.
    sqlite3_value* value;
};

template <bool last>
void firstLastStep(sqlite3_context* c, int, sqlite3_value** a) {
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, sizeof(FirstLast)));
    if (!s) return sqlite3_result_error_nomem(c);
    // The test is on the pointer, not on the value: a Null in the first row is stored like any
    // other value, and First then returns Null.
    if (s->value && !last) return;
    sqlite3_value_free(s->value);
    // The argument belongs to SQLite and is valid only during this call, so it has to be
    // duplicated to outlast the row.
    s->value = sqlite3_value_dup(a[0]);
}
void firstLastFinal(sqlite3_context* c) {
    // A size of 0 asks for the existing context without creating one; a group without rows gets a
    // null pointer and the result Null.
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->value) return sqlite3_result_null(c);
    sqlite3_result_value(c, s->value);
    // SQLite releases the context block itself but not the copy it points to.
    sqlite3_value_free(s->value);
    s->value = nullptr;
}

// Welford's running variance: stable for long columns of field readings.
struct Spread {
    long long n;
    // m2 is the sum of squared deviations from the mean so far.
    double mean, m2;
};
void spreadStep(sqlite3_context* c, int, sqlite3_value** a) {
    // Nulls are left out of the count as well as the sum.
    if (isNull(a[0])) return;
    auto v = numberOf(a[0]);
    if (!v) return mismatch(c);
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(c, sizeof(Spread)));
    if (!s) return sqlite3_result_error_nomem(c);
    ++s->n;
    // d is the distance from the old mean, and must be taken before the mean moves. For 2, 4, 9
    // the mean goes 2, 3, 5 and m2 goes 0, 2, 26.
    const double d = *v - s->mean;
    s->mean += d / static_cast<double>(s->n);
    // One factor uses the old mean and the other the new one; using the same mean twice would give
    // a wrong sum.
    s->m2 += d * (*v - s->mean);
}
template <bool sample, bool root>
void spreadFinal(sqlite3_context* c) {
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(c, 0));
    const long long n = s ? s->n : 0;
    // A sample needs two values, as its divisor is n - 1; a population needs one. A single value
    // gives Null for Var and 0 for VarP.
    if (n < (sample ? 2 : 1)) return sqlite3_result_null(c);
    // For 2, 4, 9 this is 26 / 2 = 13 as a sample and 26 / 3 as a population.
    const double var = s->m2 / static_cast<double>(sample ? n - 1 : n);
    sqlite3_result_double(c, root ? std::sqrt(var) : var);
}

using Scalar = void (*)(sqlite3_context*, int, sqlite3_value**);

// Binds a SQL name to its C++ function. SQLite holds a pointer to the entry as user data, so
// entries must outlive the connection.
struct Registration {
    const char* name;
    int args;  ///< -1 any number
    Scalar fn;
    // False for the clock functions, whose value SQLite must not treat as fixed for given
    // arguments.
    bool deterministic = true;
};

// A scalar's SQL name in kFunctions has to appear here too. The operators and helpers such as
// jet_scale and jet_yesno are listed only here, so findFunction does not know them. With -1,
// SQLite does not check the argument count and the function gets the actual count as n.
const Registration kScalars[] = {
    {"jet_like", 2, fnLike},         {"jet_concat", -1, fnConcat},     {"jet_add", 2, fnAdd},
    {"jet_sub", 2, fnSub},           {"jet_div", 2, fnDiv},            {"jet_intdiv", 2, integerOp<quotient>},
    {"jet_mod", 2, integerOp<remainder>},           {"jet_pow", 2, fnPow},            {"jet_least", 2, fnLeast},
    {"jet_greatest", 2, fnGreatest}, {"jet_len", 1, fnLen},            {"jet_left", 2, fnLeft},
    {"jet_right", 2, fnRight},       {"jet_mid", -1, fnMid},           {"jet_ucase", 1, fnUCase},
    {"jet_lcase", 1, fnLCase},       {"jet_trim", 1, fnTrim},          {"jet_ltrim", 1, fnLTrim},
    {"jet_rtrim", 1, fnRTrim},       {"jet_instr", -1, fnInStr},       {"jet_space", 1, fnSpace},
    {"jet_string", 2, fnString},     {"jet_strcomp", -1, fnStrComp},   {"jet_asc", 1, fnAsc},
    {"jet_chr", 1, fnChr},           {"jet_str", 1, fnStr},            {"jet_val", 1, fnVal},
    {"jet_hex", 1, fnHex},           {"jet_oct", 1, fnOct},            {"jet_format", -1, fnFormat},
    {"jet_abs", 1, math<std::fabs>}, {"jet_sgn", 1, math<sgn>},        {"jet_int", 1, math<std::floor>},
    {"jet_fix", 1, math<std::trunc>}, {"jet_sqr", 1, math<std::sqrt>}, {"jet_exp", 1, math<std::exp>},
    {"jet_log", 1, math<std::log>},  {"jet_sin", 1, math<std::sin>},   {"jet_cos", 1, math<std::cos>},
    {"jet_tan", 1, math<std::tan>},  {"jet_atn", 1, math<std::atan>},  {"jet_year", 1, fnYear},
    {"jet_month", 1, fnMonth},       {"jet_day", 1, fnDay},            {"jet_hour", 1, fnHour},
    {"jet_minute", 1, fnMinute},     {"jet_second", 1, fnSecond},      {"jet_weekday", -1, fnWeekday},
    {"jet_now", 0, fnNow, false},    {"jet_date", 0, fnDate, false},   {"jet_time", 0, fnTime, false},
    {"jet_dateserial", 3, fnDateSerial}, {"jet_timeserial", 3, fnTimeSerial}, {"jet_datevalue", 1, fnDateValue},
    {"jet_timevalue", 1, fnTimeValue}, {"jet_cdate", 1, fnCDate},      {"jet_dateadd", 3, fnDateAdd},
    {"jet_datediff", 3, fnDateDiff}, {"jet_datepart", 2, fnDatePart},  {"jet_cstr", 1, fnCStr},
    {"jet_clng", 1, fnCLng},         {"jet_cint", 1, fnCInt},          {"jet_cbyte", 1, fnCByte},
    {"jet_cdbl", 1, fnCDbl},         {"jet_ccur", 1, fnCCur},          {"jet_cbool", 1, fnCBool},
    {"jet_yesno", 1, fnYesNo},
    {"jet_cvar", 1, fnCVar},         {"jet_isnumeric", 1, fnIsNumeric}, {"jet_isdate", 1, fnIsDate},
    {"jet_nz", -1, fnNz},            {"jet_choose", -1, fnChoose},     {"jet_scale", 1, fnScale},
    {"jet_unscale", 1, fnUnscale},
};

// Every scalar runs through here: a Fault becomes SQLite's error, and so does a failed allocation,
// so that nothing is thrown through SQLite's C frames.
void guarded(sqlite3_context* c, int n, sqlite3_value** a) {
    try {
        // Each scalar is registered with this same callback, so the user data is what tells them
        // apart.
        static_cast<const Registration*>(sqlite3_user_data(c))->fn(c, n, a);
    } catch (const Fault& f) {
        // SQLite copies the message, so it may point into the exception.
        sqlite3_result_error(c, f.message.c_str(), -1);
    } catch (const Error& e) {
        sqlite3_result_error(c, e.description().c_str(), -1);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(c);
    } catch (const std::length_error&) {
        // Asking a string for more than its maximum size is treated like running out of memory.
        sqlite3_result_error_nomem(c);
    }
}

}  // namespace

int expressionErrorNumber(std::string_view message) {
    for (const FaultText& f : kFaultTexts) {
        const std::string_view t = f.text;
        // The wording must end the message or be followed by '.' or ':'. "Overflow: x." is
        // recognised, but a longer word that merely begins with "Overflow" is not.
        if (message.substr(0, t.size()) == t && (message.size() == t.size() || message[t.size()] == '.' || message[t.size()] == ':'))
            return f.number;
    }
    // The invalid pattern message of fnLike ends here, as its wording is not in the table.
    return 0;
}

const FunctionInfo* findFunction(std::string_view jetName) {
    // The pointer leads into a static table, so the caller need not free it. IIf, IsNull and
    // Switch are found as well, but with an empty SQL name because no function is registered for
    // them.
    for (const FunctionInfo& f : kFunctions)
        if (iequals(f.jetName, jetName)) return &f;
    return nullptr;
}

void registerFunctions(sqlite3* db) {
    registerTextCollation(db);
    // The entry's address is passed as user data for guarded to read back; the cast drops const
    // only because SQLite takes a plain void pointer.
    for (const Registration& r : kScalars)
        sqlite3_create_function_v2(db, r.name, r.args, SQLITE_UTF8 | (r.deterministic ? SQLITE_DETERMINISTIC : 0),
                                   const_cast<Registration*>(&r), guarded, nullptr, nullptr, nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // First and Last differ only in the step, which keeps the earliest or the latest row SQLite
    // delivers.
    sqlite3_create_function_v2(db, "jet_first", 1, flags, nullptr, nullptr, firstLastStep<false>, firstLastFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_last", 1, flags, nullptr, nullptr, firstLastStep<true>, firstLastFinal, nullptr);
    // The four spread functions share one step and differ in the final: the first flag picks the
    // divisor n - 1 or n, the second takes the square root.
    sqlite3_create_function_v2(db, "jet_stdev", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<true, true>, nullptr);
    sqlite3_create_function_v2(db, "jet_stdevp", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<false, true>, nullptr);
    sqlite3_create_function_v2(db, "jet_var", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<true, false>, nullptr);
    sqlite3_create_function_v2(db, "jet_varp", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<false, false>, nullptr);
}

}  // namespace engine::sql
