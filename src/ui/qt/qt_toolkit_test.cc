// The toolkit in real processes: the UI scale factor comes from the switch
// or from the screen's logical DPI with Qt's own scaling off, and without a
// display Qt is never started.
#include "ui/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <cstdio>

#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "ui/dialogs.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_test_util.h"
#include "ui/ui_scale.h"

namespace lite_installer {
namespace {

// Starts the toolkit as the installer does and prints the scale in effect
// and whether Qt's own high-DPI scaling is off.
TAVRIX_TEST_CHILD(QtScale) {
  RegisterQtUiToolkit();
  if (!GetUiToolkit()) {
    std::printf("no toolkit\n");
    return 3;
  }
  std::printf("scale=%g ratio=%g\n", GetUiScaleFactor(), qGuiApp->devicePixelRatio());
  return 0;
}

// Shows the processor message box without a display.
TAVRIX_TEST_CHILD(HeadlessMessage) {
  RegisterQtUiToolkit();
  ShowProcessorNotSupportedMessage(1033, true, false);
  return GetUiToolkit() ? 4 : 0;
}

tavrix_test::RunResult RunChild(const std::string& name, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {platform::GetOwnExecutablePath().string(), "--tavrix-test-child=" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return tavrix_test::RunProgram(argv, env);
}

TEST(QtToolkit, ScaleComesFromTheSwitchElseFromTheLogicalDpi) {
  struct Case {
    std::string dpi;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"96", {}, "scale=1 "},
      {"120", {}, "scale=1.25 "},
      {"192", {}, "scale=2 "},
      {"120", {"--force-device-scale-factor=1.5"}, "scale=1.5 "},
      {"120", {"--force-device-scale-factor=0"}, "scale=1.25 "},
      {"144", {"--force-device-scale-factor=junk"}, "scale=1.5 "},
  };
  for (const Case& c : cases) {
    // A scale factor for Qt in the environment is not applied on top.
    const auto result = RunChild("QtScale", c.args,
                                 {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_FONT_DPI", c.dpi}, {"QT_SCALE_FACTOR", "2"}});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.dpi << " " << result.output;
    // Qt never scales on its own: one device pixel per logical pixel.
    EXPECT_NE(result.output.find("ratio=1\n"), std::string::npos) << result.output;
  }
}

TEST(QtToolkit, WithoutADisplayQtIsNeverStarted) {
  const auto result =
      RunChild("HeadlessMessage", {},
               {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_DEBUG_PLUGINS", "1"}});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("SSE3"), std::string::npos) << result.output;  // the text went to stderr
  EXPECT_EQ(result.output.find("QFactoryLoader"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("plugin"), std::string::npos) << result.output;
}

TEST(QtToolkit, WindowsCarryTheProgramIconInItsSizes) {
  qt_test::Toolkit();
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16))) << sizes.size();
  EXPECT_TRUE(sizes.contains(QSize(32, 32))) << sizes.size();
}

TEST(QtToolkit, EmbeddedFamiliesAreAvailableOnceTheToolkitRuns) {
  qt_test::Toolkit();
  for (const char16_t* family : {kFontQfText, kFontQfGeoMedium, kFontQfGeoRegular}) {
    const QFont font = ToQFont({family, 13, 400});
    EXPECT_EQ(QFontInfo(font).family(), ToQString(family));
  }
}

}  // namespace
}  // namespace lite_installer
