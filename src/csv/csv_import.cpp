/*
 * Turns CSV records into rows of a table and keeps either all of them or none. appendCsv resolves
 * the header against the table's fields, opens a row appender on the resolved names and then takes
 * one record at a time: readValue converts each field's text under that field's FieldRules, and
 * the appender receives the finished row. The small parsers at the top report bad text by throwing
 * a bare reason, to which appendCsv adds the file, line and column on the way out. Rows last only
 * once commit is reached.
 */
#include "csv/csv_import.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/row_appender.h"

namespace csv {

namespace {

using engine::Error;
namespace err = engine::err;

// The result is a view into the caller's text, so it must not outlive it. Only spaces and tabs are
// cut.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F would give where char is signed.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

/// Characters of UTF-8 text (what a Text field's Size counts), or -1 when it is not UTF-8.
long utf8Length(std::string_view s) {
    long n = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so "é" (C3 A9) takes
        // two bytes and counts as one character. A continuation byte in lead position gives 0 and
        // is refused.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return -1;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
        i += len;
        ++n;
    }
    return n;
}

[[noreturn]] void notA(std::string_view text, const std::string& kind) {
    throw Error(err::ConversionError, "'" + std::string(text) + "' is not " + kind + ".");
}

// from_chars takes no leading '+', so it is removed first. The end pointer must reach the end of
// the text, which refuses "12abc" and "1.5", and the limits refuse what parses but does not fit:
// "300" for a Byte reads as 300, above 255.
std::int64_t wholeNumber(std::string_view s, std::int64_t low, std::int64_t high, const std::string& kind) {
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < low || v > high) notA(s, kind);
    return v;
}

double number(std::string_view s, const std::string& kind) {
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars also reads "inf" and "nan", hence the isfinite test. It ignores the locale, so
    // "1,5" stops at the comma and is refused.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(v)) notA(s, kind);
    return v;
}

// The 0x prefix is optional and two digits make a byte: "0x1F" gives 1 * 16 + 15 = 31. An odd
// number of digits is refused before the output is sized.
std::vector<std::uint8_t> bytes(std::string_view s) {
    std::string_view hex = s;
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    auto digit = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        notA(s, "binary data (hex digits, two a byte)");
    };
    if (hex.size() % 2) notA(s, "binary data (hex digits, two a byte)");
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
    return out;
}

}  // namespace

FieldRules FieldRules::of(const engine::Field& field) {
    FieldRules r;
    r.type = field.Type();
    r.size = field.Size();
    r.required = field.Required();
    r.allowZeroLength = field.AllowZeroLength();
    r.autoNumber = (field.Attributes() & engine::dbAutoIncrField) != 0;
    return r;
}

engine::Value readValue(const Field& in, const FieldRules& field) {
    using engine::Value;
    const int type = field.type;
    const bool textual = type == engine::dbText || type == engine::dbMemo;
    // Quotes around nothing count only for Text and Memo, which go on to the zero-length check
    // below. For other types "" is Null, just like a field left empty.
    if (in.text.empty() && !(in.quoted && textual)) {
        // An AutoNumber left empty is numbered by the table.
        if (field.required && !field.autoNumber)
            throw Error(err::RequiredNull, "the field is Required and the value is empty.");
        return Value();
    }
    if (textual || type == engine::dbGUID) {
        const long length = utf8Length(in.text);
        if (length < 0) throw Error(err::ConversionError, "the text is not UTF-8.");
        if (length == 0 && !field.allowZeroLength)
            throw Error(err::ZeroLength, "a zero-length text is not allowed (AllowZeroLength is False).");
        // Size counts characters, not bytes, so "é" uses one of them. Only Text is held to it; a
        // Memo passes at any length.
        if (type == engine::dbText && length > field.size)
            throw Error(err::ValueTooLong, "the text has " + std::to_string(length) + " characters; the field holds at most " +
                                               std::to_string(field.size) + ".");
        return Value::text(in.text);
    }
    // Text was returned above with its blanks intact; only the remaining types ignore blanks
    // around the value. A number field holding nothing but blanks is therefore not Null but an
    // error, since no digits are left.
    const std::string_view s = trimmed(in.text);
    switch (type) {
    case engine::dbBoolean:
        for (const char* yes : {"True", "Yes", "On", "-1", "1"})
            if (sameText(s, yes)) return Value::boolean(true);
        for (const char* no : {"False", "No", "Off", "0"})
            if (sameText(s, no)) return Value::boolean(false);
        // notA never returns, so control cannot fall into the next case; the date case ends the
        // same way.
        notA(s, "a Boolean value (True or False)");
    case engine::dbByte: return Value::byte(static_cast<std::uint8_t>(wholeNumber(s, 0, 255, "a Byte (a whole number from 0 to 255)")));
    case engine::dbInteger:
        return Value::integer(static_cast<std::int16_t>(wholeNumber(s, -32768, 32767, "an Integer (a whole number from -32768 to 32767)")));
    case engine::dbLong:
        return Value::longInt(static_cast<std::int32_t>(
            wholeNumber(s, -2147483648LL, 2147483647LL, "a Long Integer (a whole number from -2147483648 to 2147483647)")));
    case engine::dbCurrency: {
        const double v = number(s, "a Currency amount (a number with a full stop)");
        // Checked before the conversion, because a Currency is a 64-bit count of ten-thousandths
        // and ends just above this amount.
        if (std::fabs(v) > 922337203685477.0) notA(s, "a Currency amount (a number with a full stop)");
        return Value::currency(engine::Currency::fromDouble(v));
    }
    case engine::dbSingle: {
        const double v = number(s, "a Single (a number with a full stop)");
        // Tested while still a double: casting a value beyond float's range is undefined.
        if (std::fabs(v) > std::numeric_limits<float>::max()) notA(s, "a Single (a number with a full stop)");
        return Value::single(static_cast<float>(v));
    }
    case engine::dbDouble: return Value::dbl(number(s, "a Double (a number with a full stop)"));
    case engine::dbDate:
        if (auto d = engine::DateTime::parseIso(s)) return Value::date(*d);
        notA(s, "a date (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS)");
    case engine::dbBinary: {
        auto b = bytes(s);
        if (static_cast<long>(b.size()) > field.size)
            throw Error(err::ValueTooLong, "the data has " + std::to_string(b.size()) + " bytes; the field holds at most " +
                                               std::to_string(field.size) + ".");
        return Value::binary(std::move(b));
    }
    case engine::dbLongBinary: return Value::binary(bytes(s));
    default: return Value::text(in.text);
    }
}

Outcome appendCsv(engine::Database& db, const std::string& table, const std::string& csvPath, Progress* progress) {
    Reader reader(csvPath);
    std::vector<Field> record;
    // This first read consumes the header, so the loop further down starts at the first data
    // record.
    if (!reader.next(record)) throw Error(err::NoFields, csvPath + ": the file is empty; its first line must name the fields.");
    const engine::Fields tableFields = db.GetTableDefs().Item(table).GetFields();
    std::vector<std::string> names;
    for (size_t c = 0; c < record.size(); ++c) {
        const std::string name(trimmed(record[c].text));
        const std::string at = place(csvPath, reader.line(), static_cast<int>(c + 1));
        if (name.empty()) throw Error(err::UnknownInsertField, at + "the header names no field.");
        // Names are compared without letter case, as the table's lookup does, so a header "ID,id"
        // is refused at its second column.
        for (size_t k = 0; k < names.size(); ++k)
            if (sameText(names[k], name)) throw Error(err::UnknownInsertField, at + "the field '" + name + "' is named twice in the header.");
        try {
            // The table's own spelling is stored, not the header's, and it is what later messages
            // show.
            names.push_back(tableFields.Item(name).Name());
        } catch (const Error&) {
            throw Error(err::UnknownInsertField, at + "the table '" + table + "' has no field '" + name + "'.");
        }
    }
    engine::RowAppender appender(db, table, names);
    std::vector<FieldRules> fields;
    // The rules are read once here rather than for every value. From here on names, fields, values
    // and each record share one index, the column's position in the header.
    for (const engine::Field& f : appender.fields()) fields.push_back(FieldRules::of(f));
    std::vector<engine::Value> values(fields.size());
    Outcome outcome;
    while (reader.next(record)) {
        // This must come before the loop below, which indexes the record by the header's field
        // count. It also ensures that every slot of the reused values is overwritten for each row.
        if (record.size() != fields.size())
            throw Error(err::SyntaxInInsert, place(csvPath, reader.line()) + "the line has " + std::to_string(record.size()) +
                                                 " values where the header names " + std::to_string(fields.size()) + " fields.");
        for (size_t c = 0; c < fields.size(); ++c) {
            try {
                values[c] = readValue(record[c], fields[c]);
            } catch (const Error& e) {
                throw Error(e.number(), place(csvPath, reader.line(), static_cast<int>(c + 1), names[c]) + e.description());
            }
        }
        try {
            appender.append(values);
        } catch (const Error& e) {
            // A refusal here concerns the row as a whole, so the message names the line but no
            // column.
            throw Error(e.number(), place(csvPath, reader.line()) + e.description());
        }
        // Progress is measured in bytes because the number of rows is unknown until the file ends.
        // The increment comes first in the condition, so rows are counted even without a progress
        // object.
        if (++outcome.rows % 4096 == 0 && progress && !progress->step(reader.bytesRead(), reader.size())) {
            outcome.cancelled = true;
            outcome.rows = 0;
            return outcome;  // the appender undoes every row
        }
    }
    // An exception thrown anywhere above skips this line, and the rows are undone as on a cancel.
    appender.commit();
    // The answer is ignored, since the rows are already committed and a cancel comes too late.
    if (progress) progress->step(reader.size(), reader.size());
    return outcome;
}

}  // namespace csv
