#include "ui/background_slides.h"

#include <utility>

#include "config/brand_package_info.h"
#include "pipeline/byte_sink.h"
#include "pipeline/downloader.h"
#include "support/logging.h"
#include "ui/theme.h"

namespace lite_installer {

namespace {

constexpr char kDownloadImageFunction[] = "lite_installer::BackgroundSlidesPack::DownloadImage";
// Windows 8: the first release whose slides are PNG files.
constexpr int kFirstPngWindowsVersion = 5;

}  // namespace

std::vector<ResourceBitmap> InitialSlides(const InstallationWindowThemeBase& theme, bool first_screen_skipped,
                                          double scale, ImageDecoder& decoder) {
  std::vector<ResourceBitmap> slides;
  auto add = [&](ThemeImage role) {
    ResourceBitmap bitmap = ResourceBitmap::Load(theme.GetImage(role), scale, decoder);
    if (!bitmap.IsEmpty()) slides.push_back(std::move(bitmap));
  };
  if (first_screen_skipped) add(ThemeImage::kFirstScreenBackground);
  add(ThemeImage::kPromoSlide);
  return slides;
}

std::string SlideBaseUrl(const BrandPackageInfo& brand, bool dark_theme) {
  return brand.GetSlideBaseUrl(dark_theme ? "dark/" : "new-identity/");
}

std::string SlideFileName(int number, bool png, int windows_version) {
  std::string name = number < 10 ? "0" : "";
  name += std::to_string(number);
  name += png && windows_version >= kFirstPngWindowsVersion ? ".png" : ".jpg";
  return name;
}

BackgroundSlidesPack::BackgroundSlidesPack(std::vector<ResourceBitmap> initial_slides, std::string base_url, bool png,
                                           const Settings& settings)
    : base_url_(std::move(base_url)),
      png_(png),
      settings_(settings),
      intro_count_(static_cast<int>(initial_slides.size()) - 1),
      has_intro_(initial_slides.size() > 1),
      slides_(std::move(initial_slides)),
      intro_left_(intro_count_) {
  if (!settings_.decoder || !thread_.Start([this] { DownloadThread(); })) loop_ended_.Signal();
}

BackgroundSlidesPack::~BackgroundSlidesPack() {
  stop_.Signal();
  if (thread_.IsStarted()) thread_.Join(-1);
}

ResourceBitmap BackgroundSlidesPack::GetSlide(int index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (slides_.empty()) return {};
  showing_intro_ = index == 0 && has_intro_;
  const int count = static_cast<int>(slides_.size());
  int current = (index + rotation_shift_) % count;
  if (current == 0) {
    if (wrapped_ && has_intro_) {
      if (intro_left_ > 0) --intro_left_;
      ++rotation_shift_;
      current = 1;
    } else {
      wrapped_ = true;
    }
  }
  return slides_[current];
}

bool BackgroundSlidesPack::ShowingIntro() const {
  std::lock_guard<std::mutex> hold(lock_);
  return showing_intro_;
}

size_t BackgroundSlidesPack::slide_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return slides_.size();
}

bool BackgroundSlidesPack::WaitForDownloadsToEnd(int64_t timeout_ms) { return loop_ended_.Wait(timeout_ms); }

void BackgroundSlidesPack::DownloadThread() {
  int failures = 0;
  while (!stop_.IsSignaled()) {
    if (DownloadImage(settings_.download_timeout_ms)) {
      failures = 0;
    } else if (++failures >= kSlideDownloadMaxFailures) {
      stop_.Signal();
    }
  }
  loop_ended_.Signal();
}

bool BackgroundSlidesPack::DownloadImage(int64_t timeout_ms) {
  int number;
  {
    std::lock_guard<std::mutex> hold(lock_);
    number = static_cast<int>(slides_.size()) - intro_count_ + 1;
  }
  const std::string url = base_url_ + "x2/" + SlideFileName(number, png_, settings_.windows_version);

  // The stop event ends every wait of the transport, and the time limit
  // covers the whole request, so a stalled server costs at most timeout_ms
  // and destruction never waits for it.
  installer::DownloadSettings transfer;
  transfer.connect_timeout_ms = timeout_ms;
  transfer.receive_timeout_ms = timeout_ms;
  transfer.total_timeout_ms = timeout_ms;
  installer::StringSink sink;
  installer::DownloadOutcome outcome;
  if (!installer::DownloadLoop(url, &sink, &stop_, nullptr, &outcome, transfer)) return false;

  std::shared_ptr<const DecodedImage> image = settings_.decoder->DecodeImage(sink.bytes());
  if (!image) {
    TPLOG(ERROR, kDownloadImageFunction) << "Failed to load a background slide bitmap from data downloaded from "
                                         << url;
    return false;
  }
  // Kept at the size it is drawn (a 2x slide at scale 1 is drawn at half
  // its size): the pack holds every slide for the life of the window.
  ResourceBitmap slide =
      ResourceBitmap::FromImage(std::move(image), settings_.scale * 0.5).ReducedToDrawnSize(*settings_.decoder);
  std::lock_guard<std::mutex> hold(lock_);
  slides_.push_back(std::move(slide));
  return true;
}

}  // namespace lite_installer
