#pragma once

// Small pieces the schema pages share.

#include <QString>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "ui/widgets.h"

class QListWidget;

namespace database {
class MainContext;
}

namespace schema {

/// The database of slot `index` as the window holds it, without opening it again. Error 3420 when
/// no file was ever opened into that slot.
engine::Database& slotDatabase(database::MainContext& context, int index);

/// The row of a list's selected entry, else -1 (ui::selectedRow).
using ui::selectedRow;

/// The text of the selected entry ("" when none is selected).
inline QString selectedText(const QListWidget* list) { return ui::listText(list); }

/// Selects the first entry of `list` whose text equals `text` exactly (raising the selection
/// signal); leaves the selection alone when there is none. True when an entry was found.
bool selectEntryText(QListWidget* list, const QString& text);

/// A page's Delete command on the selected entry of `list`: does nothing with no entry selected;
/// otherwise keeps the entry's text in ms_Name, asks "Delete <name> ?" and, on OK, calls `remove`
/// with the name and then `reload`. A failure is shown as the error's description alone.
void deleteSelectedEntry(database::MainContext& context, QListWidget* list,
                         const std::function<void(const std::string&)>& remove, const std::function<void()>& reload);

}  // namespace schema
