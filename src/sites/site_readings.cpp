#include "sites/site_readings.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "viewer/sql_builder.h"

namespace sites {

namespace {

bool numeric(int type) {
    switch (type) {
    case engine::dbByte: case engine::dbInteger: case engine::dbLong: case engine::dbCurrency:
    case engine::dbSingle: case engine::dbDouble:
        return true;
    default:
        return false;
    }
}

bool isType(const std::string& name) { return QString::fromStdString(name).compare("TYPE", Qt::CaseInsensitive) == 0; }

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

SiteReadings readSiteReadings(engine::Database& db, const std::string& table) {
    SiteReadings out;
    out.table = table;
    engine::Fields fields = db.GetTableDefs().Item(table).GetFields();
    int dateColumn = -1, typeColumn = -1;
    std::vector<int> columns;
    for (int i = 0; i < fields.Count(); ++i) {
        engine::Field f = fields.Item(i);
        const std::string name = f.Name();
        if (dateColumn < 0 && viewer::IsDateColumn(QString::fromStdString(name))) {
            dateColumn = i;
            out.dateField = name;
        } else if (typeColumn < 0 && isType(name)) {
            typeColumn = i;
        } else if (numeric(f.Type())) {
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
        if (!std::isnan(t) && t < 0) {
            const int code = static_cast<int>(t);
            const bool known = std::any_of(out.references.begin(), out.references.end(),
                                           [&](const SiteReadings::Reference& r) { return r.type == code; });
            if (known) continue;
            SiteReadings::Reference ref{code, referenceLabel(code), {}};
            for (int c : columns) ref.values.push_back(number(rs.GetValue(c)));
            out.references.push_back(std::move(ref));
            continue;
        }
        const engine::Value date = rs.GetValue(dateColumn);
        if (date.kind() != engine::Value::Kind::Date) continue;  // an undated reading has no place on the axis
        out.when.push_back((date.asDate().serial() - kUnixDay) * kDayMs);
        for (size_t c = 0; c < columns.size(); ++c) out.values[c].push_back(number(rs.GetValue(columns[c])));
    }
    rs.Close();
    std::sort(out.references.begin(), out.references.end(),
              [](const SiteReadings::Reference& a, const SiteReadings::Reference& b) { return a.type > b.type; });
    return out;
}

}  // namespace sites
