/*
 * Keeps the site records of both lists in memory and fills them from the SITES table. readSites
 * empties one row of the table, runs the sorted query and, for each result row, stores a record
 * and passes its display text to the caller, so texts and records share one order. Records are
 * numbered from 1, and place 0 of each row is unused.
 */
#include "sites/site_lists.h"

#include "ui/date_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace sites {

namespace {

constexpr int kOverflow = 6;

}  // namespace

void SiteTable::Reset() {
    for (auto& row : rows_) row.assign(kStep + 1, SiteRecord());
    counts_[0] = counts_[1] = 0;
}

void SiteTable::add(int row, SiteRecord record) {
    const int count = counts_[row] + 1;
    // Both rows grow together, to a highest number of count + kStep. The limit is tested before
    // the resize, so a refused record leaves rows and counts as they were.
    if (count > highest()) {
        if (count + kStep > kLimit)
            throw engine::Error(kOverflow, "Overflow: the site list cannot hold more than " + std::to_string(count - 1) +
                                               " sites");
        for (auto& r : rows_) r.resize(count + kStep + 1);
    }
    rows_[row][count] = std::move(record);
    counts_[row] = static_cast<std::int16_t>(count);
}

const SiteRecord& SiteTable::record(int row, int number) const {
    // Checked against the loaded count, not the storage, which also holds blank records beyond it.
    if (number < 1 || number > counts_[row])
        throw engine::Error(9, "Subscript out of range: site record " + std::to_string(number) + " of list " +
                                   std::to_string(row) + " (" + std::to_string(counts_[row]) + " loaded)");
    return rows_[row][number];
}

bool SiteTable::SiteInList(int row, std::int32_t site) const {
    for (int n = 1; n <= counts_[row]; ++n)
        if (rows_[row][n].SiteNumber == site) return true;
    return false;
}

std::string orderKey(SiteOrder order) {
    switch (order) {
    case SiteOrder::Name: return "[NAME]";
    // SITE as second key gives the sites within one farm a fixed order.
    case SiteOrder::Farm: return "[FARM],[SITE]";
    default: return "SITE";
    }
}

std::string entryText(SiteOrder order, const engine::Value& site, const engine::Value& name,
                      const engine::Value& farm) {
    // Site 12, "North", farm 3 gives "North [12] F:3 " by name, "F:3 [12] North" by farm and "12
    // (F:3) North" by number.
    switch (order) {
    case SiteOrder::Name: return name.asText() + " [" + site.asText() + "] F:" + farm.asText() + " ";
    case SiteOrder::Farm: return "F:" + farm.asText() + " [" + site.asText() + "] " + name.asText();
    default: return site.asText() + " (F:" + farm.asText() + ") " + name.asText();
    }
}

int readSites(engine::Database& db, SiteOrder order, SiteTable& table, int row, const EntrySink& sink) {
    table.clear(row);
    engine::Recordset rs =
        db.OpenRecordset("SELECT [SITE],[NAME],[FROM],[FARM],[CRNTDATE] FROM SITES ORDER BY " + orderKey(order));
    int read = 0;
    try {
        for (; !rs.Eof(); rs.MoveNext()) {
            const engine::Value site = rs.GetValue(0);
            const engine::Value name = rs.GetValue(1);
            const std::string text = entryText(order, site, name, rs.GetValue(3));
            const std::int32_t number = siteNumber(site);
            table.add(row, SiteRecord{number, name, rs.GetValue(2), rs.GetValue(4)});
            if (sink) sink(text, number);
            ++read;
        }
    } catch (...) {
        // Closes the query before passing the error on; records added so far stay in the table.
        rs.Close();
        throw;
    }
    rs.Close();
    return read;
}

std::string formatC(const engine::Value& value) {
    engine::DateTime moment;
    switch (value.kind()) {
    case engine::Value::Kind::Null: return std::string();
    case engine::Value::Kind::Date: moment = value.asDate(); break;
    case engine::Value::Kind::Text: {
        const std::string text = value.asText();
        const auto parsed = engine::DateTime::parseIso(text);
        // Text that is no ISO date is shown as stored.
        if (!parsed) return text;
        moment = *parsed;
        break;
    }
    case engine::Value::Kind::Binary: return std::string();
    // Other kinds are read as numbers and taken as date serials.
    default: moment = engine::DateTime::fromSerial(value.asDouble()); break;
    }
    return ui::formatC(QDate(moment.year, moment.month, moment.day), QTime(moment.hour, moment.minute, moment.second)).toStdString();
}

}  // namespace sites
