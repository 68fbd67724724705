/*
 * Turns a readings table into parallel arrays and then thins them to what a chart can show.
 * readSiteReadings sorts the table's fields into date, TYPE and charted columns, then reads the
 * rows once, parting reference rows from dated readings. pointsToDraw works on that result alone,
 * without the database. It finds its range by binary search, so it needs `when` in ascending
 * order, which the query's ORDER BY provides.
 */
#include "sites/site_readings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sites/site_rules.h"

namespace sites {

namespace {

// NaN marks a gap, so a missing value cannot pass for a reading of 0.
double number(const engine::Value& v) {
    if (v.isNull() || !v.isNumeric()) return SiteReadings::kMissing;
    return v.asDouble();
}

// Jet's day 0 is 1899-12-30; 1970-01-01 is day 25569.
constexpr double kUnixDay = 25569.0;
constexpr double kDayMs = 86400000.0;

}  // namespace

std::string referenceLabel(int type) {
    switch (type) {
    case -1: return "Full";
    case -2: return "Refill";
    case -3: return "PWP";
    default: return "TYPE " + std::to_string(type);
    }
}

std::vector<ReadingPoint> pointsToDraw(const SiteReadings& readings, size_t field, double from, double to, int columns) {
    const std::vector<double>& when = readings.when;
    const std::vector<double>& values = readings.values[field];
    size_t begin = static_cast<size_t>(std::lower_bound(when.begin(), when.end(), from) - when.begin());
    size_t end = static_cast<size_t>(std::upper_bound(when.begin(), when.end(), to) - when.begin());
    // One reading beyond each edge is taken in, where there is one.
    if (begin > 0) --begin;
    if (end < when.size()) ++end;
    std::vector<ReadingPoint> out;
    columns = std::max(columns, 1);
    // With 100 columns, up to 400 readings are returned unthinned. An empty or reversed span also
    // ends here, before it could give a zero or negative width.
    if (end - begin <= 4 * static_cast<size_t>(columns) || !(to > from)) {
        for (size_t r = begin; r < end; ++r)
            if (!std::isnan(values[r])) out.push_back({when[r], values[r]});
        return out;
    }
    out.reserve(4 * static_cast<size_t>(columns) + 2);
    const double width = (to - from) / columns;
    long column = std::numeric_limits<long>::min();
    size_t first = 0, low = 0, high = 0, last = 0;
    bool any = false;
    auto flush = [&] {
        if (!any) return;
        // The four in the order they were read, each once.
        size_t picks[4] = {first, low, high, last};
        // Row indexes follow date order, so sorting them restores it: first 10, low 17, high 12,
        // last 19 gives 10, 12, 17, 19. Equal picks become neighbours and are written once.
        std::sort(picks, picks + 4);
        for (int k = 0; k < 4; ++k)
            if (k == 0 || picks[k] != picks[k - 1]) out.push_back({when[picks[k]], values[picks[k]]});
        any = false;
    };
    for (size_t r = begin; r < end; ++r) {
        if (std::isnan(values[r])) continue;
        // From 0 to 1000 in 10 columns, a reading at 250 falls in column 2. One at exactly 1000
        // gets column 10, together with the reading after the edge.
        const long c = when[r] < from ? -1 : when[r] > to ? columns : static_cast<long>((when[r] - from) / width);
        if (c != column) {
            flush();
            column = c;
            first = low = high = r;
            any = true;
        }
        if (values[r] < values[low]) low = r;
        if (values[r] > values[high]) high = r;
        last = r;
    }
    flush();
    return out;
}

SiteReadings readSiteReadings(engine::Database& db, const std::string& table) {
    SiteReadings out;
    out.table = table;
    engine::Fields fields = db.GetTableDefs().Item(table).GetFields();
    int dateColumn = -1, typeColumn = -1;
    std::vector<int> columns;
    for (int i = 0; i < fields.Count(); ++i) {
        engine::Field f = fields.Item(i);
        const std::string name = f.Name();
        // The order of the tests matters: TYPE is numeric too and would be charted if the numeric
        // test came first.
        if (dateColumn < 0 && isDateFieldName(name)) {
            dateColumn = i;
            out.dateField = name;
        } else if (typeColumn < 0 && isTypeFieldName(name)) {
            typeColumn = i;
        } else if (isNumericType(f.Type())) {
            columns.push_back(i);
            out.fields.push_back(name);
        }
    }
    if (dateColumn < 0)
        throw engine::Error(engine::err::ItemNotFound, "The readings table '" + table +
                                                           "' has no date field (a field whose name holds DATE), so its readings cannot be charted.");
    if (columns.empty())
        throw engine::Error(engine::err::ItemNotFound, "The readings table '" + table + "' has no numeric field besides TYPE to chart.");
    out.values.assign(columns.size(), {});
    engine::Recordset rs = db.OpenRecordset("SELECT * FROM [" + table + "] ORDER BY [" + out.dateField + "]");
    std::vector<bool> seen;
    for (; !rs.Eof(); rs.MoveNext()) {
        const engine::Value type = typeColumn >= 0 ? rs.GetValue(typeColumn) : engine::Value();
        const double t = number(type);
        // A Null TYPE, or a table without one, gives NaN, and the row counts as an ordinary
        // reading.
        if (!std::isnan(t) && t < 0) {
            const int code = static_cast<int>(t);
            const bool known = std::any_of(out.references.begin(), out.references.end(),
                                           [&](const SiteReadings::Reference& r) { return r.type == code; });
            // Only the first row of a TYPE is kept. Reference rows are handled before the date
            // check, so they need no date.
            if (known) continue;
            SiteReadings::Reference ref{code, referenceLabel(code), {}};
            for (int c : columns) ref.values.push_back(number(rs.GetValue(c)));
            out.references.push_back(std::move(ref));
            continue;
        }
        const engine::Value date = rs.GetValue(dateColumn);
        if (date.kind() != engine::Value::Kind::Date) continue;  // an undated reading has no place on the axis
        // Serial 25570.5, noon on 1970-01-02, becomes 1.5 days or 129600000 ms. Date and values
        // are added together, which keeps the arrays equally long.
        out.when.push_back((date.asDate().serial() - kUnixDay) * kDayMs);
        for (size_t c = 0; c < columns.size(); ++c) out.values[c].push_back(number(rs.GetValue(columns[c])));
    }
    rs.Close();
    // Descending order puts -1 before -2 and -3.
    std::sort(out.references.begin(), out.references.end(),
              [](const SiteReadings::Reference& a, const SiteReadings::Reference& b) { return a.type > b.type; });
    return out;
}

}  // namespace sites
