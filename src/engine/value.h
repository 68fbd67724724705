#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

/// A calendar date and time of day as Jet keeps it: whole part = days from 1899-12-30, fraction =
/// part of a day (for negative serials the sign applies to the day part only).
struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;

    bool operator==(const DateTime&) const = default;

    /// Jet's date serial for this moment.
    double serial() const;
    /// The moment of a Jet date serial (rounded to the second).
    static DateTime fromSerial(double serial);
    /// "YYYY-MM-DD HH:MM:SS", the form dates are stored in.
    std::string iso() const;
    /// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or with a "T" between; nullopt when not a valid date.
    static std::optional<DateTime> parseIso(std::string_view text);
    /// True when the time of day is midnight.
    bool hasTime() const { return hour != 0 || minute != 0 || second != 0; }
    /// True when the date part is Jet's day 0 (1899-12-30).
    bool isDayZero() const { return year == 1899 && month == 12 && day == 30; }
};

/// Currency: a 64-bit integer scaled by 10,000 (four fixed decimals).
struct Currency {
    std::int64_t scaled = 0;
    bool operator==(const Currency&) const = default;
    double toDouble() const { return static_cast<double>(scaled) / 10000.0; }
    static Currency fromDouble(double d);
    /// The exact amount a decimal text spells ("922337203685477.5807", " -0.1 "), rounded half away
    /// from zero past four decimals; nullopt when the text is no plain decimal number or the amount
    /// is beyond Currency's range.
    static std::optional<Currency> parse(std::string_view text);
    /// Plain decimal text with up to four decimals, no trailing zeros ("12.5", "-3").
    std::string text() const;
};

/// One value of a field or expression: Null, Boolean, the integer types, Single, Double, Currency,
/// Date, Text or binary.
class Value {
public:
    enum class Kind { Null, Boolean, Byte, Integer, Long, Currency, Single, Double, Date, Text, Binary };

    Value() = default;  ///< Null
    static Value null() { return Value(); }
    static Value boolean(bool b) { return Value(Kind::Boolean, std::int64_t(b ? -1 : 0)); }
    static Value byte(std::uint8_t v) { return Value(Kind::Byte, std::int64_t(v)); }
    static Value integer(std::int16_t v) { return Value(Kind::Integer, std::int64_t(v)); }
    static Value longInt(std::int32_t v) { return Value(Kind::Long, std::int64_t(v)); }
    static Value currency(Currency c) { return Value(Kind::Currency, c.scaled); }
    static Value single(float v) { return Value(Kind::Single, double(v)); }
    static Value dbl(double v) { return Value(Kind::Double, v); }
    static Value date(const DateTime& d) { Value v; v.kind_ = Kind::Date; v.data_ = d; return v; }
    static Value text(std::string s) { Value v; v.kind_ = Kind::Text; v.data_ = std::move(s); return v; }
    static Value binary(std::vector<std::uint8_t> b) { Value v; v.kind_ = Kind::Binary; v.data_ = std::move(b); return v; }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isNumeric() const;

    /// Integer content of Boolean, Byte, Integer, Long and Currency (scaled) values.
    std::int64_t asInt64() const;
    /// Numeric content as a double (Currency unscaled, Boolean -1/0); throws 3421 for text that is no number.
    double asDouble() const;
    /// Text form: numbers in plain decimal, dates ISO, Boolean "True"/"False", Null "".
    std::string asText() const;
    /// The text of a Text value, without a copy; nullptr for the other kinds.
    const std::string* textIf() const { return std::get_if<std::string>(&data_); }
    const DateTime& asDate() const;
    const std::vector<std::uint8_t>& asBinary() const;
    /// True for a non-zero number or Boolean True.
    bool asBool() const;

    bool operator==(const Value& o) const { return kind_ == o.kind_ && data_ == o.data_; }

private:
    Value(Kind k, std::int64_t i) : kind_(k), data_(i) {}
    Value(Kind k, double d) : kind_(k), data_(d) {}
    Kind kind_ = Kind::Null;
    std::variant<std::monostate, std::int64_t, double, DateTime, std::string, std::vector<std::uint8_t>> data_;
};

}  // namespace engine
