/*
 * Reports the Windows release as the WINDOWS_VERSION development override when that text parses,
 * and as kDefaultWindowsRelease otherwise, including an unparsable override.
 */
#include "platform/windows_release.h"

#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/dev_override.h"

namespace platform {

std::optional<WindowsRelease> ParseWindowsRelease(std::string_view text) {
  std::optional<std::vector<uint32_t>> parts = base::ParseDottedVersion(text);
  // Only three or four dotted numbers are accepted; a missing fourth becomes 0, so "10.0.19045"
  // gives {10, 0, 19045, 0}.
  if (!parts || (parts->size() != 3 && parts->size() != 4)) return std::nullopt;
  const std::vector<uint32_t>& p = *parts;
  return WindowsRelease{p[0], p[1], p[2], p.size() == 4 ? p[3] : 0};
}

WindowsRelease GetWindowsRelease() {
  if (std::optional<std::string> value = GetDevOverride("WINDOWS_VERSION")) {
    if (std::optional<WindowsRelease> release = ParseWindowsRelease(*value)) return *release;
  }
  return kDefaultWindowsRelease;
}

}  // namespace platform
