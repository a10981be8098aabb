// The default-browser helper: whether this desktop lets the browser make
// itself the default, answered by a child copy of the installer started with
// "--check-the-interface" (exit 700 available, 701 not available).
//
// The probe never runs in the installer's own process: a child copy runs it
// and reports through its exit code, so a crash or hang of the probe only
// costs the answer. The child's code is compared by its low byte (what a
// POSIX parent sees); a child ended by a signal reads as a negative code, a
// crash. A child still running after 3 seconds is killed (a signal here,
// where Windows would give it exit code 22).
//
// On Linux the "interface" is the desktop's default-browser setting as
// xdg-settings reaches it (platform/default_browser.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/windows_release.h"

namespace installer::win10_default_browser {

inline constexpr char kCheckTheInterfaceSwitch[] = "check-the-interface";
inline constexpr int kInterfaceAvailableExitCode = 700;
inline constexpr int kInterfaceNotAvailableExitCode = 701;
inline constexpr int kCheckTimeoutMs = 3000;
inline constexpr int kTerminatedByTimeoutExitCode = 22;
// The desktop entry named in the probe; its answer, not the entry, matters.
inline constexpr char kBrowserDesktopFile[] = "tavrix-browser.desktop";

// When the process's command line has "check-the-interface": sets
// *exit_code to 700 or 701 and returns true. Otherwise false.
bool HandleCheckTheInterfaceCommand(int* exit_code);

// The in-process probe (run by the child copy).
bool IsInternalInterfaceAvailable();

// Whether the make-default-browser option may be offered: before Windows 8
// or on a known good Windows 10 build yes; on Windows 10 and later the
// child-copy probe decides; on Windows 8 and 8.1 no.
bool CanSetDefaultBrowser();

// Build above 17703, or build 17134 with an update revision above 318.
bool IsKnownGoodWin10Build();

// The same rules for a given release, for callers and tests that vary it.
bool IsKnownGoodWin10Build(const platform::WindowsRelease& release);
bool CanSetDefaultBrowserFor(int windows_version_index, const platform::WindowsRelease& release,
                             bool (*safe_check)());

// How the child copy is started. The defaults are the installer's own:
// the running executable, no extra arguments, 3 seconds.
struct InterfaceCheckChild {
  base::FilePath program;                   // empty: the running executable
  std::vector<std::string> leading_args;    // placed before the switch
  std::map<std::string, std::string> environment;  // added to the child's
  int timeout_ms = kCheckTimeoutMs;
};

// Steps 2 to 4 of the safe check: starts the child copy with
// "--check-the-interface", waits for it, reads its answer, logs the outcome
// under the safe check's name. True only for a child answering 700.
bool RunInterfaceCheckChild(const InterfaceCheckChild& child);

}  // namespace installer::win10_default_browser
