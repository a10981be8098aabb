#include "ui/ui_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lite_installer {
namespace {

TEST(UiScaleTest, ForcedScaleMustBeOneWholeFiniteNonZeroNumber) {
  struct Case {
    const char16_t* value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {u"1.5", 1.5},
      {u"2", 2.0},
      {u" 1.25", 1.25},  // strtod skips leading white space
      {u"+1.75", 1.75},
      {u"1e0", 1.0},
      {u"0", std::nullopt},
      {u"0.0", std::nullopt},
      {u"-1", std::nullopt},  // a negative scale would turn every box inside out
      {u"", std::nullopt},
      {u"junk", std::nullopt},
      {u"1.5x", std::nullopt},
      {u"1,5", std::nullopt},
      {u"inf", std::nullopt},
      {u"nan", std::nullopt},
      {u"1e999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseForcedScaleFactor(c.value), c.expected)
        << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value));
  }
}

TEST(UiScaleTest, SwitchWinsOverDpiOnlyWhenItParses) {
  struct Case {
    const char16_t* command_line;
    int dpi;
    double expected;
  };
  const Case cases[] = {
      {u"installer.exe --force-device-scale-factor=1.5", 96, 1.5},
      {u"installer.exe --force-device-scale-factor=1.5", 192, 1.5},
      {u"installer.exe --force-device-scale-factor=0", 120, 1.25},
      {u"installer.exe --force-device-scale-factor=junk", 144, 1.5},
      {u"installer.exe --force-device-scale-factor", 192, 2.0},
      {u"installer.exe", 96, 1.0},
      {u"installer.exe", 120, 1.25},
      {u"installer.exe", 0, 1.0},  // no DPI known: 96
  };
  for (const Case& c : cases) {
    const CommandLine command_line = CommandLine::FromString(c.command_line);
    EXPECT_DOUBLE_EQ(ComputeUiScaleFactor(command_line, c.dpi), c.expected) << c.dpi;
  }
}

TEST(UiScaleTest, ScaleTruncatesTowardZero) {
  ScopedUiScaleFactorForTesting scale(1.25);
  EXPECT_EQ(Scale(8), 10);
  EXPECT_EQ(Scale(13), 16);  // 16.25
  EXPECT_EQ(Scale(34), 42);  // 42.5
  EXPECT_EQ(ScaleRect({61, 358, 454, 363}, 1.5), (Rect{91, 537, 681, 544}));
}

}  // namespace
}  // namespace lite_installer
