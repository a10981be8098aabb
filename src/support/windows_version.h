// `WindowsVersionIndex`: the ordinal of the running Windows release that
// release-dependent rules compare against (5 is Windows 8, 7 and above are
// Windows 10 and later).
#pragma once

#include <cstdint>

#include "platform/windows_release.h"

inline constexpr int kWindowsVersionIndexVista = 3;
inline constexpr int kWindowsVersionIndexWin8 = 5;
inline constexpr int kWindowsVersionIndexWin81 = 6;
inline constexpr int kWindowsVersionIndexWin10 = 7;
inline constexpr int kWindowsVersionIndexWin11 = 22;
// A major version the table does not know; logged as an internal error.
inline constexpr int kWindowsVersionIndexUnknown = 25;

// The ordinal of a release given by its OS major and minor version and its
// build number. Pure apart from the error line for an unknown major version.
int WindowsVersionIndexFor(uint32_t major, uint32_t minor, uint32_t build);

// The ordinal of the release this process runs on (platform::GetWindowsRelease),
// computed on first use and kept for the life of the process.
int WindowsVersionIndex();

// The release itself, read together with the ordinal and kept as well, so
// the build and update revision always match the ordinal.
const platform::WindowsRelease& CurrentWindowsRelease();
