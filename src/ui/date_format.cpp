/*
 * Builds date and time text from the locale's own patterns, the time pattern being edited first.
 */
#include "ui/date_format.h"

namespace ui {

QString longTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == 't') continue;
        kept += c;
    }
    // Removes the blank a dropped zone leaves: "HH:mm:ss t" becomes "HH:mm:ss".
    return kept.simplified();
}

QString formatC(const QDate& date, const QTime& time, const QLocale& locale) {
    const bool hasTime = time != QTime(0, 0);
    const QString timeText = locale.toString(time, longTimeFormat(locale));
    // Day 0 at midnight falls through and shows as a date.
    if (date == QDate(1899, 12, 30) && hasTime) return timeText;
    const QString dateText = locale.toString(date, QLocale::ShortFormat);
    return hasTime ? dateText + " " + timeText : dateText;
}

}  // namespace ui
