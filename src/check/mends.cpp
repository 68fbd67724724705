/*
 * Carries out the mend that a finding carries. mend() picks the routine; each one checks that the
 * file can be updated, asks through the host and only then makes its change. A finding may be
 * older than the file's present state, so the link and attach mends look their table up again and
 * raise engine::Error when it no longer fits. An operator's refusal comes back as Declined, with
 * nothing changed.
 */
#include "check/mends.h"

#include <algorithm>
#include <cctype>

#include "engine/catalog_check.h"
#include "sites/site_rules.h"
#include "transfer/table_services.h"

namespace check {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// `name` must be given in upper case, because only the field's own name is folded.
bool hasField(const engine::Fields& fields, const std::string& name) {
    for (int i = 0; i < fields.Count(); ++i)
        if (upper(fields.Item(i).Name()) == name) return true;
    return false;
}

// A finding carries just a name, so the table is looked up when the mend runs; one that has gone
// ends the mend before any question is asked.
engine::TableDef existing(engine::Database& db, const std::string& table) {
    engine::TableDefs tables = db.GetTableDefs();
    if (!tables.Exists(table))
        throw engine::Error(engine::err::ItemNotFound, "The table " + table + " is no longer in " + db.Name() + "; check the file again.");
    return tables.Item(table);
}

Outcome dropLeftoverLink(engine::Database& db, const Finding& f, MendHost& host) {
    db.CheckUpdatable();
    engine::TableDef link = existing(db, f.target);
    // Read before the deletion, because the question tells the operator which file stays
    // untouched.
    const std::string file = engine::connectFile(link.Connect());
    // Must stand before Delete: on a link Delete removes only the link, but on a local table it
    // would take the rows too.
    if (link.Connect().empty())
        throw engine::Error(engine::err::InvalidOperation,
                            "The table " + f.target + " in " + db.Name() + " is no longer a link: it holds rows of its own and is left as it is.");
    if (!host.confirm("Drop the leftover link " + f.target + "?\nOnly the link goes; the table it points to in " + file + " stays as it is."))
        return Outcome::Declined;
    db.GetTableDefs().Delete(f.target);
    return Outcome::Mended;
}

// The two mends of the engine's records: a question, then one transaction of the engine's.
Outcome recordsMend(engine::Database& db, const std::string& question, MendHost& host,
                    int (*change)(engine::Database&, const std::string&), const std::string& table) {
    db.CheckUpdatable();
    if (!host.confirm(question)) return Outcome::Declined;
    // The int returned is not looked at, so Mended means only that the call came back without an
    // exception.
    change(db, table);
    return Outcome::Mended;
}

Outcome repointLink(engine::Database& db, const Finding& f, MendHost& host) {
    db.CheckUpdatable();
    engine::TableDef link = existing(db, f.target);
    if (link.Connect().empty())
        throw engine::Error(engine::err::InvalidOperation, "The table " + f.target + " in " + db.Name() + " is no longer a link.");
    const std::string source = link.SourceTableName();
    // The host is given the present file of the link; no value back means that the operator
    // cancelled.
    const std::optional<std::string> picked = host.pickFile(f.target, engine::connectFile(link.Connect()));
    if (!picked) return Outcome::Declined;
    // Accepting the file itself would create the very state that the check reports as
    // LinkIntoItself.
    if (sites::sameFile(*picked, db.Name()))
        throw engine::Error(engine::err::InvalidOperation,
                            "The link " + f.target + " cannot point into its own file " + db.Name() + "; pick the file that holds " + source + ".");
    // The picked file is read on its own before the link is changed, so that a wrong pick leaves
    // the link as it was.
    {
        engine::Database other = engine::DBEngine::instance().Workspaces(0).OpenDatabase(*picked);
        // Kept in a variable so that the file is closed before the error below can be raised. The
        // block ends the object's life before the link is changed.
        const bool holds = other.GetTableDefs().Exists(source);
        other.Close();
        if (!holds)
            throw engine::Error(engine::err::ObjectNotFound,
                                "The file " + *picked + " holds no table " + source + "; the link " + f.target + " was left as it was.");
    }
    if (!host.confirm("Point the link " + f.target + " at the table " + source + " in " + *picked + "?")) return Outcome::Declined;
    // Only the connection is replaced. The source table name stays, which is why the picked file
    // had to hold a table of that name.
    link.SetConnect(engine::connectText(*picked));
    return Outcome::Mended;
}

long long count(engine::Database& db, const std::string& sql) {
    engine::Recordset rs = db.OpenRecordset(sql);
    const long long n = rs.Eof() ? 0 : rs.GetValue(0).asInt64();
    rs.Close();
    return n;
}

Outcome attachToSite(engine::Database& db, const Finding& f, MendHost& host) {
    db.CheckUpdatable();
    // The name is taken from the table itself, so FROM gets the file's spelling.
    const std::string table = existing(db, f.target).Name();
    if (const std::string problem = sites::readingsNameProblem(table); !problem.empty())
        throw engine::Error(engine::err::InvalidName, "The table " + table + " cannot be a site's readings table: " + problem + ".");
    const std::string sitesTable = transfer::bracketed(sites::kSitesTable);
    // Another site may have taken the table since the check; going on would make it a shared one.
    if (count(db, "SELECT COUNT(*) FROM " + sitesTable + " WHERE [FROM]=" + sites::literal(table)) > 0)
        throw engine::Error(engine::err::InvalidOperation, "A site in " + db.Name() + " names " + table + " already; check the file again.");
    const std::vector<SiteOffer> offers = sitesWithoutReadings(db);
    engine::Recordset highest = db.OpenRecordset("SELECT MAX([SITE]) FROM " + sitesTable);
    const engine::Value top = highest.Eof() ? engine::Value() : highest.GetValue(0);
    highest.Close();
    // One above the highest number in use: sites 3, 7 and 12 give 13, and the gaps are not filled.
    // MAX over no rows is null, which gives 1.
    const std::int32_t next = top.isNull() ? 1 : sites::siteNumber(top) + 1;
    const std::optional<SiteChoice> choice = host.pickSite(table, offers, next);
    if (!choice) return Outcome::Declined;
    const std::string number = std::to_string(choice->site);
    if (choice->newSite) {
        if (!host.confirm("Make a new site " + number + " whose readings table is " + table + "?")) return Outcome::Declined;
        // NAME is optional in SITES. When present, the new site starts out named after its table;
        // when not, column and value are both left out, so the two lists still match in length.
        const bool named = hasField(db.GetTableDefs().Item(sites::kSitesTable).GetFields(), "NAME");
        db.Execute("INSERT INTO " + sitesTable + " ([SITE]," + (named ? "[NAME]," : "") + "[FROM]) VALUES (" + number + "," +
                       (named ? sites::literal(table) + "," : "") + sites::literal(table) + ")",
                   engine::dbFailOnError);
        return Outcome::Mended;
    }
    // Only a site from the offers is accepted, so a site that already has a readings table does
    // not lose it to this one.
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const SiteOffer& o) { return o.site == choice->site; });
    if (offer == offers.end())
        throw engine::Error(engine::err::InvalidOperation, "Site " + number + " in " + db.Name() + " has a readings table of its own; it was left as it was.");
    if (!host.confirm("Let site " + offer->label + " take " + table + " as its readings table?")) return Outcome::Declined;
    db.Execute("UPDATE " + sitesTable + " SET [FROM]=" + sites::literal(table) + " WHERE [SITE]=" + number, engine::dbFailOnError);
    // An UPDATE that matches no row is no error in itself; the number of changed rows is what
    // shows that the site has gone.
    if (db.RecordsAffected() != 1)
        throw engine::Error(engine::err::InvalidOperation, "Site " + number + " is no longer in " + db.Name() + "; check the file again.");
    return Outcome::Mended;
}

}  // namespace

std::vector<SiteOffer> sitesWithoutReadings(engine::Database& db) {
    std::vector<SiteOffer> offers;
    engine::TableDefs tables = db.GetTableDefs();
    if (!tables.Exists(sites::kSitesTable)) return offers;
    engine::Fields fields = tables.Item(sites::kSitesTable).GetFields();
    if (!hasField(fields, "SITE") || !hasField(fields, "FROM")) return offers;
    const bool named = hasField(fields, "NAME");
    engine::Recordset rs = db.OpenRecordset(sites::kSitesTable);
    for (; !rs.Eof(); rs.MoveNext()) {
        const engine::Value from = rs.GetValue("FROM");
        const std::string table = from.isNull() ? std::string() : from.asText();
        // A site is offered when its FROM is empty, refused or names a table the file does not
        // hold. One whose table exists is skipped, even if other sites share that table.
        if (sites::readingsNameProblem(table).empty() && tables.Exists(table)) continue;
        try {
            const std::int32_t site = sites::siteNumber(rs.GetValue("SITE"));
            // The label is built from the parsed number, the same one the UPDATE later uses in its
            // WHERE.
            offers.push_back({site, sites::siteLabel(named ? rs.GetValue("NAME") : engine::Value(), std::to_string(site))});
        } catch (const engine::Error&) {
            // A row without a usable number cannot be named in a statement; the check reports it.
        }
    }
    rs.Close();
    return offers;
}

// Declined also answers a finding that has no mend, so a caller cannot tell that case from a
// refusal by the result alone.
Outcome mend(engine::Database& db, const Finding& finding, MendHost& host) {
    switch (finding.mend) {
    case Mend::None: return Outcome::Declined;
    case Mend::DropLeftoverLink: return dropLeftoverLink(db, finding, host);
    case Mend::RemoveGoneRecords:
        return recordsMend(db, "Remove the records of " + finding.target + " that describe nothing in the file?\nNo table, field or row is touched.",
                           host, engine::removeGoneRecords, finding.target);
    case Mend::WriteMissingRecords:
        return recordsMend(db, "Write the missing records of the table " + finding.target + " from its columns?\nIts rows and columns stay as they are.",
                           host, engine::recordUnrecordedParts, finding.target);
    case Mend::RepointLink: return repointLink(db, finding, host);
    case Mend::AttachToSite: return attachToSite(db, finding, host);
    }
    return Outcome::Declined;
}

}  // namespace check
