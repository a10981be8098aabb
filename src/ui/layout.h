// The installation window's geometry: every rectangle in design pixels of
// an 802 × 430 window (border 1 included), before the UI scale factor.
//
// Two layouts exist and differ only in the shadow inset: the new-identity
// layout (light theme) and the dark-theme layout. The theme rule that picks
// the dark theme picks the dark layout (CreateLayout).
//
// A rectangle given in design values (x, y, r, btm) becomes
// (x + b, y + b, r', btm') with r' = r + b when r + b < W − b, else r, and
// btm' = btm + b when btm + b < H − 2b, else btm (b the border, W × H the
// window). Rectangles are scaled coordinate by coordinate when used.
#pragma once

#include <array>
#include <memory>

#include "ui/geometry.h"

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {

// Layout type 0..3: 1 when the parameters carry no make-default choice
// ("def", the make-default checkbox is offered) plus 2 when they carry no
// statistics choice (the send-statistics checkbox is offered). `params` may
// be null (both offered).
int ComputeLayoutType(const DistribInfoParams* params);

// The layout's rectangles, by the control or picture they place.
enum class LayoutRect {
  kHeading,         // control 107
  kSendStatistics,  // checkbox 110
  kMakeDefault,     // checkbox 109
  kInstallButton,   // button 1: only the origin is used
  kCloseButton,     // button 213: only the origin is used
  kMinimizeButton,  // button 214: only the origin is used
  kLogo,
  kLicenseNote,
  kProgressBar,  // control 215
  kStageText,    // control 224
  kTaskbarPin,   // checkbox 112: always empty
};

class InstallationWindowLayout {
 public:
  InstallationWindowLayout(int windows_version, const BrandPackageInfo* brand, const DistribInfoParams* params,
                           int type);
  virtual ~InstallationWindowLayout();
  InstallationWindowLayout(const InstallationWindowLayout&) = delete;
  InstallationWindowLayout& operator=(const InstallationWindowLayout&) = delete;

  virtual bool is_dark() const { return false; }
  int type() const { return type_; }
  int windows_version() const { return windows_version_; }

  int border() const { return 1; }
  int width() const { return 800 + 2 * border(); }   // 802
  int height() const { return 428 + 2 * border(); }  // 430

  // The rectangle after the border rule, at scale 1. The heading starts at
  // y 146 (design) instead of 98 when the first screen is skipped.
  Rect GetRect(LayoutRect which) const;
  // GetRect scaled coordinate by coordinate.
  Rect GetScaledRect(LayoutRect which, double scale) const;

  // 0 before Windows 8, else border + 8 (9).
  int GetCornerRadius() const;
  int GetCheckBoxCaptionGap() const { return 8; }
  Point GetCheckBoxFocusPadding() const { return {5, 5}; }
  // How far the shadow pictures reach under the window's edge.
  virtual int GetShadowInset() const = 0;

 protected:
  // The border rule applied to a design rectangle.
  Rect Place(int x, int y, int r, int btm) const;

 private:
  int windows_version_;
  bool first_screen_skipped_;
  int type_;
};

class InstallationWindowLayoutNewIdentity : public InstallationWindowLayout {
 public:
  using InstallationWindowLayout::InstallationWindowLayout;
  int GetShadowInset() const override { return border(); }
};

class InstallationWindowLayoutDarkTheme : public InstallationWindowLayout {
 public:
  using InstallationWindowLayout::InstallationWindowLayout;
  bool is_dark() const override { return true; }
  int GetShadowInset() const override { return 0; }
};

// The dark layout when the dark theme is on (IsDarkThemeEnabled), else the
// new-identity layout. `brand` and `params` may be null.
std::shared_ptr<InstallationWindowLayout> CreateLayout(int windows_version, const BrandPackageInfo* brand,
                                                       const DistribInfoParams* params, int type);

// The eight pieces of a window shadow, in the order of their pictures.
enum class ShadowPiece { kTopLeft, kTopRight, kBottomRight, kBottomLeft, kLeft, kTop, kRight, kBottom };
inline constexpr int kShadowPieceCount = 8;

// Where each piece is stretched inside the shadow image, which is `margin`
// larger than the window (width × height) on every side; `inset` is how far
// the pictures reach under the window (already scaled).
Rect ShadowPieceRect(ShadowPiece piece, int width, int height, int margin, int inset);
std::array<Rect, kShadowPieceCount> ShadowPieceRects(int width, int height, int margin, int inset);

}  // namespace lite_installer
