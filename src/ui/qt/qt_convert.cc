/*
 * Builds Qt strings and fonts from the model's values; the one-line conversions are inline in the
 * header.
 */
#include "ui/qt/qt_convert.h"

#include <QStringList>

namespace lite_installer {

QString NormalizeLineBreaks(std::u16string_view text) {
  QString result = ToQString(text);
  // A lone "\n" is left as is: "a\r\nb\nc" becomes "a\nb\nc".
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

QFont ToQFont(const FontSpec& font) {
  QFont result;
  QStringList families{ToQString(font.family)};
  if (font.family == kFontArial) families << QString::fromLatin1(kArialMetricFamily);
  families << QString::fromLatin1(kCjkFallbackFamily);
  result.setFamilies(families);
  // A character height, not a cell height: the pixel size of the font.
  result.setPixelSize(font.pixel_height > 0 ? font.pixel_height : 1);
  result.setWeight(static_cast<QFont::Weight>(font.weight));
  result.setItalic(false);
  result.setUnderline(false);
  result.setKerning(true);
  result.setStyleStrategy(QFont::PreferAntialias);
  result.setHintingPreference(QFont::PreferNoHinting);
  return result;
}

}  // namespace lite_installer
