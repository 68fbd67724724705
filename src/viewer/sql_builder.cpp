#include "viewer/sql_builder.h"

#include "ui/date_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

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
    if (v.kind() == engine::Value::Kind::Binary) return QStringLiteral("(binary, %1 bytes)").arg(v.asBinary().size());
    return QString::fromStdString(v.asText());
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
