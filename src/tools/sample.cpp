/*
 * Creates a data file of invented sites: one SITES row per site, whose FROM holds the name of that
 * site's own readings table. Every value follows by formula from the site's index, with no random
 * source, so the same count gives the same contents. The SITES table is made first, then a single
 * transaction covers the readings tables and all rows.
 */
#include "tools/sample.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/value.h"

namespace tools {

namespace {

// These names and the soils below go into SQL between single quotes as they are, so an entry must
// not contain an apostrophe.
const char* const kSiteNames[] = {"North Paddock", "River Flat",  "Hill Block",    "Orchard East",
                                  "Vineyard Row 4", "Dairy Lane", "Bore Paddock", "Top Terrace",
                                  "Creek Bend",    "Long Acre"};
const char* const kSoils[] = {"Clay loam", "Sandy loam", "Silt", "Red earth"};
// Drives both the fields created and the column list of the inserts. The SITES insert picks from
// it with k % 5, so a change in length must be carried there too.
const int kDepths[] = {10, 20, 30, 50, 80};  // centimetres of the reading fields D10...D80

void addField(engine::TableDef& table, const std::string& name, int type, long size = 0) {
    table.GetFields().Append(table.CreateField(name, type, size));
}

/// A date literal of the engine's SQL for day `day` after 2024-01-01 (day 0), at `hour` o'clock.
/// The engine's own calendar does the counting: samples of many sites run over several years.
std::string dateLiteral(int day, int hour) {
    // Dividing by 24.0 keeps the hour as a fraction of a day; whole-number division would turn
    // every hour into 0. Day 7 at 9 o'clock becomes 2024-01-08 09:00.
    static const double first = engine::DateTime{2024, 1, 1}.serial();
    return "#" + engine::DateTime::fromSerial(first + day + hour / 24.0).iso() + "#";
}

/// Soil water of a reading: drying through the week, wetter deeper down, a little variation.
std::string reading(double base, int depthIndex, int step) {
    // The drop grows by 0.8 a step up to 4.8, then starts again at every seventh step. Base 24,
    // depth index 1 and step 0 give 24 + 4 + 1.26, written as 29.3.
    const double value = base + 4.0 * depthIndex - 0.8 * (step % 7) + 1.5 * std::sin(step * 0.9 + depthIndex);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

void createSitesTable(engine::Database& db) {
    engine::TableDef sites = db.CreateTableDef("SITES");
    addField(sites, "SITE", engine::dbLong);
    addField(sites, "NAME", engine::dbText, 50);
    addField(sites, "FROM", engine::dbText, 50);
    addField(sites, "FARM", engine::dbLong);
    addField(sites, "CRNTDATE", engine::dbDate);
    addField(sites, "SOILTYPE", engine::dbText, 30);
    addField(sites, "DEPTH", engine::dbInteger);
    engine::Index key = sites.CreateIndex("PrimaryKey");
    key.SetPrimary(true);
    key.SetUnique(true);
    key.GetFields().Append(key.CreateField("SITE"));
    sites.GetIndexes().Append(key);
    // The definition becomes a table in the file with this append, so its fields and key have to
    // be complete by now.
    db.GetTableDefs().Append(sites);
}

void createReadingsTable(engine::Database& db, const std::string& name) {
    engine::TableDef readings = db.CreateTableDef(name);
    addField(readings, "READDATE", engine::dbDate);
    addField(readings, "TYPE", engine::dbInteger);
    for (int depth : kDepths) addField(readings, "D" + std::to_string(depth), engine::dbDouble);
    db.GetTableDefs().Append(readings);
}

// The order here is the order in which makeSample lists its values: date, TYPE, then one number
// per depth.
std::string readingsColumns() {
    std::string columns = "[READDATE],[TYPE]";
    for (int depth : kDepths) columns += ",[D" + std::to_string(depth) + "]";
    return columns;
}

}  // namespace

void makeSample(const std::string& path, int sites) {
    engine::Workspace& ws = engine::DBEngine::instance().Workspaces(0);
    engine::Database db = ws.CreateDatabase(path, engine::dbLangGeneral, engine::dbVersion20);
    createSitesTable(db);
    // One commit for the whole file: a commit a row would spend its time waiting for the disk.
    try {
        // Declared inside the try block, so on an exception it is destroyed before the handler
        // closes the database.
        engine::TransactionScope change(db);
        const std::string columns = readingsColumns();
        const int weeks = 12;
        for (int k = 0; k < sites; ++k) {
            // Gives 12, 19, 26 and so on, which never repeats and so satisfies the primary key on
            // SITE.
            const int site = 12 + 7 * k;
            const std::string table = "R" + std::to_string(site);
            // From the eleventh site on the names come round again, and the index keeps them
            // apart: k = 10 is "North Paddock 10".
            const std::string name = kSiteNames[k % std::size(kSiteNames)] +
                                     (k < static_cast<int>(std::size(kSiteNames)) ? std::string()
                                                                                  : " " + std::to_string(k));
            createReadingsTable(db, table);
            // Cycles through 18, 21, 24 and 27. For k = 0 the reference bases below are then 38,
            // 26 and 14.
            const double base = 18.0 + 3.0 * (k % 4);
            // The three reference rows: Full point, Refill point, Permanent wilting point.
            const double reference[3] = {base + 20.0, base + 8.0, base - 4.0};
            for (int t = 0; t < 3; ++t) {
                // Counts t = 0, 1, 2 into TYPE -1, -2, -3, the codes that the chart side labels
                // Full, Refill and PWP.
                std::string values = dateLiteral(0, 0) + "," + std::to_string(-(t + 1));
                for (int d = 0; d < static_cast<int>(std::size(kDepths)); ++d) values += "," + reading(reference[t], d, 0);
                db.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")", engine::dbFailOnError);
            }
            // Each site starts three days after the one before, so their dates do not all
            // coincide.
            const int firstDay = 3 * k;
            for (int w = 0; w < weeks; ++w) {
                // The hour moves between 8 and 11, and TYPE 1 marks the row as an ordinary
                // reading.
                std::string values = dateLiteral(firstDay + 7 * w, 8 + (w + k) % 4) + ",1";
                for (int d = 0; d < static_cast<int>(std::size(kDepths)); ++d) values += "," + reading(base + 6.0, d, w);
                db.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")", engine::dbFailOnError);
            }
            // Repeats the reading loop's date formula for its final pass, so CRNTDATE equals the
            // newest READDATE. For k = 0 that is day 77 at 11 o'clock, 2024-03-18.
            const std::string last = dateLiteral(firstDay + 7 * (weeks - 1), 8 + (weeks - 1 + k) % 4);
            db.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM],[FARM],[CRNTDATE],[SOILTYPE],[DEPTH]) VALUES (" +
                           std::to_string(site) + ",'" + name + "','" + table + "'," + std::to_string(1 + k % 3) + "," +
                           last + ",'" + kSoils[k % std::size(kSoils)] + "'," + std::to_string(kDepths[k % 5] * 10) +
                           ")",
                       engine::dbFailOnError);
        }
        // Has to come after the last site, since leaving the scope without it discards the rows of
        // every site.
        change.Commit();
    } catch (...) {
        db.Close();
        throw;
    }
    db.Close();
}

}  // namespace tools
