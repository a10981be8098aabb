// The toolkit in real processes: the UI scale factor comes from the switch
// or from the screen's logical DPI with Qt's own scaling off, and without a
// display Qt is never started.
#include "ui/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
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
#include "ui/qt/qt_image.h"
#include "ui/qt/qt_test_util.h"
#include "ui/resource_bitmap.h"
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

// A downloaded 2x slide drawn below its own size is kept at the size it is
// drawn: the same drawn size and colours, a fraction of the pixels.
TEST(QtToolkit, APictureDrawnReducedIsKeptAtItsDrawnSize) {
  UiToolkit& toolkit = qt_test::Toolkit();
  QImage source(1604, 860, QImage::Format_ARGB32);
  source.fill(QColor(20, 120, 220));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(source.save(&buffer, "PNG"));
  const std::string_view bytes(png.constData(), static_cast<size_t>(png.size()));

  struct Case {
    double factor;
    Size kept;  // pixels kept
  };
  for (const Case& c : {Case{0.5, {802, 430}}, Case{1.25 * 0.5, {1003, 538}}, Case{1.0, {1604, 860}},
                        Case{1.5 * 0.5, {1203, 645}}, Case{2.0 * 0.5, {1604, 860}}}) {
    const ResourceBitmap slide = ResourceBitmap::FromBytes(bytes, c.factor, toolkit);
    const ResourceBitmap kept = slide.ReducedToDrawnSize(toolkit);
    EXPECT_EQ(kept.pixel_size(), c.kept) << c.factor;
    EXPECT_EQ(kept.size(), slide.size()) << c.factor;
    const auto* image = dynamic_cast<const QtDecodedImage*>(kept.image());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->image().pixelColor(c.kept.width / 2, c.kept.height / 2), QColor(20, 120, 220)) << c.factor;
  }
  EXPECT_TRUE(ResourceBitmap().ReducedToDrawnSize(toolkit).IsEmpty());
}

}  // namespace
}  // namespace lite_installer
