#pragma once

// What the files of Jet's functions share (internal to the dialect): reading SQLite values as
// Jet's functions read them, writing results, the errors they raise, the bounds on what they
// build, and the functions of each family that the registration in functions.cpp names.

#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/value.h"

namespace engine::sql::fn {

/// A function's failure. Every function runs inside a trampoline that turns it into SQLite's error
/// text, from which the engine reads Jet's number again (expressionErrorNumber).
struct Fault {
    std::string message;
};
/// Fails with Jet's error `number` (err::Overflow, ...); `detail` names the value or function.
[[noreturn]] void fault(int number, const std::string& detail);

/// The largest text a function builds: past it Space, String and Format refuse before allocating.
inline constexpr long long kLargestText = 64LL * 1024 * 1024;
/// `d` rounded half to even, as Jet turns a Double into a whole number; Overflow outside [lo, hi].
long long wholeNumber(double d, long long lo, long long hi, const char* what);
/// A count, position or part of a date: a Long, so anything wider overflows; nullopt for no number.
std::optional<long long> intArg(sqlite3_value* v);
/// A text of `n` characters about to be built: 5 when negative, 7 past kLargestText.
size_t textLength(long long n, const char* function);

/// A number as Jet shows it (whole numbers without decimals, others with 15 digits).
std::string numberText(double d);
/// Any value as text (Null as "").
std::string text(sqlite3_value* v);
bool isNull(sqlite3_value* v);
/// A number written in a text (blanks around allowed); nullopt when it is none.
std::optional<double> parseNumber(std::string_view s);
/// A value as a date: a serial, a stored date or a date in Jet's forms.
std::optional<DateTime> dateOf(sqlite3_value* v);
/// A number from any value: a date counts as its serial, as in Jet's arithmetic.
std::optional<double> numberOf(sqlite3_value* v);
/// True for a text in the stored date form.
bool isDateText(sqlite3_value* v);
/// Fails with Jet's type mismatch.
void mismatch(sqlite3_context* c);
void resultText(sqlite3_context* c, const std::string& s);
void resultDate(sqlite3_context* c, const DateTime& d);
/// A whole number as an integer, any other as a Double.
void resultNumber(sqlite3_context* c, double d);

/// Unicode code points of UTF-8 text and back: Len, Mid and the Like wildcards count characters.
std::u32string decode(std::string_view s);
std::string encode(std::u32string_view s);
char32_t fold(char32_t c);
char32_t lower(char32_t c);
std::u32string folded(std::u32string s);

/// The day of the week of a date, 1 to 7 counted from `firstDay` (1: Sunday).
int weekday(const DateTime& d, int firstDay = 1);
/// A date in Format's "General Date": the date, the time, or both.
std::string generalDate(const DateTime& d);

// Text (text_functions.cpp).
void fnLen(sqlite3_context* c, int n, sqlite3_value** a);
void fnLeft(sqlite3_context* c, int n, sqlite3_value** a);
void fnRight(sqlite3_context* c, int n, sqlite3_value** a);
void fnMid(sqlite3_context* c, int n, sqlite3_value** a);
void fnUCase(sqlite3_context* c, int n, sqlite3_value** a);
void fnLCase(sqlite3_context* c, int n, sqlite3_value** a);
void fnTrim(sqlite3_context* c, int n, sqlite3_value** a);
void fnLTrim(sqlite3_context* c, int n, sqlite3_value** a);
void fnRTrim(sqlite3_context* c, int n, sqlite3_value** a);
void fnInStr(sqlite3_context* c, int n, sqlite3_value** a);
void fnSpace(sqlite3_context* c, int n, sqlite3_value** a);
void fnString(sqlite3_context* c, int n, sqlite3_value** a);
void fnStrComp(sqlite3_context* c, int n, sqlite3_value** a);
void fnAsc(sqlite3_context* c, int n, sqlite3_value** a);
void fnChr(sqlite3_context* c, int n, sqlite3_value** a);
void fnStr(sqlite3_context* c, int n, sqlite3_value** a);
void fnVal(sqlite3_context* c, int n, sqlite3_value** a);
void fnHex(sqlite3_context* c, int n, sqlite3_value** a);
void fnOct(sqlite3_context* c, int n, sqlite3_value** a);

// Dates and times (date_functions.cpp).
void fnYear(sqlite3_context* c, int n, sqlite3_value** a);
void fnMonth(sqlite3_context* c, int n, sqlite3_value** a);
void fnDay(sqlite3_context* c, int n, sqlite3_value** a);
void fnHour(sqlite3_context* c, int n, sqlite3_value** a);
void fnMinute(sqlite3_context* c, int n, sqlite3_value** a);
void fnSecond(sqlite3_context* c, int n, sqlite3_value** a);
void fnWeekday(sqlite3_context* c, int n, sqlite3_value** a);
void fnNow(sqlite3_context* c, int n, sqlite3_value** a);
void fnDate(sqlite3_context* c, int n, sqlite3_value** a);
void fnTime(sqlite3_context* c, int n, sqlite3_value** a);
void fnDateSerial(sqlite3_context* c, int n, sqlite3_value** a);
void fnTimeSerial(sqlite3_context* c, int n, sqlite3_value** a);
void fnCDate(sqlite3_context* c, int n, sqlite3_value** a);
void fnDateValue(sqlite3_context* c, int n, sqlite3_value** a);
void fnTimeValue(sqlite3_context* c, int n, sqlite3_value** a);
void fnDateAdd(sqlite3_context* c, int n, sqlite3_value** a);
void fnDateDiff(sqlite3_context* c, int n, sqlite3_value** a);
void fnDatePart(sqlite3_context* c, int n, sqlite3_value** a);

// Format (format.cpp).
void fnFormat(sqlite3_context* c, int n, sqlite3_value** a);

}  // namespace engine::sql::fn
