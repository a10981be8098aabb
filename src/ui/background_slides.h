// The pictures of the progress screen's slide show: the built-in slides
// from the theme, then the ones a background thread downloads from the
// brand's slide location, appended as they arrive.
//
// Contract for the window:
//   - Build the pack when the progress screen is built, with
//     InitialSlides(theme, IsFirstScreenOff(brand, params), scale, toolkit)
//     and SlideBaseUrl(brand, theme.is_dark()), PNG flag true, and Settings
//     {&toolkit, scale, WindowsVersionIndex()}. The download thread starts
//     in the constructor; the window thread never waits for it (except in
//     the destructor, see below).
//   - GetSlide and ShowingIntro may be called from any thread (the window
//     thread in practice); they take the list lock, which the download
//     thread holds only to append one decoded picture.
//   - The decoder's DecodeImage runs on the download thread: it must be
//     safe to call there (Qt's QImage decoding is) and must outlive the
//     pack.
//   - Destroying the pack stops the thread and returns only once its loop
//     has ended; a download in progress is abandoned at once (the transport
//     wait ends on the pack's stop event), so destruction is prompt. The
//     slide show built on the pack must be destroyed first.
//
// Download rule. The thread asks for slide number n + 1, where n is the
// number of slides in the list other than the intro (the built-in
// promotional slide is number 01), as base URL + "x2/" + "02" ... "09",
// "10", "11", ... + ".png" (".jpg" when the PNG flag is off or the system is
// older than Windows 8). Each request may take at most 5000 ms; a success
// appends the picture (drawn at scale × 0.5: the 2x picture at the window's
// scale), a failure (transport error, non-200 answer, time-out, stop,
// undecodable bytes) leaves the number to be asked again. Ten consecutive
// failures end the thread. Undecodable bytes are logged as ERROR "Failed to
// load a background slide bitmap from data downloaded from " + URL (+ " - "
// and the system error text); transport failures are the downloader's to
// log.
//
// Rotation (GetSlide). The slide show asks for index 0 first, then 1, 2,
// ... When the list started with an intro slide (more than one built-in
// slide), index 0 gives the intro; from then on the rotation runs over the
// other slides, including those downloaded meanwhile, and never shows the
// intro again: intro, promo, 02, 03, promo, 02, 03, ...
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/thread.h"
#include "ui/resource_bitmap.h"
#include "ui/toolkit.h"

class BrandPackageInfo;

namespace lite_installer {

class InstallationWindowThemeBase;

inline constexpr int64_t kSlideDownloadTimeoutMs = 5000;
inline constexpr int kSlideDownloadMaxFailures = 10;

// The built-in slides, loaded for `scale`: the first-screen background
// (the theme's picture for a skipped first screen) followed by the
// promotional slide when the first screen was skipped, else the
// promotional slide alone. A picture that fails to load is left out.
std::vector<ResourceBitmap> InitialSlides(const InstallationWindowThemeBase& theme, bool first_screen_skipped,
                                          double scale, ImageDecoder& decoder);

// The brand's slide URL when it sets one, else the download origin's
// "/browser/installer/" + ("dark/" or "new-identity/") + language + "/".
std::string SlideBaseUrl(const BrandPackageInfo& brand, bool dark_theme);

// The file name of slide number `number` (2 and up): "02" ... "09", "10",
// ... + ".png" when `png` and `windows_version` is Windows 8 or later
// (ordinal above 4), else + ".jpg".
std::string SlideFileName(int number, bool png, int windows_version);

class BackgroundSlidesPack {
 public:
  struct Settings {
    ImageDecoder* decoder = nullptr;  // required; see the contract above
    double scale = 1.0;               // the UI scale factor
    int windows_version = 0;          // WindowsVersionIndex()
    int64_t download_timeout_ms = kSlideDownloadTimeoutMs;
  };

  // Stores `initial_slides` (the list may be empty: GetSlide then gives
  // empty pictures until a download arrives) and starts the download
  // thread.
  BackgroundSlidesPack(std::vector<ResourceBitmap> initial_slides, std::string base_url, bool png,
                       const Settings& settings);
  ~BackgroundSlidesPack();
  BackgroundSlidesPack(const BackgroundSlidesPack&) = delete;
  BackgroundSlidesPack& operator=(const BackgroundSlidesPack&) = delete;

  // The slide to show for the slide show's index `index` (see Rotation);
  // an empty picture when the list is empty.
  ResourceBitmap GetSlide(int index);
  // Whether the last GetSlide gave the intro slide.
  bool ShowingIntro() const;

  // The number of slides in the list (built-in and downloaded).
  size_t slide_count() const;
  // Waits at most timeout_ms for the download thread's loop to end (ten
  // consecutive failures); true when it has ended.
  bool WaitForDownloadsToEnd(int64_t timeout_ms);

 private:
  void DownloadThread();
  bool DownloadImage(int64_t timeout_ms);

  const std::string base_url_;
  const bool png_;
  const Settings settings_;
  // The initial slide count - 1: the built-in slides before the
  // promotional one. Fixed, so the number asked for next depends only on
  // the slides in the list, never on how far the rotation has run.
  const int intro_count_;
  const bool has_intro_;

  mutable std::mutex lock_;  // guards the fields below
  std::vector<ResourceBitmap> slides_;
  int intro_left_;
  int rotation_shift_ = 0;
  bool wrapped_ = false;
  bool showing_intro_ = false;

  // Signalled when the running flag is cleared: by destruction, or by the
  // thread itself after ten consecutive failures.
  platform::Event stop_;
  platform::Event loop_ended_;
  platform::Thread thread_;
};

}  // namespace lite_installer
