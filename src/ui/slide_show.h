// The progress screen's slide show: which slide is on screen, and painting
// it.
//
// Contract for the window:
//   - Build it right after its BackgroundSlidesPack, with the window's
//     size in device pixels (layout width and height × scale), the pack
//     (not owned; it must outlive the slide show), the theme's backdrop
//     colour (RGB 207, 207, 207), the period kSlideShowPeriodMs and the
//     start index 1. The first frame (the pack's slide 0: the intro when
//     there is one) is made in the constructor.
//   - Call Tick from the window's 20 ms timer and repaint afterwards; call
//     Paint from the paint handler. Use it on the window thread only.
//   - CurrentImage is the backdrop of the buttons and the shadow.
//
// Frames. A frame shows one picture for `period_ms`; Tick makes the next
// frame once the current one has run its time. The frames ask the pack for
// index 0, then start_index, start_index + 1, ... A picture is drawn at its
// natural size anchored at the window's bottom-left corner: a wider one is
// cut at the window's right edge, a shorter one leaves the backdrop colour
// above it. Slides change without transition.
#pragma once

#include <cstdint>

#include "ui/geometry.h"
#include "ui/resource_bitmap.h"
#include "ui/toolkit.h"

namespace lite_installer {

class BackgroundSlidesPack;

inline constexpr int kSlideShowPeriodMs = 10000;
inline constexpr int kSlideShowStartIndex = 1;

// A monotonic clock in microseconds (tests give their own).
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual int64_t NowMicroseconds() const = 0;
};
// The system's monotonic clock.
const MonotonicClock& SystemMonotonicClock();

class SlideShow {
 public:
  SlideShow(Size window_size, BackgroundSlidesPack& pack, Color backdrop, int period_ms = kSlideShowPeriodMs,
            int start_index = kSlideShowStartIndex, const MonotonicClock& clock = SystemMonotonicClock());
  SlideShow(const SlideShow&) = delete;
  SlideShow& operator=(const SlideShow&) = delete;

  // Makes the next frame when the current one has expired.
  void Tick();
  // Fills `rect` with the backdrop, then draws the current picture.
  void Paint(Canvas& canvas, const Rect& rect) const;
  // Whether the slide show has moved past its first frame.
  bool HasAdvanced() const { return counter_ != 0; }
  const ResourceBitmap& CurrentImage() const { return image_; }
  // Where the current picture is drawn (device pixels).
  const Rect& CurrentDestination() const { return destination_; }

 private:
  void NewFrame();

  const Size window_size_;
  BackgroundSlidesPack& pack_;
  const Color backdrop_;
  const int period_ms_;
  const int start_index_;
  const MonotonicClock& clock_;
  int counter_ = 0;
  bool has_frame_ = false;
  ResourceBitmap image_;
  Rect destination_;
  int64_t start_us_ = 0;
  int64_t duration_ms_ = 0;
};

}  // namespace lite_installer
