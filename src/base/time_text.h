#pragma once
// Points in time as RFC 3339 text, the form the program's files use:
//
//   2026-03-14T09:26:53.5897-03:00
//
// date "T" time with whole seconds, then a fraction of one to nine digits without
// trailing zeros (left out when the time falls on a whole second), then the zone:
// "Z" for UTC or "+hh:mm" / "-hh:mm".
//
// The formatters never fail. The parser accepts any offset from -23:59 to +23:59
// (also lower-case "t" and "z"), fractions of 1 to 9 digits, and rejects
// everything else — including the leap second :60, which a time_point cannot
// hold, and instants outside the range of system_clock — with an error naming the
// text and the reason.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::base {

using WallTime = std::chrono::system_clock::time_point;

// In the local time zone at `t` ("Z" where the local zone is UTC). A local
// offset that is not a whole number of minutes (some historical zones) cannot be
// written as ±hh:mm; such times are written in UTC so that the text still names
// the same instant.
std::string FormatRFC3339(WallTime t);

// In UTC, ending in "Z".
std::string FormatRFC3339UTC(WallTime t);

// With the given offset east of UTC; offset zero is "Z". An offset of 24 h or
// more cannot be written as ±hh:mm and gives UTC.
std::string FormatRFC3339At(WallTime t, std::chrono::minutes offset);

// The instant named by `text`; the fraction is kept to the clock's resolution
// (digits below it are dropped).
Result<WallTime> ParseRFC3339(std::string_view text);

}  // namespace quillmoor::base
