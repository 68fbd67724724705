#pragma once

// Copying or moving sites, each with its readings table, from one data file to the other. No window
// here: what the transfer needs of the page and the window comes through TransferHost, failures go
// to the Reporter, the tables move through the table services.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/registry.h"
#include "database/reporter.h"
#include "engine/engine.h"
#include "sites/site_lists.h"
#include "sites/site_rules.h"
#include "transfer/table_services.h"

namespace sites {

/// What the transfer needs of the page and its window.
class TransferHost {
public:
    virtual ~TransferHost() = default;

    /// The path in data-file box `side`, exactly as typed.
    virtual std::string path(int side) = 0;
    /// Opens both data files into their slots; false (already told) when either is missing.
    virtual bool openBoth() = 0;
    /// The database of slot `side`.
    virtual engine::Database& database(int side) = 0;
    /// The positions (from 0, in list order) of the entries selected in site list `side`.
    virtual std::vector<int> selectedEntries(int side) = 0;
    /// Reloads site list `side` (and its row of the site table).
    virtual void LoadSites(int side) = 0;
    /// Reloads the window's table list.
    virtual void LoadTableList() = 0;
    /// A message box with OK only, no icon, the program's title.
    virtual void say(const std::string& text) = 0;
    /// "Next site ?" with OK and Cancel and the question mark; true unless Cancel is chosen.
    virtual bool askNextSite() = 0;
    /// Start (true) or end (false) of a transfer: the hourglass and the red status line, and no
    /// other command that changes a data file while it runs.
    virtual void setBusy(bool busy) = 0;
    /// Site `done` of `total` is being transferred (0 of total before the first).
    virtual void progress(int done, int total) = 0;
    /// Asked between two sites: true when the operator chose to stop after the site just done.
    virtual bool stopRequested() { return false; }
};

/// The transfer's options ("Move or Copy", "Readings").
struct TransferOptions {
    bool move = true;           ///< "Move": delete each copied site from the source
    bool negativeOnly = false;  ///< "Full, Refill, PWP": only readings rows whose TYPE is negative
};

/// The transfer behind ">>Sites>>" and "<<<Sites<<".
class SiteTransfer {
public:
    SiteTransfer(database::Registry& registry, database::Reporter& reporter, transfer::TableServices& services,
                 const SiteTable& sites, TransferHost& host);

    /// cmd_MoveSite_Click: transfers the sites selected in list `Index` to the other side. Refused
    /// at once while a transfer runs.
    void run(int Index, const TransferOptions& options);
    /// True while run() is working.
    bool running() const { return running_; }

    /// The column list of the site-row copy: the fields that the SITES tables of slots 0 and 1
    /// share (names compared exactly), in slot 0's order, as "T.[SITE],T.[NAME]". On an error it
    /// tells the operator and keeps what was built so far.
    void BuildSelectList(std::string& result);

    /// What the commit that brought a site into the target wrote there.
    struct Arrival {
        bool siteRow = false;  ///< its row of SITES
        long long rows = 0;    ///< the rows of its readings table
    };

    /// Checks, before a moved site leaves the source, that its arrival in the target (named
    /// `target`) wrote its row and as many rows of its readings table as the source holds now
    /// meeting `condition` (empty: all): a row added to the source since would be lost. Returns ""
    /// when it did, otherwise the discrepancy in words.
    static std::string verifyCopy(engine::Database& source, const std::string& target, std::int32_t site,
                                  const std::string& readings, const std::string& condition, const Arrival& arrival);

private:
    enum class Next { Go, Stop };

    /// Steps 3 and 4 of the preparation; false when the transfer must go to its finish.
    bool prepare(int S, int T, bool move);
    /// Makes sure the target's SITESTEMP is a link to the source's SITES.
    bool prepareSitesTemp(int S, int T);
    /// Reads SITESTEMP once before the first site, so that the sites' changes of the target can
    /// read the source; false (already reported) when it cannot be read.
    bool reachSource(engine::Database& target);
    /// A moved site copied whole into the target, waiting to leave the source.
    struct Leaving {
        SiteRecord site;
        std::string readings;
        std::string condition;
        Arrival arrival;
    };

    /// The steps of one site; Stop after Cancel at "Next site ?". A moved site is queued in
    /// leaving_ rather than deleted from the source at once.
    Next transferSite(int S, int T, const SiteRecord& site, const std::string& verb, const TransferOptions& options);
    /// Copies one site's row and readings table into the target in one commit, and notes in
    /// `written` what that commit wrote; false (already reported) when a step failed, and the
    /// target is then as it was before.
    bool arrive(int S, int T, const SiteRecord& site, const std::string& readings, const TransferOptions& options,
                Arrival& written);
    /// Deletes the queued sites from the source, each with its row and its readings table in one
    /// step, after checking once more that each arrived whole (verifyCopy).
    void removeMoved(int S, int T);
    /// "Next site ?": Go unless Cancel.
    Next ask();
    /// Runs a statement all or nothing in a database; false after the registry's report.
    bool execute(const std::string& sql, engine::Database& db);
    /// execute for a statement of one shape for every site, whose parameter kSiteParameter is
    /// given `site`: translated once for all the sites, and reported as it reads with the number.
    bool executeForSite(const std::string& sql, engine::Database& db, std::int32_t site);
    void finish();

    database::Registry& registry_;
    database::Reporter& reporter_;
    transfer::TableServices& services_;
    const SiteTable& sites_;
    TransferHost& host_;
    bool running_ = false;
    std::vector<Leaving> leaving_;
    /// The column list of the site rows' copies, built once a transfer (BuildSelectList).
    std::string columns_;

    /// Which sites of one file name which readings table (their FROM), letter case ignored as
    /// Jet compares text. Read once a transfer: while it runs, the transfer is the only one to
    /// change either file's SITES, and it notes each site it copies.
    struct ReadingsOwners {
        /// Reads every site's FROM from the file's SITES (none when SITES has no FROM).
        void read(engine::Database& db);
        /// Site `site` names `readings` from now on (instead of what it named before).
        void own(std::int32_t site, const std::string& readings);
        /// The sites other than `site` that name `readings`, in the order read.
        std::vector<std::int32_t> othersNaming(const std::string& readings, std::int32_t site) const;

        std::map<std::int32_t, std::string> bySite;                    ///< site -> folded FROM
        std::map<std::string, std::vector<std::int32_t>> byTable;  ///< folded FROM -> sites
    };
    /// The readings tables named in slot 0 and 1.
    ReadingsOwners owners_[2];
};

}  // namespace sites
