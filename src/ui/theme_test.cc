/*
 * Tests how the installation window's theme is chosen and what it supplies. The first group checks
 * which theme the rule picks from the brand, the parameters and the desktop, and that the combined
 * and separate factories agree. The next group checks the picture pair each role gets in each
 * variant, the design sizes and the text styles. The last group checks fonts by scale and the
 * loading of the embedded font files against a swapped-in resource table. Brands are built from
 * JSON text and parameters from a query string, and both are passed as pointers that must outlive
 * the factory call.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include "support/logging.h"
#include "support/windows_version.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"
#include "ui/ui_images.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::Brand;
using tavrix_test::FixedParams;

// kWin10 stands for a Windows 8 or later release throughout, so its variants get the later
// pictures.
constexpr int kWin10 = kWindowsVersionIndexWin10;
// Used as the release before Windows 8: Name labels it "pre-8", and the light7 and dark7 rows
// expect their own slides, backgrounds and shadow corners.
constexpr int kWin7 = 4;

// Brand JSON that turns the InstallerDarkTheme2024 feature on or off. With it off, or absent as in
// "{}", the theme stays light whatever the parameters and the desktop ask for.
constexpr char kDarkOn[] = R"({"overridden_features": {"InstallerDarkTheme2024": {"enabled": true}}})";
constexpr char kDarkOff[] = R"({"overridden_features": {"InstallerDarkTheme2024": {"enabled": false}}})";

// The desktop answers nothing unless a case sets the override: no GTK
// theme, no gsettings, no settings files.
class DesktopWithoutPreference : public ::testing::Test {
 protected:
  // A ScopedEnv given nullopt removes the variable for the fixture's life. PATH set to the empty
  // temp directory leaves no desktop tool to find, and XDG_CONFIG_HOME set to it leaves no
  // settings files to read.
  DesktopWithoutPreference()
      : dev_("TAVRIX_DEV_APPS_THEME", std::nullopt),
        gtk_("GTK_THEME", std::nullopt),
        path_("PATH", dir_.path().string()),
        config_("XDG_CONFIG_HOME", dir_.path().string()) {}
  // Declared before the ScopedEnv members, so it is built before path_ and config_ take its path
  // and removed only after they restore the variables.
  tavrix_test::ScopedTempDir dir_;
  ScopedEnv dev_, gtk_, path_, config_;
};

using ThemeChoiceTest = DesktopWithoutPreference;

TEST_F(ThemeChoiceTest, DarkOnlyWhenTheBrandAllowsItAndParametersOrDesktopAskForIt) {
  struct Case {
    const char* brand;  // null: no brand
    const char* params;
    const char* desktop;  // TAVRIX_DEV_APPS_THEME, null: no answer
    bool dark;
  };
  // The rows trace the rule. With no brand, the feature off or the feature missing, the theme is
  // light even with darktheme=1 and a dark desktop. With the feature on, a present darktheme
  // decides alone: only the exact "1" is dark, so "11", "true" and the empty value are light, and
  // "1" beats a light desktop. Without darktheme, the desktop decides, and no answer means light.
  const Case cases[] = {
      {nullptr, "darktheme=1", "dark", false},
      {kDarkOff, "darktheme=1", "dark", false},
      {"{}", "darktheme=1", "dark", false},
      {kDarkOn, "darktheme=1", "light", true},
      {kDarkOn, "darktheme=0", "dark", false},
      {kDarkOn, "darktheme=11", "dark", false},
      {kDarkOn, "darktheme=true", "dark", false},
      {kDarkOn, "darktheme=", "dark", false},
      {kDarkOn, "", "dark", true},
      {kDarkOn, "", "light", false},
      {kDarkOn, "", nullptr, false},
  };
  for (const Case& c : cases) {
    // Set for this iteration only and restored before the next case, so one case's desktop answer
    // never leaks into the next.
    ScopedEnv desktop("TAVRIX_DEV_APPS_THEME", c.desktop ? std::optional<std::string>(c.desktop) : std::nullopt);
    std::optional<Brand> brand;
    if (c.brand) brand.emplace(c.brand);
    FixedParams params(c.params);
    // info points into the Brand held by the optional, which lives until the end of the iteration,
    // past every factory call that reads it.
    const BrandPackageInfo* info = brand ? &brand->info : nullptr;
    // A null font loader loads no font, so the case tests only the choice.
    const ThemeAndLayout look = CreateThemeAndLayout(kWin10, info, &params, nullptr);
    const std::string label =
        std::string(c.brand ? c.brand : "no brand") + " / " + c.params + " / " + (c.desktop ? c.desktop : "none");
    EXPECT_EQ(look.theme->is_dark(), c.dark) << label;
    EXPECT_EQ(look.layout->is_dark(), c.dark) << label;
    // The layout's shadow inset follows the same choice: 0 when dark, 1 when light.
    EXPECT_EQ(look.layout->GetShadowInset(), c.dark ? 0 : 1) << label;
    // The theme holds the very layout object returned beside it, not a copy, so theme and layout
    // cannot disagree.
    EXPECT_EQ(&look.theme->layout(), look.layout.get());
    // The separate factories follow the same rule.
    auto layout = CreateLayout(kWin10, info, &params, 3);
    EXPECT_EQ(layout->is_dark(), c.dark) << label;
    EXPECT_EQ(CreateTheme(kWin10, info, &params, layout, nullptr)->is_dark(), c.dark) << label;
  }
}

TEST_F(ThemeChoiceTest, LayoutTypeFollowsTheParameters) {
  FixedParams params("def=1");
  // def=1 alone gives layout type 2 through ComputeLayoutType; no brand is needed for it.
  EXPECT_EQ(CreateThemeAndLayout(kWin10, nullptr, &params, nullptr).layout->type(), 2);
}

// One theme variant, made of the four inputs GetImage depends on.
struct Variant {
  bool dark;
  bool russian;
  int windows_version;
  bool skipped;
};

// Label for failure messages; for example {true, true, kWin10, true} gives "dark ru skipped".
std::string Name(const Variant& v) {
  return std::string(v.dark ? "dark" : "light") + (v.russian ? " ru" : "") +
         (v.windows_version < kWindowsVersionIndexWin8 ? " pre-8" : "") + (v.skipped ? " skipped" : "");
}

using ThemeImagesTest = DesktopWithoutPreference;

TEST_F(ThemeImagesTest, PicturePairsByThemeLanguageReleaseAndSkippedFirstScreen) {
  struct Case {
    ThemeImage role;
    Variant variant;
    ImagePair expected;
  };
  // Twelve variants covering each theme crossed with language, release and skipped first screen. A
  // role whose picture does not change with those inputs is checked only in the plain light and
  // dark variants.
  const Variant light{false, false, kWin10, false}, light_ru{false, true, kWin10, false},
      light7{false, false, kWin7, false}, light7_ru{false, true, kWin7, false}, light_skip{false, false, kWin10, true},
      light7_skip{false, false, kWin7, true}, dark{true, false, kWin10, false}, dark_ru{true, true, kWin10, false},
      dark7{true, false, kWin7, false}, dark7_ru{true, true, kWin7, false}, dark_skip{true, false, kWin10, true},
      dark7_skip{true, false, kWin7, true};
  // Every dark row has 1x id 0, because the dark theme has only 2x pictures. The light install
  // button is the reverse: 1x only, with 2x id 0.
  const Case cases[] = {
      {ThemeImage::kCheckBox, light, {2019, 2020}},
      {ThemeImage::kCheckBox, dark, {0, 2311}},
      {ThemeImage::kInstallButton, light, {2270, 0}},
      {ThemeImage::kInstallButton, dark, {0, 2306}},
      {ThemeImage::kProgressFill, light, {2038, 2039}},
      {ThemeImage::kProgressFill, dark, {0, 2312}},
      {ThemeImage::kProgressTrack, light, {2040, 2041}},
      {ThemeImage::kProgressTrack, dark, {0, 2313}},
      {ThemeImage::kLogo, light, {2271, 2272}},
      {ThemeImage::kLogo, light_ru, {2273, 2274}},
      {ThemeImage::kLogo, dark, {0, 2314}},
      {ThemeImage::kLogo, dark_ru, {0, 2315}},
      {ThemeImage::kPromoSlide, light, {2072, 2073}},
      {ThemeImage::kPromoSlide, light_ru, {2074, 2075}},
      {ThemeImage::kPromoSlide, light7, {2025, 2026}},
      {ThemeImage::kPromoSlide, light7_ru, {2027, 2028}},
      {ThemeImage::kPromoSlide, dark, {0, 2304}},
      {ThemeImage::kPromoSlide, dark_ru, {0, 2305}},
      {ThemeImage::kPromoSlide, dark7, {0, 2302}},
      {ThemeImage::kPromoSlide, dark7_ru, {0, 2303}},
      {ThemeImage::kFirstScreenBackground, light, {2068, 2069}},
      {ThemeImage::kFirstScreenBackground, light7, {2021, 2022}},
      {ThemeImage::kFirstScreenBackground, light_skip, {2330, 2331}},
      {ThemeImage::kFirstScreenBackground, light7_skip, {2328, 2329}},
      {ThemeImage::kFirstScreenBackground, dark, {0, 2301}},
      {ThemeImage::kFirstScreenBackground, dark7, {0, 2300}},
      {ThemeImage::kFirstScreenBackground, dark_skip, {0, 2333}},
      {ThemeImage::kFirstScreenBackground, dark7_skip, {0, 2332}},
      {ThemeImage::kCloseButton, light, {2030, 2031}},
      {ThemeImage::kCloseButton, dark, {0, 2307}},
      {ThemeImage::kMinimizeButton, light, {2034, 2035}},
      {ThemeImage::kMinimizeButton, dark, {0, 2309}},
      {ThemeImage::kMinimizePlaceholder, light, {2036, 2037}},
      {ThemeImage::kMinimizePlaceholder, dark, {0, 2310}},
      {ThemeImage::kShadowTopLeft, light, {2275, 2283}},
      {ThemeImage::kShadowTopRight, light, {2276, 2284}},
      {ThemeImage::kShadowBottomRight, light, {2277, 2285}},
      {ThemeImage::kShadowBottomLeft, light, {2278, 2286}},
      {ThemeImage::kShadowTopLeft, light7, {2291, 2295}},
      {ThemeImage::kShadowBottomLeft, light7, {2294, 2298}},
      {ThemeImage::kShadowLeft, light, {2279, 2287}},
      {ThemeImage::kShadowTop, light7, {2280, 2288}},
      {ThemeImage::kShadowRight, light, {2281, 2289}},
      {ThemeImage::kShadowBottom, light, {2282, 2290}},
      {ThemeImage::kShadowTopLeft, dark, {0, 2316}},
      {ThemeImage::kShadowBottomLeft, dark, {0, 2319}},
      {ThemeImage::kShadowTopLeft, dark7, {0, 2324}},
      {ThemeImage::kShadowBottomLeft, dark7, {0, 2327}},
      {ThemeImage::kShadowLeft, dark7, {0, 2320}},
      {ThemeImage::kShadowBottom, dark, {0, 2323}},
  };
  for (const Case& c : cases) {
    const Variant& v = c.variant;
    // The brand turns the dark feature on for every case, so the darktheme parameter alone picks
    // the theme. It also takes the interface language and firstScreenOff from the variant; a
    // Russian skipped variant, for example, gives "interface": "ru" and "firstScreenOff": true.
    std::string json = std::string(R"({"languages": {"interface": ")") + (v.russian ? "ru" : "en") + R"("},
        "overridden_features": {"InstallerDarkTheme2024": {"enabled": true},
        "InstallerNewIdentity2024": {"params": {"firstScreenOff": )" +
                       (v.skipped ? "true" : "false") + "}}}}";
    Brand brand(json);
    // darktheme=0 gives the light theme, since only "1" is dark; def=1&stat=1 is the same in every
    // case.
    FixedParams params(std::string("def=1&stat=1&darktheme=") + (v.dark ? "1" : "0"));
    const ThemeAndLayout look = CreateThemeAndLayout(v.windows_version, &brand.info, &params, nullptr);
    // ASSERT ends the test when the theme is not the variant's, because every picture check after
    // it would then fail for the wrong reason.
    ASSERT_EQ(look.theme->is_dark(), v.dark);
    EXPECT_EQ(look.theme->GetImage(c.role), c.expected) << static_cast<int>(c.role) << " " << Name(v);
  }
}

TEST_F(ThemeImagesTest, EveryPictureOfBothThemesHasItsDesignSize) {
  // The pictures whose size the window fixes: a pair's 2x member is twice
  // the 1x member; the dark theme's 2x-only pictures match the light ones.
  const std::pair<ThemeImage, Size> sized[] = {
      {ThemeImage::kCheckBox, {96, 16}},
      {ThemeImage::kInstallButton, {420, 48}},
      {ThemeImage::kProgressFill, {393, 4}},
      {ThemeImage::kProgressTrack, {393, 4}},
      {ThemeImage::kLogo, {160, 22}},
      {ThemeImage::kPromoSlide, {802, 430}},
      {ThemeImage::kFirstScreenBackground, {802, 430}},
      {ThemeImage::kCloseButton, {60, 20}},
      {ThemeImage::kMinimizeButton, {60, 20}},
      {ThemeImage::kMinimizePlaceholder, {20, 20}},
  };
  for (bool dark : {false, true}) {
    FixedParams params(dark ? "darktheme=1" : "");
    Brand brand(kDarkOn);
    // The theme is given directly by the bool overload, so the desktop answer plays no part here.
    const ThemeAndLayout look = CreateThemeAndLayout(dark, kWin10, &brand.info, &params, nullptr);
    for (const auto& [role, size] : sized) {
      const ImagePair pair = look.theme->GetImage(role);
      for (int id : {pair.id_1x, pair.id_2x}) {
        // Id 0 means the pair has no picture at that scale, such as the dark theme's 1x or the
        // light install button's 2x, so there is nothing to check.
        if (id == 0) continue;
        // Both members report the same design size and only the 2x member is flagged double size;
        // ui_assets_test.cc then expects its pixels at twice that size.
        EXPECT_EQ(DesignImageSize(id), size) << id;
        EXPECT_EQ(IsDoubleSizeImage(id), id == pair.id_2x) << id;
      }
    }
  }
}

TEST_F(ThemeImagesTest, TextStylesOfBothThemes) {
  struct Case {
    ThemeText role;
    TextStyle light;
    TextStyle dark;
  };
  // The dark theme swaps black and white and raises the partial opacities slightly (168 to 178,
  // 115 to 122). The install caption is the inverse of the rest: white in the light theme.
  const Case cases[] = {
      {ThemeText::kHeading, {kBlack, 255}, {kWhite, 255}},
      {ThemeText::kStageText, {kBlack, 168}, {kWhite, 178}},
      {ThemeText::kLicenseNote, {kBlack, 115}, {kWhite, 122}},
      {ThemeText::kCheckBoxCaption, {kBlack, 168}, {kWhite, 178}},
      {ThemeText::kLicenseLink, {kBlack, 168}, {kWhite, 178}},
      {ThemeText::kPrivacyLink, {kBlack, 255}, {kWhite, 255}},
      {ThemeText::kInstallCaption, {kWhite, 255}, {kBlack, 255}},
  };
  // Neither brand nor parameters are needed, since the bool overload fixes the theme.
  const ThemeAndLayout light = CreateThemeAndLayout(false, kWin10, nullptr, nullptr, nullptr);
  const ThemeAndLayout dark = CreateThemeAndLayout(true, kWin10, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(light.theme->GetTextStyle(c.role), c.light) << static_cast<int>(c.role);
    EXPECT_EQ(dark.theme->GetTextStyle(c.role), c.dark) << static_cast<int>(c.role);
  }
  // These getters are non-virtual members of the base class, so both themes must report the same
  // values.
  for (const ThemeAndLayout* look : {&light, &dark}) {
    EXPECT_EQ(look->theme->GetBackdropColor(), (Color{207, 207, 207}));
    EXPECT_EQ(look->theme->GetHeadingStringId(), 410);
    EXPECT_EQ(look->theme->GetMakeDefaultStringId(), 426);
    EXPECT_TRUE(look->theme->IsLicenseNoteCentered());
    EXPECT_EQ(look->theme->GetLicenseNoteLineGap(), 1);
  }
}

TEST(ThemeFontsTest, FontsAtEachScale) {
  struct Case {
    ThemeFont role;
    double scale;
    FontSpec expected;
  };
  // Family and weight stay fixed, and the size is the base size times the scale with the fraction
  // dropped in these cases: 34 × 1.25 = 42.5 gives 42, 13 × 1.25 = 16.25 gives 16, and 18 × 1.25 =
  // 22.5 gives 22.
  const Case cases[] = {
      {ThemeFont::kHeading, 1.0, {u"QF Geo Medium", 34, 500}},
      {ThemeFont::kHeading, 1.25, {u"QF Geo Medium", 42, 500}},
      {ThemeFont::kHeading, 2.0, {u"QF Geo Medium", 68, 500}},
      {ThemeFont::kBody, 1.0, {u"QF Text", 13, 400}},
      {ThemeFont::kBody, 1.25, {u"QF Text", 16, 400}},
      {ThemeFont::kInstallButton, 1.0, {u"QF Geo Regular", 18, 400}},
      {ThemeFont::kInstallButton, 1.25, {u"QF Geo Regular", 22, 400}},
      {ThemeFont::kSmall, 1.0, {u"QF Text", 12, 400}},
      {ThemeFont::kSmall, 1.5, {u"QF Text", 18, 400}},
  };
  // No font loader is given, so GetFont is checked without any font loaded.
  const ThemeAndLayout look = CreateThemeAndLayout(false, kWin10, nullptr, nullptr, nullptr);
  for (const Case& c : cases) EXPECT_EQ(look.theme->GetFont(c.role, c.scale), c.expected) << c.scale;
}

TEST(ThemeFontsTest, EmbeddedFontsLoadInOrderSkipFailuresAndAreRemovedWithTheTheme) {
  tavrix_test::ResourceRows rows;
  // 2087 missing; 2088 present but refused by the toolkit; 2090 a
  // collection of two faces.
  rows.Add(platform::kResourceTypeFont, 2088, "refused");
  // 2087 gets no row at all, so its lookup in the swapped table fails.
  rows.Add(platform::kResourceTypeFont, 2090, "collection");
  // This table stands in for the program's own resources until the end of the test.
  platform::ScopedResourceTableForTesting table(rows.rows());
  tavrix_test::FakeToolkit toolkit;
  tavrix_test::LogCapture log;
  {
    // The ids are tried in order 2087, 2088, 2090. Each failure is logged and skipped, leaving
    // only 2090 loaded.
    const ThemeAndLayout look = CreateThemeAndLayout(false, kWin10, nullptr, nullptr, &toolkit);
    EXPECT_EQ(look.theme->fonts().loaded_ids(), (std::vector<int>{2090}));
    EXPECT_EQ(toolkit.added, (std::vector<int>{1}));
    EXPECT_TRUE(toolkit.removed.empty());
  }
  // Leaving the block destroys the theme, and its fonts hand their toolkit handle back to
  // RemoveFont.
  EXPECT_EQ(toolkit.removed, (std::vector<int>{1}));

  const auto lines = log.lines();
  // The log holds one error line for each failure, in load order, then one info line whose count 2
  // is the two faces of the collection.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.function, "lite_installer::InstallationWindowThemeBase::InstallationWindowThemeBase");
  }
  EXPECT_EQ(lines[0].severity, corupdater::LOG_ERROR);
  // rfind(prefix, 0) == 0 checks only that the text starts with the prefix; the rest of the text
  // is not checked.
  EXPECT_EQ(lines[0].text.rfind("Unable to find font id=2087 in resources - ", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[1].severity, corupdater::LOG_ERROR);
  EXPECT_EQ(lines[1].text.rfind("Unable to add font id=2088 - ", 0), 0u) << lines[1].text;
  EXPECT_EQ(lines[2].severity, corupdater::LOG_INFO);
  EXPECT_EQ(lines[2].text, "2 font(s) added, id=2090");
}

TEST(ThemeFontsTest, EmptyFontResourceIsNotLoadable) {
  tavrix_test::ResourceRows rows;
  // An empty resource is found but cannot be loaded, which gives a third kind of failure with its
  // own "load" message.
  rows.Add(platform::kResourceTypeFont, 2087, "");
  rows.Add(platform::kResourceTypeFont, 2088, "face");
  rows.Add(platform::kResourceTypeFont, 2090, "face");
  platform::ScopedResourceTableForTesting table(rows.rows());
  tavrix_test::FakeToolkit toolkit;
  tavrix_test::LogCapture log;
  // EmbeddedFonts is used here on its own, outside any theme.
  EmbeddedFonts fonts(&toolkit);
  EXPECT_EQ(fonts.loaded_ids(), (std::vector<int>{2088, 2090}));
  const auto texts = log.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind("Unable to load font id=2087 from resources - ", 0), 0u) << texts[0];
  // Each accepted file gets its own info line, with the face count of that file.
  EXPECT_EQ(texts[1], "1 font(s) added, id=2088");
  EXPECT_EQ(texts[2], "1 font(s) added, id=2090");
}

}  // namespace
}  // namespace lite_installer
