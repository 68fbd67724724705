/*
 * Converts field values between their stored kinds and numbers, text, dates and money. Value holds
 * one payload chosen by its kind; its accessors pass on to DateTime for dates and to Currency for
 * fixed four-decimal amounts, and throw Error where a kind has no such reading. Date serials go
 * through a day count relative to 1970 in both directions, shifted by one shared constant to Jet's
 * day 0. The parsers report bad text by returning nullopt instead of throwing, so their callers
 * have to test the result.
 */
#include "engine/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/error.h"

namespace engine {

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's civil algorithm).
long long daysFromCivil(int y, unsigned m, unsigned d) {
    // Years are counted from 1 March, so January and February belong to the year before and the
    // leap day falls at the very end, where it cannot shift the other months.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of daysFromCivil; the two must keep the same constants. For -25569 it finds era 4, year
// 299 of the era and day 304 counted from 1 March, which is 1899-12-30.
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    // Integer division cuts toward zero, so negative counts are moved down first to get the floor;
    // doe then stays within 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Works out to -25569, so serial 25569 is 1970-01-01.
const long long kEpochOffset = daysFromCivil(1899, 12, 30);  // Jet day 0 in Unix days

// Centuries are leap years only when divisible by 400: 1900-02-29 is refused, 2000-02-29 accepted.
// The month is checked first because it indexes the table.
bool validDate(int y, int m, int d) {
    if (y < 0 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = len[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
    return d <= max;
}

// Reads exactly n digits. They are checked beforehand because from_chars would take a minus sign
// or stop early at a letter, letting "-5" or "5x" through. On false, out is unchanged.
bool readInt(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    std::from_chars(s.data() + pos, s.data() + pos + n, out);
    return true;
}

}  // namespace

// Example: 1899-12-29 06:00 is day -1 with a fraction of 0.25, giving -1.25 and not -0.75.
double DateTime::serial() const {
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
    const double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Jet's convention: for dates before day 0 the sign belongs to the day part only.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

DateTime DateTime::fromSerial(double serial) {
    // Serials beyond Jet's dates (years 100 to 9999), infinities and NaN from arithmetic on dates
    // are held at the nearest end of that range, so that the day count always fits its integer.
    if (!(serial >= -657434.0)) serial = std::isnan(serial) ? 0.0 : -657434.0;
    // NaN has already become 0 by now, so this bound only catches large serials and infinity. It
    // stays short of midnight so that rounding to seconds cannot carry into year 10000.
    if (serial > 2958465.99998) serial = 2958465.99998;
    double dayPart = std::trunc(serial);
    double frac = std::fabs(serial - dayPart);
    long long secs = std::llround(frac * 86400.0);
    if (secs >= 86400) {  // rounding carried into the next day
        secs -= 86400;
        dayPart += serial < 0 ? -1 : 1;
    }
    DateTime t;
    civilFromDays(static_cast<long long>(dayPart) + kEpochOffset, t.year, t.month, t.day);
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

std::string DateTime::iso() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

// The size tests stand before the direct s[...] reads in each condition, so short text is refused
// before it is indexed past its end. Times such as 24:00, fractions of a second and trailing
// characters are refused.
std::optional<DateTime> DateTime::parseIso(std::string_view s) {
    DateTime t;
    if (!readInt(s, 0, 4, t.year) || s.size() < 10 || s[4] != '-' || !readInt(s, 5, 2, t.month) || s[7] != '-' ||
        !readInt(s, 8, 2, t.day))
        return std::nullopt;
    if (!validDate(t.year, t.month, t.day)) return std::nullopt;
    if (s.size() == 10) return t;
    if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
    if (!readInt(s, 11, 2, t.hour) || s.size() < 16 || s[13] != ':' || !readInt(s, 14, 2, t.minute))
        return std::nullopt;
    size_t end = 16;
    if (s.size() > 16) {
        if (s[16] != ':' || !readInt(s, 17, 2, t.second)) return std::nullopt;
        end = 19;
    }
    if (s.size() != end || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

// The negated comparison also refuses NaN, which fails every ordering test. 12.5 becomes 125000,
// and llround takes halves away from zero.
Currency Currency::fromDouble(double d) {
    if (!(std::fabs(d) < 922337203685477.5807)) throw Error(err::ConversionError, "Value is out of range for Currency.");
    return Currency{std::llround(d * 10000.0)};
}

std::optional<Currency> Currency::parse(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    bool neg = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // Whole ten-thousandths, counted as a negative number so that the most negative amount fits.
    constexpr std::int64_t kMin = INT64_MIN;
    std::int64_t acc = 0;
    int decimals = -1, digits = 0;
    bool roundUp = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        ++digits;
        // Past the fourth decimal only the fifth digit decides the rounding; later ones are merely
        // checked to be digits. "0.00005" gives 1 ten-thousandth, "0.00004" gives 0.
        if (decimals >= 4) {
            if (decimals == 4) roundUp = c >= '5';
            ++decimals;
            continue;
        }
        if (decimals >= 0) ++decimals;
        // Tests before multiplying, since signed overflow is undefined. Division of the negative
        // bound cuts toward zero, which yields the smallest acc that still has room for this
        // digit.
        if (acc < (kMin + (c - '0')) / 10) return std::nullopt;
        acc = acc * 10 - (c - '0');
    }
    if (digits == 0) return std::nullopt;
    // Fills up to four decimals: "0.1" has one, so -1 is multiplied by ten three times to -1000; a
    // whole number is multiplied four times.
    for (int k = std::max(decimals, 0); k < 4; ++k) {
        if (acc < kMin / 10) return std::nullopt;
        acc *= 10;
    }
    if (roundUp) {
        if (acc == kMin) return std::nullopt;
        --acc;
    }
    if (!neg) {
        // The most negative amount has no positive counterpart in 64 bits, so it is accepted only
        // with a minus sign.
        if (acc == kMin) return std::nullopt;
        acc = -acc;
    }
    return Currency{acc};
}

std::string Currency::text() const {
    const bool neg = scaled < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit value,
    // whose signed negation would overflow.
    const unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
    std::string s = std::to_string(a / 10000);
    unsigned long long frac = a % 10000;
    if (frac) {
        char buf[8];
        // The padding to four digits keeps the place value: a remainder of 5 is "0005", so 10005
        // reads "1.0005".
        std::snprintf(buf, sizeof buf, "%04llu", frac);
        std::string f = buf;
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return neg ? "-" + s : s;
}

bool Value::isNumeric() const {
    switch (kind_) {
    case Kind::Boolean: case Kind::Byte: case Kind::Integer: case Kind::Long:
    case Kind::Currency: case Kind::Single: case Kind::Double:
        return true;
    default:
        return false;
    }
}

std::int64_t Value::asInt64() const {
    if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
    if (std::get_if<double>(&data_) || kind_ == Kind::Text) {
        const double d = asDouble();
        if (!(std::fabs(std::round(d)) < 9223372036854775808.0))  // also NaN
            throw Error(err::Overflow, "Overflow: " + asText() + " does not fit a whole number of 64 bits.");
        return std::llround(d);
    }
    throw Error(err::ConversionError, "Data type conversion error: the value is not a number.");
}

double Value::asDouble() const {
    switch (kind_) {
    case Kind::Currency: return Currency{std::get<std::int64_t>(data_)}.toDouble();
    case Kind::Boolean: case Kind::Byte: case Kind::Integer: case Kind::Long:
        return static_cast<double>(std::get<std::int64_t>(data_));
    case Kind::Single: case Kind::Double: return std::get<double>(data_);
    case Kind::Date: return std::get<DateTime>(data_).serial();
    case Kind::Text: {
        const std::string& s = std::get<std::string>(data_);
        double d = 0;
        auto b = s.find_first_not_of(' ');
        auto e = s.find_last_not_of(' ');
        if (b != std::string::npos) {
            auto r = std::from_chars(s.data() + b, s.data() + e + 1, d);
            // The whole trimmed text must be consumed, so "12abc" throws instead of reading as 12.
            if (r.ec == std::errc() && r.ptr == s.data() + e + 1) return d;
        }
        throw Error(err::ConversionError, "Data type conversion error: '" + s + "' is not a number.");
    }
    default:
        throw Error(err::ConversionError, "Data type conversion error: the value is not a number.");
    }
}

std::string Value::asText() const {
    switch (kind_) {
    case Kind::Null: return "";
    case Kind::Boolean: return std::get<std::int64_t>(data_) ? "True" : "False";
    case Kind::Byte: case Kind::Integer: case Kind::Long: return std::to_string(std::get<std::int64_t>(data_));
    case Kind::Currency: return Currency{std::get<std::int64_t>(data_)}.text();
    case Kind::Single: case Kind::Double: {
        double d = std::get<double>(data_);
        char buf[40];
        // Shortest text that reads back as the same number.
        auto r = std::to_chars(buf, buf + sizeof buf, kind_ == Kind::Single ? static_cast<double>(static_cast<float>(d)) : d);
        // Formatting as float keeps the short form: 0.1 held as Single reads "0.1", not the longer
        // digits of its double.
        if (kind_ == Kind::Single) r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
        return std::string(buf, r.ptr);
    }
    case Kind::Date: return std::get<DateTime>(data_).iso();
    case Kind::Text: return std::get<std::string>(data_);
    case Kind::Binary: {
        const auto& b = std::get<std::vector<std::uint8_t>>(data_);
        return std::string(b.begin(), b.end());
    }
    }
    return "";
}

// The reference points into this Value and lasts only until it is assigned or destroyed.
const DateTime& Value::asDate() const {
    if (auto* d = std::get_if<DateTime>(&data_)) return *d;
    throw Error(err::ConversionError, "Data type conversion error: the value is not a date.");
}

const std::vector<std::uint8_t>& Value::asBinary() const {
    if (auto* b = std::get_if<std::vector<std::uint8_t>>(&data_)) return *b;
    throw Error(err::ConversionError, "Data type conversion error: the value is not binary.");
}

// Null counts as false. A Date is judged by its serial, so midnight on day 0 is false; binary and
// text that is no number throw from asDouble.
bool Value::asBool() const {
    if (isNull()) return false;
    if (kind_ == Kind::Text) return asDouble() != 0;
    return asDouble() != 0;
}

}  // namespace engine
