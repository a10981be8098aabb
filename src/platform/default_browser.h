// Whether this desktop lets a program make itself the default web browser
// (on Windows the private association-registration interface of the shell).
//
// On Linux the answer comes from the desktop's own tool: xdg-settings must
// be on PATH and `xdg-settings check default-web-browser <desktop file>`
// must end with exit code 0 within the time given (exit 0 means the desktop
// could answer the question, whatever the answer, so it can also be told to
// change it). The development override TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE
// = "available" or "unavailable" replaces the probe.
#pragma once

#include <string_view>

namespace platform {

bool DesktopAllowsDefaultBrowserChange(std::string_view desktop_file, int timeout_ms);

}  // namespace platform
