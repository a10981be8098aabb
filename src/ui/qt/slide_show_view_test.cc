// The slide show painted through the Qt canvas: the backdrop where the
// picture does not reach, the picture cut at the window's width, and
// pictures of the local CDN's slides at two scales in both themes
// (build/screenshots/slide-show-*.png).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "base/file_util.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"
#include "ui/background_slides.h"
#include "ui/geometry.h"
#include "ui/qt/qt_image.h"
#include "ui/qt/qt_test_util.h"
#include "ui/slide_show.h"

namespace lite_installer {
namespace {

constexpr Color kBackdrop{207, 207, 207};

std::string SolidPng(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A slide location where nothing listens: the pack keeps its built-in
// pictures.
std::string Nowhere() { return "https://127.0.0.1:" + std::to_string(tavrix_test::UnusedLoopbackPort()) + "/"; }

// Paints one frame of a slide show over `slide` into an image of
// `canvas_size` (which may be wider than the window).
QImage PaintFrame(const ResourceBitmap& slide, Size window, Size canvas_size) {
  BackgroundSlidesPack pack({slide}, Nowhere(), true, {&qt_test::Toolkit(), 1.0, 7});
  SlideShow show(window, pack, kBackdrop);
  QImage image(canvas_size.width, canvas_size.height, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  QtCanvas canvas(painter);
  show.Paint(canvas, {0, 0, canvas_size.width, canvas_size.height});
  painter.end();
  return image;
}

TEST(SlideShowView, BackdropAboveAShortPictureAndNothingBeyondTheWindowWidth) {
  UiToolkit& toolkit = qt_test::Toolkit();
  const QColor blue(30, 60, 200);

  // 400 high in a 430-high window: 30 rows of backdrop above it.
  const QImage shorter =
      PaintFrame(ResourceBitmap::FromBytes(SolidPng(802, 400, blue), 1.0, toolkit), {802, 430}, {802, 430});
  EXPECT_EQ(shorter.pixelColor(10, 5), QColor(207, 207, 207));
  EXPECT_EQ(shorter.pixelColor(400, 29), QColor(207, 207, 207));
  EXPECT_EQ(shorter.pixelColor(400, 30), blue);
  EXPECT_EQ(shorter.pixelColor(801, 429), blue);

  // 900 wide in an 802-wide window, painted on a wider surface: the
  // picture stops at the window's width, natural size (not squeezed).
  const QImage wider =
      PaintFrame(ResourceBitmap::FromBytes(SolidPng(900, 430, blue), 1.0, toolkit), {802, 430}, {1000, 430});
  EXPECT_EQ(wider.pixelColor(801, 200), blue);
  EXPECT_EQ(wider.pixelColor(802, 200), QColor(207, 207, 207));
  EXPECT_EQ(wider.pixelColor(950, 0), QColor(207, 207, 207));
}

TEST(SlideShowView, TheLocalCdnSlidesFillTheWindowAtEachScale) {
  UiToolkit& toolkit = qt_test::Toolkit();
  const QString dir = QStringLiteral(TAVRIX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  for (const char* theme : {"light", "dark"}) {
    std::string bytes;
    ASSERT_TRUE(base::ReadFileToString(tavrix_test::SourcePath("tools/tavrix-dev-cdn/slides") / theme / "x2" / "02.png",
                                       &bytes));
    for (const double scale : {1.0, 1.25, 2.0}) {
      const Size window{ScaleValue(802, scale), ScaleValue(430, scale)};
      // Drawn as a downloaded slide is: the 2x picture at scale x 0.5,
      // kept at its drawn size.
      const ResourceBitmap full = ResourceBitmap::FromBytes(bytes, scale * 0.5, toolkit);
      const ResourceBitmap slide = full.ReducedToDrawnSize(toolkit);
      ASSERT_FALSE(slide.IsEmpty());
      const QImage frame = PaintFrame(slide, window, window);
      // The same picture as the full one scaled at each paint: on average
      // within a level or two (where the drawn size is rounded up, edges
      // move by under a pixel).
      const QImage scaled_at_paint = PaintFrame(full, window, window);
      double total = 0;
      for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
          const QColor a = frame.pixelColor(x, y), b = scaled_at_paint.pixelColor(x, y);
          total += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
      }
      EXPECT_LE(total / (3.0 * window.width * window.height), 2.0) << theme << " " << scale;
      // The picture covers the whole window: no backdrop row at the top
      // (the corners are the window's rounded, transparent ones).
      const QColor top = frame.pixelColor(window.width / 2, 0);
      EXPECT_NE(top, QColor(207, 207, 207)) << theme << " " << scale;
      const QString name = QStringLiteral("%1/slide-show-%2-%3.png").arg(dir, theme).arg(scale);
      EXPECT_TRUE(frame.save(name)) << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace lite_installer
