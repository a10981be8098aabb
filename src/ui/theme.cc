/*
 * Maps installation-window roles to image resource id pairs, text styles and fonts. A light base
 * theme and a dark theme that overrides the images and text styles share this mapping. The answers
 * depend on the brand's language, the Windows version index and whether the first screen is
 * skipped, all fixed at construction. The factory functions pick the theme class from the
 * dark-theme switch, and CreateThemeAndLayout also builds the matching layout, which the theme
 * then shares.
 */
#include "ui/theme.h"

#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "support/windows_version.h"
#include "ui/ui_strings.h"

namespace lite_installer {

// Without params the first screen counts as not skipped; IsFirstScreenOff is consulted only when
// params is non-null. The layout's ownership is shared.
InstallationWindowThemeBase::InstallationWindowThemeBase(int windows_version, const BrandPackageInfo* brand,
                                                         const DistribInfoParams* params,
                                                         std::shared_ptr<const InstallationWindowLayout> layout,
                                                         FontLoader* fonts)
    : windows_version_(windows_version),
      brand_(brand),
      first_screen_skipped_(params && IsFirstScreenOff(brand, *params)),
      layout_(std::move(layout)),
      fonts_(fonts) {}

InstallationWindowThemeBase::~InstallationWindowThemeBase() = default;

// A null brand counts as not Russian, so a theme without a brand gets the non-Russian images.
bool InstallationWindowThemeBase::IsRussian() const { return brand_ && brand_->language_id() == kUiLanguageRussian; }

bool InstallationWindowThemeBase::IsPreWindows8() const { return windows_version_ < kWindowsVersionIndexWin8; }

// Each role maps to a pair of resource ids. The pair varies only with language, Windows version
// and the first-screen flag.
ImagePair InstallationWindowThemeBase::GetImage(ThemeImage role) const {
  const bool ru = IsRussian();
  const bool pre8 = IsPreWindows8();
  switch (role) {
    case ThemeImage::kCheckBox:
      return {2019, 2020};
    case ThemeImage::kInstallButton:
      return {2270, 0};
    case ThemeImage::kProgressFill:
      return {2038, 2039};
    case ThemeImage::kProgressTrack:
      return {2040, 2041};
    case ThemeImage::kLogo:
      return ru ? ImagePair{2273, 2274} : ImagePair{2271, 2272};
    case ThemeImage::kPromoSlide:
      if (pre8) return ru ? ImagePair{2027, 2028} : ImagePair{2025, 2026};
      return ru ? ImagePair{2074, 2075} : ImagePair{2072, 2073};
    case ThemeImage::kFirstScreenBackground:
      // When the first screen is skipped, a separate background set is used, then chosen by
      // Windows version.
      if (IsFirstScreenSkipped()) return pre8 ? ImagePair{2328, 2329} : ImagePair{2330, 2331};
      return pre8 ? ImagePair{2021, 2022} : ImagePair{2068, 2069};
    case ThemeImage::kCloseButton:
      return {2030, 2031};
    case ThemeImage::kMinimizeButton:
      return {2034, 2035};
    case ThemeImage::kMinimizePlaceholder:
      return {2036, 2037};
    case ThemeImage::kShadowTopLeft:
    case ThemeImage::kShadowTopRight:
    case ThemeImage::kShadowBottomRight:
    case ThemeImage::kShadowBottomLeft: {
      // The offset relies on the four corner enumerators being consecutive in this order.
      // kShadowBottomRight is 2, giving {2293, 2297} before Windows 8 and {2277, 2285} from it on.
      const int corner = static_cast<int>(role) - static_cast<int>(ThemeImage::kShadowTopLeft);
      return pre8 ? ImagePair{2291 + corner, 2295 + corner} : ImagePair{2275 + corner, 2283 + corner};
    }
    case ThemeImage::kShadowLeft:
    case ThemeImage::kShadowTop:
    case ThemeImage::kShadowRight:
    case ThemeImage::kShadowBottom: {
      // Edges use the same offset scheme but do not depend on the Windows version: kShadowTop is
      // 1, giving {2280, 2288}.
      const int edge = static_cast<int>(role) - static_cast<int>(ThemeImage::kShadowLeft);
      return {2279 + edge, 2287 + edge};
    }
  }
  // Reached only for a value outside the enumerators, which gets the empty pair.
  return {};
}

// The dark theme fills only the second id of each pair and leaves the first at 0.
ImagePair InstallationWindowDarkTheme::GetImage(ThemeImage role) const {
  const bool ru = IsRussian();
  const bool pre8 = IsPreWindows8();
  switch (role) {
    case ThemeImage::kCheckBox:
      return {0, 2311};
    case ThemeImage::kInstallButton:
      return {0, 2306};
    case ThemeImage::kProgressFill:
      return {0, 2312};
    case ThemeImage::kProgressTrack:
      return {0, 2313};
    case ThemeImage::kLogo:
      return {0, ru ? 2315 : 2314};
    case ThemeImage::kPromoSlide:
      // Base 2302, plus 1 for Russian and 2 from Windows 8 on, so Russian from Windows 8 on gets
      // 2305.
      return {0, 2302 + (ru ? 1 : 0) + (pre8 ? 0 : 2)};
    case ThemeImage::kFirstScreenBackground:
      // Base 2300, plus 1 from Windows 8 on and 32 when the first screen is skipped, so Windows 8
      // or later with the screen skipped gives 2333.
      return {0, 2300 + (pre8 ? 0 : 1) + (IsFirstScreenSkipped() ? 32 : 0)};
    case ThemeImage::kCloseButton:
      return {0, 2307};
    case ThemeImage::kMinimizeButton:
      return {0, 2309};
    case ThemeImage::kMinimizePlaceholder:
      return {0, 2310};
    case ThemeImage::kShadowTopLeft:
    case ThemeImage::kShadowTopRight:
    case ThemeImage::kShadowBottomRight:
    case ThemeImage::kShadowBottomLeft: {
      const int corner = static_cast<int>(role) - static_cast<int>(ThemeImage::kShadowTopLeft);
      // Corners start at 2324 before Windows 8 and at 2316 from it on, with the same enumerator
      // offset as in the base theme.
      return {0, (pre8 ? 2324 : 2316) + corner};
    }
    case ThemeImage::kShadowLeft:
    case ThemeImage::kShadowTop:
    case ThemeImage::kShadowRight:
    case ThemeImage::kShadowBottom: {
      const int edge = static_cast<int>(role) - static_cast<int>(ThemeImage::kShadowLeft);
      return {0, 2320 + edge};
    }
  }
  return {};
}

// Each text role gets a colour and a second value. Roles that share a case share a style, and the
// fallback matches the heading.
TextStyle InstallationWindowThemeBase::GetTextStyle(ThemeText role) const {
  switch (role) {
    case ThemeText::kHeading:
    case ThemeText::kPrivacyLink:
      return {kBlack, 255};
    case ThemeText::kStageText:
    case ThemeText::kCheckBoxCaption:
    case ThemeText::kLicenseLink:
      return {kBlack, 168};
    case ThemeText::kLicenseNote:
      return {kBlack, 115};
    case ThemeText::kInstallCaption:
      return {kWhite, 255};
  }
  return {kBlack, 255};
}

// The base styles mirrored: the colours swap, so the install caption turns black, and the second
// values become 178 and 122 instead of 168 and 115.
TextStyle InstallationWindowDarkTheme::GetTextStyle(ThemeText role) const {
  switch (role) {
    case ThemeText::kHeading:
    case ThemeText::kPrivacyLink:
      return {kWhite, 255};
    case ThemeText::kStageText:
    case ThemeText::kCheckBoxCaption:
    case ThemeText::kLicenseLink:
      return {kWhite, 178};
    case ThemeText::kLicenseNote:
      return {kWhite, 122};
    case ThemeText::kInstallCaption:
      return {kBlack, 255};
  }
  return {kWhite, 255};
}

// Every role gets a face, two numbers and the caller's scale through MakeFontSpec. An unknown role
// falls back to the body font.
FontSpec InstallationWindowThemeBase::GetFont(ThemeFont role, double scale) const {
  switch (role) {
    case ThemeFont::kHeading:
      return MakeFontSpec(kFontQfGeoMedium, 34, 500, scale);
    case ThemeFont::kBody:
      return MakeFontSpec(kFontQfText, 13, 400, scale);
    case ThemeFont::kInstallButton:
      return MakeFontSpec(kFontQfGeoRegular, 18, 400, scale);
    case ThemeFont::kSmall:
      return MakeFontSpec(kFontQfText, 12, 400, scale);
  }
  return MakeFontSpec(kFontQfText, 13, 400, scale);
}

// Only the theme is built here; the given layout is passed through unchanged, whatever its class.
std::unique_ptr<InstallationWindowThemeBase> CreateTheme(int windows_version, const BrandPackageInfo* brand,
                                                         const DistribInfoParams* params,
                                                         std::shared_ptr<const InstallationWindowLayout> layout,
                                                         FontLoader* fonts) {
  if (IsDarkThemeEnabled(brand, params)) {
    return std::make_unique<InstallationWindowDarkTheme>(windows_version, brand, params, std::move(layout), fonts);
  }
  return std::make_unique<InstallationWindowThemeBase>(windows_version, brand, params, std::move(layout), fonts);
}

ThemeAndLayout CreateThemeAndLayout(bool dark, int windows_version, const BrandPackageInfo* brand,
                                    const DistribInfoParams* params, FontLoader* fonts) {
  ThemeAndLayout result;
  const int type = ComputeLayoutType(params);
  // The layout is created first because the theme's constructor receives result.layout; in the
  // other order the theme would get an empty pointer. Each branch pairs a layout class with its
  // theme class.
  if (dark) {
    result.layout = std::make_shared<InstallationWindowLayoutDarkTheme>(windows_version, brand, params, type);
    result.theme = std::make_unique<InstallationWindowDarkTheme>(windows_version, brand, params, result.layout, fonts);
  } else {
    result.layout = std::make_shared<InstallationWindowLayoutNewIdentity>(windows_version, brand, params, type);
    result.theme = std::make_unique<InstallationWindowThemeBase>(windows_version, brand, params, result.layout, fonts);
  }
  return result;
}

// Takes dark from IsDarkThemeEnabled, so the choice agrees with CreateTheme.
ThemeAndLayout CreateThemeAndLayout(int windows_version, const BrandPackageInfo* brand, const DistribInfoParams* params,
                                    FontLoader* fonts) {
  return CreateThemeAndLayout(IsDarkThemeEnabled(brand, params), windows_version, brand, params, fonts);
}

}  // namespace lite_installer
