#pragma once

// Reading dates the way Jet reads them in #...# literals and in text converted to a date.

#include <optional>
#include <string_view>

#include "engine/value.h"

namespace engine::sql {

/// Reads a Jet date: m/d/y (US order whatever the locale), y-m-d or y/m/d, month names
/// ("5 Jan 2000", "Jan 5, 2000"), an optional time hh:nn[:ss] [AM|PM]; a time alone lands on
/// 1899-12-30, and an impossible month/day order is read as day/month. nullopt when not a date.
std::optional<DateTime> parseJetDate(std::string_view text);

/// A moment from a normalised year, month and day (month 13 is January of the next year, day 0
/// the last day of the month before), as DateSerial computes it.
DateTime dateFromParts(long long year, long long month, long long day);

}  // namespace engine::sql
