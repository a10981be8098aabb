// Conversions between the window model's plain values and Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string>
#include <string_view>

#include "ui/font_spec.h"
#include "ui/geometry.h"

namespace lite_installer {

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
inline Rect FromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
inline QColor ToQColor(Color c, int opacity = 255) { return QColor(c.red, c.green, c.blue, opacity); }

// The system's line breaks ("\r\n" and "\n") as Qt's single "\n".
QString NormalizeLineBreaks(std::u16string_view text);

// The family for Chinese and Japanese characters that the embedded fonts
// lack (the system's CJK font).
inline constexpr char kCjkFallbackFamily[] = "Droid Sans Fallback";

// Arial's metric twin on systems without Arial: the classic dialogs are laid
// out for Arial's widths and line heights.
inline constexpr char kArialMetricFamily[] = "Liberation Sans";

// The model's font as a QFont: the family (for "Arial" then its metric
// twin), then the CJK fallback family for characters it lacks, the height in pixels as the pixel size, the weight;
// never italic or underlined; antialiased.
QFont ToQFont(const FontSpec& font);

}  // namespace lite_installer
