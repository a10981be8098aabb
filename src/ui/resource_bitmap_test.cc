/*
 * Tests ResourceBitmap against a fake resource table and toolkit: the pair choice and factor at
 * several scales, the drawn size as a rounded-up product, drawing through a recording canvas with
 * the source divided by the factor, a single error log for an undecodable or absent picture, and
 * downloaded bytes with a caller-given factor.
 */
#include "ui/resource_bitmap.h"

#include <gtest/gtest.h>

#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

using tavrix_test::FakeToolkit;
using tavrix_test::RecordingCanvas;
using tavrix_test::ResourceRows;

TEST(ResourceBitmapTest, PairChoiceAndDrawingFactorAtEachScale) {
  struct Case {
    ImagePair pair;
    double scale;
    ImageChoice expected;
  };
  // Each case gives the pair, the scale and the expected id, 2x flag and factor; at 0.75 the 2x
  // member is chosen because only exactly 1.0 selects 1x, giving 0.75 / 2 = 0.375.
  const Case cases[] = {
      // Both members: 1x only at exactly scale 1.
      {{2038, 2039}, 1.0, {2038, false, 1.0}},
      {{2038, 2039}, 1.25, {2039, true, 0.625}},
      {{2038, 2039}, 2.0, {2039, true, 1.0}},
      {{2038, 2039}, 0.75, {2039, true, 0.375}},
      // 2x only (the dark theme): the 2x picture even at scale 1, at half size.
      {{0, 2312}, 1.0, {2312, true, 0.5}},
      {{0, 2312}, 1.25, {2312, true, 0.625}},
      {{0, 2312}, 2.0, {2312, true, 1.0}},
      // 1x only (the Install sprite, classic pictures): scaled up.
      {{2270, 0}, 1.0, {2270, false, 1.0}},
      {{2270, 0}, 1.25, {2270, false, 1.25}},
      {{2270, 0}, 2.0, {2270, false, 2.0}},
      // Nothing to load.
      {{0, 0}, 1.0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseImage(c.pair, c.scale), c.expected) << c.pair.id_1x << "/" << c.pair.id_2x << " at " << c.scale;
  }
}

TEST(ResourceBitmapTest, SizeIsTheCeilingOfPixelsTimesFactor) {
  ResourceRows rows;
  // AddPng registers a PNG of the given width and height under the id.
  rows.AddPng(2038, 393, 4);
  rows.AddPng(2039, 786, 8);
  rows.AddPng(2312, 786, 8);
  rows.AddPng(2270, 420, 48);
  platform::ScopedResourceTableForTesting table(rows.rows());
  FakeToolkit toolkit;

  struct Case {
    ImagePair pair;
    double scale;
    int id;
    Size size;
  };
  // The 1x sprite at 1.5: 420 × 1.5 = 630 and 48 × 1.5 = 72, exact products with no rounding up.
  const Case cases[] = {
      {{2038, 2039}, 1.0, 2038, {393, 4}}, {{2038, 2039}, 1.25, 2039, {492, 5}},  // 786 × 0.625 = 491.25, 8 × 0.625 = 5
      {{2038, 2039}, 2.0, 2039, {786, 8}}, {{0, 2312}, 1.0, 2312, {393, 4}},
      {{2270, 0}, 1.25, 2270, {525, 60}},  {{2270, 0}, 1.5, 2270, {630, 72}},
  };
  for (const Case& c : cases) {
    const ResourceBitmap bitmap = ResourceBitmap::Load(c.pair, c.scale, toolkit);
    EXPECT_EQ(bitmap.resource_id(), c.id) << c.scale;
    EXPECT_EQ(bitmap.size(), c.size) << c.id << " at " << c.scale;
  }
}

TEST(ResourceBitmapTest, DrawingDividesTheSourceByTheFactor) {
  ResourceRows rows;
  rows.AddPng(2031, 120, 40);  // a 2x close sprite: three 40 × 40 frames
  platform::ScopedResourceTableForTesting table(rows.rows());
  FakeToolkit toolkit;
  // Id 2030 is absent from the table, but at 1.25 the 2x id 2031 is chosen with factor 0.625: 120
  // × 0.625 = 75 and 40 × 0.625 = 25.
  const ResourceBitmap bitmap = ResourceBitmap::Load({2030, 2031}, 1.25, toolkit);
  ASSERT_FALSE(bitmap.IsEmpty());
  EXPECT_EQ(bitmap.size(), (Size{75, 25}));

  RecordingCanvas canvas;
  // Frame 1 (hover) of 25 × 25 drawn units.
  bitmap.Draw(canvas, {10, 10, 35, 35}, {25, 0, 50, 25});
  ASSERT_EQ(canvas.calls.size(), 1u);
  // The drawn-unit source from 25 to 50 becomes x 40, width 40 in pixels, the second 40-pixel
  // frame.
  EXPECT_EQ(canvas.calls[0].source, (RectF{40, 0, 40, 40}));
  EXPECT_EQ(canvas.calls[0].destination, (Rect{10, 10, 35, 35}));
  EXPECT_EQ(canvas.calls[0].image, bitmap.image());

  // Copies share one decoded picture.
  const ResourceBitmap copy = bitmap;
  EXPECT_EQ(copy.image(), bitmap.image());
  // One decode for the load; the copy added none.
  EXPECT_EQ(toolkit.decode_count.load(), 1);
}

TEST(ResourceBitmapTest, UndecodableOrMissingPictureIsLoggedAndDrawsNothing) {
  ResourceRows rows;
  rows.Add(platform::kResourceTypeRcData, 2036, "not a picture");
  platform::ScopedResourceTableForTesting table(rows.rows());
  FakeToolkit toolkit;
  tavrix_test::LogCapture log;

  // 2036 holds bytes that do not decode and 2040 is absent from the table; each must log exactly
  // one ERROR line.
  for (const ImagePair pair : {ImagePair{2036, 0}, ImagePair{2040, 0}}) {
    log.Clear();
    const ResourceBitmap bitmap = ResourceBitmap::Load(pair, 1.0, toolkit);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.size(), (Size{0, 0}));
    RecordingCanvas canvas;
    bitmap.Draw(canvas, {0, 0, 20, 20});
    EXPECT_TRUE(canvas.calls.empty());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << pair.id_1x;
    EXPECT_EQ(lines[0].severity, corupdater::LOG_ERROR);
    EXPECT_EQ(lines[0].function, "lite_installer::ResourceBitmap::Load");
    EXPECT_EQ(lines[0].text.rfind("Failed to load a bitmap - ", 0), 0u) << lines[0].text;
  }
}

TEST(ResourceBitmapTest, DownloadedSlideUsesTheGivenFactor) {
  FakeToolkit toolkit;
  const ResourceBitmap slide = ResourceBitmap::FromBytes(tavrix_test::MakePng(1604, 860), 1.25 * 0.5, toolkit);
  EXPECT_EQ(slide.size(), (Size{1003, 538}));  // 1002.5, 537.5 rounded up
  EXPECT_EQ(slide.resource_id(), 0);
  tavrix_test::LogCapture log;
  // Bytes that do not decode give an empty bitmap and one logged line.
  EXPECT_TRUE(ResourceBitmap::FromBytes("<html>", 0.5, toolkit).IsEmpty());
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace lite_installer
