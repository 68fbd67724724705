#pragma once

// The field-data layout as the site transfer and the file check both read it: a SITES table whose
// FROM field names each site's readings table, readings tables with a numeric TYPE and a date
// field. No Qt here, so that the command-line tools share these rules with the windows.

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace sites {

/// The table of sites, one row per site.
inline constexpr const char* kSitesTable = "SITES";
/// The name of the attachment of the source's SITES that the target holds during a transfer.
inline constexpr const char* kSitesTemp = "SITESTEMP";

/// Why `name` may not be taken as a site's readings table, or "" when it may: empty names,
/// names Jet would not accept, SITES, SITESTEMP, system tables and temporary attachments.
std::string readingsNameProblem(const std::string& name);

/// True when two path texts name one file (also through different spellings).
bool sameFile(const std::string& a, const std::string& b);

/// A text literal of the dialect: in single quotes, every quote inside doubled, so that the value
/// cannot end the literal.
std::string literal(const std::string& text);

/// A SITE value as a 32-bit site number, rounded as a conversion to Long rounds (halves to even).
/// Throws engine::Error: 94 for an empty value, 6 for one out of range, 3421 for text that is no number.
std::int32_t siteNumber(const engine::Value& site);

/// A site as the operator reads it in messages: its NAME and its number, "North Block [12]".
std::string siteLabel(const engine::Value& name, const std::string& number);

/// True for the field types that hold numbers (Byte, Integer, Long, Currency, Single, Double).
bool isNumericType(int type);

/// True for the name of a readings table's date field: one that holds DATE, letter case ignored.
bool isDateFieldName(const std::string& name);

/// True for the name of a readings table's TYPE field, letter case ignored.
bool isTypeFieldName(const std::string& name);

}  // namespace sites
