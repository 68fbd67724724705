/*
 * Strips one leading asterisk from an entry: "*Orders" gives "Orders", "**A" gives "*A".
 */
#include "database/main_context.h"

namespace database {

QString GetTableName(const QString& entry) {
    if (!entry.isEmpty() && entry.front() == QLatin1Char('*')) return entry.mid(1);
    return entry;
}

}  // namespace database
