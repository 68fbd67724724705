/*
 * Turns date text into a DateTime, and builds dates from year, month and day numbers that may
 * overflow their ranges. The parser first cuts off the time, found by a colon or a closing AM/PM,
 * and checks it alone. What is left is split into numbers and words, and their count, their digit
 * counts and the presence of a month name decide which is the year, month and day. Every date so
 * read passes one calendar check before it is stored, and text that fits no pattern gives nullopt
 * rather than a guess.
 */
#include "engine/sql/dates.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "engine/sql/lexer.h"

namespace engine::sql {

namespace {

bool leapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so callers must have checked that it is 1 to 12.
int monthLength(long long y, int m) {
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : len[m - 1];
}

// The order of the tests matters: monthLength runs last, once the month is known to be a valid
// index.
bool validDay(long long y, int m, int d) { return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= monthLength(y, m); }

// Returns 1 to 12, or 0 when the word is no month. A full name, its first three letters and "Sept"
// match, in any case; other cuts such as "Janu" do not.
int monthFromName(std::string_view w) {
    static const char* names[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                  "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    const std::string u = upper(w);
    if (u.size() < 3) return 0;
    for (int i = 0; i < 12; ++i) {
        const std::string full = names[i];
        if (u == full || u == full.substr(0, 3) || (u == "SEPT" && i == 8)) return i + 1;
    }
    return 0;
}

// Two-digit years follow the OLE window: 00-29 are 2000s, 30-99 are 1900s.
long long expandYear(long long y, size_t digits) {
    // The number of digits decides, not the value: "05" becomes 2005, while "0005" stays year 5,
    // which validDay then refuses.
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

// One token of the date text. The digit count is kept beside the value because leading zeros are
// lost in the number, and it tells a year from a day or month.
struct Part {
    enum Kind { Num, Word } kind = Num;
    long long value = 0;
    size_t digits = 0;
    std::string word;
};

}  // namespace

DateTime dateFromParts(long long year, long long month, long long day) {
    // Whole years are carried out of the month, rounding down for months below 1: month 0 gives
    // -(12 / 12) = -1. This must run before the next line, which overwrites the month.
    year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    DateTime first;
    first.year = static_cast<int>(year);
    first.month = static_cast<int>(month);
    first.day = 1;
    // Counting from the first lets the day run past either end of the month: day 0 of March 2024
    // is 29 February.
    return DateTime::fromSerial(first.serial() + static_cast<double>(day - 1));
}

std::optional<DateTime> parseJetDate(std::string_view text) {
    // Split off the time: it starts at the first number followed by ':' or at AM/PM.
    std::string s(text);
    // An hour of -1 means that no time was given, which is not the same as midnight.
    int hour = -1, minute = 0, second = 0;
    std::string datePart;
    {
        size_t colon = s.find(':');
        size_t timeStart = std::string::npos;
        if (colon != std::string::npos) {
            // The colon follows the hour, so the start is moved back over the hour's digits.
            timeStart = colon;
            while (timeStart > 0 && std::isdigit(static_cast<unsigned char>(s[timeStart - 1]))) --timeStart;
        } else {
            // "3 PM": a number directly before AM/PM
            const std::string u = upper(s);
            for (const char* ap : {"AM", "PM"}) {
                size_t p = u.rfind(ap);
                // The marker counts only as the last thing in the text apart from spaces, so the
                // same letters elsewhere are not taken for a time.
                if (p != std::string::npos && p + 2 == u.find_last_not_of(' ') + 1) {
                    size_t q = p;
                    while (q > 0 && s[q - 1] == ' ') --q;
                    while (q > 0 && std::isdigit(static_cast<unsigned char>(s[q - 1]))) --q;
                    timeStart = q;
                }
            }
        }
        std::string timePart;
        if (timeStart != std::string::npos) {
            datePart = s.substr(0, timeStart);
            timePart = s.substr(timeStart);
        } else {
            datePart = s;
        }
        if (!timePart.empty()) {
            std::vector<long long> nums;
            size_t i = 0;
            while (i < timePart.size() && nums.size() < 3) {
                // Each pass must start on a digit. This refuses ":30", "3::5" and an AM/PM with no
                // number before it, and so ensures that nums[0] exists below.
                if (!std::isdigit(static_cast<unsigned char>(timePart[i]))) return std::nullopt;
                long long v = 0;
                while (i < timePart.size() && std::isdigit(static_cast<unsigned char>(timePart[i])))
                    v = v * 10 + (timePart[i++] - '0');
                nums.push_back(v);
                if (i < timePart.size() && timePart[i] == ':') ++i;
                else break;
            }
            while (i < timePart.size() && timePart[i] == ' ') ++i;
            std::string rest = upper(timePart.substr(i));
            while (!rest.empty() && rest.back() == ' ') rest.pop_back();
            hour = static_cast<int>(nums[0]);
            minute = nums.size() > 1 ? static_cast<int>(nums[1]) : 0;
            second = nums.size() > 2 ? static_cast<int>(nums[2]) : 0;
            if (rest == "AM" || rest == "A") {
                // With a marker the hour is on the 12-hour clock, so "13:00 PM" and "0:30 AM" are
                // refused.
                if (hour < 1 || hour > 12) return std::nullopt;
                if (hour == 12) hour = 0;
            } else if (rest == "PM" || rest == "P") {
                if (hour < 1 || hour > 12) return std::nullopt;
                // 12 PM is noon and stays 12, 3 PM becomes 15; in the branch above, 12 AM becomes
                // 0.
                if (hour != 12) hour += 12;
            } else if (!rest.empty()) {
                return std::nullopt;
            }
            if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        }
    }

    std::vector<Part> parts;
    std::vector<char> seps;
    for (size_t i = 0; i < datePart.size();) {
        const char c = datePart[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            Part p;
            p.kind = Part::Num;
            while (i < datePart.size() && std::isdigit(static_cast<unsigned char>(datePart[i]))) {
                p.value = p.value * 10 + (datePart[i++] - '0');
                // No date part has more than four digits, so a longer run is not a date. The limit
                // also keeps the values small enough for the casts to int below.
                if (++p.digits > 4) return std::nullopt;
            }
            parts.push_back(p);
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            Part p;
            p.kind = Part::Word;
            while (i < datePart.size() && std::isalpha(static_cast<unsigned char>(datePart[i]))) p.word += datePart[i++];
            parts.push_back(p);
        } else if (c == '/' || c == '-' || c == ',' || c == ' ' || c == '.') {
            if (c != ' ' && c != ',') seps.push_back(c);
            ++i;
        } else {
            return std::nullopt;
        }
    }

    DateTime t;  // day 0 unless a date part is given
    if (!parts.empty()) {
        long long y = 0, m = 0, d = 0;
        size_t words = 0;
        for (const Part& p : parts) words += p.kind == Part::Word;
        // One word at most, and it must be a month, so text with a weekday name in front is not
        // read.
        if (words > 1) return std::nullopt;
        if (words == 1) {
            // Month by name: "Jan 5, 2000", "5 Jan 2000", "5-Jan-00"
            std::vector<Part> nums;
            for (const Part& p : parts) {
                if (p.kind == Part::Word) {
                    m = monthFromName(p.word);
                    if (m == 0) return std::nullopt;
                } else {
                    nums.push_back(p);
                }
            }
            if (nums.size() != 2) return std::nullopt;
            // Three or more digits mark a year, so "2000 Jan 5" is read year first.
            if (nums[0].digits >= 3) {
                y = nums[0].value;
                d = nums[1].value;
            } else if (nums[1].digits >= 3 || nums[0].value <= 31) {
                // Otherwise the first number is the day and the second the year, whichever side
                // the month name is on: "5-Jan-00" gives 5 January 2000.
                d = nums[0].value;
                y = expandYear(nums[1].value, nums[1].digits);
            } else {
                return std::nullopt;
            }
        } else if (parts.size() == 3) {
            if (parts[0].digits >= 3) {  // y-m-d or y/m/d
                y = parts[0].value;
                m = parts[1].value;
                d = parts[2].value;
            } else {
                m = parts[0].value;
                d = parts[1].value;
                y = expandYear(parts[2].value, parts[2].digits);
                // Swaps only when month/day is impossible and day/month is real. "13/5/2000"
                // becomes 13 May, "5/6/2000" stays 6 May, and "31/2/2000" fits neither and fails
                // the check below.
                if (!validDay(y, static_cast<int>(m), static_cast<int>(d)) && validDay(y, static_cast<int>(d), static_cast<int>(m)))
                    std::swap(m, d);
            }
        } else if (parts.size() == 2) {
            // m/d in the current year is ambiguous for stored data: Jet reads it against today.
            return std::nullopt;
        } else {
            return std::nullopt;
        }
        // The one gate for all the orders above: it refuses such dates as 30 February and years
        // outside 100 to 9999.
        if (!validDay(y, static_cast<int>(m), static_cast<int>(d))) return std::nullopt;
        t.year = static_cast<int>(y);
        t.month = static_cast<int>(m);
        t.day = static_cast<int>(d);
    } else if (hour < 0) {
        // Neither a date nor a time was found, as with empty text or separators alone.
        return std::nullopt;
    }
    // A date without a time keeps the time t started with, and a time without a date keeps day 0.
    if (hour >= 0) {
        t.hour = hour;
        t.minute = minute;
        t.second = second;
    }
    return t;
}

}  // namespace engine::sql
