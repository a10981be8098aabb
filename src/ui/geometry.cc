/*
 * Scales design pixels to device pixels by truncating toward zero, each value on its own.
 */
#include "ui/geometry.h"

#include "ui/font_spec.h"

namespace lite_installer {

int ScaleValue(int value, double scale) { return static_cast<int>(value * scale); }

// Coordinates are scaled separately: left 1, right 4 at scale 1.5 give 1 and 6, width 5, not
// truncate(3 × 1.5) = 4.
Rect ScaleRect(const Rect& rect, double scale) {
  return {ScaleValue(rect.left, scale), ScaleValue(rect.top, scale), ScaleValue(rect.right, scale),
          ScaleValue(rect.bottom, scale)};
}

Point ScalePoint(const Point& point, double scale) { return {ScaleValue(point.x, scale), ScaleValue(point.y, scale)}; }

FontSpec MakeFontSpec(const char16_t* family, int size, int weight, double scale) {
  return {family, ScaleValue(size, scale), weight};
}

}  // namespace lite_installer
