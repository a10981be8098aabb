// Whether this desktop lets a program make itself the default web browser
// (on Windows the private association-registration interface of the shell).
//
// The development override TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE =
// "available" or "unavailable" replaces the probe.
#pragma once

#include <string_view>

namespace platform {

bool DesktopAllowsDefaultBrowserChange(std::string_view desktop_file, int timeout_ms);

}  // namespace platform
