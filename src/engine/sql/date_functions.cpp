// Jet's date and time functions: parts of a date, the clock, building dates, DateAdd, DateDiff,
// DatePart. Dates run from 1 January 100 to 31 December 9999.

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

// ---- dates ----

void datePart(sqlite3_context* c, sqlite3_value* v, int DateTime::*member) {
    // A null argument gives a null result, while a value that cannot be read as a date is a
    // mismatch, so the null test has to come before dateOf.
    if (isNull(v)) return sqlite3_result_null(c);
    auto d = dateOf(v);
    if (!d) return mismatch(c);
    // The member pointer chooses the field, so the six functions below share one path for null and
    // for bad input.
    sqlite3_result_int(c, (*d).*member);
}
void fnYear(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::year); }
void fnMonth(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::month); }
void fnDay(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::day); }
void fnHour(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::hour); }
void fnMinute(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::minute); }
void fnSecond(sqlite3_context* c, int, sqlite3_value** a) { datePart(c, a[0], &DateTime::second); }

// Returns 1 to 7, counted from firstDay, which must itself be 1 (Sunday) to 7. Saturday with
// firstDay 2 (Monday) gives (7 - 2 + 7) % 7 + 1 = 6.
int weekday(const DateTime& d, int firstDay) {
    // Day 0 (1899-12-30) was a Saturday: 7 with Sunday as day 1.
    const long long days = static_cast<long long>(std::floor(DateTime{d.year, d.month, d.day}.serial()));
    // Days before 1899-12-30 are negative and C++ keeps the sign in %, hence the second + 7 and %
    // 7. Day -10 gives -4, then 3, then 4, a Wednesday.
    const int sundayBased = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
    return (sundayBased - firstDay + 7) % 7 + 1;
}

void fnWeekday(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto d = dateOf(a[0]);
    if (!d) return mismatch(c);
    // A first day that is left out or null means Sunday. One that is not an integer becomes -1 and
    // so fails the range test below.
    const long long first = n > 1 && !isNull(a[1]) ? intArg(a[1]).value_or(-1) : 1;
    // 0 is the system's first day of the week, Sunday here.
    if (first < 0 || first > 7) fault(err::InvalidProcedureCall, "Weekday's first day of the week must be 0 to 7, not " + std::to_string(first));
    sqlite3_result_int(c, weekday(*d, first == 0 ? 1 : static_cast<int>(first)));
}

// Local time in whole seconds. The C library counts years from 1900 and months from 0, so both are
// shifted here.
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
// A time without a date is stored on 1899-12-30, day 0, so that its serial holds just the fraction
// of the day.
void fnTime(sqlite3_context* c, int, sqlite3_value**) {
    DateTime d = now();
    resultDate(c, DateTime{1899, 12, 30, d.hour, d.minute, d.second});
}

// Days from 1899-12-30 to a day of the proleptic Gregorian calendar, for any year (no clamping,
// so that a result past Jet's years can be seen as such).
long long dayNumber(long long y, long long m, long long d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at the very end.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted by 399 to round down. Year -1
    // then lands in era -1 with yoe 399, and yoe stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 0 and 29 February gives 337 + 28 = 365.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era 4 and doe 135080 add up to 719468,
    // which cancels and leaves 25569.
    return era * 146097 + doe - 719468 + 25569;  // 25569: days from 1899-12-30 to 1970-01-01
}
// The month must already be 1 to 12, as it indexes the table. Century years are leap only when
// divisible by 400: 2000 is, 1900 is not.
int daysInMonth(long long y, long long m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}
// Month `month` of `year` normalised (month 13 is January of the next year).
std::pair<long long, long long> yearMonth(long long year, long long month) {
    // Months are counted from January of year 0, which makes carrying plain division. Month 0 of
    // 2000 is 23999, giving year 1999 and month 12.
    const long long total = year * 12 + (month - 1);
    // A negative total must round down too, or the month would leave 1 to 12. A total of -1 gives
    // year -1, month 12.
    const long long y = total >= 0 ? total / 12 : -((-total + 11) / 12);
    return {y, total - y * 12 + 1};
}

// Jet's dates run from 1 January 100 to 31 December 9999; a result outside is an invalid call.
// With `timeOf`, the result keeps that moment's time of day.
DateTime inRange(double serial, const char* function, const std::optional<DateTime>& timeOf = std::nullopt) {
    constexpr double kFirst = -657434.0, kLast = 2958466.0;  // 100-01-01 and the day after 9999-12-31
    // The upper bound is exclusive, so any time on 9999-12-31 still passes. Written as a negated
    // test, it also catches NaN, for which both comparisons are false.
    if (!(serial >= kFirst && serial < kLast))
        fault(err::InvalidProcedureCall, std::string(function) + " gives a date outside the years 100 to 9999");
    DateTime r = DateTime::fromSerial(serial);
    // Copying the time fields keeps them exact, with no rounding through a fraction of a day.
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
    // The two-digit window applies to the year as given, before months carry into it: 29 becomes
    // 2029 and 30 becomes 1930.
    if (year >= 0 && year < 100) year += year < 30 ? 2000 : 1900;
    // Months and days are normalised into years and counted from the first of the month.
    const auto [ny, nm] = yearMonth(year, *m);
    // The day is an offset from the first of the month, so it may be zero, negative or past the
    // month's end. DateSerial(2024, 3, 0) gives 29 February 2024.
    resultDate(c, inRange(static_cast<double>(dayNumber(ny, nm, 1) + (*d - 1)), "DateSerial"));
}

void fnTimeSerial(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(c);
    auto h = intArg(a[0]), m = intArg(a[1]), s = intArg(a[2]);
    if (!h || !m || !s) return mismatch(c);
    // The parts are summed as seconds before the division, so each may be out of its usual range.
    // TimeSerial(1, -15, 0) is 3600 - 900 = 2700 seconds, or 0:45.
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
    // The time fields are left out, so the result is midnight of that day.
    resultDate(c, DateTime{d->year, d->month, d->day});
}
void fnTimeValue(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    auto d = dateOf(a[0]);
    if (!d) return mismatch(c);
    // The counterpart of DateValue: the day is replaced by day 0 and the time is kept.
    resultDate(c, DateTime{1899, 12, 30, d->hour, d->minute, d->second});
}

// Interval codes of DateAdd/DateDiff/DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, Bad };
// Case is ignored. Minutes are "n" because "m" is the month. An unknown code comes back as Bad,
// which callers must reject before their switch.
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
    // A bad interval, count or date all give this one error, unlike the mismatch the conversion
    // functions report. The -1 tells SQLite to read the message up to its terminating zero.
    if (iv == Interval::Bad || !n || !d) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    // Moves to the first of the target month before restoring the day, so a short month cannot
    // spill into the next. 31 January 2024 plus one month goes to 1 February, then to min(31, 29)
    // = 29 February.
    auto months = [&](long long k) {
        const auto [year, month] = yearMonth(d->year, d->month + k);
        DateTime r = inRange(static_cast<double>(dayNumber(year, month, 1)), "DateAdd");
        // The day is kept, or cut to the month's last day.
        r.day = std::min(d->day, daysInMonth(r.year, r.month));
        // The serial built from a first of the month has no time part, so the original time is put
        // back by hand.
        r.hour = d->hour;
        r.minute = d->minute;
        r.second = d->second;
        return r;
    };
    const double serial = d->serial();
    // A day count is added to the serial's day part, so that a negative serial keeps its time.
    auto plusDays = [&](double days) { return inRange(DateTime{d->year, d->month, d->day}.serial() + days, "DateAdd", d); };
    switch (iv) {
    // Years go through the month path to get the same day cut: 29 February 2024 plus one year is
    // 28 February 2025.
    case Interval::Year: return resultDate(c, months(*n * 12));
    case Interval::Quarter: return resultDate(c, months(*n * 3));
    case Interval::Month: return resultDate(c, months(*n));
    case Interval::Week: return resultDate(c, plusDays(7.0 * static_cast<double>(*n)));
    case Interval::Hour: return resultDate(c, inRange(serial + static_cast<double>(*n) / 24.0, "DateAdd"));
    case Interval::Minute: return resultDate(c, inRange(serial + static_cast<double>(*n) / 1440.0, "DateAdd"));
    case Interval::Second: return resultDate(c, inRange(serial + static_cast<double>(*n) / 86400.0, "DateAdd"));
    // Day, day of year and weekday all add plain days, so "w" does not skip weekends. Bad never
    // gets here.
    default: return resultDate(c, plusDays(static_cast<double>(*n)));
    }
}

void fnDateDiff(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(c);
    const Interval iv = interval(text(a[0]));
    auto d1 = dateOf(a[1]), d2 = dateOf(a[2]);
    if (iv == Interval::Bad || !d1 || !d2) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
    // Drops the time of day, so 23:59 to 00:01 the next day counts as one day.
    auto dayNo = [](const DateTime& d) { return static_cast<long long>(std::floor(DateTime{d.year, d.month, d.day}.serial())); };
    // Whole seconds from the day number and the time fields, which avoids the rounding of
    // fractional serials.
    auto secs = [&](const DateTime& d) { return dayNo(d) * 86400 + d.hour * 3600 + d.minute * 60 + d.second; };
    long long r = 0;
    switch (iv) {
    // Counts calendar boundaries, not elapsed time: 31 December to 1 January is one year. A second
    // date earlier than the first gives a negative result.
    case Interval::Year: r = d2->year - d1->year; break;
    // Each quarter gets a running number. December 2023 is 8092 + 3 = 8095 and January 2024 is
    // 8096, a difference of 1.
    case Interval::Quarter: r = (d2->year * 4 + (d2->month - 1) / 3) - (d1->year * 4 + (d1->month - 1) / 3); break;
    case Interval::Month: r = (d2->year * 12LL + d2->month) - (d1->year * 12LL + d1->month); break;
    // Full spans of seven days, whatever weekday they start on: 10 days apart gives 1.
    case Interval::Weekday: r = (dayNo(*d2) - dayNo(*d1)) / 7; break;
    case Interval::Week: {  // Sundays crossed
        // Moves each date back to its Sunday. From a Saturday to the next day the week starts are
        // 7 days apart, so "ww" gives 1 where "w" gives 0.
        auto weekStart = [&](const DateTime& d) { return dayNo(d) - (weekday(d) - 1); };
        r = (weekStart(*d2) - weekStart(*d1)) / 7;
        break;
    }
    // Each side is cut to its hour before subtracting, so 1:59 to 2:01 on day 0 gives 2 - 1 = 1.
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
    // Week 1 is the one holding 1 January, and weeks start on Sunday. In 2024 that day is a Monday
    // (2), so 6 January gives (5 + 1) / 7 + 1 = 1 and 7 January gives (6 + 1) / 7 + 1 = 2.
    case Interval::Week: r = (day - jan1 + weekday(DateTime{d->year, 1, 1}) - 1) / 7 + 1; break;
    case Interval::Hour: r = d->hour; break;
    case Interval::Minute: r = d->minute; break;
    case Interval::Second: r = d->second; break;
    // Already turned away above; the case is here so that the switch names every interval.
    case Interval::Bad: break;
    }
    sqlite3_result_int64(c, r);
}

}  // namespace engine::sql::fn
