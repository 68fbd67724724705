#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace ui {

/// The locale's long time format without a time-zone name: Qt's long formats name the zone in
/// many locales, the field-data files' dates have none.
QString longTimeFormat(const QLocale& locale = QLocale());

/// A date in the format "c": the locale's short date, then a blank and the long time when there is
/// a time of day; the time alone on day 0 (1899-12-30), which holds times without a date.
QString formatC(const QDate& date, const QTime& time, const QLocale& locale = QLocale());

}  // namespace ui
