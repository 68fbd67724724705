/*
 * Joins statement pieces into SQL text, turns stored values into the text the grid shows, and
 * turns typed text back into values. Both directions follow the default QLocale: FormatC writes
 * dates in its short date and long time patterns, and parseDate reads them after trying the ISO
 * form. ValueFromText picks its reading by field type and ends in a text value when none fits. The
 * state kept between calls is FormatC's compiled pattern set, one per thread, rebuilt when the
 * default locale changes.
 */
#include "viewer/sql_builder.h"

#include "ui/date_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <charconv>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace viewer {

QString BuildStatement(const QString& select, const QString& from, const QString& where, const QString& order) {
    // An empty select list gives two spaces before FROM, one from each piece: "SELECT *  FROM T".
    QString s = select.length() > 0 ? "SELECT " + select : QStringLiteral("SELECT * ");
    s += " FROM " + from;
    if (!where.isEmpty()) s += " WHERE " + where;
    if (!order.isEmpty()) s += " ORDER BY " + order;
    return s;
}

QString BracketName(const QString& text) { return "[" + text + "]"; }

// Picking A and then B from "*" gives "[A]" and then "[A],[B]". An empty list also starts without
// a comma.
QString AppendField(const QString& selectList, const QString& field) {
    QString list = selectList;
    QString separator;
    if (list == "*") list.clear();
    else if (!list.isEmpty()) separator = ",";
    return list + separator + BracketName(field);
}

// Repeated clicks on [A] alternate: "" becomes "[A] DESC", then "[A]", then "[A] DESC" again. The
// comparison is exact, so an order on another field starts over with the clicked one, descending.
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
    // Kept so that FormatC can tell when the default locale is no longer the one compiled.
    QLocale locale;
    bool usable = false;
    std::vector<Part> date, time;
    QString am, pm, amLower, pmLower;
    QString months[2][13], days[2][8];  ///< short and long names, 1-based
    bool twelve = false;  ///< hours 1 to 12, with AM/PM

    // Splits a Qt date or time pattern into parts, left to right: "dd.MM.yyyy" becomes d2, ".",
    // M2, ".", y4. Returns false at the first part that append cannot write. What is already in
    // `out` then stays there, so the parts may be used only when `usable` is true.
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
                // Two quotes in a row outside a literal stand for one quote character. Inside a
                // literal the loop above has already turned a doubled quote into one.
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
                // AP and A mean the same marker, so a following P is consumed with it; left
                // behind, it would be refused as an unknown letter.
                i += withP ? 2 : 1;
                continue;
            }
            if (QString("dMyhHms").contains(c)) {
                // For d and M, widths 3 and 4 mean the short and long name, which append looks up
                // with width - 3. Numbers are one or two wide, and years two or four.
                const bool named = (f == 'd' || f == 'M') && run <= 4;
                if (run > 2 && !named && !(f == 'y' && run == 4)) return false;  // odd widths
                if (f == 'y' && run == 1) return false;
                out.push_back({f, run, true, {}});
                i += run;
                continue;
            }
            // An unquoted letter not handled above is a pattern field, not text. Copying it would
            // print the letter itself.
            if (c.isLetter()) return false;
            out.push_back({0, 0, true, QString(run, c)});
            i += run;
        }
        return true;
    }

    explicit CompiledC(const QLocale& l) : locale(l) {
        // append writes the digits 0 to 9, so a locale with another zero digit is not compiled at
        // all. The long time pattern comes from ui::longTimeFormat, the same one parseDate uses
        // for its last tries.
        usable = l.zeroDigit() == QChar('0') && compile(l.dateFormat(QLocale::ShortFormat), date) && compile(ui::longTimeFormat(l), time);
        am = l.amText().toUpper();
        pm = l.pmText().toUpper();
        amLower = l.amText().toLower();
        pmLower = l.pmText().toLower();
        // A marker anywhere in the time pattern changes the meaning of h, even when h comes first,
        // so this is settled before anything is written.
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

    void append(QString& out, const std::vector<Part>& parts, const engine::DateTime& d, bool twelve) const {
        // Collects the digits from the last to the first, pads with zeros and writes them in
        // reverse: 5 at width 2 is stored as '5', '0' and comes out as "05". The do loop gives 0
        // its one digit.
        auto number = [&out](int n, int width) {
            char digits[12];
            int k = 0;
            do {
                digits[k++] = static_cast<char>('0' + n % 10);
                n /= 10;
            } while (n > 0 && k < 11);
            while (k < width) digits[k++] = '0';
            while (k > 0) out += QChar(digits[--k]);
        };
        for (const Part& p : parts) {
            switch (p.field) {
            case 0: out += p.text; break;
            case 'd':
                if (p.width <= 2) number(d.day, p.width);
                else out += days[p.width - 3][QDate(d.year, d.month, d.day).dayOfWeek()];
                break;
            case 'M':
                if (p.width <= 2) number(d.month, p.width);
                else out += months[p.width - 3][d.month];
                break;
            case 'y': p.width == 4 ? number(d.year, 4) : number(d.year % 100, 2); break;
            case 'H': number(d.hour, p.width); break;
            // On the twelve-hour clock hour 0 and hour 12 both show 12, and 13 shows 1. Without an
            // AM/PM marker h counts 0 to 23 like H.
            case 'h': number(twelve ? (d.hour % 12 == 0 ? 12 : d.hour % 12) : d.hour, p.width); break;
            case 'm': number(d.minute, p.width); break;
            case 's': number(d.second, p.width); break;
            case 'A': out += d.hour < 12 ? (p.upper ? am : amLower) : (p.upper ? pm : pmLower); break;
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
    QString out;
    out.reserve(24);
    // Needs a time: day 0 at midnight falls through and is shown as a date, so the cell is not
    // blank.
    if (d.year == 1899 && d.month == 12 && d.day == 30 && hasTime) {
        compiled->append(out, compiled->time, d, twelve);
        return out;
    }
    compiled->append(out, compiled->date, d, twelve);
    if (hasTime) {
        out += QChar(' ');
        compiled->append(out, compiled->time, d, twelve);
    }
    return out;
}

QString DisplayText(const engine::Value& v) {
    using Kind = engine::Value::Kind;
    switch (v.kind()) {
    case Kind::Binary: return QStringLiteral("(binary, %1 bytes)").arg(v.asBinary().size());
    // Jet shows a Double with 15 significant digits and a Single with 7, in exponent form
    // outside the range those digits can show ("1E+15", "1E-05").
    case Kind::Double: return jetNumberText(v.asDouble(), 15);
    // asDouble widens the Single, which exposes digits it never held: 0.1 becomes 0.10000000149.
    // Seven digits round that back to 0.1.
    case Kind::Single: return jetNumberText(v.asDouble(), 7);
    case Kind::Byte: case Kind::Integer: case Kind::Long: return QString::number(v.asInt64());
    case Kind::Text: return QString::fromStdString(*v.textIf());
    case Kind::Boolean: return v.asBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return QString::fromStdString(v.asText());
    }
}

QString jetNumberText(double d, int digits) {
    if (d == 0) return QStringLiteral("0");  // Jet shows no sign on a zero
    char buf[48];
    // The general form drops trailing zeros and turns to an exponent when the decimal exponent is
    // below -4 or at least `digits`: with 15 digits 1E14 is written out in full and 1E15 is not.
    // The decimal sign is a point in any locale.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
    for (char* c = buf; c < r.ptr; ++c)
        if (*c == 'e') *c = 'E';
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

namespace {

std::optional<engine::DateTime> parseDate(const QString& text) {
    // The ISO form comes first, so that it reads the same under every locale.
    if (auto iso = engine::DateTime::parseIso(text.trimmed().toStdString())) return iso;
    const QLocale locale;
    const QString t = text.trimmed();
    // Two-digit years read as 1900-1999 in Qt; the date window here is 1930-2029.
    const bool shortYear = locale.dateFormat(QLocale::ShortFormat).contains("yy") && !locale.dateFormat(QLocale::ShortFormat).contains("yyyy");
    auto from = [shortYear](const QDateTime& dt) {
        engine::DateTime d;
        // Day 0 is kept out of the century shift because it marks a time without a date; shifted,
        // it would land in 1999.
        d.year = dt.date().year() < 1930 && shortYear && dt.date() != QDate(1899, 12, 30) ? dt.date().year() + 100 : dt.date().year();
        d.month = dt.date().month();
        d.day = dt.date().day();
        d.hour = dt.time().hour();
        d.minute = dt.time().minute();
        d.second = dt.time().second();
        return d;
    };
    // A format has to match the whole text, so a date with a time and a date alone need separate
    // tries. A date alone gets midnight, which FormatC shows without a time.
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
    // Text fields take the text untrimmed, and an empty one becomes a zero-length text, not Null.
    // For the other types blank text means Null.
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
        // Tried after the plain reading with a decimal point, so "0.5" is read even where the
        // locale writes "0,5", and the locale's own form is accepted too.
        if (!ok) d = locale.toDouble(t, &ok);
        if (ok) return Value::boolean(d != 0);
        break;
    }
    case engine::dbByte: case engine::dbInteger: case engine::dbLong: {
        const qlonglong n = text.trimmed().toLongLong(&ok);
        // A whole number beyond 32 bits, such as 3000000000, goes on as a Double instead of being
        // cut to fit. The narrower limits of Byte and Integer fields are not checked here.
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
