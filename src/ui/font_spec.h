// A font as the model asks for it: family, height in device pixels, weight.
#pragma once

#include <string>

namespace lite_installer {

// The three families of the embedded font files (ui/embedded_fonts.h).
inline constexpr char16_t kFontQfText[] = u"QF Text";
inline constexpr char16_t kFontQfGeoMedium[] = u"QF Geo Medium";
inline constexpr char16_t kFontQfGeoRegular[] = u"QF Geo Regular";
// The classic dialogs' system family.
inline constexpr char16_t kFontArial[] = u"Arial";

struct FontSpec {
  std::u16string family;
  // Character height in device pixels: truncate(design size × scale). The
  // system takes it as a negative LOGFONT height (character height, not
  // cell height); a view sets it as the pixel size of the font.
  int pixel_height = 0;
  int weight = 400;  // 100..900, 400 regular, 500 medium
  // Never italic, never underlined, default character set.

  bool operator==(const FontSpec&) const = default;
};

// {family, truncate(size × scale), weight}.
FontSpec MakeFontSpec(const char16_t* family, int size, int weight, double scale);

}  // namespace lite_installer
