#include "ui/layout.h"

#include <gtest/gtest.h>

#include "support/windows_version.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

using tavrix_test::FixedParams;

constexpr int kWin10 = kWindowsVersionIndexWin10;
constexpr int kWin7 = 4;

TEST(LayoutTest, TypeCountsTheOfferedCheckboxes) {
  struct Case {
    const char* params;
    int type;
  };
  const Case cases[] = {
      {"", 3},        {"def=1", 2}, {"def=2", 2}, {"stat=1", 1}, {"statpromo=false", 1}, {"def=1&stat=2", 0},
      {"def=yes", 3},  // not a choice: the checkbox is offered
  };
  for (const Case& c : cases) {
    FixedParams params(c.params);
    EXPECT_EQ(ComputeLayoutType(&params), c.type) << c.params;
  }
  EXPECT_EQ(ComputeLayoutType(nullptr), 3);
}

TEST(LayoutTest, EveryRectangleAtScaleOne) {
  const Rect kEmpty{};
  struct Case {
    LayoutRect which;
    int type;
    Rect expected;
  };
  const Case cases[] = {
      {LayoutRect::kHeading, 3, {61, 99, 473, 358}},
      {LayoutRect::kSendStatistics, 3, {59, 207, 454, 428}},
      {LayoutRect::kSendStatistics, 2, {59, 207, 454, 428}},
      {LayoutRect::kSendStatistics, 1, kEmpty},
      {LayoutRect::kSendStatistics, 0, kEmpty},
      {LayoutRect::kMakeDefault, 1, {59, 207, 454, 428}},
      {LayoutRect::kMakeDefault, 3, {59, 267, 454, 428}},
      {LayoutRect::kMakeDefault, 2, kEmpty},
      {LayoutRect::kMakeDefault, 0, kEmpty},
      {LayoutRect::kInstallButton, 3, {61, 333, 801, 428}},
      {LayoutRect::kCloseButton, 3, {767, 11, 801, 428}},
      {LayoutRect::kMinimizeButton, 3, {723, 11, 801, 428}},
      {LayoutRect::kLogo, 3, {61, 41, 273, 79}},
      {LayoutRect::kLicenseNote, 3, {557, 333, 759, 428}},
      {LayoutRect::kProgressBar, 3, {61, 358, 454, 363}},
      {LayoutRect::kStageText, 3, {61, 372, 454, 428}},
      {LayoutRect::kTaskbarPin, 3, kEmpty},
  };
  for (bool dark : {false, true}) {
    for (const Case& c : cases) {
      std::unique_ptr<InstallationWindowLayout> layout;
      if (dark) {
        layout = std::make_unique<InstallationWindowLayoutDarkTheme>(kWin10, nullptr, nullptr, c.type);
      } else {
        layout = std::make_unique<InstallationWindowLayoutNewIdentity>(kWin10, nullptr, nullptr, c.type);
      }
      EXPECT_EQ(layout->GetRect(c.which), c.expected) << static_cast<int>(c.which) << " type " << c.type;
    }
  }
}

TEST(LayoutTest, SkippedFirstScreenMovesTheHeadingDown) {
  tavrix_test::Brand brand(
      R"({"overridden_features": {"InstallerNewIdentity2024": {"params": {"firstScreenOff": true}}}})");
  FixedParams both_choices("def=1&stat=1");
  FixedParams one_choice("def=1");
  EXPECT_EQ(InstallationWindowLayoutNewIdentity(kWin10, &brand.info, &both_choices, 0).GetRect(LayoutRect::kHeading),
            (Rect{61, 147, 473, 358}));
  // Without both choices the first screen is shown.
  EXPECT_EQ(InstallationWindowLayoutNewIdentity(kWin10, &brand.info, &one_choice, 2).GetRect(LayoutRect::kHeading),
            (Rect{61, 99, 473, 358}));
  FixedParams first("first=1&def=2&stat=2");
  EXPECT_EQ(InstallationWindowLayoutNewIdentity(kWin10, nullptr, &first, 0).GetRect(LayoutRect::kHeading).top, 147);
}

TEST(LayoutTest, ScaledRectanglesTruncateEachCoordinate) {
  InstallationWindowLayoutNewIdentity layout(kWin10, nullptr, nullptr, 3);
  EXPECT_EQ(layout.GetScaledRect(LayoutRect::kProgressBar, 1.5), (Rect{91, 537, 681, 544}));
  EXPECT_EQ(layout.GetScaledRect(LayoutRect::kMakeDefault, 1.25), (Rect{73, 333, 567, 535}));
  EXPECT_EQ(layout.GetScaledRect(LayoutRect::kCloseButton, 2.0), (Rect{1534, 22, 1602, 856}));
}

TEST(LayoutTest, WindowSizeCornersGapsAndShadowInset) {
  InstallationWindowLayoutNewIdentity light(kWin10, nullptr, nullptr, 3);
  InstallationWindowLayoutDarkTheme dark(kWin10, nullptr, nullptr, 3);
  InstallationWindowLayoutNewIdentity light7(kWin7, nullptr, nullptr, 3);
  EXPECT_EQ(light.width(), 802);
  EXPECT_EQ(light.height(), 430);
  EXPECT_EQ(light.GetCornerRadius(), 9);
  EXPECT_EQ(light7.GetCornerRadius(), 0);
  EXPECT_EQ(InstallationWindowLayoutNewIdentity(kWindowsVersionIndexWin8, nullptr, nullptr, 3).GetCornerRadius(), 9);
  EXPECT_EQ(light.GetCheckBoxCaptionGap(), 8);
  EXPECT_EQ(light.GetCheckBoxFocusPadding(), (Point{5, 5}));
  EXPECT_EQ(light.GetShadowInset(), 1);
  EXPECT_EQ(dark.GetShadowInset(), 0);
  EXPECT_FALSE(light.is_dark());
  EXPECT_TRUE(dark.is_dark());
}

TEST(LayoutTest, ShadowPiecesTileTheFrameAroundTheWindow) {
  // Window 802 × 430, margin 8, inset 1: c = 17.
  const int w = 802, h = 430, m = 8, inset = 1;
  const auto rects = ShadowPieceRects(w, h, m, inset);
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kTopLeft)], (Rect{0, 0, 17, 17}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kTop)], (Rect{17, 0, 801, 9}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kTopRight)], (Rect{801, 0, 818, 17}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kRight)], (Rect{809, 17, 818, 429}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kBottomRight)], (Rect{801, 429, 818, 446}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kBottom)], (Rect{17, 437, 801, 446}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kBottomLeft)], (Rect{0, 429, 17, 446}));
  EXPECT_EQ(rects[static_cast<int>(ShadowPiece::kLeft)], (Rect{0, 17, 9, 429}));
  // Every piece lies inside the shadow image.
  for (const Rect& r : rects) {
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, w + 2 * m);
    EXPECT_LE(r.bottom, h + 2 * m);
    EXPECT_FALSE(r.IsEmpty());
  }
}

}  // namespace
}  // namespace lite_installer
