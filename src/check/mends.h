#pragma once

// The mends a check offers. Each asks first, runs in one transaction (or one statement, which is
// all or nothing), looks at the file again before it acts, and never deletes what holds rows.
// What the mends need of the operator comes through MendHost, so that they run without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "engine/engine.h"

namespace check {

/// A site that an orphan readings table may be given to.
struct SiteOffer {
    std::int32_t site = 0;
    std::string label;  ///< "North Paddock [12]"
};

/// The operator's pick for "Attach to a site...": an offered site, or a new SITES row.
struct SiteChoice {
    bool newSite = false;
    std::int32_t site = 0;  ///< the offered site's number, or the new site's
};

/// What a mend needs of the operator.
class MendHost {
public:
    virtual ~MendHost() = default;
    /// A Yes/No question; true for Yes.
    virtual bool confirm(const std::string& question) = 0;
    /// The file the link `link` is to point at now (`current`: the file it names); nullopt when
    /// the operator cancels.
    virtual std::optional<std::string> pickFile(const std::string& link, const std::string& current) = 0;
    /// The site that takes the readings table `table`: one of `offers` (sites whose readings table
    /// is missing), or a new site, offered as number `newNumber`; nullopt when the operator cancels.
    virtual std::optional<SiteChoice> pickSite(const std::string& table, const std::vector<SiteOffer>& offers,
                                               std::int32_t newNumber) = 0;
};

/// Whether a mend was carried out.
enum class Outcome { Mended, Declined };

/// Carries out the mend of `finding` on `db` after asking `host`. Declined when the operator said
/// No or cancelled; the file is then unchanged. Raises engine::Error, naming the table, link or
/// file, when the mend cannot be made (the file changed since the check, a picked file without the
/// link's table, a file that is only read); the file is then as it was.
Outcome mend(engine::Database& db, const Finding& finding, MendHost& host);

/// The sites whose FROM names no readings table the file holds (or nothing usable), in SITES order:
/// those an orphan readings table may be attached to.
std::vector<SiteOffer> sitesWithoutReadings(engine::Database& db);

}  // namespace check
