// The program's own pictures and fonts against what the window expects of
// them: every picture a theme or dialog names is built in, with the size
// and format the window is laid out for.
#include <gtest/gtest.h>

#include <set>

#include "platform/resources.h"
#include "support/windows_version.h"
#include "ui/dialog_geometry.h"
#include "ui/theme.h"
#include "ui/ui_images.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

// Every ThemeImage role, so each variant below is asked for all of its pictures.
constexpr ThemeImage kAllRoles[] = {
    ThemeImage::kCheckBox,
    ThemeImage::kInstallButton,
    ThemeImage::kProgressFill,
    ThemeImage::kProgressTrack,
    ThemeImage::kLogo,
    ThemeImage::kPromoSlide,
    ThemeImage::kFirstScreenBackground,
    ThemeImage::kCloseButton,
    ThemeImage::kMinimizeButton,
    ThemeImage::kMinimizePlaceholder,
    ThemeImage::kShadowTopLeft,
    ThemeImage::kShadowTopRight,
    ThemeImage::kShadowBottomRight,
    ThemeImage::kShadowBottomLeft,
    ThemeImage::kShadowLeft,
    ThemeImage::kShadowTop,
    ThemeImage::kShadowRight,
    ThemeImage::kShadowBottom,
};

// Every picture id any theme variant or dialog names.
std::set<int> ReferencedPictureIds() {
  // Dialog and notice pictures are named directly, because no theme returns them.
  std::set<int> ids = {kClassicDialogBackground, kClassicButton1Sprite, kClassicButton212Sprite, kNoticeBackground,
                       kNoticeYellowButton1x,    kNoticeYellowButton2x, kNoticeGreyButton1x,     kNoticeGreyButton2x,
                       kNoticeClose1x,           kNoticeClose2x};
  // Version 4, which theme_test.cc uses as its pre-Windows 8 release, and Windows 10 together
  // reach both picture sets.
  for (int version : {4, kWindowsVersionIndexWin10}) {
    for (const NoticeShadow& shadow : {GetNoticeShadow(1.0, version)}) {
      for (const ImagePair& pair : shadow.images) ids.insert(pair.id_1x);
    }
    for (bool dark : {false, true}) {
      for (const char* language : {"en", "ru"}) {
        for (bool skipped : {false, true}) {
          // The brand does not enable the dark feature; the bool overload below forces the theme,
          // so each release goes through all eight combinations of theme, language and skipped
          // first screen.
          tavrix_test::Brand brand(
              std::string(R"({"languages": {"interface": ")") + language +
              R"("}, "overridden_features": {"InstallerNewIdentity2024": {"params": {"firstScreenOff": )" +
              (skipped ? "true" : "false") + "}}}}");
          tavrix_test::FixedParams params("def=1&stat=1");
          const ThemeAndLayout look = CreateThemeAndLayout(dark, version, &brand.info, &params, nullptr);
          for (ThemeImage role : kAllRoles) {
            const ImagePair pair = look.theme->GetImage(role);
            // Id 0 means the pair has no picture at that scale, and it names no resource.
            if (pair.id_1x) ids.insert(pair.id_1x);
            if (pair.id_2x) ids.insert(pair.id_2x);
          }
        }
      }
    }
  }
  return ids;
}

// Pictures are RCDATA resources with a numeric type and a numeric id of 2000 or more, so finding
// any such entry shows the build included them.
bool TableHasPictures() {
  for (const platform::ResourceEntry& entry : platform::ListOwnResources()) {
    if (!entry.type_name && entry.type_id == platform::kResourceTypeRcData && !entry.name && entry.id >= 2000) {
      return true;
    }
  }
  return false;
}

TEST(UiAssetsTest, EveryReferencedPictureIsBuiltInWithItsSizeAndFormat) {
  // A program without its pictures shows empty windows: the asset manifest
  // (resources/ui/manifest.json) must be part of the build.
  ASSERT_TRUE(TableHasPictures()) << "the program is built without its pictures";
  const std::set<int> ids = ReferencedPictureIds();
  EXPECT_GE(ids.size(), 100u);
  for (int id : ids) {
    // Numeric resource ids are 16-bit, so the id is narrowed to uint16_t for the lookup.
    const std::string_view bytes = platform::FindOwnResource(platform::kResourceTypeRcData, static_cast<uint16_t>(id));
    if (bytes.empty()) {
      ADD_FAILURE() << "picture " << id << " is not built in";
      continue;
    }
    const std::optional<Size> size = tavrix_test::ReadImageHeaderSize(bytes);
    ASSERT_TRUE(size.has_value()) << "picture " << id << " is neither PNG nor JPEG";
    // The format found in the bytes must match what IsJpegImage says of the id.
    EXPECT_EQ(tavrix_test::IsJpeg(bytes), IsJpegImage(id)) << "picture " << id;
    // Only ids with a design size get a size check, and a double-size picture must be exactly
    // twice it; for example, the check box strip designed at 96 × 16 must be 192 × 32 pixels in
    // its 2x form.
    if (const std::optional<Size> design = DesignImageSize(id)) {
      const int factor = IsDoubleSizeImage(id) ? 2 : 1;
      EXPECT_EQ(*size, (Size{design->width * factor, design->height * factor})) << "picture " << id;
    }
  }
}

// Checks shadow pairs against each other rather than against a design size: each dimension of the
// 2x piece must be twice the 1x piece.
TEST(UiAssetsTest, ShadowPiecesOfAPairMatchAtTwiceTheSize) {
  ASSERT_TRUE(TableHasPictures()) << "the program is built without its pictures";
  // Four of the light theme's eight shadow roles on Windows 10 are checked: two corners and two
  // edges.
  const ThemeAndLayout light = CreateThemeAndLayout(false, kWindowsVersionIndexWin10, nullptr, nullptr, nullptr);
  for (ThemeImage role : {ThemeImage::kShadowTopLeft, ThemeImage::kShadowBottomRight, ThemeImage::kShadowLeft,
                          ThemeImage::kShadowBottom}) {
    const ImagePair pair = light.theme->GetImage(role);
    const auto one = tavrix_test::ReadImageHeaderSize(
        platform::FindOwnResource(platform::kResourceTypeRcData, static_cast<uint16_t>(pair.id_1x)));
    const auto two = tavrix_test::ReadImageHeaderSize(
        platform::FindOwnResource(platform::kResourceTypeRcData, static_cast<uint16_t>(pair.id_2x)));
    ASSERT_TRUE(one && two) << pair.id_1x;
    EXPECT_EQ(two->width, one->width * 2) << pair.id_1x;
    EXPECT_EQ(two->height, one->height * 2) << pair.id_1x;
  }
}

TEST(UiAssetsTest, FontsAndIconAreBuiltIn) {
  ASSERT_TRUE(TableHasPictures()) << "the program is built without its pictures";
  for (int id : kEmbeddedFontIds) {
    const std::string_view font = platform::FindOwnResource(platform::kResourceTypeFont, static_cast<uint16_t>(id));
    // At least 4 bytes are needed so the tag below can be read.
    ASSERT_GE(font.size(), 4u) << id;
    // TrueType (0x00010000) or OpenType with CFF outlines ("OTTO").
    const bool sfnt = font.substr(0, 4) == std::string_view("\0\1\0\0", 4) || font.substr(0, 4) == "OTTO";
    EXPECT_TRUE(sfnt) << "font " << id;
  }
  // The window's icon group must be built in as well.
  EXPECT_FALSE(platform::FindOwnResource(platform::kResourceTypeGroupIcon, kWindowIconGroup).empty());
}

}  // namespace
}  // namespace lite_installer
