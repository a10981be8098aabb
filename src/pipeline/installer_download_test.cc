// DownloadModule against the real loopback server: attempts per URL, URL
// order, pauses, the resume-or-restart rule, statistics reports, stops,
// progress through the delegate, and faults of the URL opening.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "cmdline/command_line.h"
#include "pipeline/byte_sink.h"
#include "platform/digest.h"
#include "platform/file.h"
#include "support/logging.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_https_server.h"

namespace {

using installer::DescribeOpenUrlFault;
using installer::kAccessViolation;
using installer::kDelayLoadModuleNotFound;
using installer::OpenUrlFault;

using tavrix_test::Answer;
using tavrix_test::BrandJson;
using tavrix_test::Content;
using tavrix_test::LogCapture;
using tavrix_test::MakeBrand;
using tavrix_test::RecordingDelegate;
using tavrix_test::TestInstaller;
using tavrix_test::U16;

// Fixture for the download tests. SetUp starts the loopback server, and each test calls UseBrand,
// or builds installer_ itself, before Download, because installer_ stays empty until then.
class DownloadModuleTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test at once if the server cannot start, so no test sends requests to
  // a server that is not listening.
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // Replaces both brand_ and installer_ on each call, so every case of a loop such as
  // SwitchesChooseTheArchitecture gets its own installer bound to the brand just made.
  void UseBrand(const std::string& json) {
    brand_ = MakeBrand(environment_.temp_dir16(), json);
    installer_ = std::make_unique<TestInstaller>(&delegate_, brand_.get(), nullptr);
  }

  // Runs DownloadModule into a fresh archive file; the archive's bytes.
  int Download(std::string* bytes = nullptr, lite_installer::CommandLine command_line = {}) {
    // Every call writes to the same file name in the test's temporary directory.
    const base::FilePath archive = environment_.temp_dir() / "archive";
    int result;
    {
      platform::File file = platform::File::CreateForWriting(archive, platform::FileShare::kRead);
      EXPECT_TRUE(file.IsValid());
      result = installer_->DownloadModule(&file, command_line);
    }
    // The file is read back only when the caller asks for its bytes; the return value of the read
    // is ignored.
    if (bytes) base::ReadFileToString(archive, bytes);
    return result;
  }

  // Full URL on the loopback server. The installer sends each request to it with
  // "?from_installer=true" appended, which is why the targets compared below carry that query.
  std::string Url(const std::string& path) { return server_.Url(path); }

  tavrix_test::ScopedPipelineEnvironment environment_;
  tavrix_test::TestHttpsServer server_;
  RecordingDelegate delegate_;
  std::unique_ptr<BrandPackageInfo> brand_;
  std::unique_ptr<TestInstaller> installer_;
};

// Keeps only the request targets, in arrival order, so one comparison checks both the URL order
// and the number of attempts per URL.
std::vector<std::string> Targets(const std::vector<tavrix_test::RecordedRequest>& requests) {
  std::vector<std::string> targets;
  for (const auto& r : requests) targets.push_back(r.target);
  return targets;
}

TEST_F(DownloadModuleTest, EveryUrlAnswering404IsTriedInOrderWithItsAttempts) {
  server_.ServeStatus("/x64.arc", 404);
  server_.ServeStatus("/setup.arc", 404);
  UseBrand(BrandJson(Url("/setup.arc"), Url("/x64.arc")));
  LogCapture log;
  // With every URL answering 404, the download ends with 2 after three attempts on each URL.
  EXPECT_EQ(Download(), 2);

  const std::string x64 = "/x64.arc?from_installer=true", setup = "/setup.arc?from_installer=true";
  // The x64 URL is tried first, even though BrandJson lists it second, and each URL gets exactly
  // three requests.
  EXPECT_EQ(Targets(server_.requests()), (std::vector<std::string>{x64, x64, x64, setup, setup, setup}));
  // A pause after every failed attempt, the last of each URL included.
  EXPECT_EQ(installer_->pauses(), 6);

  const auto attempts = installer_->events(u"download_attempt");
  ASSERT_EQ(attempts.size(), 6u);
  for (size_t i = 0; i < attempts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attempts[i].at("status"), u"failed");
    EXPECT_EQ(attempts[i].at("error"), u"final_query_info-404-0");
    // Attempt numbers restart for each URL. For example, i = 4 is the setup URL's second attempt:
    // 4 % 3 + 1 = 2.
    EXPECT_EQ(attempts[i].at("attempt_number"), U16(std::to_string(i % 3 + 1)));
    EXPECT_EQ(attempts[i].at("url"), U16(Url(i < 3 ? x64 : setup)));
    // x64 is "1" for the setup URL's attempts too, so this field does not follow the URL being
    // tried.
    EXPECT_EQ(attempts[i].at("x64"), u"1");
    EXPECT_EQ(attempts[i].at("downloaded_size"), u"0");
  }
  const auto download = installer_->events(u"download");
  ASSERT_EQ(download.size(), 7u);  // started, then an error twin per attempt
  EXPECT_EQ(download[0].at("stage"), u"started");
  EXPECT_EQ(download[1].at("stage"), u"error");
  // The download-level error repeats the attempt's error, prefixed with "attempt-<number>-".
  EXPECT_EQ(download[1].at("error"), u"attempt-1-final_query_info-404-0");

  const auto texts = log.texts();
  const std::vector<std::string> expected_order = {"Selected download urls:",
                                                   Url(x64),
                                                   Url(setup),
                                                   "Connection established: " + Url(x64),
                                                   "Unsuccessful download: " + Url(x64),
                                                   "Max download attempts failed"};
  auto it = texts.begin();
  for (const std::string& line : expected_order) {
    // The search starts from the previous match, so each expected line must come after the one
    // before it. Other log lines may appear in between.
    it = std::find_if(it, texts.end(), [&](const std::string& t) { return t.starts_with(line); });
    ASSERT_NE(it, texts.end()) << "missing or out of order: " << line;
  }
}

TEST_F(DownloadModuleTest, SingleUrlGetsSixAttemptsAndServerErrorsAreRetried) {
  Answer error;
  error.status = 500;
  // Five 500 answers are consumed in order; the sixth request gets the content itself.
  server_.Serve("/setup.arc", Content::Pattern(1000), {error, error, error, error, error});
  UseBrand(BrandJson(Url("/setup.arc")));
  std::string bytes;
  // --download-x32 leaves only the setup URL. That single URL gets six attempts, where two URLs
  // got three each.
  EXPECT_EQ(Download(&bytes, lite_installer::CommandLine::FromString(u"prog --download-x32")), 0);
  EXPECT_EQ(server_.requests().size(), 6u);
  // One pause follows each of the five failures; the successful sixth attempt is not followed by
  // one.
  EXPECT_EQ(installer_->pauses(), 5);
  EXPECT_EQ(bytes.size(), 1000u);
  const auto attempts = installer_->events(u"download_attempt");
  ASSERT_EQ(attempts.size(), 6u);
  EXPECT_EQ(attempts[5].at("status"), u"success");
  EXPECT_EQ(attempts[5].at("attempt_number"), u"6");
  EXPECT_EQ(attempts[5].at("downloaded_size"), u"1000");
  EXPECT_EQ(attempts[5].at("total_size"), u"1000");
  // Under --download-x32 the success event has neither an x64 field nor an error field.
  EXPECT_EQ(attempts[5].count("x64"), 0u);
  EXPECT_EQ(attempts[5].count("error"), 0u);
}

TEST_F(DownloadModuleTest, CutTransfersRestartBelowATenthAndResumeAboveIt) {
  // 64 MiB, cut once at 5 % (below a tenth: start over) and once at 60 %
  // (above: resume from there). The archive arrives byte for byte.
  constexpr uint64_t kSize = 64ull << 20;
  // With kSize = 67108864, low = 335544320 / 100 = 3355443 and high = 4026531840 / 100 = 40265318,
  // both rounded down by integer division.
  const uint64_t low = kSize * 5 / 100, high = kSize * 60 / 100;
  Answer cut_low, cut_high;
  cut_low.drop_after = low;
  cut_high.drop_after = high;
  server_.Serve("/setup.arc", Content::Pattern(kSize), {cut_low, cut_high});
  UseBrand(BrandJson(Url("/setup.arc")));
  std::string bytes;
  ASSERT_EQ(Download(&bytes), 0);
  EXPECT_EQ(bytes.size(), kSize);
  EXPECT_EQ(platform::SHA256HexDigest(bytes), tavrix_test::PatternSha256(kSize));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Range"), "");
  // The first cut kept only 5 %, below a tenth, so the second request starts over with no Range
  // header.
  EXPECT_EQ(requests[1].Header("Range"), "");  // restarted
  // The second cut kept 60 %, so the third request asks for everything from byte 40265318 on.
  EXPECT_EQ(requests[2].Header("Range"), "bytes=" + std::to_string(high) + "-");

  const auto attempts = installer_->events(u"download_attempt");
  ASSERT_EQ(attempts.size(), 3u);
  const struct {
    const char16_t* status;
    uint64_t downloaded;
    const char16_t* error;
  } expected[] = {
      {u"failed", low, u"internet_read-18"}, {u"failed", high, u"internet_read-18"}, {u"success", kSize, nullptr}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attempts[i].at("status"), expected[i].status);
    EXPECT_EQ(attempts[i].at("attempt_number"), U16(std::to_string(i + 1)));
    EXPECT_EQ(attempts[i].at("downloaded_size"), U16(std::to_string(expected[i].downloaded)));
    EXPECT_EQ(attempts[i].at("total_size"), U16(std::to_string(kSize)));
    if (expected[i].error) {
      EXPECT_EQ(attempts[i].at("error"), expected[i].error);
    }
  }
  EXPECT_EQ(installer_->pauses(), 2);
}

// Runs `on_first_pause` when DownloadModule first pauses between attempts.
class PausingInstaller : public TestInstaller {
 public:
  using TestInstaller::TestInstaller;
  // std::exchange clears the callback before calling it. RetryDelayMs runs for every pause, but
  // the callback runs only on the first.
  int RetryDelayMs() override {
    if (on_first_pause) std::exchange(on_first_pause, nullptr)();
    return TestInstaller::RetryDelayMs();
  }
  // Must be set before DownloadModule starts for it to fire on the first pause.
  std::function<void()> on_first_pause;
};

TEST_F(DownloadModuleTest, ARangeTheServerNoLongerHasStartsTheArchiveOver) {
  // Cut at 60 % (resume); then the archive is replaced by a smaller one, so
  // the range asked for lies past its end (416). The next attempt fetches
  // the new archive whole instead of asking for that range until the
  // attempts run out.
  constexpr uint64_t kSize = 1 << 20, kNewSize = 300000;
  // 1048576 * 60 / 100 = 629145, the offset the second request resumes from.
  const uint64_t high = kSize * 60 / 100;
  Answer cut_high;
  cut_high.drop_after = high;
  server_.Serve("/setup.arc", Content::Pattern(kSize), {cut_high});
  // Builds the brand and installer by hand instead of calling UseBrand, so the installer is a
  // PausingInstaller and its hook can change the server between attempts.
  brand_ = MakeBrand(environment_.temp_dir16(), BrandJson(Url("/setup.arc")));
  auto installer = std::make_unique<PausingInstaller>(&delegate_, brand_.get(), nullptr);
  // The replacement is only 300000 bytes long, so the resume request for bytes=629145- lies past
  // its end and the server answers 416.
  installer->on_first_pause = [&] { server_.Serve("/setup.arc", Content::Pattern(kNewSize)); };
  installer_ = std::move(installer);
  std::string bytes;
  ASSERT_EQ(Download(&bytes), 0);
  EXPECT_EQ(platform::SHA256HexDigest(bytes), tavrix_test::PatternSha256(kNewSize));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(high) + "-");
  // After the 416 the third attempt sends no Range header and fetches the new archive whole.
  EXPECT_EQ(requests[2].Header("Range"), "");
  const auto attempts = installer_->events(u"download_attempt");
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(attempts[1].at("error"), u"final_query_info-416-0");
  EXPECT_EQ(attempts[2].at("status"), u"success");
}

TEST_F(DownloadModuleTest, WithoutALengthEveryCutIsResumed) {
  Answer cut;
  cut.no_content_length = true;
  cut.drop_after = 1000;
  Answer rest;
  rest.no_content_length = true;
  // The first answer cuts after 1000 bytes. Every later request gets `rest`, which also sends no
  // length.
  server_.Serve("/setup.arc", Content::Pattern(100000), {cut}, rest);
  UseBrand(BrandJson(Url("/setup.arc")));
  std::string bytes;
  ASSERT_EQ(Download(&bytes), 0);
  EXPECT_EQ(bytes.size(), 100000u);
  // 1000 of 100000 bytes is 1 %, below a tenth, yet the second request resumes, because without a
  // length no fraction can be computed.
  EXPECT_EQ(server_.requests()[1].Header("Range"), "bytes=1000-");
  // No size known: no fractions between the start and the end.
  EXPECT_EQ(delegate_.fractions(), (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(DownloadModuleTest, NextUrlStartsFromNothing) {
  // The 64-bit URL delivers 60 % and then only errors: its own later
  // attempts resume, the next URL starts over.
  Answer cut, unavailable;
  cut.drop_after = 60000;
  unavailable.status = 503;
  // After the cut at 60000 bytes, every later request to this path gets 503.
  server_.Serve("/x64.arc", Content::Pattern(100000), {cut}, unavailable);
  server_.Serve("/setup.arc", Content::Pattern(100000));
  UseBrand(BrandJson(Url("/setup.arc"), Url("/x64.arc")));
  std::string bytes;
  ASSERT_EQ(Download(&bytes), 0);
  EXPECT_EQ(platform::SHA256HexDigest(bytes), tavrix_test::PatternSha256(100000));
  const auto to_x64 = server_.RequestsTo("/x64.arc");
  ASSERT_EQ(to_x64.size(), 3u);
  EXPECT_EQ(to_x64[0].Header("Range"), "");
  EXPECT_EQ(to_x64[1].Header("Range"), "bytes=60000-");
  // Both retries on the x64 URL resume from 60000. The 503 answers add no bytes, so the offset
  // stays the same.
  EXPECT_EQ(to_x64[2].Header("Range"), "bytes=60000-");
  const auto to_setup = server_.RequestsTo("/setup.arc");
  ASSERT_EQ(to_setup.size(), 1u);
  // The setup URL's single request carries no Range, so bytes kept for one URL are not resumed on
  // the next.
  EXPECT_EQ(to_setup[0].Header("Range"), "");
}

TEST_F(DownloadModuleTest, SwitchesChooseTheArchitecture) {
  server_.Serve("/x64.arc", Content::Pattern(10));
  server_.Serve("/setup.arc", Content::Pattern(10));
  struct Case {
    const char16_t* command_line;
    bool x64_os;
    const char* first_request;
  };
  // A switch overrides the OS check. Without a switch, an x64 OS picks the x64 URL. When both
  // switches are given, the x64 URL wins.
  const Case cases[] = {
      {u"prog", true, "/x64.arc"},
      {u"prog --download-x32", true, "/setup.arc"},
      {u"prog --download-x64", false, "/x64.arc"},
      {u"prog --download-x64 --download-x32", false, "/x64.arc"},
      {u"prog", false, "/setup.arc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::UTF16ToUTF8(c.command_line) + (c.x64_os ? " on x64" : " on x86"));
    UseBrand(BrandJson(Url("/setup.arc"), Url("/x64.arc")));
    // Set after UseBrand, because UseBrand replaces the installer that holds this flag.
    installer_->x64_os = c.x64_os;
    // The server keeps requests from earlier cases, so this case's first request is found at index
    // `before`.
    const size_t before = server_.requests().size();
    ASSERT_EQ(Download(nullptr, lite_installer::CommandLine::FromString(c.command_line)), 0);
    EXPECT_EQ(server_.requests()[before].target, std::string(c.first_request) + "?from_installer=true");
  }
}

TEST_F(DownloadModuleTest, RedirectHostIsReported) {
  server_.Redirect("/setup.arc", "/cdn/setup.arc");
  server_.Serve("/cdn/setup.arc", Content::Pattern(5000));
  UseBrand(BrandJson(Url("/setup.arc")));
  std::string bytes;
  ASSERT_EQ(Download(&bytes), 0);
  EXPECT_EQ(bytes.size(), 5000u);
  const auto attempts = installer_->events(u"download_attempt");
  ASSERT_EQ(attempts.size(), 1u);
  // The attempt reports the host it was redirected to, here the loopback server's own address.
  EXPECT_EQ(attempts[0].at("redirect"), u"127.0.0.1");
}

TEST_F(DownloadModuleTest, ProgressReachesTheDelegateWithTheTimeMargin) {
  server_.Serve("/setup.arc", Content::Pattern(300000));
  UseBrand(BrandJson(Url("/setup.arc")));
  ASSERT_EQ(Download(), 0);
  // Apart from progress calls, the delegate gets exactly these two OnTimeLeft calls, in this
  // order.
  EXPECT_EQ(delegate_.calls_without_progress(), (std::vector<std::string>{"OnTimeLeft 239 0", "OnTimeLeft 240 2"}));
  const auto fractions = delegate_.fractions();
  // At least three fractions are expected: 0, at least one value between, and 1.
  ASSERT_GE(fractions.size(), 3u);
  EXPECT_EQ(fractions.front(), 0.0f);
  EXPECT_EQ(fractions.back(), 1.0f);
}

TEST_F(DownloadModuleTest, StopDuringAPauseEndsAtOnce) {
  server_.ServeStatus("/setup.arc", 404);
  UseBrand(BrandJson(Url("/setup.arc")));
  // An hour's pause: the test would hang if the stop did not cut it short.
  installer_->retry_delay_ms = 3600 * 1000;
  std::thread stopper([&] {
    // The result of this wait is ignored. The loop below still holds the stop back until a pause
    // has actually begun.
    server_.WaitForRequests(1, 60000);
    while (installer_->pauses() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    installer_->stop_event().Signal();
  });
  LogCapture log;
  // A stop gives the same result, 2, as exhausted attempts. Only the log lines checked below tell
  // the two apart.
  EXPECT_EQ(Download(), 2);
  stopper.join();
  // A single request proves that the stop cut the pause short before any retry.
  EXPECT_EQ(server_.requests().size(), 1u);
  const auto texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Installation stopped"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Max download attempts failed"), texts.end());
  // The failed attempt was reported before the pause; nothing after it.
  EXPECT_EQ(installer_->events(u"download_attempt").size(), 1u);
}

TEST_F(DownloadModuleTest, StopDuringATransferEndsIt) {
  Answer stall;
  // This answer sends 20000 bytes and then neither sends more nor closes the connection.
  stall.stall_after = 20000;
  // The empty answer list means the first request already gets the stalling answer.
  server_.Serve("/setup.arc", Content::Pattern(100000), {}, stall);
  UseBrand(BrandJson(Url("/setup.arc")));
  // With an hour's receive timeout, only the stop can end the blocked read within the test's time.
  installer_->set_receive_timeout_ms(3600 * 1000);
  std::thread stopper([&] {
    // Bytes have arrived and the next read waits for the stalled server.
    while (delegate_.fractions().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    installer_->stop_event().Signal();
  });
  LogCapture log;
  EXPECT_EQ(Download(), 2);
  stopper.join();
  EXPECT_EQ(server_.requests().size(), 1u);
  const auto texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Installation stopped"), texts.end());
}

TEST_F(DownloadModuleTest, PlainDownloadStartsOverAndHandsOutItsStage) {
  server_.Serve("/report", Content::Bytes("stored"));
  UseBrand(BrandJson(Url("/setup.arc")));
  installer::StringSink sink;
  // The sink is given stale bytes, and stage and redirect are given values, so the test can show
  // that Download overwrites all three.
  sink.Write("stale", 5);
  std::string stage = "x", redirect = "y";
  LogCapture log;
  ASSERT_TRUE(installer_->Download(Url("/report?ui=1"), &sink, &stage, &redirect));
  // Only the served bytes remain, and the request below carries no Range header, so Download
  // starts the sink over instead of resuming at byte 5.
  EXPECT_EQ(sink.bytes(), "stored");
  EXPECT_EQ(stage, "");
  EXPECT_EQ(redirect, "");
  EXPECT_EQ(server_.requests()[0].Header("Range"), "");
  // The first log line names the URL exactly as given, query string included.
  EXPECT_EQ(log.texts()[0], "Attempt to download module: " + Url("/report?ui=1"));
  // A failure hands out its stage.
  server_.ServeStatus("/gone", 410);
  EXPECT_FALSE(installer_->Download(Url("/gone"), &sink, &stage, &redirect));
  EXPECT_EQ(stage, "final_query_info-410-0");
}

// DownloadUrl replaced to report a fault caught while opening the URL.
class FaultingInstaller : public TestInstaller {
 public:
  using TestInstaller::TestInstaller;
  // Every call fails at once, counts itself and hands the configured fault back through the
  // outcome.
  bool DownloadUrl(const std::string&, installer::ByteSink*, const platform::Event*, installer::DownloadProgress*,
                   installer::DownloadOutcome* outcome) override {
    ++calls;
    outcome->fault = fault;
    return false;
  }
  OpenUrlFault fault;
  int calls = 0;
};

TEST_F(DownloadModuleTest, FaultWhileOpeningEndsTheWholeDownload) {
  struct Case {
    OpenUrlFault fault;
    int result;
  };
  const Case cases[] = {
      {{kDelayLoadModuleNotFound, "CPLIB.DLL", "CryptoProGetProvider"}, 3},
      {{kDelayLoadModuleNotFound, "other.dll", "CryptoProGetProvider"}, 2},
      {{kAccessViolation, "", ""}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dll_name);
    brand_ = MakeBrand(environment_.temp_dir16(), BrandJson(Url("/setup.arc"), Url("/x64.arc")));
    FaultingInstaller installer(nullptr, brand_.get(), nullptr);
    installer.fault = c.fault;
    LogCapture log;
    platform::File file = platform::File::CreateForWriting(environment_.temp_dir() / "a", platform::FileShare::kRead);
    // Only the first case's module name maps to 3. A different module name with the same function,
    // or an access violation, gives 2.
    EXPECT_EQ(installer.DownloadModule(&file, {}), c.result);
    // One call and no pause: a fault while opening the URL ends the whole download. The second URL
    // is never tried.
    EXPECT_EQ(installer.calls, 1);
    EXPECT_EQ(installer.pauses(), 0);
    bool described = false;
    for (const auto& line : log.lines())
      described |= line.severity == corupdater::LOG_ERROR && line.text.starts_with(DescribeOpenUrlFault(c.fault));
    EXPECT_TRUE(described);
  }
}

}  // namespace
