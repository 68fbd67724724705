#include "sites/site_transfer.h"

#include "engine/sql/text_order.h"

#include <algorithm>
#include <cctype>

namespace sites {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool hasField(engine::Database& db, const std::string& table, const std::string& field) {
    engine::Fields fields = db.GetTableDefs().Item(table).GetFields();
    const int count = fields.Count();
    for (int i = 0; i < count; ++i)
        if (upper(fields.Item(i).Name()) == upper(field)) return true;
    return false;
}

long long countRows(engine::Database& db, const std::string& sql) {
    engine::Recordset rs = db.OpenRecordset(sql);
    const long long n = rs.Eof() ? 0 : rs.GetValue(0).asInt64();
    rs.Close();
    return n;
}

// Rows of `table` meeting `condition` (all when empty). A local table counts its rows without a
// statement of the dialect, which a move asks for twice a site.
long long rowsOf(engine::Database& db, const std::string& table, const std::string& condition) {
    if (condition.empty()) {
        const long long n = db.GetTableDefs().Item(table).RecordCount();
        if (n >= 0) return n;  // -1: a link, counted below
    }
    return countRows(db, "SELECT COUNT(*) FROM [" + table + "]" + (condition.empty() ? "" : " WHERE " + condition));
}

std::string siteLabel(const SiteRecord& site) { return sites::siteLabel(site.SiteName, std::to_string(site.SiteNumber)); }

// The site number in the statements of a site, a parameter: no field can have its name, which
// holds a character that names of fields may not.
const std::string kSiteParameter = "[Transfer!Site]";
const std::string kDeleteSiteRow = "DELETE * FROM [SITES] WHERE [SITES].[SITE]=" + kSiteParameter;

// A statement of one site as a report shows it: with the site's number for its parameter.
std::string shownForSite(std::string sql, std::int32_t site) {
    const std::string number = std::to_string(site);
    for (size_t at = sql.find(kSiteParameter); at != std::string::npos; at = sql.find(kSiteParameter, at + number.size()))
        sql.replace(at, kSiteParameter.size(), number);
    return sql;
}

}  // namespace

void SiteTransfer::ReadingsOwners::read(engine::Database& db) {
    bySite.clear();
    byTable.clear();
    if (!hasField(db, "SITES", "FROM")) return;
    engine::Recordset rs = db.OpenRecordset("SELECT [SITE], [FROM] FROM [SITES]");
    for (; !rs.Eof(); rs.MoveNext()) {
        const engine::Value from = rs.GetValue(1);
        // A site without FROM names no table: NULL equals no name, as in the statement it replaces.
        if (from.isNull()) continue;
        own(siteNumber(rs.GetValue(0)), from.asText());
    }
    rs.Close();
}

void SiteTransfer::ReadingsOwners::own(std::int32_t site, const std::string& readings) {
    // Jet's text rule: two names are the same table when they are the same after lowerText.
    const std::string key = engine::sql::lowerText(readings);
    if (const auto it = bySite.find(site); it != bySite.end()) {
        std::vector<std::int32_t>& was = byTable[it->second];
        was.erase(std::remove(was.begin(), was.end(), site), was.end());
        it->second = key;
    } else {
        bySite.emplace(site, key);
    }
    byTable[key].push_back(site);
}

std::vector<std::int32_t> SiteTransfer::ReadingsOwners::othersNaming(const std::string& readings,
                                                                     std::int32_t site) const {
    std::vector<std::int32_t> others;
    const auto it = byTable.find(engine::sql::lowerText(readings));
    if (it == byTable.end()) return others;
    for (std::int32_t s : it->second)
        if (s != site) others.push_back(s);
    return others;
}

SiteTransfer::SiteTransfer(database::Registry& registry, database::Reporter& reporter,
                           transfer::TableServices& services, const SiteTable& sites, TransferHost& host)
    : registry_(registry), reporter_(reporter), services_(services), sites_(sites), host_(host) {}

std::string SiteTransfer::verifyCopy(engine::Database& source, const std::string& target, std::int32_t site,
                                     const std::string& readings, const std::string& condition, const Arrival& arrival) {
    // What the target holds is what the arrival's commit wrote, in the transaction that read the
    // source: counted again, it could only come out the same. The source is counted now, as
    // another program may have added readings to it since.
    const std::string number = std::to_string(site);
    if (!arrival.siteRow) return target + " holds no row of site " + number + " in SITES";
    const long long wanted = rowsOf(source, readings, condition);
    if (wanted == arrival.rows) return std::string();
    return readings + " in " + target + " holds " + std::to_string(arrival.rows) + " rows, but " +
           std::to_string(wanted) + " rows of " + readings + " in " + source.Name() + " were to be copied";
}

void SiteTransfer::BuildSelectList(std::string& result) {
    result.clear();
    try {
        engine::Fields first = host_.database(0).GetTableDefs().Item("SITES").GetFields();
        engine::Fields second = host_.database(1).GetTableDefs().Item("SITES").GetFields();
        std::vector<std::string> others;
        for (int j = 0; j < second.Count(); ++j) others.push_back(second.Item(j).Name());
        for (int i = 0; i < first.Count(); ++i) {
            const std::string name = first.Item(i).Name();
            if (std::find(others.begin(), others.end(), name) == others.end()) continue;
            // A field name holding "]" cannot be bracketed; the engine makes none.
            if (name.find(']') != std::string::npos)
                throw engine::Error(3125, "The field name " + name + " of SITES cannot be used in a statement");
            if (!result.empty()) result += ",";
            result += "T.[" + name + "]";
        }
    } catch (...) {
        host_.say(database::messageLines({database::currentErrorDescription(), "BuildSelectList"}));
    }
}

bool SiteTransfer::execute(const std::string& sql, engine::Database& db) { return registry_.DoActionQueryDB(sql, db); }

bool SiteTransfer::executeForSite(const std::string& sql, engine::Database& db, std::int32_t site) {
    return registry_.DoActionQueryDB(sql, db, {{kSiteParameter, engine::Value::longInt(site)}}, shownForSite(sql, site));
}

SiteTransfer::Next SiteTransfer::ask() { return host_.askNextSite() ? Next::Go : Next::Stop; }

void SiteTransfer::run(int Index, const TransferOptions& options) {
    if (running_) return;
    running_ = true;
    host_.setBusy(true);
    const int S = Index;
    const int T = Index == 0 ? 1 : 0;
    leaving_.clear();
    try {
        if (prepare(S, T, options.move)) {
            // Neither file's SITES changes its design while the sites go: what the copies of the
            // rows select, and whether a site can name its readings table, is read once.
            BuildSelectList(columns_);
            for (int side : {0, 1}) owners_[side].read(host_.database(side));
            const std::string verb = options.move ? "Move" : "Copy";
            const std::vector<int> selected = host_.selectedEntries(S);
            const int total = static_cast<int>(selected.size());
            host_.progress(0, total);
            for (int k = 0; k < total; ++k) {
                // A stop ends the transfer between two sites, each whole on one side.
                if (k > 0 && host_.stopRequested()) break;
                host_.progress(k + 1, total);
                const SiteRecord site = sites_.record(S, selected[k] + 1);
                if (transferSite(S, T, site, verb, options) == Next::Stop) break;
            }
            removeMoved(S, T);
            if (options.move) host_.LoadSites(S);
            host_.LoadSites(T);
            services_.DeleteAttachedTableDB(kSitesTemp, host_.database(T));
            host_.LoadTableList();
        }
    } catch (...) {
        // The lists are not reloaded and SITESTEMP stays: the next transfer examines it. Sites
        // already copied whole still leave the source, as they would have before the error.
        const std::string why = database::currentErrorDescription();
        removeMoved(S, T);
        host_.setBusy(false);
        host_.say(why);
    }
    leaving_.clear();
    finish();
}

void SiteTransfer::finish() {
    host_.setBusy(false);
    reporter_.ShowStatus("Finished...");
    running_ = false;
}

bool SiteTransfer::prepare(int S, int T, bool move) {
    if (!host_.openBoth()) return false;
    const std::string source = host_.path(S);
    const std::string target = host_.path(T);
    // A file that is only read (a Jet file) can neither take sites nor give them up: refused before
    // anything changes, rather than after a site was copied and could not be deleted.
    if (!host_.database(T).Updatable()) {
        host_.say("Sites cannot be moved or copied into " + target + ": the file is opened read-only. " +
                  "Copy its tables into a data file and work on that instead. Nothing was changed.");
        return false;
    }
    if (move && !host_.database(S).Updatable()) {
        host_.say("Sites cannot be moved out of " + source + ": the file is opened read-only, so they could " +
                  "not be deleted from it. Use Copy instead. Nothing was changed.");
        return false;
    }
    if (sameFile(source, target)) {
        host_.say("Both data files are the same database: " + source + " and " + target +
                  ". Sites are moved or copied only between two different files.");
        return false;
    }
    // A table of the operator's that happens to carry the reserved name: refused before anything changes.
    engine::Database& db = host_.database(T);
    if (services_.TableExistDB(kSitesTemp, db)) {
        engine::TableDef existing = db.GetTableDefs().Item(kSitesTemp);
        if (existing.Connect().empty() && existing.RecordCount() > 0) {
            host_.say("The table SITESTEMP in " + target + " holds rows of its own. The transfer needs that name " +
                      "for a link to SITES in " + source + "; rename or delete the table first. Nothing was changed.");
            return false;
        }
    }
    if (!services_.TableExist("SITES", target)) {
        host_.say("Creating SITES table in: " + target);
        if (!services_.CreateTable("SITES", target, "SITES", source)) return false;
        if (S == 1) host_.LoadTableList();
    }
    return prepareSitesTemp(S, T);
}

bool SiteTransfer::prepareSitesTemp(int S, int T) {
    const std::string source = host_.path(S);
    const std::string target = host_.path(T);
    engine::Database& db = host_.database(T);
    if (services_.TableExistDB(kSitesTemp, db)) {
        engine::TableDef existing = db.GetTableDefs().Item(kSitesTemp);
        const std::string linked = engine::connectFile(existing.Connect());
        if (!linked.empty() && upper(existing.SourceTableName()) == "SITES" && sameFile(linked, source))
            return reachSource(db);
        // A link to anything else, or an empty table of that name (one with rows was refused in
        // prepare): nothing is lost by renewing it.
        services_.DeleteAttachedTableDB(kSitesTemp, db);
        if (services_.TableExistDB(kSitesTemp, db)) return false;
    }
    if (!services_.AttachTable("SITES", kSitesTemp, target, source, true)) {
        host_.say("Could not attach SITES in: " + target + " as SITESTEMP");
        return false;
    }
    return reachSource(db);
}

bool SiteTransfer::reachSource(engine::Database& target) {
    // Reading the link attaches the source's file to the target's connection, which SQLite cannot
    // do once a site's change of the target has begun.
    try {
        countRows(target, std::string("SELECT COUNT(*) FROM [") + kSitesTemp + "] WHERE [SITE]=0");
        return true;
    } catch (...) {
        database::reportCurrentError(reporter_, std::string("Reading ") + kSitesTemp + " in " + target.Name());
        return false;
    }
}

SiteTransfer::Next SiteTransfer::transferSite(int S, int T, const SiteRecord& site, const std::string& verb,
                                              const TransferOptions& options) {
    const std::string source = host_.path(S);
    const std::string target = host_.path(T);
    reporter_.ShowStatus(verb + " Site: " + siteLabel(site));

    // The readings table's name comes from the data: it must name a table of this site alone.
    const std::string readings = site.ReadingsTable.asText();
    std::string problem = readingsNameProblem(readings);
    if (problem.empty()) {
        const auto describe = [&](const std::vector<std::int32_t>& others, const std::string& file) {
            return others.empty() ? std::string()
                                  : "in " + file + " site " + std::to_string(others.front()) + " keeps its readings in it too";
        };
        problem = describe(owners_[T].othersNaming(readings, site.SiteNumber), target);
        if (problem.empty() && options.move)
            problem = describe(owners_[S].othersNaming(readings, site.SiteNumber), source);
    }
    if (!problem.empty()) {
        host_.say("Site " + siteLabel(site) + " was not transferred: its readings table \"" + readings + "\" (" +
                  "FROM) cannot be used, " + problem + ".");
        return Next::Go;
    }
    Arrival arrival;
    if (!arrive(S, T, site, readings, options, arrival)) return ask();
    // The copied row names its readings table in the target now; the row it replaced, if any, no more.
    owners_[T].own(site.SiteNumber, readings);

    // A moved site leaves the source after the last copy: a table dropped in the source while
    // copies still run would make the target's connection read the source's whole schema again
    // for the next site, which costs more than the copy itself in a file of many sites.
    if (options.move) leaving_.push_back({site, readings, options.negativeOnly ? "[TYPE]<0" : "", arrival});
    return Next::Go;
}

bool SiteTransfer::arrive(int S, int T, const SiteRecord& site, const std::string& readings,
                          const TransferOptions& options, Arrival& written) {
    const std::string source = host_.path(S);
    const std::string target = host_.path(T);
    engine::Database& targetDb = host_.database(T);
    const std::string table = "[" + readings + "]";
    const std::string& columns = columns_;
    // The site's row and its readings table arrive in one commit of the target: a failed step, a
    // full disk or a killed program in between leaves the target as it was before this site, with
    // an earlier copy of it still whole, never a row without its readings or an empty table.
    try {
        engine::TransactionScope arrival(targetDb);
        if (sites_.SiteInList(T, site.SiteNumber) &&
            !executeForSite(kDeleteSiteRow, targetDb, site.SiteNumber))
            return false;
        if (!executeForSite("INSERT INTO [SITES] SELECT " + columns + " FROM [SITESTEMP] AS T WHERE T.[SITE]=" + kSiteParameter,
                            targetDb, site.SiteNumber))
            return false;
        const bool siteRow = targetDb.RecordsAffected() > 0;
        if (services_.TableExistDB(readings, targetDb) && !execute("DROP TABLE " + table, targetDb)) return false;
        const std::string condition = options.negativeOnly ? "[TYPE]<0" : "";
        if (!services_.CopyTable(readings, target, readings, source, true, condition)) return false;
        const long long rows = targetDb.RecordsAffected();
        arrival.Commit();
        written = {siteRow, rows};
        return true;
    } catch (...) {
        database::reportCurrentError(reporter_, "Site " + siteLabel(site) + " into " + target);
        return false;
    }
}

void SiteTransfer::removeMoved(int S, int T) {
    std::vector<Leaving> queue;
    queue.swap(leaving_);
    if (queue.empty()) return;
    const std::string source = host_.path(S);
    engine::Database& sourceDb = host_.database(S);
    engine::Database& targetDb = host_.database(T);
    for (const Leaving& l : queue) {
        reporter_.ShowStatus("Deleting Site: " + siteLabel(l.site));
        try {
            std::string short_;
            bool removed = false;
            std::string failedSql;  ///< the statement running, as a report shows it
            try {
                // The row and the readings table go together, so that no stop in between can
                // leave the one without the other. The source is counted inside the same
                // transaction: from the count on, a reading another program adds must wait for
                // this commit, or makes it fail, and is never dropped with the table unseen.
                engine::TransactionScope change(sourceDb);
                short_ = verifyCopy(sourceDb, targetDb.Name(), l.site.SiteNumber, l.readings, l.condition, l.arrival);
                if (short_.empty()) {
                    failedSql = shownForSite(kDeleteSiteRow, l.site.SiteNumber);
                    sourceDb.Execute(kDeleteSiteRow, engine::dbFailOnError, {{kSiteParameter, engine::Value::longInt(l.site.SiteNumber)}});
                    failedSql = "DROP TABLE [" + l.readings + "]";
                    sourceDb.Execute(failedSql, engine::dbFailOnError);
                    failedSql.clear();
                    change.Commit();
                    removed = true;
                }
            } catch (...) {
                // The transaction is over by now: no box or question below keeps another program
                // waiting on the operator. A failed count or commit is told below as before.
                if (failedSql.empty()) throw;
                registry_.ReportActionQueryError(failedSql);
            }
            if (!short_.empty()) host_.say("Site " + siteLabel(l.site) + " stays in " + source + ": " + short_ + ".");
            if (!removed && ask() == Next::Stop) return;
        } catch (...) {
            host_.say("Site " + siteLabel(l.site) + " stays in " + source + ": " + database::currentErrorDescription());
            if (ask() == Next::Stop) return;
        }
    }
}

}  // namespace sites
