// Install modes derived from the installer's own command line, and the
// elevation mode (`UacMode`) derived from it and the distribution
// parameters.
#pragma once

#include <optional>
#include <string>

#include "cmdline/command_line.h"

namespace lite_installer {

// Values of `UacMode`.
// The window may ask for elevation when the user presses Install.
inline constexpr int kUacModeOnInstall = 0;
// The window may ask for elevation as soon as it opens.
inline constexpr int kUacModeOnWindowOpen = 1;
// Elevation is left to the browser: setup gets "show-uac-at-browser-start"
// and the make-default checkbox is not offered.
inline constexpr int kUacModeAtBrowserStart = 2;

// `uac_param` is the distribution parameter "uac" (nullopt when absent);
// `first_screen_off` is `IsFirstScreenOff` of the distribution parameters.
// "system-level" or "program-files-installation" force 0; otherwise the
// parameter, read as a whole base-10 integer, gives 1 for 1, 2 for 2, and
// for 0 gives 1 when the first screen is off, else 0; anything else is 0.
int UacMode(const CommandLine& command_line, const std::optional<std::u16string>& uac_param, bool first_screen_off);

// "silent" (or "semi-silent"): no window, no message box; the installation
// runs on the main thread.
bool IsSilentMode(const CommandLine& command_line);
// "uac-enabled" (or "semi-silent"): a silent run may still show the
// elevation prompt.
bool IsUacEnabled(const CommandLine& command_line);
// "system-level": a machine-wide installation.
bool IsSystemLevel(const CommandLine& command_line);

}  // namespace lite_installer
