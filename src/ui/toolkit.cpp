#include "ui/toolkit.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace ui {

void setHourglass() {
    // Only one level is ever pushed, so that one setDefaultPointer() undoes any number of calls.
    if (!QGuiApplication::overrideCursor()) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void setDefaultPointer() {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

bool hourglassShown() { return QGuiApplication::overrideCursor() != nullptr; }

void processEvents() { QCoreApplication::processEvents(); }

void repaintOnly() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace ui
