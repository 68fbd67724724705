#include "viewer/sql_builder.h"

#include "ui/date_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace viewer {

QString BuildStatement(const QString& select, const QString& from, const QString& where, const QString& order) {
    QString s = select.length() > 0 ? "SELECT " + select : QStringLiteral("SELECT * ");
    s += " FROM " + from;
    if (!where.isEmpty()) s += " WHERE " + where;
    if (!order.isEmpty()) s += " ORDER BY " + order;
    return s;
}

QString BracketName(const QString& text) { return "[" + text + "]"; }

QString AppendField(const QString& selectList, const QString& field) {
    QString list = selectList;
    QString separator;
    if (list == "*") list.clear();
    else if (!list.isEmpty()) separator = ",";
    return list + separator + BracketName(field);
}

QString ToggleOrder(const QString& order, const QString& field) {
    return order == field + " DESC" ? field : field + " DESC";
}

bool IsDateColumn(const QString& dataField) { return dataField.toUpper().contains("DATE"); }

namespace {

// The format "c" of one locale taken apart once: a grid shows thousands of dates a second, and
// the toolkit reads and parses the locale's patterns again for each. Patterns with parts other
// than numbers, AM/PM and literal text (month names, other digits) are left to the toolkit.
struct CompiledC {
    struct Part {
        char field = 0;  ///< 'd' 'M' 'y' 'h' 'H' 'm' 's' 'A' (AM/PM), 0 for literal text
        int width = 0;
        bool upper = true;
        QString text;
    };
    QLocale locale;
    bool usable = false;
    std::vector<Part> date, time;
    QString am, pm, amLower, pmLower;
    QString months[2][13], days[2][8];  ///< short and long names, 1-based
    bool twelve = false;  ///< hours 1 to 12, with AM/PM

    static bool compile(const QString& pattern, std::vector<Part>& out) {
        for (int i = 0; i < pattern.size();) {
            const QChar c = pattern[i];
            if (c == '\'') {
                QString literal;
                int j = i + 1;
                for (; j < pattern.size(); ++j) {
                    if (pattern[j] == '\'') {
                        if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                            literal += '\'';
                            ++j;
                            continue;
                        }
                        break;
                    }
                    literal += pattern[j];
                }
                if (literal.isEmpty() && j == i + 1) literal = "'";
                out.push_back({0, 0, true, literal});
                i = j + 1;
                continue;
            }
            int run = 1;
            while (i + run < pattern.size() && pattern[i + run] == c) ++run;
            const char f = c.toLatin1();
            if (f == 'A' || f == 'a') {
                const bool withP = i + 1 < pattern.size() && (pattern[i + 1] == 'P' || pattern[i + 1] == 'p');
                out.push_back({'A', 0, f == 'A', {}});
                i += withP ? 2 : 1;
                continue;
            }
            if (QString("dMyhHms").contains(c)) {
                const bool named = (f == 'd' || f == 'M') && run <= 4;
                if (run > 2 && !named && !(f == 'y' && run == 4)) return false;  // odd widths
                if (f == 'y' && run == 1) return false;
                out.push_back({f, run, true, {}});
                i += run;
                continue;
            }
            if (c.isLetter()) return false;
            out.push_back({0, 0, true, QString(run, c)});
            i += run;
        }
        return true;
    }

    explicit CompiledC(const QLocale& l) : locale(l) {
        usable = l.zeroDigit() == QChar('0') && compile(l.dateFormat(QLocale::ShortFormat), date) && compile(ui::longTimeFormat(l), time);
        am = l.amText().toUpper();
        pm = l.pmText().toUpper();
        amLower = l.amText().toLower();
        pmLower = l.pmText().toLower();
        for (const Part& p : time) twelve = twelve || p.field == 'A';
        for (int i = 1; i <= 12; ++i) {
            months[0][i] = l.monthName(i, QLocale::ShortFormat);
            months[1][i] = l.monthName(i, QLocale::LongFormat);
        }
        for (int i = 1; i <= 7; ++i) {
            days[0][i] = l.dayName(i, QLocale::ShortFormat);
            days[1][i] = l.dayName(i, QLocale::LongFormat);
        }
    }

    /// Characters of one formatted date, gathered before one QString is made of them: a grid
    /// formats a date for every cell of a date column it paints.
    struct Buffer {
        char16_t at[96];
        int size = 0;
        void add(char16_t c) {
            if (size < static_cast<int>(std::size(at))) at[size++] = c;
        }
        void add(const QString& s) {
            for (const QChar c : s) add(c.unicode());
        }
    };

    void append(Buffer& out, const std::vector<Part>& parts, const engine::DateTime& d, bool twelve) const {
        auto number = [&out](int n, int width) {
            char digits[12];
            int k = 0;
            do {
                digits[k++] = static_cast<char>('0' + n % 10);
                n /= 10;
            } while (n > 0 && k < 11);
            while (k < width) digits[k++] = '0';
            while (k > 0) out.add(static_cast<char16_t>(digits[--k]));
        };
        for (const Part& p : parts) {
            switch (p.field) {
            case 0: out.add(p.text); break;
            case 'd':
                if (p.width <= 2) number(d.day, p.width);
                else out.add(days[p.width - 3][QDate(d.year, d.month, d.day).dayOfWeek()]);
                break;
            case 'M':
                if (p.width <= 2) number(d.month, p.width);
                else out.add(months[p.width - 3][d.month]);
                break;
            case 'y': p.width == 4 ? number(d.year, 4) : number(d.year % 100, 2); break;
            case 'H': number(d.hour, p.width); break;
            case 'h': number(twelve ? (d.hour % 12 == 0 ? 12 : d.hour % 12) : d.hour, p.width); break;
            case 'm': number(d.minute, p.width); break;
            case 's': number(d.second, p.width); break;
            case 'A': out.add(d.hour < 12 ? (p.upper ? am : amLower) : (p.upper ? pm : pmLower)); break;
            }
        }
    }
};

}  // namespace

QString FormatC(const engine::DateTime& d) {
    static thread_local std::unique_ptr<CompiledC> compiled;
    const QLocale locale;
    if (!compiled || !(compiled->locale == locale)) compiled = std::make_unique<CompiledC>(locale);
    // Years before 1000 are written by the toolkit in its own way: leave them to it.
    if (!compiled->usable || d.year < 1000) return ui::formatC(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second));
    const bool hasTime = d.hour || d.minute || d.second;
    const bool twelve = compiled->twelve;
    CompiledC::Buffer out;
    if (d.year == 1899 && d.month == 12 && d.day == 30 && hasTime) {
        compiled->append(out, compiled->time, d, twelve);
    } else {
        compiled->append(out, compiled->date, d, twelve);
        if (hasTime) {
            out.add(u' ');
            compiled->append(out, compiled->time, d, twelve);
        }
    }
    // Longer than any date and time a locale writes: left to the toolkit rather than cut short.
    if (out.size == static_cast<int>(std::size(out.at))) return ui::formatC(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second));
    return QString(reinterpret_cast<const QChar*>(out.at), out.size);
}

QString DisplayText(const engine::Value& v) {
    using Kind = engine::Value::Kind;
    switch (v.kind()) {
    case Kind::Binary: return QStringLiteral("(binary, %1 bytes)").arg(v.asBinary().size());
    // Jet shows a Double with 15 significant digits and a Single with 7, in exponent form
    // outside the range those digits can show ("1E+15", "1E-05").
    case Kind::Double: return jetNumberText(v.asDouble(), 15);
    case Kind::Single: return jetNumberText(v.asDouble(), 7);
    case Kind::Byte: case Kind::Integer: case Kind::Long: {
        // Written here rather than by the toolkit's number conversion, which goes through the
        // locale's machinery and costs several times as much for every whole number painted.
        char16_t text[24];
        char16_t* end = text + std::size(text);
        char16_t* p = end;
        const std::int64_t n = v.asInt64();
        std::uint64_t a = n < 0 ? 0ULL - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        do {
            *--p = static_cast<char16_t>(u'0' + a % 10);
            a /= 10;
        } while (a > 0);
        if (n < 0) *--p = u'-';
        return QString(reinterpret_cast<const QChar*>(p), static_cast<qsizetype>(end - p));
    }
    case Kind::Text: return QString::fromStdString(*v.textIf());
    case Kind::Boolean: return v.asBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return QString::fromStdString(v.asText());
    }
}

namespace {

// The text of d in the general form with `digits` significant digits, when the shortest digits
// that read back as d give it: they are the same digits whenever there are no more of them than
// `digits` and the type's step at d is finer than a unit of the last of those digits (always so
// for a normal Double and 15 digits). The shortest form is several times quicker to make than a
// rounding to a precision, and a grid makes one for every number it paints. False: not so here.
bool shortNumberText(double d, int digits, char* buf, size_t size, size_t& length) {
    const bool single = digits == 7;
    if (single ? static_cast<double>(static_cast<float>(d)) != d : (digits != 15 || !(std::fabs(d) >= DBL_MIN)) || !std::isfinite(d)) return false;
    const auto r = single ? std::to_chars(buf, buf + size, static_cast<float>(d), std::chars_format::scientific)
                          : std::to_chars(buf, buf + size, d, std::chars_format::scientific);
    if (r.ec != std::errc()) return false;
    // "-d.ddde+XX": the sign, the digits, the exponent.
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    char mantissa[24];
    int k = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.' && k < 24) mantissa[k++] = *p;
    if (p == r.ptr || k > digits) return false;
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exponent);
    if (single) {
        const float f = std::fabs(static_cast<float>(d));
        const double step = static_cast<double>(std::nextafter(f, INFINITY)) - static_cast<double>(f);
        // Powers of ten from 1E-60 to 1E+39, made once: a Single's digits end within them.
        static const std::array<double, 100> kTen = [] {
            std::array<double, 100> t{};
            for (int i = 0; i < 100; ++i) t[static_cast<size_t>(i)] = std::pow(10.0, i - 60);
            return t;
        }();
        const int unit = exponent - (digits - 1) + 60;
        if (unit < 0 || unit >= 100 || !(step < kTen[static_cast<size_t>(unit)])) return false;
    }
    if (exponent < -4 || exponent >= digits) {  // the exponent form, already as it must be
        length = static_cast<size_t>(r.ptr - buf);
        return true;
    }
    char out[48];
    size_t n = 0;
    if (negative) out[n++] = '-';
    if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        for (int z = -1; z > exponent; --z) out[n++] = '0';
        for (int i = 0; i < k; ++i) out[n++] = mantissa[i];
    } else {
        for (int i = 0; i <= exponent; ++i) out[n++] = i < k ? mantissa[i] : '0';
        if (k > exponent + 1) {
            out[n++] = '.';
            for (int i = exponent + 1; i < k; ++i) out[n++] = mantissa[i];
        }
    }
    std::copy(out, out + n, buf);
    length = n;
    return true;
}

// The text of d when it is a decimal of at most four places and fewer than 15 digits that reads
// back as d (most numbers kept in a table): no other number of 15 digits or fewer lies as near
// to d, so it is the rounding to 15 digits too, and it is written without the general formatter.
bool fewPlacesText(double d, char* buf, size_t& length) {
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
    for (int places = 0; places < 5; ++places) {
        const double scaled = d * kScale[places];
        if (!(std::fabs(scaled) < 1e15)) return false;
        const double whole = std::nearbyint(scaled);
        if (whole / kScale[places] != d) continue;
        char digits[24];
        int k = 0;
        for (auto a = static_cast<std::uint64_t>(std::fabs(whole)); a > 0 || k <= places; a /= 10) digits[k++] = static_cast<char>('0' + a % 10);
        int skip = 0;  // trailing zeros of the places (none when the fewest places were found)
        while (skip < places && digits[skip] == '0') ++skip;
        size_t n = 0;
        if (d < 0) buf[n++] = '-';
        for (int i = k - 1; i >= places; --i) buf[n++] = digits[i];
        if (skip < places) {
            buf[n++] = '.';
            for (int i = places - 1; i >= skip; --i) buf[n++] = digits[i];
        }
        length = n;
        return true;
    }
    return false;
}

}  // namespace

QString jetNumberText(double d, int digits) {
    if (d == 0) return QStringLiteral("0");  // Jet shows no sign on a zero
    char buf[48];
    size_t length = 0;
    if (!(digits == 15 && fewPlacesText(d, buf, length)) && !shortNumberText(d, digits, buf, sizeof buf, length)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
        length = static_cast<size_t>(r.ptr - buf);
    }
    for (char* c = buf; c < buf + length; ++c)
        if (*c == 'e') *c = 'E';
    return QString::fromLatin1(buf, static_cast<int>(length));
}

namespace {

std::optional<engine::DateTime> parseDate(const QString& text) {
    if (auto iso = engine::DateTime::parseIso(text.trimmed().toStdString())) return iso;
    const QLocale locale;
    const QString t = text.trimmed();
    // Two-digit years read as 1900-1999 in Qt; the date window here is 1930-2029.
    const bool shortYear = locale.dateFormat(QLocale::ShortFormat).contains("yy") && !locale.dateFormat(QLocale::ShortFormat).contains("yyyy");
    auto from = [shortYear](const QDateTime& dt) {
        engine::DateTime d;
        d.year = dt.date().year() < 1930 && shortYear && dt.date() != QDate(1899, 12, 30) ? dt.date().year() + 100 : dt.date().year();
        d.month = dt.date().month();
        d.day = dt.date().day();
        d.hour = dt.time().hour();
        d.minute = dt.time().minute();
        d.second = dt.time().second();
        return d;
    };
    for (QLocale::FormatType f : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString dateFormat = locale.dateFormat(f);
        for (QLocale::FormatType g : {QLocale::LongFormat, QLocale::ShortFormat}) {
            QDateTime dt = locale.toDateTime(t, dateFormat + " " + locale.timeFormat(g));
            if (dt.isValid()) return from(dt);
        }
        QDate date = locale.toDate(t, dateFormat);
        if (date.isValid()) return from(QDateTime(date, QTime(0, 0)));
    }
    for (QLocale::FormatType g : {QLocale::LongFormat, QLocale::ShortFormat}) {
        QTime time = locale.toTime(t, locale.timeFormat(g));
        if (time.isValid()) return from(QDateTime(QDate(1899, 12, 30), time));
    }
    // The long time names the time zone; a typed time rarely does.
    const QString longTime = ui::longTimeFormat(locale);
    QDateTime dt = locale.toDateTime(t, locale.dateFormat(QLocale::ShortFormat) + " " + longTime);
    if (dt.isValid()) return from(dt);
    QTime time = locale.toTime(t, longTime);
    if (time.isValid()) return from(QDateTime(QDate(1899, 12, 30), time));
    return std::nullopt;
}

}  // namespace

engine::Value ValueFromText(const QString& text, int type) {
    using engine::Value;
    const bool isText = type == engine::dbText || type == engine::dbMemo || type == engine::dbGUID;
    if (isText) return Value::text(text.toStdString());
    if (text.trimmed().isEmpty()) return Value::null();
    const QLocale locale;
    bool ok = false;
    switch (type) {
    case engine::dbBoolean: {
        const QString t = text.trimmed().toLower();
        if (t == "true" || t == "yes" || t == "-1" || t == "1") return Value::boolean(true);
        if (t == "false" || t == "no" || t == "0") return Value::boolean(false);
        // Any other number is Yes, as the engine stores it.
        double d = t.toDouble(&ok);
        if (!ok) d = locale.toDouble(t, &ok);
        if (ok) return Value::boolean(d != 0);
        break;
    }
    case engine::dbByte: case engine::dbInteger: case engine::dbLong: {
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (ok) return n >= INT32_MIN && n <= INT32_MAX ? Value::longInt(static_cast<std::int32_t>(n)) : Value::dbl(static_cast<double>(n));
        // A number with a fraction is rounded into a whole-number field, half to even, as Jet
        // stores it (12.7 -> 13, 2.5 -> 2); one out of the field's range is left for the engine
        // to refuse with its own message.
        double d = text.trimmed().toDouble(&ok);
        if (!ok) d = locale.toDouble(text.trimmed(), &ok);
        if (ok && std::isfinite(d)) {
            const double r = std::nearbyint(d);
            if (r >= INT32_MIN && r <= INT32_MAX) return Value::longInt(static_cast<std::int32_t>(r));
            return Value::dbl(d);
        }
        break;
    }
    case engine::dbCurrency: case engine::dbSingle: case engine::dbDouble: {
        double d = text.trimmed().toDouble(&ok);
        if (!ok) d = locale.toDouble(text.trimmed(), &ok);
        if (ok) return Value::dbl(d);
        break;
    }
    case engine::dbDate:
        if (auto d = parseDate(text)) return Value::date(*d);
        break;
    default:
        break;
    }
    return Value::text(text.toStdString());
}

}  // namespace viewer
