// The endpoint origins (scheme and host, no trailing slash) of this build,
// and where they point at run time.
//
// Each origin is a build constant (TAVRIX_ORIGIN_* in build_config.h). In
// builds that honour the development override, TAVRIX_DEV_ORIGIN_<NAME>
// (DOWNLOAD, LEGAL, API, API_REGIONAL, NTP, STATS, REPORT, CRASH, SITE),
// when set and non-empty, replaces one of them, so tests and the demo reach
// a loopback server with the URLs the build would use, even those written
// into the signed brand packages. A release build ignores the variables.
#pragma once

#include <string>
#include <string_view>

namespace lite_installer {

enum class Endpoint { kDownload, kLegal, kApi, kApiRegional, kNtp, kStats, kReport, kCrash, kSite };

// The build's own origin.
std::string_view BuildOrigin(Endpoint endpoint);
// The origin in effect: the override when one is set, else the build's.
std::string GetOrigin(Endpoint endpoint);
// `url` with a leading build origin (followed by "/", "?", "#" or nothing)
// replaced by that endpoint's overriding origin; unchanged when it starts
// with no build origin or that origin is not overridden. Where several
// endpoints share an origin, the first of them (in the order above) that is
// overridden applies.
std::string ApplyOriginOverrides(std::string_view url);

}  // namespace lite_installer
