// The Windows release the installer runs on (RtlGetVersion plus the "UBR"
// value of the CurrentVersion registry key).
//
// The Linux port reports one fixed release, so the rules that depend on the
// release (the ordinal, the default-browser checks, URL choices) behave as
// on that release and stay testable: Windows 10 22H2, version 10.0, build
// 19045, update revision 5247. The development override
// TAVRIX_DEV_WINDOWS_VERSION = "major.minor.build[.ubr]" replaces it; a value
// that does not parse is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct WindowsRelease {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t ubr = 0;  // update build revision
  bool operator==(const WindowsRelease&) const = default;
};

inline constexpr WindowsRelease kDefaultWindowsRelease{10, 0, 19045, 5247};

// The release as reported now (the override is read on every call).
WindowsRelease GetWindowsRelease();

// "major.minor.build" or "major.minor.build.ubr", decimal numbers that fit
// 32 bits; nullopt otherwise.
std::optional<WindowsRelease> ParseWindowsRelease(std::string_view text);

}  // namespace platform
