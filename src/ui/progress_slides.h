// The slide show of the progress screen, as the window uses it: advanced by
// the window's 20 ms timer, painted under the progress controls.
//
// CreateProgressSlides builds the window's slide show from its first
// slides (the first-screen background as an intro slide when the first
// screen was skipped, then the promotional slide). Each slide stays
// `period_ms`; the intro slide shows once, then the others rotate. The
// pictures are anchored at the bottom-left corner of the window and cut at
// its width; the backdrop colour fills what a shorter picture leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/resource_bitmap.h"
#include "ui/toolkit.h"

namespace lite_installer {

class ProgressSlides {
 public:
  virtual ~ProgressSlides() = default;
  // Moves to the next slide when the current one has been shown its period.
  virtual void Tick() = 0;
  // Whether the show has moved past its first slide at least once.
  virtual bool HasAdvanced() const = 0;
  // Whether the intro slide is on screen.
  virtual bool ShowingIntro() const = 0;
  // The slide on screen (empty when there is none) and where it is drawn.
  virtual const ResourceBitmap& CurrentImage() const = 0;
  virtual Rect CurrentDestination() const = 0;
};

struct ProgressSlidesSetup {
  Size window;                          // device pixels
  std::vector<ResourceBitmap> initial;  // intro (when skipped), then the promotional slide
  bool has_intro = false;
  int64_t period_ms = 10000;
  // A monotonic clock in microseconds (tests give their own).
  std::function<int64_t()> now_us;
  // More slides are fetched from `base_url` on their own thread
  // (BackgroundSlidesPack) when `download` is set and a decoder is given.
  bool download = false;
  std::string base_url;
  ImageDecoder* decoder = nullptr;
  double scale = 1.0;
  int windows_version = 0;
};

// With downloads: the pack and slide show of background_slides.h and
// slide_show.h. Without: the built-in slides only, the intro once, then
// the other first slides in turn.
std::unique_ptr<ProgressSlides> CreateProgressSlides(ProgressSlidesSetup setup);

// Where a slide of `image` size is drawn in a window of `window` size:
// (0, H − image height, min(image width, W), H).
Rect SlideDestination(Size window, Size image);

}  // namespace lite_installer
