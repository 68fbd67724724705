#include "viewer/sql_builder.h"

#include "ui/date_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstdio>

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

QString FormatC(const engine::DateTime& d) {
    return ui::formatC(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second));
}

QString DisplayText(const engine::Value& v) {
    using Kind = engine::Value::Kind;
    switch (v.kind()) {
    case Kind::Binary: return QStringLiteral("(binary, %1 bytes)").arg(v.asBinary().size());
    // Jet shows a Double with 15 significant digits and a Single with 7, in exponent form
    // outside the range those digits can show ("1E+15", "1E-05").
    case Kind::Double: return jetNumberText(v.asDouble(), 15);
    case Kind::Single: return jetNumberText(v.asDouble(), 7);
    default: return QString::fromStdString(v.asText());
    }
}

QString jetNumberText(double d, int digits) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*G", digits, d);
    const QString text = QString::fromLatin1(buf);
    return text == "-0" ? QStringLiteral("0") : text;  // Jet shows no sign on a zero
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
