#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <memory>

#include "engine/engine.h"
#include "mainwindow/frm_maintenance.h"
#include "support/data_files.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"

/// A main window on the offscreen platform with a scripted operator, over files in a fresh folder.
class WindowTest : public ::testing::Test {
protected:
    support::TempFolder dir;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<mainwindow::Frm_Maintenance> window;

    /// Starts the program as with this command line.
    void start(const QString& commandLine = QString()) {
        window = std::make_unique<mainwindow::Frm_Maintenance>(dialogs);
        window->Form_Load(commandLine);
        window->show();
    }

    void TearDown() override {
        window.reset();
        // Every test's files are its own; leave no database open for the next one.
        engine::Databases open = engine::DBEngine::instance().Workspaces(0).GetDatabases();
        while (open.Count() > 0) open.Item(0).Close();
    }

    static QStringList entries(const QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }

    static QString q(const std::string& s) { return QString::fromStdString(s); }

    /// An operator's left click at `at` in `widget` (a list's viewport, say), press and release.
    static void click(QWidget* widget, QPoint at) {
        const QPointF local(at), global(widget->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
    /// A click on a list's empty area, below its last entry.
    static void clickBelowEntries(QListWidget* list) {
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        ASSERT_LT(last.bottom() + 10, list->viewport()->height()) << "the list has no empty area";
        click(list->viewport(), QPoint(last.left() + 5, last.bottom() + 10));
    }
    /// A key pressed and released on `widget`.
    static void press(QWidget* widget, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &down);
        QApplication::sendEvent(widget, &up);
    }

    /// True when the open mark shows a database: red with its version.
    static bool marked(const QLabel* mark, const QString& version) {
        return mark->text() == version && mark->palette().color(QPalette::Window) == QColor(255, 0, 0);
    }
    /// True when the open mark is plain: no caption, the button-face colour.
    static bool plain(const QLabel* mark) {
        return mark->text().isEmpty() &&
               mark->palette().color(QPalette::Window) == mark->palette().color(QPalette::Button);
    }
};
