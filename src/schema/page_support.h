#pragma once

// Small pieces the schema pages share.

#include <QString>

#include "engine/engine.h"

class QListWidget;

namespace database {
class MainContext;
}

namespace schema {

/// The database of slot `index` as the window holds it, without opening it again. Error 3420 when
/// no file was ever opened into that slot.
engine::Database& slotDatabase(database::MainContext& context, int index);

/// The row of a list's selected entry: its current entry when that is selected, else -1. (While a
/// selection is being cleared the current entry is still set but no longer selected.)
int selectedRow(const QListWidget* list);

/// The text of the selected entry ("" when none is selected).
QString selectedText(const QListWidget* list);

/// Selects the first entry of `list` whose text equals `text` exactly (raising the selection
/// signal); leaves the selection alone when there is none. True when an entry was found.
bool selectEntryText(QListWidget* list, const QString& text);

}  // namespace schema
