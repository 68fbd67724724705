#pragma once

#include <string>

namespace tools {

/// Writes a new field-data file at `path`: a SITES table (one row per site, PrimaryKey on SITE)
/// and, per site, its readings table named in the site's FROM field ("R" + the site number) with
/// the Full, Refill and PWP rows (TYPE -1, -2, -3) and weekly readings (TYPE 1). The content is
/// the same on every run. Throws engine::Error; an existing file is refused (3204) and left as is.
/// The database is closed again when the file is written.
void makeSample(const std::string& path, int sites = 6);

}  // namespace tools
