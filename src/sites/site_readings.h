#pragma once

// A site's readings as a chart shows them: the readings table's dates, each numeric field's
// values, and the reference rows (Full, Refill, PWP). No widget here, so that tests and the
// benchmark read them without a window.

#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace sites {

/// The readings of one readings table.
struct SiteReadings {
    std::string table;
    std::string dateField;            ///< the table's first field whose name holds DATE
    std::vector<std::string> fields;  ///< the numeric fields charted, in table order (TYPE left out)
    /// The reading rows (TYPE not negative, or every row when there is no TYPE), in date order:
    /// their dates in milliseconds since 1970-01-01 (the dates carry no zone; read them as UTC).
    std::vector<double> when;
    /// values[f][r]: field f of reading row r; NaN for Null.
    std::vector<std::vector<double>> values;

    /// A reference row: TYPE -1 Full, -2 Refill, -3 PWP (others "TYPE n").
    struct Reference {
        int type = 0;
        std::string label;
        std::vector<double> values;  ///< one per field, NaN for Null
    };
    /// In order -1, -2, -3, ...: the first row of each negative TYPE.
    std::vector<Reference> references;

    static constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
};

/// Reads the readings table `table` of `db`. Raises engine::Error: the engine's own for a missing
/// table, and 3265 with a message naming the table when it has no date field or no numeric field
/// to chart.
SiteReadings readSiteReadings(engine::Database& db, const std::string& table);

/// One point of a line: a reading's time (as in SiteReadings::when) and value.
struct ReadingPoint {
    double when, value;
    bool operator==(const ReadingPoint&) const = default;
};

/// The points of field `field` that draw its line from `from` to `to` (times as in `when`) across
/// `columns` columns of pixels: every reading when there are at most four a column, else in each
/// column the first, lowest, highest and last reading in date order, which draws the same line.
/// The reading just before `from` and just after `to` are kept, so that the line runs to the
/// edges; Null values are left out.
std::vector<ReadingPoint> pointsToDraw(const SiteReadings& readings, size_t field, double from, double to, int columns);

/// The label of a reference row's TYPE: "Full", "Refill", "PWP", else "TYPE n".
std::string referenceLabel(int type);

}  // namespace sites
