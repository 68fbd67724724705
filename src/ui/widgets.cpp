/*
 * Builds and arranges the pages' labels and buttons, and reads or sets a list's selection by one
 * rule, in which a current entry counts only while it is selected.
 */
#include "ui/widgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace ui {

QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption) {
    return named(new QLabel(caption, parent), objectName);
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption) {
    return named(new QPushButton(caption, parent), objectName);
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons) row->addWidget(b);
    // The stretch takes the spare width, which keeps the buttons at the left.
    row->addStretch(1);
    return row;
}

void addLabelled(QBoxLayout* column, QLabel* heading, QWidget* widget, int stretch) {
    // As buddy, the widget gets the focus when the heading's mnemonic is pressed.
    heading->setBuddy(widget);
    column->addWidget(heading);
    column->addWidget(widget, stretch);
}

int selectedRow(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    // An empty list has no current item, hence the null test first.
    return item && item->isSelected() ? list->currentRow() : -1;
}

QString listText(const QListWidget* list) {
    const int row = selectedRow(list);
    return row >= 0 ? list->item(row)->text() : QString();
}

void selectRow(QListWidget* list, int row) {
    // With extended selection setCurrentRow alone would keep earlier entries selected.
    if (row < 0) {
        list->clearSelection();
        // Clearing the selection leaves the current entry in place, so it is reset separately.
        list->setCurrentRow(-1);
        return;
    }
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

}  // namespace ui
