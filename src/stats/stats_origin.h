// The statistics origin (scheme and host, no trailing slash): the build's
// TAVRIX_ORIGIN_STATS, or where the development override is honoured and
// TAVRIX_DEV_ORIGIN_STATS is set and non-empty, that value (tests and the
// demo point the statistics at a loopback server this way). Read on every
// call.
#pragma once

#include <string>

namespace installer {

std::string GetStatsOrigin();

}  // namespace installer
