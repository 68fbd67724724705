/*
 * Walks one data file and turns what does not fit together into a list of findings, some with a
 * mend to offer. One short-lived object holds the open database, its table list and the growing
 * list of findings. Its passes run in a fixed order (sites, links, records, storage), which is
 * also the order of the result. The sites pass first gathers which sites name which readings
 * table; that map then drives the check of each table and the search for tables that no site
 * names. Damage met inside a guarded step becomes a finding of its own, and the steps after it
 * still run.
 */
#include "check/file_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "engine/catalog_check.h"
#include "sites/site_rules.h"
#include "transfer/table_services.h"

namespace check {

namespace {

// Names compared as the engine compares them for lookups of our own: letter case ignored.
std::string key(const std::string& name) {
    // Only the copy is folded, so messages keep the file's spelling. The result is upper case, so
    // a literal compared with it must be upper case too. The lambda takes unsigned char because
    // toupper is undefined for negative char values.
    std::string k = name;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::toupper(c); });
    return k;
}

// Zero takes the plural: "0 rows", "1 row", "2 rows".
std::string plural(long long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "A", "A and B", "A, B and C".
std::string joined(const std::vector<std::string>& parts) {
    // The separator is chosen before each part after the first. With three parts, i = 1 gives ", "
    // and i = 2 gives " and ", since 2 + 1 is the size. An empty list gives an empty string.
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// An engine description inside a sentence of ours: without its closing full stop.
std::string clause(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    // The loop takes off a whole run of stops and spaces, and its test for empty text comes first
    // because back() on an empty string is undefined.
    return text;
}

// Shared by orphans() and links(): the first skips such names and the second reports them, so a
// leftover table is not listed twice.
bool isLeftoverName(const std::string& name) { return key(name) == sites::kSitesTemp || transfer::isCopyAttachmentName(name); }

// The field of `fields` named `name` (letter case ignored), or -1.
int fieldIndex(const engine::Fields& fields, bool (*matches)(const std::string&)) {
    // The first field the predicate accepts wins. Callers also use the index as the column
    // position in a recordset opened on the whole table.
    for (int i = 0; i < fields.Count(); ++i)
        if (matches(fields.Item(i).Name())) return i;
    return -1;
}

// The first ten characters of an ISO date are the day, so 1899-12-30 is shown without its time. A
// value of another kind is shown as its own text.
std::string dateText(const engine::Value& v) {
    if (v.kind() == engine::Value::Kind::Date) return v.asDate().iso().substr(0, 10);
    return v.asText();
}

// Keeps references to the database and the progress callback, so both must outlive it. run() moves
// the findings out, so one object serves one run.
class FileCheck {
public:
    FileCheck(engine::Database& db, const Progress& progress) : db_(db), tables_(db.GetTableDefs()), progress_(progress) {}

    std::vector<Finding> run() {
        // A damaged part of the file stops only the part of the check that reads it.
        guarded(db_.Name(), [&] { layout(); });
        // Each pass has its own guard, so damage that stops the sites pass still leaves the links
        // and records to be checked, and findings made before the damage are kept.
        guarded(db_.Name(), [&] { links(); });
        guarded(db_.Name(), [&] { records(); });
        // Not wrapped in guarded(): an engine::Error raised in here ends the whole check.
        storage();
        // found_ is a member, not a local, so without the move the return would copy the list.
        return std::move(found_);
    }

private:
    // A mend given without a target acts on the object itself: AttachToSite for table READ7 gets
    // the target READ7. Without a mend the target stays empty.
    void add(Kind kind, const std::string& object, const std::string& text, Mend mend = Mend::None, std::string target = "") {
        found_.push_back({kind, object, text, mend, target.empty() && mend != Mend::None ? object : std::move(target)});
    }

    // Runs `work`; when it meets damage, says that `object` could not be read and goes on. Other
    // failures (a lock, say) end the check.
    template <class Work>
    void guarded(const std::string& object, Work work) {
        // Calls nest: layout() runs under a guard for the file, and each readings table under a
        // guard of its own. The inner one catches damage in its table, so the loop goes on with
        // the next table.
        try {
            work();
        } catch (const engine::Error& e) {
            // The bare throw passes on the same error object, with its number and description
            // intact.
            if (!engine::isDamage(e)) throw;
            // The object also picks the wording: the file's own name stands for a whole pass, any
            // other name for a table.
            add(Kind::Storage, object,
                (object == db_.Name() ? std::string("Part of the file") : "The table " + object) + " could not be read (" + clause(e.description()) +
                    "); the check went on without it. Repair Database (File > Repair) saves every row that can still be read.");
        }
    }

    // Progress is optional: checkFile defaults to an empty std::function, and calling an empty one
    // throws.
    void tell(const std::string& step, int done, int total) {
        if (progress_) progress_(step, done, total);
    }

    // One readings table with the sites that name it. The map holding these is keyed by the
    // upper-case name, so READ7 and Read7 fall into one entry with two sites.
    struct Named {
        std::string table;               ///< as the first site spells it
        std::vector<std::string> sites;  ///< labels of the sites naming it
    };

    // Sites and their readings tables.
    void layout() {
        // Leaving here also skips the search for orphans: without SITES, every table with a TYPE
        // field would look like one.
        if (!tables_.Exists(sites::kSitesTable)) return;
        engine::Fields fields = tables_.Item(sites::kSitesTable).GetFields();
        const int site = fieldIndex(fields, [](const std::string& n) { return key(n) == "SITE"; });
        const int from = fieldIndex(fields, [](const std::string& n) { return key(n) == "FROM"; });
        const int name = fieldIndex(fields, [](const std::string& n) { return key(n) == "NAME"; });
        // NAME may be missing, as it only makes labels friendlier; SITE and FROM may not. When
        // both are missing, the message names SITE.
        if (site < 0 || from < 0) {
            add(Kind::SitesLayout, sites::kSitesTable,
                std::string("SITES has no ") + (site < 0 ? "SITE" : "FROM") +
                    " field, so the program cannot tell its sites or their readings tables; the sites cannot be listed or moved.");
            return;
        }
        // The map is sorted, so findings and progress for the tables follow the order of their
        // names, not of the SITES rows.
        std::map<std::string, Named> named;   // by key of the table name
        engine::Recordset rs = db_.OpenRecordset(sites::kSitesTable);
        for (; !rs.Eof(); rs.MoveNext()) {
            const engine::Value number = rs.GetValue(site);
            const engine::Value readings = rs.GetValue(from);
            const std::string label = sites::siteLabel(name >= 0 ? rs.GetValue(name) : engine::Value(), number.asText());
            try {
                // Called only for the error it raises; the number itself is dropped. The row is
                // then read on, so its readings table still counts as named and is not taken for
                // an orphan.
                sites::siteNumber(number);
            } catch (const engine::Error& e) {
                add(Kind::SitesLayout, label, "A row of SITES has no usable site number (" + e.description() + "): the program cannot list or move it.");
            }
            // A null FROM is handled as empty text, and the message below words that case apart
            // from a refused name.
            const std::string table = readings.isNull() ? std::string() : readings.asText();
            if (const std::string problem = sites::readingsNameProblem(table); !problem.empty()) {
                add(Kind::BadReadingsName, label,
                    "Site " + label + " has " + (table.empty() ? std::string("no readings table in FROM") : "\"" + table + "\" in FROM") +
                        ", which a site transfer refuses: " + problem + ".");
                // A refused name does not enter the map, so this row leads to no check of the
                // table's fields or dates.
                continue;
            }
            // The first row naming a table creates its entry and sets the spelling used in
            // messages; later rows only add their label.
            Named& entry = named[key(table)];
            if (entry.table.empty()) entry.table = table;
            entry.sites.push_back(label);
            // Reported once per site, so two sites naming the same missing table give two
            // findings. The entry stays in the map, which is why the loop below tests again before
            // reading the table.
            if (!tables_.Exists(table))
                add(Kind::MissingReadings, label,
                    "Site " + label + " names the readings table " + table + ", which is not in the file: the site has no readings to show, chart or move.");
        }
        rs.Close();
        int done = 0;
        for (const auto& [k, entry] : named) {
            tell("Readings tables", ++done, static_cast<int>(named.size()));
            // Two sites read "A and B both name", three read "A, B and C all name".
            if (entry.sites.size() > 1)
                add(Kind::SharedReadings, entry.table,
                    "Sites " + joined(entry.sites) + (entry.sites.size() == 2 ? " both" : " all") + " name the readings table " + entry.table +
                        ": moving one of them takes the readings of the others with it.");
            // A shared table is checked once, under the label of the first site that names it.
            if (tables_.Exists(entry.table)) guarded(entry.table, [&] { readingsTable(entry.table, entry.sites.front()); });
        }
        // Must come after all SITES rows have been read: with a half-filled map, tables that later
        // rows name would be reported as orphans.
        orphans(named);
    }

    void readingsTable(const std::string& table, const std::string& site) {
        // Optional because the fields are fetched inside the try but used after it.
        std::optional<engine::Fields> read;
        try {
            read = tables_.Item(table).GetFields();
        } catch (const engine::Error&) {
            return;  // a link that cannot be read has a finding of its own
        }
        const engine::Fields& fields = *read;
        const int type = fieldIndex(fields, sites::isTypeFieldName);
        // A missing TYPE field and one of the wrong type share a kind and differ only in text.
        // Neither ends the method, so the dates are still checked.
        if (type < 0)
            add(Kind::NoNumericType, table,
                "The readings table " + table + " of site " + site +
                    " has no TYPE field: its Full, Refill and PWP rows cannot be told from its readings.");
        else if (!sites::isNumericType(fields.Item(type).Type()))
            add(Kind::NoNumericType, table,
                "The TYPE field of the readings table " + table + " of site " + site +
                    " does not hold numbers: its Full, Refill and PWP rows (TYPE -1, -2, -3) cannot be told from its readings.");
        const int date = fieldIndex(fields, sites::isDateFieldName);
        // Only a real date column can be compared with the date literals below; a date field of
        // another type is passed over without a finding.
        if (date < 0 || fields.Item(date).Type() != engine::dbDate) return;
        const std::string field = fields.Item(date).Name();
        std::string sql;
        try {
            // The condition is open at the top: with a last year of 2100 it asks for dates from
            // 2101-01-01 on, so a reading on 2100-12-31 at 23:00 still counts as inside. Null
            // dates meet neither comparison and are not counted.
            const std::string d = transfer::bracketed(field);
            sql = "SELECT COUNT(*), MIN(" + d + "), MAX(" + d + ") FROM " + transfer::bracketed(table) + " WHERE " + d + " < #" +
                  std::to_string(kFirstYear) + "-01-01# OR " + d + " >= #" + std::to_string(kLastYear + 1) + "-01-01#";
        } catch (const engine::Error&) {
            return;  // a name no statement can hold; the engine makes none
        }
        engine::Recordset rs = db_.OpenRecordset(sql);
        // The one row holds the count, the earliest and the latest of the outside rows only. If
        // just 1203-05-01 and 2203-05-01 are outside, the text says 2 rows, from the one to the
        // other. With a count of 0 the two dates are null and are not read.
        const long long outside = rs.Eof() ? 0 : rs.GetValue(0).asInt64();
        if (outside > 0)
            add(Kind::DatesOutOfRange, table,
                plural(outside, "row", "rows") + " of the readings table " + table + " of site " + site + " " +
                    (outside == 1 ? "is" : "are") + " dated outside " + std::to_string(kFirstYear) + "-" + std::to_string(kLastYear) +
                    " in " + field + " (from " + dateText(rs.GetValue(1)) + " to " + dateText(rs.GetValue(2)) +
                    "): most likely mistyped dates, which charts and date conditions misplace.");
        rs.Close();
    }

    // Local tables with a TYPE field that no site names.
    void orphans(const std::map<std::string, Named>& named) {
        const int count = tables_.Count();
        for (int i = 0; i < count; ++i) {
            engine::TableDef td = tables_.Item(i);
            const std::string name = td.Name();
            // Comparing with the whole mask asks for each of its bits, where a test for non-zero
            // would accept a single one. Tables with a connection are links and belong to links().
            if ((td.Attributes() & engine::dbSystemObject) == engine::dbSystemObject || !td.Connect().empty()) continue;
            if (key(name) == sites::kSitesTable || isLeftoverName(name) || named.count(key(name))) continue;
            // Guarded per table, so one that cannot be read gets its own finding and the search
            // goes on.
            guarded(name, [&] {
                // Leaves only the lambda. The TYPE field is what marks a table as readings; others
                // are no concern of SITES.
                if (fieldIndex(td.GetFields(), sites::isTypeFieldName) < 0) return;
                const long long rows = td.RecordCount();
                add(Kind::OrphanReadings, name,
                    "The readings table " + name + " (" + plural(rows, "row", "rows") +
                        ") belongs to no site: no row of SITES names it in FROM, so its readings are never listed, charted or moved.",
                    Mend::AttachToSite);
            });
        }
    }

    void links() {
        const int count = tables_.Count();
        for (int i = 0; i < count; ++i) {
            tell("Links", i + 1, count);
            engine::TableDef td = tables_.Item(i);
            const std::string name = td.Name();
            const std::string connect = td.Connect();
            // No connection means a local table. Only a leftover name matters here, and it gets no
            // mend because the table may hold rows.
            if (connect.empty()) {
                if (isLeftoverName(name) && (td.Attributes() & engine::dbSystemObject) != engine::dbSystemObject) {
                    const long long rows = td.RecordCount();
                    add(Kind::Leftover, name,
                        "The table " + name + " looks like the working table of a site transfer or table copy that another program did not finish. It holds " +
                            plural(rows, "row", "rows") + " of its own, so it is left for you to look at.");
                }
                continue;
            }
            const std::string file = engine::connectFile(connect);
            // Tested before the file is looked at, so a leftover link whose file is gone is
            // offered for dropping, not for repointing.
            if (isLeftoverName(name)) {
                add(Kind::Leftover, name,
                    "The link " + name + " (to " + (file.empty() ? connect : file) +
                        ") is the working link of a site transfer or table copy that another program did not finish. It holds no rows of its own; dropping it removes only the link.",
                    Mend::DropLeftoverLink);
                continue;
            }
            const std::string source = td.SourceTableName();
            // The cheap tests come first and the first that applies wins, so a link gets at most
            // one finding. The source table is read only once the file is known to be another one
            // and to exist.
            if (file.empty()) {
                add(Kind::LinkFileMissing, name, "The linked table " + name + " names no file in its connection (" + connect + "), so it cannot be read.",
                    Mend::RepointLink);
            } else if (sites::sameFile(file, db_.Name())) {
                add(Kind::LinkIntoItself, name,
                    "The linked table " + name + " points into this file itself (to its table " + source +
                        "): a link belongs to another file, and a copy or transfer over it would read and write the same table.",
                    Mend::RepointLink);
            } else if (!std::filesystem::exists(file)) {
                add(Kind::LinkFileMissing, name,
                    "The linked table " + name + " points to the file " + file + ", which is not there: it cannot be read until it points to where the file is now.",
                    Mend::RepointLink);
            } else {
                try {
                    // Asks for the fields only to make the engine read through the link; the count
                    // is not used. ObjectNotFound is told as a missing source table and every
                    // other engine error as an unreadable link, so neither stops the loop.
                    td.GetFields().Count();
                } catch (const engine::Error& e) {
                    if (e.number() == engine::err::ObjectNotFound)
                        add(Kind::LinkSourceMissing, name,
                            "The linked table " + name + " points to the table " + source + " in " + file + ", which that file no longer holds.",
                            Mend::RepointLink);
                    else
                        add(Kind::LinkUnreadable, name, "The linked table " + name + " cannot be read from " + file + ": " + clause(e.description()) + ".", Mend::RepointLink);
                }
            }
        }
    }

    void records() {
        tell("Records", 0, 1);
        // The engine finds these problems; the switch only words them and picks the mend. Both
        // sorts of gone records share one kind and one mend.
        for (const engine::CatalogProblem& p : engine::checkCatalog(db_)) {
            switch (p.kind) {
            case engine::CatalogProblem::Kind::RecordsOfGoneTable:
                add(Kind::GoneRecords, p.object,
                    "The file still keeps records of the fields and indexes of the table " + p.object +
                        ", which it no longer holds. They describe nothing; removing them loses nothing.",
                    Mend::RemoveGoneRecords);
                break;
            case engine::CatalogProblem::Kind::RecordsOfGoneParts:
                add(Kind::GoneRecords, p.object,
                    "The records of the table " + p.object + " describe " + joined(p.parts) +
                        ", which the table no longer has. Removing them loses nothing.",
                    Mend::RemoveGoneRecords);
                break;
            case engine::CatalogProblem::Kind::UnrecordedParts:
                add(Kind::MissingRecords, p.object,
                    "The table " + p.object + " has no records of its " + joined(p.parts) +
                        ": types, sizes and rules are guessed from the file's column types, as for a table another program made. Writing the records keeps what is shown now.",
                    Mend::WriteMissingRecords);
                break;
            // Neither query problem carries a mend, since a query's text has to be changed by
            // hand.
            case engine::CatalogProblem::Kind::QueryUnreadable:
                add(Kind::BrokenQuery, p.object,
                    "The stored query " + p.object + " no longer reads as a statement (" + clause(p.detail) + "); it cannot be run until its text is put right on the Queries page.");
                break;
            case engine::CatalogProblem::Kind::QueryNamesMissing:
                add(Kind::QueryMissingTable, p.object,
                    "The stored query " + p.object + " names a table or query that the file does not hold (" + clause(p.detail) + "); it cannot be run.");
                break;
            }
        }
    }

    void storage() {
        tell("Storage", 0, 1);
        // Heading lines are taken out before the test for empty and before the count, so a list of
        // headings alone gives no finding.
        std::vector<std::string> problems = engine::checkStorage(db_);
        // "*** in database main ***" heads the problems of a file; it is none itself.
        std::erase_if(problems, [](const std::string& line) { return line.rfind("*** ", 0) == 0; });
        if (problems.empty()) return;
        // The minimum keeps the end iterator inside the list. Two problems are both quoted; of 250
        // the first three are, while the text still says "250 problems (or more)".
        std::vector<std::string> first(problems.begin(), problems.begin() + std::min<size_t>(problems.size(), 3));
        std::string text = "The storage check found " + plural(static_cast<long long>(problems.size()), "problem", "problems") +
                           (problems.size() >= 100 ? " (or more)" : "") + " in the file, such as: ";
        // Each line loses its closing stop so that the joined list ends in just one.
        for (size_t i = 0; i < first.size(); ++i) text += (i ? "; " : "") + clause(first[i]);
        text += ". Repair Database (File > Repair) rebuilds damaged indexes and saves every readable row.";
        add(Kind::Storage, db_.Name(), text);
    }

    engine::Database& db_;
    engine::TableDefs tables_;
    const Progress& progress_;
    std::vector<Finding> found_;
};

}  // namespace

// The temporary checker lives until the end of this statement, which covers its references to db
// and progress.
std::vector<Finding> checkFile(engine::Database& db, const Progress& progress) { return FileCheck(db, progress).run(); }

}  // namespace check
