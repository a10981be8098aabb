// The slide list and its download thread against a real loopback HTTPS
// server, and the slide show over it with a clock the tests move.
#include "ui/background_slides.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/endpoints.h"
#include "support/logging.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_fakes.h"
#include "ui/slide_show.h"
#include "ui/theme.h"

namespace lite_installer {
namespace {

using tavrix_test::Content;
using tavrix_test::FakeToolkit;
using tavrix_test::MakePng;
using tavrix_test::RecordingCanvas;

constexpr int kWin10 = 7;
constexpr Color kBackdrop{207, 207, 207};

class FakeClock : public MonotonicClock {
 public:
  int64_t NowMicroseconds() const override { return now; }
  void AdvanceMs(int64_t ms) { now += ms * 1000; }
  int64_t now = 1'000'000;
};

TEST(SlideNamesTest, NumbersExtensionsAndBaseUrl) {
  struct Case {
    int number;
    bool png;
    int windows_version;
    const char* name;
  };
  const Case cases[] = {
      {2, true, kWin10, "02.png"},  {9, true, kWin10, "09.png"}, {10, true, kWin10, "10.png"},
      {11, true, kWin10, "11.png"}, {2, true, 5, "02.png"},      {2, true, 4, "02.jpg"},
      {3, false, kWin10, "03.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(SlideFileName(c.number, c.png, c.windows_version), c.name) << c.number;

  tavrix_test::Brand plain("{}");
  plain.info.set_default_language("kk");
  const std::string origin(BuildOrigin(Endpoint::kDownload));
  EXPECT_EQ(SlideBaseUrl(plain.info, false), origin + "/browser/installer/new-identity/kk/");
  EXPECT_EQ(SlideBaseUrl(plain.info, true), origin + "/browser/installer/dark/kk/");
  tavrix_test::Brand own(R"({"install": {"slide_url": "https://slides.example/ua/"}})");
  EXPECT_EQ(SlideBaseUrl(own.info, true), "https://slides.example/ua/");
}

TEST(SlideNamesTest, InitialSlidesComeFromTheTheme) {
  FakeToolkit toolkit;
  struct Case {
    bool dark;
    bool skipped;
    double scale;
    std::vector<int> ids;
    Size size;  // of each slide, drawn
  };
  const Case cases[] = {
      {false, false, 1.0, {2072}, {802, 430}},       {false, true, 1.0, {2330, 2072}, {802, 430}},
      {false, true, 2.0, {2331, 2073}, {1604, 860}}, {true, false, 1.0, {2304}, {802, 430}},
      {true, true, 1.25, {2333, 2304}, {1003, 538}},
  };
  for (const Case& c : cases) {
    tavrix_test::FixedParams params(c.skipped ? "first=1&def=1&stat=1" : "def=1&stat=1");
    const ThemeAndLayout look = CreateThemeAndLayout(c.dark, kWin10, nullptr, &params, nullptr);
    const std::vector<ResourceBitmap> slides = InitialSlides(*look.theme, c.skipped, c.scale, toolkit);
    std::vector<int> ids;
    for (const ResourceBitmap& slide : slides) {
      ids.push_back(slide.resource_id());
      EXPECT_EQ(slide.size(), c.size) << slide.resource_id();
    }
    EXPECT_EQ(ids, c.ids) << c.dark << c.skipped << c.scale;
  }
}

class BackgroundSlidesTest : public ::testing::Test {
 protected:
  // Starts the server; pictures and faults are added before.
  void Start() { ASSERT_TRUE(server_.Start()); }

  std::string Base() const { return server_.Url("/slides/"); }

  // A built-in slide drawn at scale 1 from a real PNG of `width` x `height`.
  ResourceBitmap BuiltIn(int width, int height) {
    return ResourceBitmap::FromBytes(MakePng(width, height), 1.0, toolkit_);
  }

  BackgroundSlidesPack::Settings Settings(int64_t timeout_ms = kSlideDownloadTimeoutMs) {
    return {&toolkit_, 1.0, kWin10, timeout_ms};
  }

  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const tavrix_test::RecordedRequest& request : server_.requests()) targets.push_back(request.target);
    return targets;
  }

  FakeToolkit toolkit_;
  tavrix_test::TestHttpsServer server_;
  tavrix_test::ScopedEnvironment ca_{"TAVRIX_DEV_CA_FILE", server_.ca_file().string()};
  tavrix_test::ScopedEnvironment release_{"TAVRIX_DEV_WINDOWS_VERSION", std::nullopt};
};

TEST_F(BackgroundSlidesTest, NothingDownloadableKeepsThePromoAndStopsAfterTenRequests) {
  Start();
  const ResourceBitmap promo = BuiltIn(802, 430);
  BackgroundSlidesPack pack({promo}, Base(), true, Settings());
  ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
  EXPECT_EQ(Targets(), std::vector<std::string>(kSlideDownloadMaxFailures, "/slides/x2/02.png"));

  FakeClock clock;
  SlideShow show({802, 430}, pack, kBackdrop, kSlideShowPeriodMs, kSlideShowStartIndex, clock);
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(show.CurrentImage().image(), promo.image()) << frame;
    EXPECT_FALSE(pack.ShowingIntro());
    clock.AdvanceMs(kSlideShowPeriodMs);
    show.Tick();
  }
  EXPECT_TRUE(show.HasAdvanced());
  EXPECT_EQ(pack.slide_count(), 1u);
}

TEST_F(BackgroundSlidesTest, SkippedFirstScreenShowsTheIntroOnceThenRotates) {
  // Downloaded pictures are told apart by their size; drawn at scale 0.5.
  server_.Serve("/slides/x2/02.png", Content::Bytes(MakePng(1604, 860)));
  server_.Serve("/slides/x2/03.png", Content::Bytes(MakePng(1604, 862)));
  Start();
  const ResourceBitmap intro = BuiltIn(802, 430);
  const ResourceBitmap promo = BuiltIn(802, 430);
  BackgroundSlidesPack pack({intro, promo}, Base(), true, Settings());
  ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
  std::vector<std::string> expected = {"/slides/x2/02.png", "/slides/x2/03.png"};
  expected.insert(expected.end(), kSlideDownloadMaxFailures, "/slides/x2/04.png");
  EXPECT_EQ(Targets(), expected);
  ASSERT_EQ(pack.slide_count(), 4u);

  auto name = [&](const ResourceBitmap& slide) -> std::string {
    if (slide.image() == intro.image()) return "intro";
    if (slide.image() == promo.image()) return "promo";
    if (slide.pixel_size() == Size{1604, 860}) return "02";
    if (slide.pixel_size() == Size{1604, 862}) return "03";
    return "?";
  };
  FakeClock clock;
  SlideShow show({802, 430}, pack, kBackdrop, kSlideShowPeriodMs, kSlideShowStartIndex, clock);
  EXPECT_FALSE(show.HasAdvanced());
  EXPECT_TRUE(pack.ShowingIntro());
  std::vector<std::string> shown = {name(show.CurrentImage())};
  for (int frame = 1; frame < 9; ++frame) {
    // A frame lasts exactly its period: one microsecond short changes
    // nothing.
    clock.AdvanceMs(kSlideShowPeriodMs);
    clock.now -= 1;
    show.Tick();
    EXPECT_EQ(name(show.CurrentImage()), shown.back());
    clock.now += 1;
    show.Tick();
    shown.push_back(name(show.CurrentImage()));
    EXPECT_FALSE(pack.ShowingIntro());
    EXPECT_TRUE(show.HasAdvanced());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"intro", "promo", "02", "03", "promo", "02", "03", "promo", "02"}));
  EXPECT_EQ(show.CurrentImage().size(), (Size{802, 430}));
}

TEST_F(BackgroundSlidesTest, TheRotationDoesNotChangeTheNumberAskedForNext) {
  // 03 answers only on the second request: the first is held until the
  // client gives up. Meanwhile the slide show wraps past the intro.
  server_.Serve("/slides/x2/02.png", Content::Bytes(MakePng(1604, 860)));
  tavrix_test::Answer held;
  held.hold = true;
  server_.Serve("/slides/x2/03.png", Content::Bytes(MakePng(1604, 862)), {held});
  Start();
  const ResourceBitmap intro = BuiltIn(802, 430);
  const ResourceBitmap promo = BuiltIn(802, 430);
  BackgroundSlidesPack pack({intro, promo}, Base(), true, Settings(3000));
  ASSERT_TRUE(server_.WaitForRequests(2));

  FakeClock clock;
  SlideShow show({802, 430}, pack, kBackdrop, kSlideShowPeriodMs, kSlideShowStartIndex, clock);
  for (int frame = 0; frame < 3; ++frame) {
    clock.AdvanceMs(kSlideShowPeriodMs);
    show.Tick();
  }
  EXPECT_EQ(show.CurrentImage().image(), promo.image()) << "wrapped past the intro";

  ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
  std::vector<std::string> expected = {"/slides/x2/02.png", "/slides/x2/03.png", "/slides/x2/03.png"};
  expected.insert(expected.end(), kSlideDownloadMaxFailures, "/slides/x2/04.png");
  EXPECT_EQ(Targets(), expected);
  EXPECT_EQ(pack.slide_count(), 4u);
}

TEST_F(BackgroundSlidesTest, UndecodableBytesAreLoggedAndCountAsFailures) {
  server_.Serve("/slides/x2/02.png", Content::Bytes("<html>not a picture</html>"));
  Start();
  tavrix_test::LogCapture log;
  BackgroundSlidesPack pack({BuiltIn(802, 430)}, Base(), true, Settings());
  ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
  EXPECT_EQ(Targets(), std::vector<std::string>(kSlideDownloadMaxFailures, "/slides/x2/02.png"));
  EXPECT_EQ(pack.slide_count(), 1u);

  const std::string text =
      "Failed to load a background slide bitmap from data downloaded from " + server_.Url("/slides/x2/02.png") + " - ";
  size_t found = 0;
  for (const tavrix_test::CapturedLine& line : log.lines()) {
    if (line.text.rfind(text, 0) != 0) continue;
    ++found;
    EXPECT_EQ(line.severity, corupdater::LOG_ERROR);
    EXPECT_EQ(line.function, "lite_installer::BackgroundSlidesPack::DownloadImage");
  }
  EXPECT_EQ(found, static_cast<size_t>(kSlideDownloadMaxFailures)) << log.Dump();
}

TEST_F(BackgroundSlidesTest, DestructionDuringADownloadEndsItAtOnce) {
  // The picture's body stops after its first bytes and the server holds
  // the connection; the download's own limit is far away.
  tavrix_test::Answer stalled;
  stalled.stall_after = 64;
  server_.Serve("/slides/x2/02.png", Content::Bytes(MakePng(1604, 860)), {}, stalled);
  Start();
  constexpr int64_t kFarAwayMs = 600000;
  auto pack = std::make_unique<BackgroundSlidesPack>(std::vector<ResourceBitmap>{BuiltIn(802, 430)}, Base(), true,
                                                     Settings(kFarAwayMs));
  ASSERT_TRUE(server_.WaitForRequests(1));
  EXPECT_FALSE(pack->WaitForDownloadsToEnd(0));
  const auto start = std::chrono::steady_clock::now();
  pack.reset();
  const auto waited = std::chrono::steady_clock::now() - start;
  // Not a speed figure: without the stop the wait would last the whole
  // download limit.
  EXPECT_LT(waited, std::chrono::milliseconds(kFarAwayMs / 10));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(BackgroundSlidesTest, FramesAreAnchoredBottomLeftAndCutAtTheWindowWidth) {
  // Nothing listens at the slide location: only the built-in pictures.
  const std::string nowhere = "https://127.0.0.1:" + std::to_string(tavrix_test::UnusedLoopbackPort()) + "/";
  struct Case {
    Size picture;
    Rect destination;
  };
  const Case cases[] = {
      {{900, 430}, {0, 0, 802, 430}},    // wider: cut at the right
      {{802, 400}, {0, 30, 802, 430}},   // shorter: backdrop above
      {{600, 500}, {0, -70, 600, 430}},  // taller and narrower
  };
  for (const Case& c : cases) {
    BackgroundSlidesPack pack({BuiltIn(c.picture.width, c.picture.height)}, nowhere, true, Settings());
    FakeClock clock;
    SlideShow show({802, 430}, pack, kBackdrop, kSlideShowPeriodMs, kSlideShowStartIndex, clock);
    EXPECT_EQ(show.CurrentDestination(), c.destination);
    RecordingCanvas canvas;
    const Rect client{0, 0, 802, 430};
    show.Paint(canvas, client);
    ASSERT_EQ(canvas.fills.size(), 1u);
    EXPECT_EQ(canvas.fills[0].rect, client);
    EXPECT_EQ(canvas.fills[0].color, kBackdrop);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].destination, c.destination);
    // Natural size: the source has the destination's extent.
    EXPECT_EQ(canvas.calls[0].source,
              (RectF{0, 0, static_cast<double>(c.destination.width()), static_cast<double>(c.destination.height())}));
  }
}

TEST_F(BackgroundSlidesTest, DownloadedSlidesAreDrawnAtHalfTheScale) {
  server_.Serve("/slides/x2/02.png", Content::Bytes(MakePng(1604, 860)));
  Start();
  BackgroundSlidesPack::Settings settings = Settings();
  settings.scale = 1.25;
  BackgroundSlidesPack pack({}, Base(), true, settings);
  ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
  ASSERT_EQ(pack.slide_count(), 1u);
  const ResourceBitmap slide = pack.GetSlide(0);
  EXPECT_EQ(slide.factor(), 0.625);
  EXPECT_EQ(slide.size(), (Size{1003, 538}));
  FakeClock clock;
  SlideShow show({ScaleValue(802, 1.25), ScaleValue(430, 1.25)}, pack, kBackdrop, kSlideShowPeriodMs,
                 kSlideShowStartIndex, clock);
  EXPECT_EQ(show.CurrentDestination(), (Rect{0, -1, 1002, 537}));
}

TEST_F(BackgroundSlidesTest, OlderSystemsAskForJpegPictures) {
  Start();
  BackgroundSlidesPack::Settings settings = Settings();
  settings.windows_version = 4;
  BackgroundSlidesPack pack({BuiltIn(802, 430)}, Base(), true, settings);
  ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
  EXPECT_EQ(Targets(), std::vector<std::string>(kSlideDownloadMaxFailures, "/slides/x2/02.jpg"));
}

// The demo brand's slide folder, built from the build's download origin,
// reaches the local development CDN through the origin override, which
// serves pictures 02 to 04 of each theme.
TEST(BackgroundSlidesCdnTest, TheDefaultSlideFoldersAnswerFromTheLocalCdn) {
  tavrix_test::ScopedTempDir dir;
  tavrix_test::DevCdnProcess cdn(dir.path());
  std::string error;
  ASSERT_TRUE(cdn.Start({}, &error)) << error;
  tavrix_test::ScopedEnvironment ca("TAVRIX_DEV_CA_FILE", cdn.environment().at("TAVRIX_DEV_CA_FILE"));
  tavrix_test::ScopedEnvironment origin("TAVRIX_DEV_ORIGIN_DOWNLOAD",
                                        cdn.environment().at("TAVRIX_DEV_ORIGIN_DOWNLOAD"));
  tavrix_test::Brand brand("{}");
  brand.info.set_default_language("en");
  FakeToolkit toolkit;
  for (const bool dark : {false, true}) {
    const size_t before = cdn.RequestsUnder("/download/browser/installer/").size();
    BackgroundSlidesPack pack({ResourceBitmap::FromBytes(MakePng(802, 430), 1.0, toolkit)},
                              SlideBaseUrl(brand.info, dark), true, {&toolkit, 1.0, kWin10});
    ASSERT_TRUE(pack.WaitForDownloadsToEnd(120000));
    EXPECT_EQ(pack.slide_count(), 4u) << dark;
    for (int index = 1; index < 4; ++index) EXPECT_EQ(pack.GetSlide(index).size(), (Size{802, 430})) << index;

    const std::string folder =
        std::string("/download/browser/installer/") + (dark ? "dark" : "new-identity") + "/en/x2/";
    std::vector<std::string> expected = {folder + "02.png", folder + "03.png", folder + "04.png"};
    expected.insert(expected.end(), kSlideDownloadMaxFailures, folder + "05.png");
    // The server records a request just after answering it.
    std::vector<base::Json> requests;
    for (int wait = 0; wait < 200; ++wait) {
      requests = cdn.RequestsUnder("/download/browser/installer/");
      if (requests.size() >= before + expected.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> paths;
    for (size_t i = before; i < requests.size(); ++i) paths.push_back(requests[i]["path"].get<std::string>());
    EXPECT_EQ(paths, expected);
  }
}

}  // namespace
}  // namespace lite_installer
