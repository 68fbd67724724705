/*
 * Gives schema pages checked access to a database slot, selection of a list entry by its text, and
 * confirmed deletion of the selected entry.
 */
#include "schema/page_support.h"

#include <QListWidget>

#include "database/main_context.h"
#include "ui/widgets.h"

namespace schema {

engine::Database& slotDatabase(database::MainContext& context, int index) {
    engine::Database& db = context.mdb_Slot(index);
    if (!db.valid())
        throw engine::Error(engine::err::ObjectInvalid,
                            index == 0 ? "No first data file is open." : "No second data file is open.");
    return db;
}

// Takes the first exact, case-sensitive match; without one the selection stays as it was.
bool selectEntryText(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == text) {
            ui::selectRow(list, row);
            return true;
        }
    }
    return false;
}

// Does nothing without a selection. The list is reloaded only once remove has returned without
// throwing; an error from the check, the removal or the reload is shown as a message and does not
// reach the caller.
void deleteSelectedEntry(database::MainContext& context, QListWidget* list,
                         const std::function<void(const std::string&)>& remove, const std::function<void()>& reload) {
    if (selectedRow(list) < 0) return;
    try {
        context.ms_Name() = selectedText(list);
        const std::string name = context.ms_Name().toStdString();
        slotDatabase(context, 0).CheckUpdatable();  // a read-only file is refused before the question
        if (!context.reporter().ConfirmDelete(name)) return;
        remove(name);
        reload();
    } catch (...) {
        context.dialogs().message(QString::fromStdString(database::currentErrorDescription()));
    }
}

}  // namespace schema
