#pragma once

#include <QString>
#include <initializer_list>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace ui {

/// Gives a widget its control name (the name tests and later code find it by) and returns it.
template <class W>
W* named(W* widget, const QString& objectName) {
    widget->setObjectName(objectName);
    return widget;
}

/// A label with a control name and caption.
QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption);
/// A push button with a control name and caption ("&" marks its mnemonic).
QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption);
/// A row of buttons, left-aligned, as under a page's lists and boxes.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);
/// A heading label above a widget, in a column: adds both to `column`.
void addLabelled(QBoxLayout* column, QLabel* heading, QWidget* widget, int stretch = 0);

/// The row of a list's selected entry: its current entry when that is selected, else -1. What the
/// operator sees highlighted is what a command acts on; a current entry without the highlight (a
/// click on the list's empty area, a selection being cleared) is no selection.
int selectedRow(const QListWidget* list);
/// The text of the selected entry ("" when none is selected): what the pages call the list's text.
QString listText(const QListWidget* list);
/// Makes `row` the current and only selected entry of a list (-1: none), raising the selection
/// signal as an operator's click would.
void selectRow(QListWidget* list, int row);

}  // namespace ui
