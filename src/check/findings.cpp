/*
 * Turns findings into words: headings for kinds, captions for mends, and a text report that uses
 * both.
 */
#include "check/findings.h"

namespace check {

std::string kindLabel(Kind kind) {
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // a Kind is added without a heading.
    switch (kind) {
    case Kind::SitesLayout: return "Sites table";
    case Kind::MissingReadings: return "Readings table missing";
    case Kind::OrphanReadings: return "Readings table of no site";
    case Kind::SharedReadings: return "Readings table shared";
    case Kind::BadReadingsName: return "Readings table name refused";
    case Kind::NoNumericType: return "No numeric TYPE";
    case Kind::DatesOutOfRange: return "Dates out of range";
    case Kind::LinkFileMissing: return "Link to a missing file";
    case Kind::LinkSourceMissing: return "Link to a missing table";
    case Kind::LinkUnreadable: return "Link cannot be read";
    case Kind::LinkIntoItself: return "Link into this file";
    case Kind::Leftover: return "Left by another program";
    case Kind::GoneRecords: return "Records of what is gone";
    case Kind::MissingRecords: return "Records missing";
    case Kind::BrokenQuery: return "Query does not read";
    case Kind::QueryMissingTable: return "Query names a missing table";
    case Kind::Storage: return "Storage";
    }
    // Reached only by a value that is none of the enumerators.
    return "Finding";
}

std::string mendLabel(Mend mend) {
    switch (mend) {
    case Mend::None: return "";
    case Mend::DropLeftoverLink: return "Drop the leftover link";
    case Mend::RemoveGoneRecords: return "Remove the records";
    case Mend::WriteMissingRecords: return "Write the records";
    case Mend::RepointLink: return "Repoint link...";
    case Mend::AttachToSite: return "Attach to a site...";
    }
    return "";
}

std::string report(const std::vector<Finding>& findings, const std::string& file) {
    std::string out;
    for (const Finding& f : findings) {
        out += kindLabel(f.kind) + ": " + f.object + "\n    " + f.text + "\n";
        // Skipped for None, whose caption is empty and would leave the line without an ending.
        if (f.mend != Mend::None) out += "    Mend in the program (File > Check File...): " + mendLabel(f.mend) + "\n";
    }
    // An empty list gets a sentence of its own instead of "0 findings". Otherwise the number
    // closes the report: "1 finding in" the file, "2 findings in" the file.
    if (findings.empty()) out += "Nothing found in " + file + ": the file fits together.\n";
    else out += std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings") + " in " + file + ".\n";
    return out;
}

}  // namespace check
