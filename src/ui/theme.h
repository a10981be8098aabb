// The installation window's theme: every colour, opacity, font and picture
// of the window, light or dark.
//
// The dark theme is on when the brand enables it and the parameters or the
// desktop ask for it (IsDarkThemeEnabled, config/distrib_info_params.h):
// no brand or the brand feature off gives light; "darktheme" present gives
// dark exactly for "1"; else the desktop's preference (dark when it prefers
// dark applications; light when it prefers light or cannot tell).
//
// Constructing a theme makes the three embedded font files available to the
// process (EmbeddedFonts); destroying it removes them.
#pragma once

#include <memory>

#include "ui/embedded_fonts.h"
#include "ui/font_spec.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/resource_bitmap.h"

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {

enum class ThemeFont {
  kHeading,        // control 107: "QF Geo Medium" 34, 500
  kBody,           // license note, license link, stage text 224: "QF Text" 13, 400
  kInstallButton,  // Install caption: "QF Geo Regular" 18, 400
  kSmall,          // checkbox captions, privacy-policy link: "QF Text" 12, 400
};

enum class ThemeText {
  kHeading,
  kStageText,
  kLicenseNote,
  kCheckBoxCaption,
  kLicenseLink,
  kPrivacyLink,
  kInstallCaption,
};

// A text colour blended at `opacity` (0..255) over what lies below.
struct TextStyle {
  Color color;
  int opacity = 255;
  bool operator==(const TextStyle&) const = default;
};

enum class ThemeImage {
  kCheckBox,               // six 16 × 16 frames
  kInstallButton,          // three 140 × 48 frames
  kProgressFill,           // 393 × 4
  kProgressTrack,          // 393 × 4
  kLogo,                   // 160 × 22
  kPromoSlide,             // 802 × 430
  kFirstScreenBackground,  // 802 × 430
  kCloseButton,            // three 20 × 20 frames
  kMinimizeButton,         // three 20 × 20 frames
  kMinimizePlaceholder,    // 20 × 20
  kShadowTopLeft,
  kShadowTopRight,
  kShadowBottomRight,
  kShadowBottomLeft,
  kShadowLeft,
  kShadowTop,
  kShadowRight,
  kShadowBottom,
};

class InstallationWindowThemeBase {
 public:
  // `brand` and `params` may be null; `fonts` null loads no font (tests of
  // the pure values).
  InstallationWindowThemeBase(int windows_version, const BrandPackageInfo* brand, const DistribInfoParams* params,
                              std::shared_ptr<const InstallationWindowLayout> layout, FontLoader* fonts);
  virtual ~InstallationWindowThemeBase();
  InstallationWindowThemeBase(const InstallationWindowThemeBase&) = delete;
  InstallationWindowThemeBase& operator=(const InstallationWindowThemeBase&) = delete;

  virtual bool is_dark() const { return false; }

  // The picture pair of a role (1x id 0 when the theme has only the 2x
  // picture). Depends on the brand's UI language (Russian, 1049, has its own
  // logo and slides), the Windows release (before Windows 8 its own
  // backgrounds, slides and shadow corners) and whether the first screen is
  // skipped (IsFirstScreenOff).
  virtual ImagePair GetImage(ThemeImage role) const;
  virtual TextStyle GetTextStyle(ThemeText role) const;
  // The font of a role at `scale`.
  FontSpec GetFont(ThemeFont role, double scale) const;

  Color GetBackdropColor() const { return {207, 207, 207}; }
  int GetHeadingStringId() const { return 410; }
  int GetMakeDefaultStringId() const { return 426; }
  bool IsLicenseNoteCentered() const { return true; }
  int GetLicenseNoteLineGap() const { return 1; }

  const InstallationWindowLayout& layout() const { return *layout_; }
  std::shared_ptr<const InstallationWindowLayout> shared_layout() const { return layout_; }
  const EmbeddedFonts& fonts() const { return fonts_; }

 protected:
  bool IsRussian() const;
  bool IsPreWindows8() const;
  bool IsFirstScreenSkipped() const { return first_screen_skipped_; }

 private:
  int windows_version_;
  const BrandPackageInfo* brand_;
  bool first_screen_skipped_;
  std::shared_ptr<const InstallationWindowLayout> layout_;
  EmbeddedFonts fonts_;
};

class InstallationWindowDarkTheme : public InstallationWindowThemeBase {
 public:
  using InstallationWindowThemeBase::InstallationWindowThemeBase;
  bool is_dark() const override { return true; }
  ImagePair GetImage(ThemeImage role) const override;
  TextStyle GetTextStyle(ThemeText role) const override;
};

// The dark theme when the dark theme is on, else the light theme; it holds
// a share of `layout`. The rule may ask the desktop (a short-lived process);
// CreateThemeAndLayout asks once for both objects.
std::unique_ptr<InstallationWindowThemeBase> CreateTheme(int windows_version, const BrandPackageInfo* brand,
                                                         const DistribInfoParams* params,
                                                         std::shared_ptr<const InstallationWindowLayout> layout,
                                                         FontLoader* fonts);

// The window's theme and layout from one evaluation of the dark-theme rule
// (so they always match), for layout type ComputeLayoutType(params).
struct ThemeAndLayout {
  std::shared_ptr<InstallationWindowLayout> layout;
  std::unique_ptr<InstallationWindowThemeBase> theme;
};
ThemeAndLayout CreateThemeAndLayout(int windows_version, const BrandPackageInfo* brand, const DistribInfoParams* params,
                                    FontLoader* fonts);
// The same with the rule's answer given.
ThemeAndLayout CreateThemeAndLayout(bool dark, int windows_version, const BrandPackageInfo* brand,
                                    const DistribInfoParams* params, FontLoader* fonts);

}  // namespace lite_installer
