// The UI scale factor: how many device pixels a design pixel takes.
//
// Found once per process, then cached:
//   1. the switch "force-device-scale-factor", when its value reads as a
//      decimal floating-point number (strtod's syntax, the whole value, read
//      the same in every locale) that is finite and above zero;
//   2. otherwise the screen's logical horizontal DPI / 96.
// The view supplies the DPI (the toolkit's logical DPI of the primary
// screen); the model never asks the screen itself.
#pragma once

#include <optional>
#include <string_view>

#include "cmdline/command_line.h"
#include "ui/geometry.h"

namespace lite_installer {

inline constexpr char kSwitchForceDeviceScaleFactor[] = "force-device-scale-factor";
inline constexpr int kDefaultLogicalDpi = 96;

// The forced scale read from a switch value; nullopt when the value is
// empty, not a number throughout, zero or negative, infinite or NaN.
std::optional<double> ParseForcedScaleFactor(std::u16string_view value);

// The rule above for one command line and one logical DPI (a DPI of 0 or
// less counts as 96).
double ComputeUiScaleFactor(const CommandLine& command_line, int logical_dpi_x);

// Computes the process's scale from its own command line and `logical_dpi_x`
// the first time; later calls keep the first value. Returns the value in
// effect.
double InitUiScaleFactor(int logical_dpi_x);
// The process's scale; computed at 96 DPI when InitUiScaleFactor was not
// called first.
double GetUiScaleFactor();
// ScaleValue(value, GetUiScaleFactor()).
int Scale(int value);

// Tests: replaces the cached process value for the life of the object.
class ScopedUiScaleFactorForTesting {
 public:
  explicit ScopedUiScaleFactorForTesting(double scale);
  ~ScopedUiScaleFactorForTesting();
  ScopedUiScaleFactorForTesting(const ScopedUiScaleFactorForTesting&) = delete;
  ScopedUiScaleFactorForTesting& operator=(const ScopedUiScaleFactorForTesting&) = delete;

 private:
  std::optional<double> previous_;
};

}  // namespace lite_installer
