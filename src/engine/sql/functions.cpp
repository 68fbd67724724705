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
#include "engine/sql/lexer.h"
#include "engine/sql/text_order.h"
#include "engine/sql/translate.h"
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

// ---- errors ----

// The expression service's errors. A function fails by throwing Fault; the trampoline every
// function is registered through turns it into SQLite's error text, and the engine finds Jet's
// number again from that text (expressionErrorNumber).
struct FaultText {
    int number;
    const char* text;
};
constexpr FaultText kFaultTexts[] = {
    {err::InvalidProcedureCall, "Invalid procedure call or argument"},
    {err::Overflow, "Overflow"},
    {err::OutOfMemory, "Out of memory"},
    {err::DivisionByZero, "Division by zero"},
    {3464, "Data type mismatch in expression"},
    {err::InvalidUseOfNull, "Invalid use of Null"},
};

struct Fault {
    std::string message;
};

std::string numberTextOf(double d);

[[noreturn]] void fault(int number, const std::string& detail) {
    for (const FaultText& f : kFaultTexts)
        if (f.number == number) throw Fault{std::string(f.text) + (detail.empty() ? "." : ": " + detail + ".")};
    throw Fault{detail};
}

// The largest text a function builds: past it Space, String and Format refuse before allocating.
constexpr long long kLargestText = 64LL * 1024 * 1024;

// Jet rounds half to even when it turns a Double into a whole number; one out of range overflows.
long long wholeNumber(double d, long long lo, long long hi, const char* what) {
    const double r = std::nearbyint(d);
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi)) || (hi == INT64_MAX && r >= 9223372036854775807.0))
        fault(err::Overflow, std::string(what) + " " + numberTextOf(d) + " is out of range");
    return static_cast<long long>(r);
}

// ---- reading and writing values ----

std::string text(sqlite3_value* v);

std::string numberText(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return std::string(buf) == "-0" ? "0" : buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    return buf;
}

std::string numberTextOf(double d) { return numberText(d); }

std::string text(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return numberText(sqlite3_value_double(v));
    case SQLITE_NULL: return "";
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    }
    }
}

bool isNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

std::optional<double> parseNumber(std::string_view s) {
    std::string t(s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t start = t.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    t = t.substr(start);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    return d;
}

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

bool isDateText(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_TEXT && DateTime::parseIso(text(v)).has_value(); }

void mismatch(sqlite3_context* c) { sqlite3_result_error(c, "Data type mismatch in expression.", -1); }

void resultText(sqlite3_context* c, const std::string& s) { sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
void resultDate(sqlite3_context* c, const DateTime& d) { resultText(c, d.iso()); }
void resultNumber(sqlite3_context* c, double d) {
    if (d == std::trunc(d) && std::fabs(d) < 9e15) sqlite3_result_int64(c, static_cast<sqlite3_int64>(d));
    else sqlite3_result_double(c, d);
}

// Unicode code points: Len, Mid and the Like wildcards count characters, not bytes.
std::u32string decode(std::string_view s) {
    std::u32string r;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + n > s.size()) n = 1;
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        r += cp;
        i += n;
    }
    return r;
}

std::string encode(std::u32string_view s) {
    std::string r;
    for (char32_t cp : s) {
        if (cp < 0x80) r += static_cast<char>(cp);
        else if (cp < 0x800) { r += static_cast<char>(0xC0 | (cp >> 6)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
        else if (cp < 0x10000) {
            r += static_cast<char>(0xE0 | (cp >> 12));
            r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            r += static_cast<char>(0xF0 | (cp >> 18));
            r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return r;
}

// Letter case as the text rule has it (the letters of the code page field data is written in).
char32_t fold(char32_t c) { return upperCase(c); }
char32_t lower(char32_t c) { return lowerCase(c); }
std::u32string folded(std::u32string s) {
    for (char32_t& c : s) c = fold(c);
    return s;
}

// ---- Like ----

struct PatternItem {
    enum Kind { Any, One, Digit, Set, Literal } kind = Literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

PatternItem item(PatternItem::Kind k) {
    PatternItem p;
    p.kind = k;
    return p;
}

std::optional<std::vector<PatternItem>> compile(const std::u32string& p) {
    std::vector<PatternItem> out;
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == '*') {
            if (out.empty() || out.back().kind != PatternItem::Any) out.push_back(item(PatternItem::Any));
        } else if (c == '?') {
            out.push_back(item(PatternItem::One));
        } else if (c == '#') {
            out.push_back(item(PatternItem::Digit));
        } else if (c == '[') {
            const size_t close = p.find(U']', i + 1);
            if (close == std::u32string::npos) return std::nullopt;
            PatternItem set = item(PatternItem::Set);
            size_t j = i + 1;
            if (j < close && p[j] == '!') {
                set.negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                if (j + 2 < close && p[j + 1] == '-') {
                    set.ranges.emplace_back(fold(p[j]), fold(p[j + 2]));
                    j += 2;
                } else {
                    set.ranges.emplace_back(fold(p[j]), fold(p[j]));
                }
            }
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

bool matchOne(const PatternItem& item, char32_t c) {
    switch (item.kind) {
    case PatternItem::One: return true;
    case PatternItem::Digit: return c >= '0' && c <= '9';
    case PatternItem::Literal: return item.ch == c;
    case PatternItem::Set: {
        bool in = false;
        for (auto [lo, hi] : item.ranges) in = in || (c >= lo && c <= hi);
        return in != item.negated;
    }
    case PatternItem::Any: return true;
    }
    return false;
}

bool like(const std::u32string& s, const std::vector<PatternItem>& p) {
    // Backtracking on the last '*' only: every other item takes exactly one character.
    size_t si = 0, pi = 0, starP = std::string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi].kind == PatternItem::Any) {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && matchOne(p[pi], s[si])) {
            ++pi;
            ++si;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi].kind == PatternItem::Any) ++pi;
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
        sqlite3_set_auxdata(c, 1, cached, [](void* p) { delete static_cast<std::vector<PatternItem>*>(p); });
        cached = static_cast<std::vector<PatternItem>*>(sqlite3_get_auxdata(c, 1));
        if (!cached) {  // SQLite dropped it at once: match with a local copy
            auto again = compile(folded(decode(text(a[1]))));
            return sqlite3_result_int(c, like(folded(decode(text(a[0]))), *again) ? 1 : 0);
        }
    }
    sqlite3_result_int(c, like(folded(decode(text(a[0]))), *cached) ? 1 : 0);
}

// ---- operators ----

void fnConcat(sqlite3_context* c, int n, sqlite3_value** a) {
    std::string r;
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
    if (sqlite3_value_type(a[0]) == SQLITE_TEXT && sqlite3_value_type(a[1]) == SQLITE_TEXT && !(date0 || date1))
        return resultText(c, text(a[0]) + text(a[1]));
    auto x = numberOf(a[0]), y = numberOf(a[1]);
    if (!x || !y) return mismatch(c);
    if (date0 != date1) return resultDate(c, DateTime::fromSerial(*x + *y));
    resultNumber(c, *x + *y);
}

void fnSub(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    auto x = numberOf(a[0]), y = numberOf(a[1]);
    if (!x || !y) return mismatch(c);
    if (isDateText(a[0]) && !isDateText(a[1])) return resultDate(c, DateTime::fromSerial(*x - *y));
    const double d = *x - *y;
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) return resultNumber(c, d);
    sqlite3_result_double(c, d);
}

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
    sqlite3_result_double(c, x / y);
}

// Integer division and Mod round their operands to integers first (half to even).
template <long long (*op)(long long, long long)>
void integerOp(sqlite3_context* c, int, sqlite3_value** a) {
    double x, y;
    if (!twoNumbers(c, a, x, y)) return;
    // Both sides are Longs first, as in Jet: 1e20 \ 3 overflows rather than wrapping.
    const long long p = wholeNumber(x, INT32_MIN, INT32_MAX, "the operand"), q = wholeNumber(y, INT32_MIN, INT32_MAX, "the operand");
    if (q == 0) return sqlite3_result_error(c, "Division by zero.", -1);
    const long long r = op(p, q);
    if (r > INT32_MAX) fault(err::Overflow, std::to_string(p) + " \\ " + std::to_string(q) + " is beyond a Long");
    sqlite3_result_int64(c, r);
}
long long quotient(long long p, long long q) { return p / q; }
long long remainder(long long p, long long q) { return p % q; }

void fnPow(sqlite3_context* c, int, sqlite3_value** a) {
    double x, y;
    if (!twoNumbers(c, a, x, y)) return;
    resultNumber(c, std::pow(x, y));
}

int compareValues(sqlite3_value* x, sqlite3_value* y) {
    auto p = numberOf(x), q = numberOf(y);
    if (p && q && !(sqlite3_value_type(x) == SQLITE_TEXT && sqlite3_value_type(y) == SQLITE_TEXT))
        return *p < *q ? -1 : *p > *q ? 1 : 0;
    return compareText(text(x), text(y));
}

void fnLeast(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    sqlite3_result_value(c, compareValues(a[0], a[1]) <= 0 ? a[0] : a[1]);
}
void fnGreatest(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    sqlite3_result_value(c, compareValues(a[0], a[1]) >= 0 ? a[0] : a[1]);
}

// ---- text ----

// A count, position or part of a date: Jet's functions take a Long, so anything wider overflows.
std::optional<long long> intArg(sqlite3_value* v) {
    auto n = numberOf(v);
    if (!n) return std::nullopt;
    return wholeNumber(*n, INT32_MIN, INT32_MAX, "the argument");
}

// A text of `n` characters about to be built: refused when negative or past the largest text.
size_t textLength(long long n, const char* function) {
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
    const int bytes = sqlite3_value_bytes(a[0]);
    sqlite3_int64 n = 0;
    for (int i = 0; i < bytes; ++i) n += (p[i] & 0xC0) != 0x80;
    sqlite3_result_int64(c, n);
}

void fnLeft(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = intArg(a[1]);
    if (!n || *n < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::u32string s = decode(text(a[0]));
    resultText(c, encode(s.substr(0, static_cast<size_t>(*n))));
}

void fnRight(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = intArg(a[1]);
    if (!n || *n < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::u32string s = decode(text(a[0]));
    const size_t k = std::min(s.size(), static_cast<size_t>(*n));
    resultText(c, encode(s.substr(s.size() - k)));
}

void fnMid(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto start = intArg(a[1]);
    std::optional<long long> len = n > 2 ? intArg(a[2]) : std::optional<long long>(-1);
    if (!start || *start < 1 || !len || (n > 2 && *len < 0))
        return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::u32string s = decode(text(a[0]));
    if (static_cast<size_t>(*start) > s.size()) return resultText(c, "");
    resultText(c, encode(s.substr(static_cast<size_t>(*start - 1), *len < 0 ? std::u32string::npos : static_cast<size_t>(*len))));
}

void fnUCase(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    resultText(c, encode(folded(decode(text(a[0])))));
}

void fnLCase(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    std::u32string s = decode(text(a[0]));
    for (char32_t& ch : s) ch = lower(ch);
    resultText(c, encode(s));
}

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
    if (n >= 3) {
        if (isNull(a[0])) return sqlite3_result_null(c);
        auto s = intArg(a[0]);
        if (!s || *s < 1) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
        start = *s;
        first = 1;
        if (n == 4) binary = !isNull(a[3]) && intArg(a[3]).value_or(1) == 0;
    }
    if (isNull(a[first]) || isNull(a[first + 1])) return sqlite3_result_null(c);
    std::u32string hay = decode(text(a[first])), needle = decode(text(a[first + 1]));
    if (!binary) {
        hay = folded(hay);
        needle = folded(needle);
    }
    if (static_cast<size_t>(start) > hay.size() + (needle.empty() ? 1 : 0)) return sqlite3_result_int(c, 0);
    const size_t p = hay.find(needle, static_cast<size_t>(start - 1));
    sqlite3_result_int64(c, p == std::u32string::npos ? 0 : static_cast<sqlite3_int64>(p + 1));
}

void fnSpace(sqlite3_context* c, int, sqlite3_value** a) {
    auto n = isNull(a[0]) ? std::nullopt : intArg(a[0]);
    if (!n) return sqlite3_result_null(c);
    resultText(c, std::string(textLength(*n, "Space"), ' '));
}

void fnString(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    auto n = intArg(a[0]);
    std::u32string ch;
    if (sqlite3_value_type(a[1]) == SQLITE_TEXT) ch = decode(text(a[1])).substr(0, 1);
    else {
        const long long code = intArg(a[1]).value_or(32);
        if (code < 0 || code > 0x10FFFF) fault(err::InvalidProcedureCall, "String of the character code " + std::to_string(code));
        ch = std::u32string(1, static_cast<char32_t>(code));
    }
    if (!n || ch.empty()) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const std::string one = encode(ch);
    const size_t count = textLength(*n, "String");
    textLength(static_cast<long long>(count * one.size()), "String");
    std::string r;
    r.reserve(count * one.size());
    for (size_t i = 0; i < count; ++i) r += one;
    resultText(c, r);
}

void fnStrComp(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
    const bool binary = n == 3 && !isNull(a[2]) && intArg(a[2]).value_or(1) == 0;
    if (!binary) {
        const int r = compareText(text(a[0]), text(a[1]));
        return sqlite3_result_int(c, r < 0 ? -1 : r > 0 ? 1 : 0);
    }
    const std::u32string s = decode(text(a[0])), t = decode(text(a[1]));
    sqlite3_result_int(c, s < t ? -1 : s > t ? 1 : 0);
}

void fnAsc(sqlite3_context* c, int, sqlite3_value** a) {
    const std::u32string s = decode(text(a[0]));
    if (s.empty()) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    sqlite3_result_int64(c, s[0]);
}

void fnChr(sqlite3_context* c, int, sqlite3_value** a) {
    auto n = intArg(a[0]);
    if (!n || *n < 0 || *n > 0x10FFFF) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    resultText(c, encode(std::u32string(1, static_cast<char32_t>(*n))));
}

void fnStr(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    resultText(c, (*n >= 0 ? " " : "") + numberText(*n));
}

// Val reads the longest number at the start, skipping blanks anywhere, and 0 when there is none.
void fnVal(sqlite3_context* c, int, sqlite3_value** a) {
    std::string s;
    for (char ch : text(a[0]))
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') s += ch;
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
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            s[i] = 'e';
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
            i = k;
        }
    }
    resultNumber(c, std::strtod(s.substr(0, i).c_str(), nullptr));
}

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

// ---- math ----

template <double (*op)(double)>
void math(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto n = numberOf(a[0]);
    if (!n) return mismatch(c);
    const double r = op(*n);
    if (!std::isfinite(r)) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && r == std::trunc(r)) return resultNumber(c, r);
    sqlite3_result_double(c, r);
}
double sgn(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// ---- dates ----

void datePart(sqlite3_context* c, sqlite3_value* v, int DateTime::*member) {
    if (isNull(v)) return sqlite3_result_null(c);
    auto d = dateOf(v);
    if (!d) return mismatch(c);
    sqlite3_result_int(c, (*d).*member);
}
void fnYear(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::year); }
void fnMonth(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::month); }
void fnDay(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::day); }
void fnHour(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::hour); }
void fnMinute(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::minute); }
void fnSecond(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::second); }

int weekday(const DateTime& d, int firstDay = 1) {
    // Day 0 (1899-12-30) was a Saturday: 7 with Sunday as day 1.
    const long long days = static_cast<long long>(std::floor(DateTime{d.year, d.month, d.day}.serial()));
    const int sundayBased = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
    return (sundayBased - firstDay + 7) % 7 + 1;
}

void fnWeekday(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto d = dateOf(a[0]);
    if (!d) return mismatch(c);
    const long long first = n > 1 && !isNull(a[1]) ? intArg(a[1]).value_or(-1) : 1;
    // 0 is the system's first day of the week, Sunday here.
    if (first < 0 || first > 7) fault(err::InvalidProcedureCall, "Weekday's first day of the week must be 0 to 7, not " + std::to_string(first));
    sqlite3_result_int(c, weekday(*d, first == 0 ? 1 : static_cast<int>(first)));
}

DateTime now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
void fnNow(sqlite3_context* c, int, sqlite3_value**) { resultDate(c, now()); }
void fnDate(sqlite3_context* c, int, sqlite3_value**) {
    DateTime d = now();
    d.hour = d.minute = d.second = 0;
    resultDate(c, d);
}
void fnTime(sqlite3_context* c, int, sqlite3_value**) {
    DateTime d = now();
    resultDate(c, DateTime{1899, 12, 30, d.hour, d.minute, d.second});
}

// Days from 1899-12-30 to a day of the proleptic Gregorian calendar, for any year (no clamping,
// so that a result past Jet's years can be seen as such).
long long dayNumber(long long y, long long m, long long d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;  // 25569: days from 1899-12-30 to 1970-01-01
}
int daysInMonth(long long y, long long m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}
// Month `month` of `year` normalised (month 13 is January of the next year).
std::pair<long long, long long> yearMonth(long long year, long long month) {
    const long long total = year * 12 + (month - 1);
    const long long y = total >= 0 ? total / 12 : -((-total + 11) / 12);
    return {y, total - y * 12 + 1};
}

// Jet's dates run from 1 January 100 to 31 December 9999; a result outside is an invalid call.
// With `timeOf`, the result keeps that moment's time of day.
DateTime inRange(double serial, const char* function, const std::optional<DateTime>& timeOf = std::nullopt) {
    constexpr double kFirst = -657434.0, kLast = 2958466.0;  // 100-01-01 and the day after 9999-12-31
    if (!(serial >= kFirst && serial < kLast))
        fault(err::InvalidProcedureCall, std::string(function) + " gives a date outside the years 100 to 9999");
    DateTime r = DateTime::fromSerial(serial);
    if (timeOf) {
        r.hour = timeOf->hour;
        r.minute = timeOf->minute;
        r.second = timeOf->second;
    }
    return r;
}

void fnDateSerial(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(c);
    auto y = intArg(a[0]), m = intArg(a[1]), d = intArg(a[2]);
    if (!y || !m || !d) return mismatch(c);
    long long year = *y;
    if (year >= 0 && year < 100) year += year < 30 ? 2000 : 1900;
    // Months and days are normalised into years and counted from the first of the month.
    const auto [ny, nm] = yearMonth(year, *m);
    resultDate(c, inRange(static_cast<double>(dayNumber(ny, nm, 1) + (*d - 1)), "DateSerial"));
}

void fnTimeSerial(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(c);
    auto h = intArg(a[0]), m = intArg(a[1]), s = intArg(a[2]);
    if (!h || !m || !s) return mismatch(c);
    resultDate(c, inRange(static_cast<double>(*h * 3600 + *m * 60 + *s) / 86400.0, "TimeSerial"));
}

void fnCDate(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto d = dateOf(a[0]);
    if (!d) return mismatch(c);
    resultDate(c, *d);
}
void fnDateValue(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto d = dateOf(a[0]);
    if (!d) return mismatch(c);
    resultDate(c, DateTime{d->year, d->month, d->day});
}
void fnTimeValue(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto d = dateOf(a[0]);
    if (!d) return mismatch(c);
    resultDate(c, DateTime{1899, 12, 30, d->hour, d->minute, d->second});
}

// Interval codes of DateAdd/DateDiff/DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, Bad };
Interval interval(const std::string& s) {
    const std::string u = upper(s);
    if (u == "YYYY") return Interval::Year;
    if (u == "Q") return Interval::Quarter;
    if (u == "M") return Interval::Month;
    if (u == "Y") return Interval::DayOfYear;
    if (u == "D") return Interval::Day;
    if (u == "W") return Interval::Weekday;
    if (u == "WW") return Interval::Week;
    if (u == "H") return Interval::Hour;
    if (u == "N") return Interval::Minute;
    if (u == "S") return Interval::Second;
    return Interval::Bad;
}

void fnDateAdd(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(c);
    const Interval iv = interval(text(a[0]));
    auto n = intArg(a[1]);
    auto d = dateOf(a[2]);
    if (iv == Interval::Bad || !n || !d) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    auto months = [&](long long k) {
        const auto [year, month] = yearMonth(d->year, d->month + k);
        DateTime r = inRange(static_cast<double>(dayNumber(year, month, 1)), "DateAdd");
        // The day is kept, or cut to the month's last day.
        r.day = std::min(d->day, daysInMonth(r.year, r.month));
        r.hour = d->hour;
        r.minute = d->minute;
        r.second = d->second;
        return r;
    };
    const double serial = d->serial();
    // A day count is added to the serial's day part, so that a negative serial keeps its time.
    auto plusDays = [&](double days) { return inRange(DateTime{d->year, d->month, d->day}.serial() + days, "DateAdd", d); };
    switch (iv) {
    case Interval::Year: return resultDate(c, months(*n * 12));
    case Interval::Quarter: return resultDate(c, months(*n * 3));
    case Interval::Month: return resultDate(c, months(*n));
    case Interval::Week: return resultDate(c, plusDays(7.0 * static_cast<double>(*n)));
    case Interval::Hour: return resultDate(c, inRange(serial + static_cast<double>(*n) / 24.0, "DateAdd"));
    case Interval::Minute: return resultDate(c, inRange(serial + static_cast<double>(*n) / 1440.0, "DateAdd"));
    case Interval::Second: return resultDate(c, inRange(serial + static_cast<double>(*n) / 86400.0, "DateAdd"));
    default: return resultDate(c, plusDays(static_cast<double>(*n)));
    }
}

void fnDateDiff(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(c);
    const Interval iv = interval(text(a[0]));
    auto d1 = dateOf(a[1]), d2 = dateOf(a[2]);
    if (iv == Interval::Bad || !d1 || !d2) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    auto dayNo = [](const DateTime& d) { return static_cast<long long>(std::floor(DateTime{d.year, d.month, d.day}.serial())); };
    auto secs = [&](const DateTime& d) { return dayNo(d) * 86400 + d.hour * 3600 + d.minute * 60 + d.second; };
    long long r = 0;
    switch (iv) {
    case Interval::Year: r = d2->year - d1->year; break;
    case Interval::Quarter: r = (d2->year * 4 + (d2->month - 1) / 3) - (d1->year * 4 + (d1->month - 1) / 3); break;
    case Interval::Month: r = (d2->year * 12LL + d2->month) - (d1->year * 12LL + d1->month); break;
    case Interval::Weekday: r = (dayNo(*d2) - dayNo(*d1)) / 7; break;
    case Interval::Week: {  // Sundays crossed
        auto weekStart = [&](const DateTime& d) { return dayNo(d) - (weekday(d) - 1); };
        r = (weekStart(*d2) - weekStart(*d1)) / 7;
        break;
    }
    case Interval::Hour: r = secs(*d2) / 3600 - secs(*d1) / 3600; break;
    case Interval::Minute: r = secs(*d2) / 60 - secs(*d1) / 60; break;
    case Interval::Second: r = secs(*d2) - secs(*d1); break;
    default: r = dayNo(*d2) - dayNo(*d1); break;
    }
    sqlite3_result_int64(c, r);
}

void fnDatePart(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[1])) return sqlite3_result_null(c);
    const Interval iv = interval(text(a[0]));
    auto d = dateOf(a[1]);
    if (iv == Interval::Bad || !d) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    const long long jan1 = static_cast<long long>(DateTime{d->year, 1, 1}.serial());
    const long long day = static_cast<long long>(std::floor(DateTime{d->year, d->month, d->day}.serial()));
    long long r = 0;
    switch (iv) {
    case Interval::Year: r = d->year; break;
    case Interval::Quarter: r = (d->month - 1) / 3 + 1; break;
    case Interval::Month: r = d->month; break;
    case Interval::DayOfYear: r = day - jan1 + 1; break;
    case Interval::Day: r = d->day; break;
    case Interval::Weekday: r = weekday(*d); break;
    case Interval::Week: r = (day - jan1 + weekday(DateTime{d->year, 1, 1}) - 1) / 7 + 1; break;
    case Interval::Hour: r = d->hour; break;
    case Interval::Minute: r = d->minute; break;
    case Interval::Second: r = d->second; break;
    case Interval::Bad: break;
    }
    sqlite3_result_int64(c, r);
}

// ---- Format ----

const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                         "October", "November", "December"};
const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// The date tokens of a user format: d dd ddd dddd ddddd(dddddd) m mm mmm mmmm y yy yyyy h hh n nn
// s ss AM/PM am/pm A/P c w q ww; m right after an hour means minutes.
std::string formatDate(const DateTime& d, std::string_view f);

std::string shortDate(const DateTime& d) { return formatDate(d, "m/d/yyyy"); }
std::string longTime(const DateTime& d) { return formatDate(d, "h:nn:ss AM/PM"); }
std::string generalDate(const DateTime& d) {
    if (d.isDayZero()) return longTime(d);
    if (!d.hasTime()) return shortDate(d);
    return shortDate(d) + " " + longTime(d);
}

std::string formatDate(const DateTime& d, std::string_view f) {
    std::string out;
    bool afterHour = false;
    const bool twelve = upper(f).find("AM/PM") != std::string::npos || upper(f).find("A/P") != std::string::npos;
    auto run = [&](size_t i, char ch) {
        size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == ch) ++n;
        return n;
    };
    for (size_t i = 0; i < f.size();) {
        const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
        if (f[i] == '"') {
            const size_t close = f.find('"', i + 1);
            out += f.substr(i + 1, (close == std::string_view::npos ? f.size() : close) - i - 1);
            i = close == std::string_view::npos ? f.size() : close + 1;
            continue;
        }
        if (f[i] == '\\' && i + 1 < f.size()) {
            out += f[i + 1];
            i += 2;
            continue;
        }
        if (upper(f.substr(i, 5)) == "AM/PM") {
            const bool pm = d.hour >= 12;
            out += std::isupper(static_cast<unsigned char>(f[i])) ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
            i += 5;
            continue;
        }
        if (upper(f.substr(i, 3)) == "A/P") {
            const bool pm = d.hour >= 12;
            out += std::isupper(static_cast<unsigned char>(f[i])) ? (pm ? "P" : "A") : (pm ? "p" : "a");
            i += 3;
            continue;
        }
        const size_t n = std::isalpha(static_cast<unsigned char>(f[i])) ? run(i, ch) : 1;
        switch (ch) {
        case 'c': out += generalDate(d); break;
        case 'd':
            if (n == 1) out += std::to_string(d.day);
            else if (n == 2) out += two(d.day);
            else if (n == 3) out += std::string(kDays[weekday(d) - 1]).substr(0, 3);
            else if (n == 4) out += kDays[weekday(d) - 1];
            else out += shortDate(d);
            break;
        case 'w':
            out += n >= 2 ? std::to_string((static_cast<long long>(DateTime{d.year, d.month, d.day}.serial()) -
                                            static_cast<long long>(DateTime{d.year, 1, 1}.serial()) +
                                            weekday(DateTime{d.year, 1, 1}) - 1) / 7 + 1)
                          : std::to_string(weekday(d));
            break;
        case 'q': out += std::to_string((d.month - 1) / 3 + 1); break;
        case 'm':
            if (afterHour && n <= 2) out += n == 1 ? std::to_string(d.minute) : two(d.minute);
            else if (n == 1) out += std::to_string(d.month);
            else if (n == 2) out += two(d.month);
            else if (n == 3) out += std::string(kMonths[d.month - 1]).substr(0, 3);
            else out += kMonths[d.month - 1];
            break;
        case 'y':
            if (n >= 3) out += std::to_string(d.year);
            else if (n == 2) out += two(d.year % 100);
            else out += std::to_string(static_cast<long long>(DateTime{d.year, d.month, d.day}.serial()) -
                                       static_cast<long long>(DateTime{d.year, 1, 1}.serial()) + 1);
            break;
        case 'h': {
            int h = d.hour;
            if (twelve) h = h % 12 == 0 ? 12 : h % 12;
            out += n >= 2 ? two(h) : std::to_string(h);
            break;
        }
        case 'n': out += n >= 2 ? two(d.minute) : std::to_string(d.minute); break;
        case 's': out += n >= 2 ? two(d.second) : std::to_string(d.second); break;
        default: out.append(f.substr(i, n)); break;
        }
        if (ch == 'h') afterHour = true;
        else if (std::isalpha(static_cast<unsigned char>(ch))) afterHour = false;
        i += n;
        if (out.size() > static_cast<size_t>(kLargestText)) textLength(static_cast<long long>(out.size()), "Format");
    }
    return out;
}

// Built back to front and turned round once: a format of millions of digit places stays linear.
std::string groupThousands(const std::string& digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    int k = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        out += digits[i];
        if (++k % 3 == 0 && i > 0) out += ',';
    }
    return std::string(out.rbegin(), out.rend());
}

std::string fixed(double v, int decimals, bool thousands, int minInt = 1) {
    textLength(static_cast<long long>(decimals) + minInt, "Format");
    // A Double's exact decimal expansion ends within 1,074 places; later places are zeros.
    constexpr int kExactPlaces = 1074;
    const int printed = std::min(decimals, kExactPlaces);
    std::vector<char> buf(static_cast<size_t>(printed) + 330);
    std::snprintf(buf.data(), buf.size(), "%.*f", printed, std::fabs(v));
    std::string s = buf.data();
    s.append(static_cast<size_t>(decimals - printed), '0');
    const size_t dot = s.find('.');
    std::string ip = s.substr(0, dot), fp = dot == std::string::npos ? "" : s.substr(dot);
    if (minInt == 0 && ip == "0") ip.clear();
    if (static_cast<int>(ip.size()) < minInt) ip = std::string(static_cast<size_t>(minInt) - ip.size(), '0') + ip;
    if (thousands) ip = groupThousands(ip);
    const bool negative = v < 0 && s.find_first_not_of("0.") != std::string::npos;
    return (negative ? "-" : "") + ip + fp;
}

// A numeric user format: 0 and # digit places, '.', ',' grouping, '%', literal text around them.
std::string formatNumber(double v, std::string_view f) {
    const std::string sf(f);
    const size_t semi = sf.find(';');
    std::string fmt = sf.substr(0, semi);
    if (v < 0 && semi != std::string::npos) {  // a section for negative numbers shows no sign
        fmt = sf.substr(semi + 1, sf.find(';', semi + 1) - semi - 1);
        v = -v;
    }
    const size_t first = fmt.find_first_of("0#");
    if (first == std::string::npos) return fmt;
    const size_t last = fmt.find_last_of("0#.,");
    const std::string prefix = fmt.substr(0, first), body = fmt.substr(first, last - first + 1), suffix = fmt.substr(last + 1);
    const bool percent = fmt.find('%') != std::string::npos;
    if (percent) v *= 100;
    const size_t dot = body.find('.');
    const std::string ipart = body.substr(0, dot), fpart = dot == std::string::npos ? "" : body.substr(dot + 1);
    int minInt = 0;
    for (char ch : ipart) minInt += ch == '0';
    int decimals = 0, minDec = 0;
    for (char ch : fpart) {
        decimals += ch == '0' || ch == '#';
        minDec += ch == '0';
    }
    std::string s = fixed(v, decimals, ipart.find(',') != std::string::npos, minInt);
    // '#' decimal places drop trailing zeros
    if (decimals > minDec) {
        const size_t d = s.find('.');
        size_t keep = s.size();
        while (keep > d + 1 + minDec && s[keep - 1] == '0') --keep;
        s.erase(keep);
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return prefix + s + suffix;
}

bool looksLikeDateFormat(std::string_view f) {
    bool quoted = false;
    for (char ch : f) {
        if (ch == '"') quoted = !quoted;
        if (quoted) continue;
        if (ch == '0' || ch == '#') return false;
        if (std::string_view("dmyhnscwqDMYHNSCWQ").find(ch) != std::string_view::npos) return true;
    }
    return false;
}

void fnFormat(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    const std::string f = n > 1 && !isNull(a[1]) ? text(a[1]) : "";
    const std::string u = upper(f);
    const bool isDate = isDateText(a[0]);
    auto date = [&]() -> std::optional<DateTime> { return dateOf(a[0]); };
    auto number = [&]() { return numberOf(a[0]); };
    if (f.empty()) return resultText(c, isDate ? generalDate(*date()) : text(a[0]));

    struct Named {
        const char* name;
        const char* pattern;
    };
    static const Named dateFormats[] = {{"LONG DATE", "dddd, mmmm d, yyyy"}, {"MEDIUM DATE", "dd-mmm-yy"},
                                        {"SHORT DATE", "m/d/yyyy"},          {"LONG TIME", "h:nn:ss AM/PM"},
                                        {"MEDIUM TIME", "hh:nn AM/PM"},      {"SHORT TIME", "hh:nn"}};
    if (u == "GENERAL DATE") {
        auto d = date();
        return d ? resultText(c, generalDate(*d)) : resultText(c, text(a[0]));
    }
    for (const Named& nf : dateFormats) {
        if (u == nf.name) {
            auto d = date();
            return d ? resultText(c, formatDate(*d, nf.pattern)) : resultText(c, text(a[0]));
        }
    }
    auto v = number();
    if (u == "GENERAL NUMBER") return resultText(c, v ? numberText(*v) : text(a[0]));
    if (v) {
        if (u == "CURRENCY") return resultText(c, (*v < 0 ? "($" : "$") + fixed(std::fabs(*v), 2, true) + (*v < 0 ? ")" : ""));
        if (u == "FIXED") return resultText(c, fixed(*v, 2, false));
        if (u == "STANDARD") return resultText(c, fixed(*v, 2, true));
        if (u == "PERCENT") return resultText(c, fixed(*v * 100, 2, false) + "%");
        if (u == "SCIENTIFIC") {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.2E", *v);
            return resultText(c, buf);
        }
        if (u == "YES/NO") return resultText(c, *v != 0 ? "Yes" : "No");
        if (u == "TRUE/FALSE") return resultText(c, *v != 0 ? "True" : "False");
        if (u == "ON/OFF") return resultText(c, *v != 0 ? "On" : "Off");
    }
    if (looksLikeDateFormat(f)) {
        auto d = date();
        return d ? resultText(c, formatDate(*d, f)) : resultText(c, text(a[0]));
    }
    if (v) return resultText(c, formatNumber(*v, f));
    resultText(c, text(a[0]));
}

// ---- conversions ----

void fnCStr(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    resultText(c, isDateText(a[0]) ? generalDate(*dateOf(a[0])) : text(a[0]));
}

void integer(sqlite3_context* c, sqlite3_value* v, long long lo, long long hi) {
    if (isNull(v)) return sqlite3_result_error(c, "Invalid use of Null.", -1);
    auto n = numberOf(v);
    if (!n) return mismatch(c);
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
        if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) break;
        return sqlite3_result_int64(c, v * 10000);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(a[0]);
        // The ends of the range are no Doubles: the nearest ones, just past them, stand for them
        // (earlier versions stored them so).
        if (d >= 922337203685477.5807 && d <= 922337203685477.625) return sqlite3_result_int64(c, INT64_MAX);
        if (d <= -922337203685477.5808 && d >= -922337203685477.625) return sqlite3_result_int64(c, INT64_MIN);
        if (!(std::fabs(d) < 922337203685477.5807)) break;
        return sqlite3_result_int64(c, Currency::fromDouble(d).scaled);
    }
    case SQLITE_TEXT: {
        const std::string s = text(a[0]);
        if (auto amount = Currency::parse(s)) return sqlite3_result_int64(c, amount->scaled);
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
    if (sqlite3_value_type(a[0]) != SQLITE_INTEGER) return sqlite3_result_value(c, a[0]);
    const sqlite3_int64 v = sqlite3_value_int64(a[0]);
    // The whole part apart from the decimals: it is exact in a Double however large the amount.
    sqlite3_result_double(c, static_cast<double>(v / 10000) + static_cast<double>(v % 10000) / 10000.0);
}

void fnCBool(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_error(c, "Invalid use of Null.", -1);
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
    const bool yes = t == SQLITE_INTEGER || t == SQLITE_FLOAT || (t == SQLITE_TEXT && parseNumber(text(a[0])));
    sqlite3_result_int(c, yes ? -1 : 0);
}

void fnIsDate(sqlite3_context* c, int, sqlite3_value** a) {
    const bool yes = sqlite3_value_type(a[0]) == SQLITE_TEXT &&
                     (DateTime::parseIso(text(a[0])) || parseJetDate(text(a[0])));
    sqlite3_result_int(c, yes ? -1 : 0);
}

void fnNz(sqlite3_context* c, int n, sqlite3_value** a) {
    if (!isNull(a[0])) return sqlite3_result_value(c, a[0]);
    if (n > 1) return sqlite3_result_value(c, a[1]);
    sqlite3_result_int(c, 0);
}

void fnChoose(sqlite3_context* c, int n, sqlite3_value** a) {
    auto i = isNull(a[0]) ? std::nullopt : intArg(a[0]);
    if (!i || *i < 1 || *i >= n) return sqlite3_result_null(c);
    sqlite3_result_value(c, a[*i]);
}

// ---- aggregates ----

struct FirstLast {
    sqlite3_value* value;
};

template <bool last>
void firstLastStep(sqlite3_context* c, int, sqlite3_value** a) {
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, sizeof(FirstLast)));
    if (!s) return sqlite3_result_error_nomem(c);
    if (s->value && !last) return;
    sqlite3_value_free(s->value);
    s->value = sqlite3_value_dup(a[0]);
}
void firstLastFinal(sqlite3_context* c) {
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->value) return sqlite3_result_null(c);
    sqlite3_result_value(c, s->value);
    sqlite3_value_free(s->value);
    s->value = nullptr;
}

// Welford's running variance: stable for long columns of field readings.
struct Spread {
    long long n;
    double mean, m2;
};
void spreadStep(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return;
    auto v = numberOf(a[0]);
    if (!v) return mismatch(c);
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(c, sizeof(Spread)));
    if (!s) return sqlite3_result_error_nomem(c);
    ++s->n;
    const double d = *v - s->mean;
    s->mean += d / static_cast<double>(s->n);
    s->m2 += d * (*v - s->mean);
}
template <bool sample, bool root>
void spreadFinal(sqlite3_context* c) {
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(c, 0));
    const long long n = s ? s->n : 0;
    if (n < (sample ? 2 : 1)) return sqlite3_result_null(c);
    const double var = s->m2 / static_cast<double>(sample ? n - 1 : n);
    sqlite3_result_double(c, root ? std::sqrt(var) : var);
}

using Scalar = void (*)(sqlite3_context*, int, sqlite3_value**);

struct Registration {
    const char* name;
    int args;  ///< -1 any number
    Scalar fn;
    bool deterministic = true;
};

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
        static_cast<const Registration*>(sqlite3_user_data(c))->fn(c, n, a);
    } catch (const Fault& f) {
        sqlite3_result_error(c, f.message.c_str(), -1);
    } catch (const Error& e) {
        sqlite3_result_error(c, e.description().c_str(), -1);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(c);
    } catch (const std::length_error&) {
        sqlite3_result_error_nomem(c);
    }
}

}  // namespace

int expressionErrorNumber(std::string_view message) {
    for (const FaultText& f : kFaultTexts) {
        const std::string_view t = f.text;
        if (message.substr(0, t.size()) == t && (message.size() == t.size() || message[t.size()] == '.' || message[t.size()] == ':'))
            return f.number;
    }
    return 0;
}

const FunctionInfo* findFunction(std::string_view jetName) {
    for (const FunctionInfo& f : kFunctions)
        if (iequals(f.jetName, jetName)) return &f;
    return nullptr;
}

void registerFunctions(sqlite3* db) {
    registerTextCollation(db);
    for (const Registration& r : kScalars)
        sqlite3_create_function_v2(db, r.name, r.args, SQLITE_UTF8 | (r.deterministic ? SQLITE_DETERMINISTIC : 0),
                                   const_cast<Registration*>(&r), guarded, nullptr, nullptr, nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "jet_first", 1, flags, nullptr, nullptr, firstLastStep<false>, firstLastFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_last", 1, flags, nullptr, nullptr, firstLastStep<true>, firstLastFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_stdev", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<true, true>, nullptr);
    sqlite3_create_function_v2(db, "jet_stdevp", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<false, true>, nullptr);
    sqlite3_create_function_v2(db, "jet_var", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<true, false>, nullptr);
    sqlite3_create_function_v2(db, "jet_varp", 1, flags, nullptr, nullptr, spreadStep, spreadFinal<false, false>, nullptr);
}

}  // namespace engine::sql
