#include "ui/ui_scale.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "base/strings.h"

namespace lite_installer {

namespace {

std::mutex g_mutex;
std::optional<double> g_scale;

}  // namespace

std::optional<double> ParseForcedScaleFactor(std::u16string_view value) {
  // strtod's syntax for decimal numbers (leading white space and a sign
  // allowed), read without the process's locale: once a toolkit has set the
  // user's locale, strtod would stop at the "." of "1.5" in many languages.
  // The whole value must be one number: "1.5x" is junk, not 1.5.
  std::string text = base::UTF16ToUTF8(value);
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r'))) ++start;
  if (start < text.size() && text[start] == '+') ++start;
  const char* begin = text.data() + start;
  const char* end = text.data() + text.size();
  if (begin == end || *begin == '+') return std::nullopt;
  double scale = 0;
  const auto result = std::from_chars(begin, end, scale, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  // Zero, infinity and NaN are refused; so is a negative value, which would
  // turn every rectangle inside out.
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  return scale;
}

double ComputeUiScaleFactor(const CommandLine& command_line, int logical_dpi_x) {
  if (command_line.HasSwitch(kSwitchForceDeviceScaleFactor)) {
    if (auto forced = ParseForcedScaleFactor(command_line.GetSwitchValueNative(kSwitchForceDeviceScaleFactor))) {
      return *forced;
    }
  }
  if (logical_dpi_x <= 0) logical_dpi_x = kDefaultLogicalDpi;
  return logical_dpi_x / static_cast<double>(kDefaultLogicalDpi);
}

double InitUiScaleFactor(int logical_dpi_x) {
  std::lock_guard lock(g_mutex);
  if (!g_scale) g_scale = ComputeUiScaleFactor(CommandLine::ForCurrentProcess(), logical_dpi_x);
  return *g_scale;
}

double GetUiScaleFactor() {
  {
    std::lock_guard lock(g_mutex);
    if (g_scale) return *g_scale;
  }
  return InitUiScaleFactor(kDefaultLogicalDpi);
}

int Scale(int value) { return ScaleValue(value, GetUiScaleFactor()); }

ScopedUiScaleFactorForTesting::ScopedUiScaleFactorForTesting(double scale) {
  std::lock_guard lock(g_mutex);
  previous_ = g_scale;
  g_scale = scale;
}

ScopedUiScaleFactorForTesting::~ScopedUiScaleFactorForTesting() {
  std::lock_guard lock(g_mutex);
  g_scale = previous_;
}

}  // namespace lite_installer
