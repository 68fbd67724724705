#pragma once

// The site table behind the two site lists of the Move Sites page, and the reading of a data
// file's SITES rows into it. No widget here: the page hands each entry to its list, benchmarks and
// tests hand it anywhere.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sites/site_rules.h"

namespace sites {

/// One listed site, as read from its SITES row.
struct SiteRecord {
    std::int32_t SiteNumber = 0;  ///< SITE
    engine::Value SiteName;       ///< NAME, as read (possibly Null)
    engine::Value ReadingsTable;  ///< FROM: the name of the site's readings table
    engine::Value LastDate;       ///< CRNTDATE
};

/// ma_Sites with its counts mi_SiteCount: two rows (one per site list) of records numbered from 0;
/// record 0 is never used, record n is the n-th entry of that row's list. Counts and record numbers
/// are 16-bit: the table grows in steps of 100 records and refuses to pass record 32767.
class SiteTable {
public:
    /// Highest record number a row may reach.
    static constexpr int kLimit = 32767;
    /// Records added beyond the count that needs them when the table grows.
    static constexpr int kStep = 100;

    SiteTable() { Reset(); }

    /// Sizes both rows to records 0 to 100 and sets both counts to 0.
    void Reset();
    /// Forgets the records of one row (count 0); the table keeps its size.
    void clear(int row) { counts_[row] = 0; }
    /// mi_SiteCount(row).
    std::int16_t count(int row) const { return counts_[row]; }
    /// The highest record number of the table (the same for both rows).
    int highest() const { return static_cast<int>(rows_[0].size()) - 1; }
    /// Appends a record to a row as record count + 1, enlarging the table to count + 100 records
    /// when needed. An enlargement past record 32767 throws engine::Error 6 (overflow); the row
    /// is then unchanged.
    void add(int row, SiteRecord record);
    /// Record `number` (1 to count) of a row.
    const SiteRecord& record(int row, int number) const;
    /// True when one of the records 1 to count of the row has this site number.
    bool SiteInList(int row, std::int32_t site) const;

private:
    std::vector<SiteRecord> rows_[2];
    std::int16_t counts_[2] = {0, 0};
};

/// The order options of the page ("Site Order").
enum class SiteOrder { Number = 0, Name = 1, Farm = 2 };

/// The ORDER BY key of an order: "SITE", "[NAME]" or "[FARM],[SITE]".
std::string orderKey(SiteOrder order);

/// A list entry's text: "12 (F:3) North Block", "North Block [12] F:3 " or "F:3 [12] North Block".
std::string entryText(SiteOrder order, const engine::Value& site, const engine::Value& name,
                      const engine::Value& farm);

/// Receives each entry as it is read: its text and its site number.
using EntrySink = std::function<void(const std::string& text, std::int32_t site)>;

/// Reads the SITES rows of `db` in `order` into row `row` of `table` (cleared first), handing each
/// entry to `sink` once its record is stored. Returns the number of sites read. Engine and
/// conversion errors are thrown; the sites read before one stay.
int readSites(engine::Database& db, SiteOrder order, SiteTable& table, int row, const EntrySink& sink);

/// A date value shown in format "c": the locale's short date, and the long time (without a time
/// zone) when the value has a time of day; the time alone for a value on day 0; "" for an empty one.
/// Numbers count as date serials; text that reads as a date is shown as that date, other text as is.
std::string formatC(const engine::Value& value);

}  // namespace sites
