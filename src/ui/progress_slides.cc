/*
 * Builds the progress screen's slide rotation in one of two ways. BuiltInSlides steps through the
 * setup's first slides on its own timer, while DownloadedSlides hands them to a
 * BackgroundSlidesPack that feeds a SlideShow. CreateProgressSlides picks the downloading kind
 * only when both `download` and `decoder` are set. Both kinds read time through `setup.now_us`,
 * which falls back to steady_clock microseconds. The window calls Tick repeatedly and reads
 * CurrentImage and CurrentDestination to paint.
 */
#include "ui/progress_slides.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "ui/background_slides.h"
#include "ui/slide_show.h"

namespace lite_installer {

namespace {

// steady_clock's epoch is arbitrary, so only differences between two readings mean anything.
int64_t MonotonicNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class BuiltInSlides : public ProgressSlides {
 public:
  explicit BuiltInSlides(ProgressSlidesSetup setup) : setup_(std::move(setup)) {
    // The start time is taken at construction, so the first slide's period counts from when the
    // show is built.
    if (!setup_.now_us) setup_.now_us = &MonotonicNowUs;
    start_us_ = setup_.now_us();
  }

  void Tick() override {
    if (setup_.initial.empty()) return;
    const int64_t now = setup_.now_us();
    // The period is converted from milliseconds to microseconds (10000 ms is 10,000,000 µs).
    // Restarting from `now` rather than from the due time lets late ticks push every later change
    // back.
    if (now < start_us_ + setup_.period_ms * 1000) return;
    start_us_ = now;
    ++counter_;
    // After the intro the rotation runs over the slides after it.
    const size_t first = setup_.has_intro ? 1 : 0;
    // With an intro and only one slide, `counter_` still grows: HasAdvanced turns true and
    // ShowingIntro false, while `index_` stays 0.
    if (setup_.initial.size() <= first) return;
    const size_t count = setup_.initial.size() - first;
    // With an intro and 3 slides, first=1 and count=2. Counters 1, 2, 3 give indices 1, 2, 1, so
    // the intro never returns. Without an intro and with 2 slides, counters 1, 2 give 1, 0.
    index_ = first + (counter_ - first) % count;
  }

  bool HasAdvanced() const override { return counter_ != 0; }
  bool ShowingIntro() const override { return setup_.has_intro && counter_ == 0; }

  const ResourceBitmap& CurrentImage() const override {
    // `empty_` stands in when there are no slides, so callers always get a reference.
    return index_ < setup_.initial.size() ? setup_.initial[index_] : empty_;
  }
  Rect CurrentDestination() const override { return SlideDestination(setup_.window, CurrentImage().size()); }

 private:
  ProgressSlidesSetup setup_;
  ResourceBitmap empty_;
  int64_t start_us_ = 0;
  size_t counter_ = 0;
  size_t index_ = 0;
};

// Adapts the setup's function clock to the MonotonicClock interface that SlideShow takes.
class FunctionClock : public MonotonicClock {
 public:
  explicit FunctionClock(std::function<int64_t()> now_us) : now_us_(std::move(now_us)) {}
  int64_t NowMicroseconds() const override { return now_us_(); }

 private:
  std::function<int64_t()> now_us_;
};

// The slides downloaded on the pack's thread join the rotation as they
// arrive. Members end in reverse order: the slide show, then the pack
// (which stops its thread), then the clock.
class DownloadedSlides : public ProgressSlides {
 public:
  // Members are built in declaration order (clock_, pack_, show_), so the show is constructed
  // after the pack and the clock it is given.
  explicit DownloadedSlides(ProgressSlidesSetup setup)
      : clock_(setup.now_us ? setup.now_us : &MonotonicNowUs),
        pack_(std::move(setup.initial), setup.base_url, /*png=*/true,
              {setup.decoder, setup.scale, setup.windows_version, kSlideDownloadTimeoutMs}),
        show_(setup.window, pack_, Color{207, 207, 207}, static_cast<int>(setup.period_ms), kSlideShowStartIndex,
              clock_) {}

  void Tick() override { show_.Tick(); }
  bool HasAdvanced() const override { return show_.HasAdvanced(); }
  bool ShowingIntro() const override { return pack_.ShowingIntro(); }
  const ResourceBitmap& CurrentImage() const override { return show_.CurrentImage(); }
  Rect CurrentDestination() const override { return show_.CurrentDestination(); }

 private:
  FunctionClock clock_;
  BackgroundSlidesPack pack_;
  SlideShow show_;
};

}  // namespace

std::unique_ptr<ProgressSlides> CreateProgressSlides(ProgressSlidesSetup setup) {
  if (setup.download && setup.decoder) return std::make_unique<DownloadedSlides>(std::move(setup));
  return std::make_unique<BuiltInSlides>(std::move(setup));
}

Rect SlideDestination(Size window, Size image) {
  // With a window of 802×430 and an image of 900×300, this gives {0, 130, 802, 430}: the image is
  // cut at the window's right edge, and its top sits 300 above the bottom.
  return {0, window.height - image.height, std::min(image.width, window.width), window.height};
}

}  // namespace lite_installer
