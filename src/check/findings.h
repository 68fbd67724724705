#pragma once

// What a check of a data file finds: each finding names what it concerns, says in an operator's
// words what it means, and says which mend, if any, is safe to offer for it. No window here.

#include <cstdint>
#include <string>
#include <vector>

namespace check {

/// What was found.
enum class Kind {
    SitesLayout,       ///< SITES lacks the SITE or FROM field the layout needs
    MissingReadings,   ///< a site names a readings table the file does not hold
    OrphanReadings,    ///< a readings table that no site names
    SharedReadings,    ///< two or more sites name the same readings table
    BadReadingsName,   ///< a FROM value the site transfer refuses
    NoNumericType,     ///< a readings table without a numeric TYPE field
    DatesOutOfRange,   ///< readings dated before 1900 or after 2100
    LinkFileMissing,   ///< a link whose file is not there
    LinkSourceMissing, ///< a link whose source table is gone from its file
    LinkUnreadable,    ///< a link whose file cannot be read as a data file
    LinkIntoItself,    ///< a link that points into the file itself
    Leftover,          ///< SITESTEMP or TempTable<n> left by an interrupted transfer or copy
    GoneRecords,       ///< records of tables, fields or indexes the file no longer holds
    MissingRecords,    ///< a table whose columns or indexes have no records
    BrokenQuery,       ///< a stored query that no longer reads as a statement
    QueryMissingTable, ///< a stored query that names a table or query the file lacks
    Storage,           ///< problems the storage check (integrity check) reports
};

/// The mend a finding offers; each runs after a question, in one transaction, and none deletes
/// anything that holds rows.
enum class Mend {
    None,
    DropLeftoverLink,     ///< delete a leftover working link (only the link)
    RemoveGoneRecords,    ///< remove the records of what is gone
    WriteMissingRecords,  ///< write the missing records of a table from its columns
    RepointLink,          ///< point a link at a file the operator picks
    AttachToSite,         ///< let a site (an existing one or a new one) name an orphan readings table
};

/// One finding.
struct Finding {
    Kind kind = Kind::Storage;
    /// What it concerns: a site ("North Paddock [12]"), a table, a link, a stored query, or the file.
    std::string object;
    /// What it means, in the operator's words, naming the site, table, field or file.
    std::string text;
    Mend mend = Mend::None;
    /// The table, link or query the mend acts on (often the object itself).
    std::string target;

    bool operator==(const Finding&) const = default;
};

/// A short heading of a kind, for lists: "Readings table missing", "Orphan readings table", ...
std::string kindLabel(Kind kind);

/// The caption of a mend's command: "Drop the leftover link", "Attach to a site...", ...; "" for None.
std::string mendLabel(Mend mend);

/// The findings as text, one block per finding ("heading: object" and the text indented), then a
/// line with their number; for the command line and logs.
std::string report(const std::vector<Finding>& findings, const std::string& file);

}  // namespace check
