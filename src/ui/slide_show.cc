/*
 * Chooses and paints the progress screen's background slides. The constructor makes the first
 * frame. Tick swaps in the pack's next slide once the period has run on the injected clock. Paint
 * draws the current picture over the backdrop colour. counter_, image_, destination_ and start_us_
 * are written only by NewFrame.
 */
#include "ui/slide_show.h"

#include <algorithm>
#include <chrono>

#include "ui/background_slides.h"

namespace lite_installer {

namespace {

class SteadyClock : public MonotonicClock {
 public:
  int64_t NowMicroseconds() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

const MonotonicClock& SystemMonotonicClock() {
  // A function-local static, built on first call, so every slide show using the default clock
  // shares one instance.
  static const SteadyClock clock;
  return clock;
}

SlideShow::SlideShow(Size window_size, BackgroundSlidesPack& pack, Color backdrop, int period_ms, int start_index,
                     const MonotonicClock& clock)
    : window_size_(window_size),
      pack_(pack),
      backdrop_(backdrop),
      period_ms_(period_ms),
      start_index_(start_index),
      clock_(clock) {
  NewFrame();
}

void SlideShow::NewFrame() {
  // The first call leaves counter_ at 0; the second jumps to start_index_, and later ones add one.
  // With start 1 this gives slides 0, 1, 2, 3.
  if (has_frame_) counter_ = counter_ != 0 ? counter_ + 1 : start_index_;
  has_frame_ = true;
  image_ = pack_.GetSlide(counter_);
  const int width = window_size_.width;
  const int height = window_size_.height;
  // The picture's bottom edge sits on the window's bottom, so a 300-high picture in a 400-high
  // window gets top 100.
  destination_ = {0, height - image_.height(), std::min(image_.width(), width), height};
  start_us_ = clock_.NowMicroseconds();
  duration_ms_ = period_ms_;
}

void SlideShow::Tick() {
  if (clock_.NowMicroseconds() >= start_us_ + duration_ms_ * 1000) NewFrame();
}

void SlideShow::Paint(Canvas& canvas, const Rect& rect) const {
  canvas.FillRect(rect, backdrop_);
  // Natural size: the source is the destination's own extent in drawn
  // units, so a wide picture is cut, never squeezed.
  image_.Draw(canvas, destination_, {0, 0, destination_.width(), destination_.height()});
}

}  // namespace lite_installer
