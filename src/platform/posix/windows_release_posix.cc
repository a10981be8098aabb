#include "platform/windows_release.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/dev_override.h"

namespace platform {

std::optional<WindowsRelease> ParseWindowsRelease(std::string_view text) {
  std::vector<uint32_t> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  return WindowsRelease{parts[0], parts[1], parts[2], parts.size() == 4 ? parts[3] : 0};
}

WindowsRelease GetWindowsRelease() {
  if (std::optional<std::string> value = GetDevOverride("WINDOWS_VERSION")) {
    if (std::optional<WindowsRelease> release = ParseWindowsRelease(*value)) return *release;
  }
  return kDefaultWindowsRelease;
}

}  // namespace platform
