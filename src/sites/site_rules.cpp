/*
 * Holds the checks and conversions that site code applies to names, paths and numbers taken from
 * data files. Each function stands alone and keeps no state. Name comparisons go through upper, so
 * letter case does not matter in them.
 */
#include "sites/site_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "transfer/table_services.h"

namespace sites {

namespace {

constexpr int kOverflow = 6;
constexpr int kInvalidUseOfNull = 94;

std::string upper(std::string text) {
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return upper(text.substr(0, prefix.size())) == upper(prefix);
}

}  // namespace

// Returns the first problem found, worded to follow on in a caller's sentence. The empty test must
// come first, because front() needs a character.
std::string readingsNameProblem(const std::string& name) {
    if (name.empty()) return "it names no table";
    if (name.front() == ' ') return "a table name cannot begin with a blank";
    for (unsigned char c : name)
        if (c < 32 || c == '[' || c == ']' || c == '.' || c == '!' || c == '`')
            return "a table name cannot hold control characters, brackets, \".\", \"!\" or \"`\"";
    if (name.size() > 64) return "a table name has at most 64 characters";
    const std::string u = upper(name);
    if (u == kSitesTable || u == kSitesTemp) return "it names the table " + u + " itself";
    if (startsWithNoCase(name, "MSys") || startsWithNoCase(name, "sqlite_")) return "it names a system table";
    if (transfer::isCopyAttachmentName(name)) return "it names a temporary table of the table copies";
    return std::string();
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // equivalent compares the files themselves but fails when they cannot be reached. The resolved
    // paths are compared then, and the plain texts if resolving fails as well.
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    error.clear();
    const auto ca = std::filesystem::weakly_canonical(a, error);
    if (error) return a == b;
    const auto cb = std::filesystem::weakly_canonical(b, error);
    if (error) return a == b;
    return ca == cb;
}

std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        // O'Brien becomes 'O''Brien'.
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::int32_t siteNumber(const engine::Value& site) {
    if (site.isNull()) throw engine::Error(kInvalidUseOfNull, "Invalid use of Null: a site without a SITE number");
    if (site.kind() == engine::Value::Kind::Text && site.asText().empty())
        throw engine::Error(kInvalidUseOfNull, "Type mismatch: a site with an empty SITE number");
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested after
    // rounding, so 2147483647.4 still fits while 2147483647.5 overflows. The negated test also
    // refuses NaN, which would make the cast undefined.
    const double rounded = std::nearbyint(site.asDouble());
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw engine::Error(kOverflow, "Overflow: site number " + site.asText() + " is out of range");
    return static_cast<std::int32_t>(rounded);
}

std::string siteLabel(const engine::Value& name, const std::string& number) { return name.asText() + " [" + number + "]"; }

// Date fields are not numbers here, so a table's second date field is not charted.
bool isNumericType(int type) {
    switch (type) {
    case engine::dbByte: case engine::dbInteger: case engine::dbLong: case engine::dbCurrency:
    case engine::dbSingle: case engine::dbDouble:
        return true;
    default:
        return false;
    }
}

bool isDateFieldName(const std::string& name) { return upper(name).find("DATE") != std::string::npos; }

// The whole name must match, unlike the date test: SOILTYPE is not a TYPE field.
bool isTypeFieldName(const std::string& name) { return upper(name) == "TYPE"; }

}  // namespace sites
