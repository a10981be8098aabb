// Plain geometry and colour values of the window model, in pixels.
//
// Design values are those of a window at scale 1; `Scale` turns them into
// device pixels for the UI scale factor in effect (ui_scale.h). Rectangles
// are half-open like the system's RECT: (left, top) is inside, (right,
// bottom) is not.
#pragma once

#include <cstdint>

namespace lite_installer {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  Point origin() const { return {left, top}; }
  bool operator==(const Rect&) const = default;
};

// A source rectangle in image pixels, which need not be whole numbers once
// divided by a drawing factor.
struct RectF {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const RectF&) const = default;
};

// An opaque RGB colour; opacity, where it applies, is a separate 0..255
// value blended by the view.
struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{255, 255, 255};

// truncate(value × scale): the system's rounding toward zero.
int ScaleValue(int value, double scale);
// Each coordinate scaled on its own (so width and height may differ by one
// from the scaled width and height).
Rect ScaleRect(const Rect& rect, double scale);
Point ScalePoint(const Point& point, double scale);

}  // namespace lite_installer
