// Jet's Format: named formats, and user formats of dates and of numbers.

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

// ---- Format ----

const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                         "October", "November", "December"};
// Indexed by weekday(d) - 1, so Sunday must stay first.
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
// Day 0 stands for a bare time and shows no date, and a date without a time shows no clock. Day 0
// is tested first, so midnight on that day still prints as "12:00:00 AM". formatDate calls this
// for "c", which cannot loop as long as the patterns of shortDate and longTime hold no "c".
std::string generalDate(const DateTime& d) {
    if (d.isDayZero()) return longTime(d);
    if (!d.hasTime()) return shortDate(d);
    return shortDate(d) + " " + longTime(d);
}

std::string formatDate(const DateTime& d, std::string_view f) {
    std::string out;
    // Set by an hour token and cleared by the next letter token, while punctuation leaves it
    // alone. So "h:mm" shows minutes, but the "mm" in "h:nn mm" is the month.
    bool afterHour = false;
    // The marker usually comes after the hour it affects, so the whole format is searched before
    // any token is written.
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
            // A quote that is never closed takes the rest of the format as literal text.
            out += f.substr(i + 1, (close == std::string_view::npos ? f.size() : close) - i - 1);
            i = close == std::string_view::npos ? f.size() : close + 1;
            continue;
        }
        // A backslash makes the next character literal. One at the very end has nothing to escape
        // and is copied as it is.
        if (f[i] == '\\' && i + 1 < f.size()) {
            out += f[i + 1];
            i += 2;
            continue;
        }
        // This has to come before the letter tokens, or the M's of "AM/PM" would be read as
        // months.
        if (upper(f.substr(i, 5)) == "AM/PM") {
            const bool pm = d.hour >= 12;
            // The case of the marker's first letter in the format sets the case of the output.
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
        // A run of one letter is a single token whose length picks the form; any other character
        // is taken alone.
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
            // The same count as DatePart's "ww": weeks start on Sunday and 1 January is in week 1.
            // A single "w" is the weekday, 1 for Sunday.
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
            // On the 12-hour clock both 0 and 12 show as 12, and 15 shows as 3.
            if (twelve) h = h % 12 == 0 ? 12 : h % 12;
            out += n >= 2 ? two(h) : std::to_string(h);
            break;
        }
        case 'n': out += n >= 2 ? two(d.minute) : std::to_string(d.minute); break;
        case 's': out += n >= 2 ? two(d.second) : std::to_string(d.second); break;
        // Punctuation and letters that are no token are copied unchanged.
        default: out.append(f.substr(i, n)); break;
        }
        if (ch == 'h') afterHour = true;
        else if (std::isalpha(static_cast<unsigned char>(ch))) afterHour = false;
        i += n;
        // Checked after each token, because a short format can expand to much longer text.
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
        // The test on i prevents a comma before the first digit: "123456" gives "123,456". The
        // input must be bare digits, with no sign or decimal point.
        if (++k % 3 == 0 && i > 0) out += ',';
    }
    return std::string(out.rbegin(), out.rend());
}

std::string fixed(double v, int decimals, bool thousands, int minInt = 1) {
    // The length is checked before anything is allocated, as the number of places comes from the
    // user's format.
    textLength(static_cast<long long>(decimals) + minInt, "Format");
    // A Double's exact decimal expansion ends within 1,074 places; later places are zeros.
    constexpr int kExactPlaces = 1074;
    const int printed = std::min(decimals, kExactPlaces);
    // The largest Double has 309 digits before the point, so 330 leaves room for those, the point
    // and the terminating zero.
    std::vector<char> buf(static_cast<size_t>(printed) + 330);
    // Printed without its sign, so that padding and grouping see digits only; the sign is added at
    // the end.
    std::snprintf(buf.data(), buf.size(), "%.*f", printed, std::fabs(v));
    std::string s = buf.data();
    s.append(static_cast<size_t>(decimals - printed), '0');
    const size_t dot = s.find('.');
    std::string ip = s.substr(0, dot), fp = dot == std::string::npos ? "" : s.substr(dot);
    // With no "0" before the point, a lone zero is dropped, so 0.5 in "#.##" shows as ".5".
    if (minInt == 0 && ip == "0") ip.clear();
    if (static_cast<int>(ip.size()) < minInt) ip = std::string(static_cast<size_t>(minInt) - ip.size(), '0') + ip;
    if (thousands) ip = groupThousands(ip);
    // The sign depends on the rounded digits: -0.001 at two places prints "0.00", not "-0.00".
    const bool negative = v < 0 && s.find_first_not_of("0.") != std::string::npos;
    return (negative ? "-" : "") + ip + fp;
}

// A numeric user format: 0 and # digit places, '.', ',' grouping, '%', literal text around them.
std::string formatNumber(double v, std::string_view f) {
    const std::string sf(f);
    const size_t semi = sf.find(';');
    std::string fmt = sf.substr(0, semi);
    if (v < 0 && semi != std::string::npos) {  // a section for negative numbers shows no sign
        // The section ends at a second semicolon if there is one; otherwise the count is huge and
        // substr takes the rest. With "0;(0)", -5 shows as "(5)".
        fmt = sf.substr(semi + 1, sf.find(';', semi + 1) - semi - 1);
        v = -v;
    }
    const size_t first = fmt.find_first_of("0#");
    // Without a digit place there is nowhere to put the number, so the format itself is the
    // result.
    if (first == std::string::npos) return fmt;
    const size_t last = fmt.find_last_of("0#.,");
    const std::string prefix = fmt.substr(0, first), body = fmt.substr(first, last - first + 1), suffix = fmt.substr(last + 1);
    const bool percent = fmt.find('%') != std::string::npos;
    // The percent sign stays in the surrounding text and the value is scaled to match: 0.25 in
    // "0%" gives "25%".
    if (percent) v *= 100;
    const size_t dot = body.find('.');
    const std::string ipart = body.substr(0, dot), fpart = dot == std::string::npos ? "" : body.substr(dot + 1);
    int minInt = 0;
    // Only "0" forces a digit, so "#,##0" needs one digit before the point and "000" shows 7 as
    // "007".
    for (char ch : ipart) minInt += ch == '0';
    int decimals = 0, minDec = 0;
    for (char ch : fpart) {
        // Both kinds of place set the rounding, but only "0" places must remain after trailing
        // zeros are cut.
        decimals += ch == '0' || ch == '#';
        minDec += ch == '0';
    }
    std::string s = fixed(v, decimals, ipart.find(',') != std::string::npos, minInt);
    // '#' decimal places drop trailing zeros
    if (decimals > minDec) {
        // Zeros are cut back only as far as the forced places. 1.5 in "0.0##" is "1.500" and
        // becomes "1.5"; 3 in "0.##" is "3.00", then "3.", and loses the point as well.
        const size_t d = s.find('.');
        size_t keep = s.size();
        while (keep > d + 1 + minDec && s[keep - 1] == '0') --keep;
        s.erase(keep);
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return prefix + s + suffix;
}

// The first telling character outside quotes decides: a digit place means a number, a date letter
// means a date. So "0 days" is a number format in spite of its d.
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
    // Without a format, a date takes the general form and anything else its own text. The
    // unchecked dereference relies on isDateText being true only for values that dateOf can read.
    if (f.empty()) return resultText(c, isDate ? generalDate(*date()) : text(a[0]));

    struct Named {
        const char* name;
        const char* pattern;
    };
    // Names are compared with the upper-cased format, so they must be in capitals here.
    static const Named dateFormats[] = {{"LONG DATE", "dddd, mmmm d, yyyy"}, {"MEDIUM DATE", "dd-mmm-yy"},
                                        {"SHORT DATE", "m/d/yyyy"},          {"LONG TIME", "h:nn:ss AM/PM"},
                                        {"MEDIUM TIME", "hh:nn AM/PM"},      {"SHORT TIME", "hh:nn"}};
    // Not in the table because its form depends on the value, not on one fixed pattern.
    if (u == "GENERAL DATE") {
        auto d = date();
        // A value that is not a date comes back as its own text rather than as an error.
        return d ? resultText(c, generalDate(*d)) : resultText(c, text(a[0]));
    }
    // Names must be tried before looksLikeDateFormat, which would take the S of "Short Date" for a
    // seconds token.
    for (const Named& nf : dateFormats) {
        if (u == nf.name) {
            auto d = date();
            return d ? resultText(c, formatDate(*d, nf.pattern)) : resultText(c, text(a[0]));
        }
    }
    auto v = number();
    if (u == "GENERAL NUMBER") return resultText(c, v ? numberText(*v) : text(a[0]));
    if (v) {
        // Negative amounts are shown in parentheses instead of with a minus: -1234.5 gives
        // "($1,234.50)".
        if (u == "CURRENCY") return resultText(c, (*v < 0 ? "($" : "$") + fixed(std::fabs(*v), 2, true) + (*v < 0 ? ")" : ""));
        if (u == "FIXED") return resultText(c, fixed(*v, 2, false));
        if (u == "STANDARD") return resultText(c, fixed(*v, 2, true));
        if (u == "PERCENT") return resultText(c, fixed(*v * 100, 2, false) + "%");
        if (u == "SCIENTIFIC") {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.2E", *v);
            return resultText(c, buf);
        }
        // Any value but zero counts as true, so both -1 and 1 give "Yes".
        if (u == "YES/NO") return resultText(c, *v != 0 ? "Yes" : "No");
        if (u == "TRUE/FALSE") return resultText(c, *v != 0 ? "True" : "False");
        if (u == "ON/OFF") return resultText(c, *v != 0 ? "On" : "Off");
    }
    // Date patterns are tried before number patterns, so a plain number given with "yyyy" is read
    // as a date.
    if (looksLikeDateFormat(f)) {
        auto d = date();
        return d ? resultText(c, formatDate(*d, f)) : resultText(c, text(a[0]));
    }
    if (v) return resultText(c, formatNumber(*v, f));
    // The last resort: a value that is not a number, with a format that is not a date pattern, is
    // returned as its own text.
    resultText(c, text(a[0]));
}

}  // namespace engine::sql::fn
