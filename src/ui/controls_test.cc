/*
 * Checks the control helpers against worked numbers: every state combination for button and
 * checkbox frames, caption shifting, stretched pieces at scale 1 and at a fractional scale,
 * checkbox height through a fake text measurer, and progress fill at the range ends, outside the
 * range and at sizes that need a 64-bit product.
 */
#include "ui/controls.h"

#include <gtest/gtest.h>

#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

TEST(ControlsTest, ButtonAndCheckBoxFrames) {
  struct Case {
    bool checked, pressed, hot;
    int button_frame, checkbox_frame;
  };
  // The rows with pressed and hot both set show pressed winning over hot; the checked rows repeat
  // the unchecked ones shifted by 3.
  const Case cases[] = {
      {false, false, false, 0, 0}, {false, false, true, 1, 1}, {false, true, false, 2, 2}, {false, true, true, 2, 2},
      {true, false, false, 0, 3},  {true, false, true, 1, 4},  {true, true, false, 2, 5},  {true, true, true, 2, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageButtonFrameIndex(c.pressed, c.hot), c.button_frame);
    EXPECT_EQ(CheckBoxFrameIndex(c.checked, c.pressed, c.hot), c.checkbox_frame) << c.checked << c.pressed << c.hot;
  }
  EXPECT_EQ(ImageButtonSize({420, 48}), (Size{140, 48}));
  EXPECT_EQ(CheckBoxFrameSize({96, 16}), (Size{16, 16}));
  EXPECT_EQ(SpriteFrameRect({140, 48}, 2), (Rect{280, 0, 420, 48}));
}

TEST(ControlsTest, CaptionMovesWithThePressedOffset) {
  const Rect item{0, 0, 140, 48};
  // Insets 4, 2, 4, 6 shrink 0..140 × 0..48 to 4..136 × 2..42; pressing moves all four edges by
  // the (1, 1) offset.
  EXPECT_EQ(ImageButtonCaptionRect(item, {4, 2, 4, 6}, {1, 1}, false), (Rect{4, 2, 136, 42}));
  EXPECT_EQ(ImageButtonCaptionRect(item, {4, 2, 4, 6}, {1, 1}, true), (Rect{5, 3, 137, 43}));
}

TEST(ControlsTest, StretchedButtonKeepsItsCapsAndStretchesTheMiddle) {
  // A 100 × 35 frame with 16-pixel caps drawn into a 150 × 35 button: s = 1.
  auto pieces = StretchButtonPieces({100, 35}, 1, 16, {150, 35});
  // The left cap's source starts at x 100 because frame index 1 sits one 100-pixel frame into the
  // sprite.
  EXPECT_EQ(pieces[0], (StretchPiece{{100, 0, 116, 35}, {0, 0, 16, 35}}));
  EXPECT_EQ(pieces[1], (StretchPiece{{116, 0, 184, 35}, {16, 0, 132, 35}}));
  EXPECT_EQ(pieces[2], (StretchPiece{{184, 0, 200, 35}, {132, 0, 150, 35}}));  // 2 + 16 wide
  // A 2x sprite frame (200 × 70) into a 43-pixel-high button: s = 43/70.
  pieces = StretchButtonPieces({200, 70}, 0, 20, {180, 43});
  EXPECT_EQ(pieces[0].destination, (Rect{0, 0, 12, 43}));     // 20 × 0.614 = 12.28
  EXPECT_EQ(pieces[2].destination, (Rect{166, 0, 180, 43}));  // 2 + 12 wide
  EXPECT_EQ(pieces[1].destination, (Rect{12, 0, 166, 43}));
  // The middle's source is the frame minus both 20-pixel caps; the scale only affects
  // destinations.
  EXPECT_EQ(pieces[1].source, (Rect{20, 0, 180, 70}));
}

TEST(ControlsTest, CheckBoxCaptionPlacementAndHeight) {
  EXPECT_EQ(CheckBoxCaptionLeft(16, 8), 28);
  EXPECT_EQ(CheckBoxMeasureHeight(16, 12), 20);
  EXPECT_EQ(CheckBoxMeasureHeight(16, 45), 49);
  EXPECT_EQ(CheckBoxCaptionOffset(16, 12), 2);
  EXPECT_EQ(CheckBoxCaptionOffset(16, 45), 0);
}

TEST(ControlsTest, CheckBoxHeightFromItsMeasuredCaption) {
  tavrix_test::FakeToolkit measurer;
  const FontSpec font{u"QF Text", 12, 400};  // lines 15 high
  // One line: the 16-pixel box is taller; two lines: 30.
  EXPECT_EQ(MeasureCheckBoxHeight(measurer, font, u"Set as default browser", 395, {16, 16}, 8), 20);
  // The newline forces two 15-pixel lines, and the 30-pixel caption outgrows the 16-pixel box,
  // giving 4 + 30.
  EXPECT_EQ(MeasureCheckBoxHeight(measurer, font, u"line one\nline two", 395, {16, 16}, 8), 34);
}

TEST(ControlsTest, ProgressFillsIntegerColumns) {
  struct Case {
    int width, low, high, pos, filled;
  };
  // Expected values truncate: 491 × 37 / 100 = 181.67 gives 181.
  const Case cases[] = {
      {393, 0, 100, 37, 145},  // 393 × 37 / 100 = 145.41
      {393, 0, 100, 0, 0},     {393, 0, 100, 100, 393},
      {491, 0, 100, 37, 181},  {393, 0, 0, 0, 0},                     // empty range: nothing, no division by zero
      {393, 0, 100, 150, 393},                                        // never past the bar
      {393, 0, 100, -5, 0},    {2000000000, 0, 100, 99, 1980000000},  // no 32-bit overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressFilledWidth(c.width, c.low, c.high, c.pos), c.filled) << c.width << " " << c.pos;
  }
  const ProgressPieces pieces = ProgressBarPieces(393, 4, 145);
  EXPECT_EQ(pieces.fill, (Rect{0, 0, 145, 4}));
  EXPECT_EQ(pieces.track, (Rect{145, 0, 393, 4}));
  // At 0 filled only the track is set, and at the full width only the fill.
  EXPECT_TRUE(ProgressBarPieces(393, 4, 0).fill.IsEmpty());
  EXPECT_TRUE(ProgressBarPieces(393, 4, 393).track.IsEmpty());
}

TEST(ControlsTest, ProgressBarModelReportsItsAccessibleValue) {
  ProgressBarModel bar;
  bar.SetRange(0, 100);
  bar.SetPos(37);
  EXPECT_EQ(bar.GetPos(), 37);
  EXPECT_EQ(bar.accessible_value(), u"37%");
  EXPECT_EQ(bar.FilledWidth(393), 145);
  // 120 lies past the 0..100 range, so SetPos stores 100.
  bar.SetPos(120);
  EXPECT_EQ(bar.accessible_value(), u"100%");
  // These pin the enum to the role numbers that the header names as the system's.
  EXPECT_EQ(static_cast<int>(AccessibleRole::kPushButton), 43);
  EXPECT_EQ(static_cast<int>(AccessibleRole::kLink), 30);
  EXPECT_EQ(static_cast<int>(AccessibleRole::kProgressBar), 48);
}

}  // namespace
}  // namespace lite_installer
