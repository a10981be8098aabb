#include "ui/layout.h"

#include "config/distrib_info_params.h"
#include "support/windows_version.h"

namespace lite_installer {

int ComputeLayoutType(const DistribInfoParams* params) {
  int type = 0;
  if (!params || !params->GetMakeDefault()) type += 1;
  if (!params || !params->GetSendStatistics()) type += 2;
  return type;
}

InstallationWindowLayout::InstallationWindowLayout(int windows_version, const BrandPackageInfo* brand,
                                                   const DistribInfoParams* params, int type)
    : windows_version_(windows_version),
      first_screen_skipped_(params && IsFirstScreenOff(brand, *params)),
      type_(type) {}

InstallationWindowLayout::~InstallationWindowLayout() = default;

Rect InstallationWindowLayout::Place(int x, int y, int r, int btm) const {
  const int b = border();
  const int right = r + b < width() - b ? r + b : r;
  const int bottom = btm + b < height() - 2 * b ? btm + b : btm;
  return {x + b, y + b, right, bottom};
}

Rect InstallationWindowLayout::GetRect(LayoutRect which) const {
  const int b = border();
  const int full_right = width() - b;
  const int full_bottom = height() - 2 * b;
  switch (which) {
    case LayoutRect::kHeading: {
      const int progress_top = GetRect(LayoutRect::kProgressBar).top;
      return Place(60, first_screen_skipped_ ? 146 : 98, 472, progress_top - b);
    }
    case LayoutRect::kSendStatistics:
      if (type_ == 2 || type_ == 3) return Place(58, 206, 453, full_bottom);
      return {};
    case LayoutRect::kMakeDefault:
      if (type_ == 1) return Place(58, 206, 453, full_bottom);
      if (type_ == 3) return Place(58, 266, 453, full_bottom);
      return {};
    case LayoutRect::kInstallButton:
      return Place(60, 332, full_right, full_bottom);
    case LayoutRect::kCloseButton:
      return Place(766, 10, full_right, full_bottom);
    case LayoutRect::kMinimizeButton:
      return Place(722, 10, full_right, full_bottom);
    case LayoutRect::kLogo:
      return Place(60, 40, 272, 78);
    case LayoutRect::kLicenseNote:
      return Place(556, 332, 758, full_bottom);
    case LayoutRect::kProgressBar:
      return Place(60, 357, 453, 362);
    case LayoutRect::kStageText:
      return Place(60, 371, 453, full_bottom);
    case LayoutRect::kTaskbarPin:
      return {};
  }
  return {};
}

Rect InstallationWindowLayout::GetScaledRect(LayoutRect which, double scale) const {
  return ScaleRect(GetRect(which), scale);
}

int InstallationWindowLayout::GetCornerRadius() const {
  return windows_version_ < kWindowsVersionIndexWin8 ? 0 : border() + 8;
}

std::shared_ptr<InstallationWindowLayout> CreateLayout(int windows_version, const BrandPackageInfo* brand,
                                                       const DistribInfoParams* params, int type) {
  if (IsDarkThemeEnabled(brand, params)) {
    return std::make_shared<InstallationWindowLayoutDarkTheme>(windows_version, brand, params, type);
  }
  return std::make_shared<InstallationWindowLayoutNewIdentity>(windows_version, brand, params, type);
}

Rect ShadowPieceRect(ShadowPiece piece, int w, int h, int m, int inset) {
  const int c = 2 * m + inset;
  switch (piece) {
    case ShadowPiece::kTopLeft:
      return {0, 0, c, c};
    case ShadowPiece::kTop:
      return {c, 0, w - inset, m + inset};
    case ShadowPiece::kTopRight:
      return {w - inset, 0, w + 2 * m, c};
    case ShadowPiece::kRight:
      return {m + w - inset, c, w + 2 * m, h - inset};
    case ShadowPiece::kBottomRight:
      return {w - inset, h - inset, w + 2 * m, h + 2 * m};
    case ShadowPiece::kBottom:
      return {c, m + h - inset, w - inset, h + 2 * m};
    case ShadowPiece::kBottomLeft:
      return {0, h - inset, c, h + 2 * m};
    case ShadowPiece::kLeft:
      return {0, c, m + inset, h - inset};
  }
  return {};
}

std::array<Rect, kShadowPieceCount> ShadowPieceRects(int width, int height, int margin, int inset) {
  std::array<Rect, kShadowPieceCount> rects;
  for (int i = 0; i < kShadowPieceCount; ++i) {
    rects[i] = ShadowPieceRect(static_cast<ShadowPiece>(i), width, height, margin, inset);
  }
  return rects;
}

}  // namespace lite_installer
