// installer::Downloader and DownloadLoop against a real loopback HTTPS
// server: request shape, stage texts, resumption, progress arithmetic,
// stops, and the two wrappers.
#include "pipeline/downloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

#include "build_config.h"
#include "pipeline/byte_sink.h"
#include "platform/digest.h"
#include "platform/event.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace {

using installer::Downloader;
using installer::DownloadLoop;
using installer::DownloadOutcome;
using installer::StringSink;
using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::Answer;
using tavrix_test::Content;

// One MiB, or 1048576 bytes. The resumption cases below use this value: 400000 bytes already held
// is 400000 / 1048576, about 0.3815, of the whole.
constexpr uint64_t kSize = 1 << 20;

// The expected bytes of a pattern resource that starts at `offset`. This lets a test compare a
// whole body, a slice or the shifted second version built from Pattern(7, kSize).
std::string Pattern(uint64_t offset, uint64_t length) {
  std::string bytes(length, '\0');
  tavrix_test::FillPattern(offset, bytes.data(), bytes.size());
  return bytes;
}

// Records the progress calls, with the sink's count and the clock at each.
class RecordingProgress : public installer::DownloadProgress {
 public:
  // Neither pointer is owned, and both must outlive the recorder. A null clock records 0 for every
  // call.
  RecordingProgress(const installer::ByteSink* sink, const uint64_t* clock) : sink_(sink), clock_(clock) {}
  // Fractions go to their own list, so they carry no count or clock.
  void SetDownloadProgress(float fraction) override { fractions.push_back(fraction); }
  void OnLongDownload() override { Add("long"); }
  void OnTimeLeft(int seconds, int mode) override {
    Add("left " + std::to_string(seconds) + " " + std::to_string(mode));
  }
  // One entry per call, with the sink's count and the clock at that call.
  std::vector<float> fractions;
  // Add pushes to calls, counts and clocks together, so index i in each of the three lists
  // describes the same callback.
  std::vector<std::string> calls;
  std::vector<uint64_t> counts;
  std::vector<uint64_t> clocks;

 private:
  void Add(std::string call) {
    calls.push_back(std::move(call));
    counts.push_back(sink_->count());
    clocks.push_back(clock_ ? *clock_ : 0);
  }
  const installer::ByteSink* sink_;
  const uint64_t* clock_;
};

// Each test gets a fresh HTTPS server that serves /file as the one-MiB pattern. environment_ and
// release_ are declared before server_, so they are set up before the server starts and undone
// after it stops. release_ leaves the release-override variable without a value, so the
// platform-version header comes from the reported system release.
class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/file", Content::Pattern(kSize));
    ASSERT_TRUE(server_.Start());
  }

  // Runs with the default tick source, so progress times come from the real clock.
  bool Run(const std::string& path, installer::ByteSink* sink, DownloadOutcome* outcome,
           installer::DownloadProgress* progress = nullptr, const platform::Event* stop = nullptr,
           installer::DownloadSettings settings = {}) {
    return DownloadLoop(server_.Url(path), sink, stop, progress, outcome, settings);
  }

  tavrix_test::ScopedPipelineEnvironment environment_;
  ScopedEnv release_{"TAVRIX_DEV_WINDOWS_VERSION", std::nullopt};
  tavrix_test::TestHttpsServer server_;
};

TEST_F(DownloaderTest, SuccessfulDownloadSendsTheInstallerRequestAndReportsProgress) {
  LogCapture log;
  StringSink sink;
  RecordingProgress progress(&sink, nullptr);
  DownloadOutcome outcome;
  // The query string is part of the URL that the log line names, but the server records the
  // request under its path /file.
  ASSERT_TRUE(Run("/file?from_installer=true", &sink, &outcome, &progress));
  EXPECT_EQ(sink.bytes(), Pattern(0, kSize));
  EXPECT_EQ(outcome.stage, "");
  EXPECT_EQ(outcome.total, kSize);
  EXPECT_EQ(outcome.redirect_url, "");

  const auto seen = server_.RequestsTo("/file");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("User-Agent"), "Tavrix.Browser lite installer");
  EXPECT_EQ(seen[0].Header("Accept"), "*/*");
  EXPECT_EQ(seen[0].Header("Sec-CH-UA-Platform"), "\"Windows\"");
  // The port's release (10.0, update build revision 5247).
  EXPECT_EQ(seen[0].Header("Sec-CH-UA-Platform-Version"), "\"10.0.5247\"");
  // The sink starts empty, so no range is asked for.
  EXPECT_EQ(seen[0].Header("Range"), "");

  // 0.0 first, then rising fractions of the known size, 1.0 last.
  ASSERT_GE(progress.fractions.size(), 3u);
  EXPECT_EQ(progress.fractions.front(), 0.0f);
  EXPECT_EQ(progress.fractions.back(), 1.0f);
  for (size_t i = 1; i < progress.fractions.size(); ++i) EXPECT_GE(progress.fractions[i], progress.fractions[i - 1]);
  // Over loopback the real clock never passes a minute, so no estimate is made. That leaves only
  // the start report (-1, 0) and the success report (0, 2).
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"left -1 0", "left 0 2"}));

  const auto texts = log.texts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "Connection established: " + server_.Url("/file?from_installer=true")),
      texts.end());
}

// The override points the build's regional origin at this server under /regional, so the macro URL
// opens the test server.
TEST_F(DownloaderTest, LogLinesNameTheUrlOpened) {
  // A side download from a build origin that a development override moved.
  ScopedEnv regional("TAVRIX_DEV_ORIGIN_API_REGIONAL", server_.origin() + "/regional");
  server_.Serve("/regional/ab/get", Content::Pattern(100));
  server_.ServeStatus("/regional/missing", 404);
  LogCapture log;
  StringSink sink;
  DownloadOutcome outcome;
  EXPECT_TRUE(DownloadLoop(TAVRIX_ORIGIN_API_REGIONAL "/ab/get", &sink, nullptr, nullptr, &outcome));
  // The same sink still holds the 100 bytes from the first download, so this request resumes. The
  // 404 fails it all the same and produces the warning.
  EXPECT_FALSE(DownloadLoop(TAVRIX_ORIGIN_API_REGIONAL "/missing", &sink, nullptr, nullptr, &outcome));
  const auto texts = log.texts();
  for (const std::string& line : {"Connection established: " + server_.Url("/regional/ab/get"),
                                  "Connection established: " + server_.Url("/regional/missing"),
                                  "Unsuccessful download: " + server_.Url("/regional/missing")}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  }
}

TEST_F(DownloaderTest, FailuresNameTheirStage) {
  server_.ServeStatus("/missing", 404);
  server_.ServeStatus("/broken", 500);
  Answer dropped;
  // The connection closes after 300000 of the 1048576 announced bytes, so the body ends short and
  // the read stage fails.
  dropped.drop_after = 300000;
  server_.Serve("/dropped", Content::Pattern(kSize), {}, dropped);
  Answer stalled;
  // After 100000 bytes the server sends nothing more. The 300 ms receive timeout set below turns
  // that silence into the read stage's timeout, 28.
  stalled.stall_after = 100000;
  server_.Serve("/stalled", Content::Pattern(kSize), {}, stalled);
  // A second server whose certificate the client rejects, so the failure comes at the open-URL
  // stage before any body arrives.
  tavrix_test::TestHttpsServer untrusted(tavrix_test::TestHttpsServer::Certificate::kUntrusted);
  untrusted.Serve("/file", Content::Pattern(10));
  ASSERT_TRUE(untrusted.Start());

  struct Case {
    std::string url;
    std::string stage;
    bool warning;  // "Unsuccessful download: " + url
  };
  // Only the HTTP error statuses reach FinalizeDownload's warning. Their trailing 0 means the
  // transport itself succeeded. Transport failures stop at an earlier stage and log no warning.
  const Case cases[] = {
      {server_.Url("/missing"), "final_query_info-404-0", true},
      {server_.Url("/broken"), "final_query_info-500-0", true},
      {server_.Url("/dropped"), "internet_read-18", false},
      {server_.Url("/stalled"), "internet_read-28", false},
      {untrusted.Url("/file"), "internet_open_url-60", false},
      {"https://127.0.0.1:1/file", "internet_open_url-7", false},
  };
  installer::DownloadSettings settings;
  // The default would be the transport's 60 seconds. 300 ms keeps the stalled case short.
  settings.receive_timeout_ms = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LogCapture log;
    StringSink sink;
    DownloadOutcome outcome;
    EXPECT_FALSE(DownloadLoop(c.url, &sink, nullptr, nullptr, &outcome, settings));
    EXPECT_EQ(outcome.stage, c.stage);
    bool warned = false;
    // The warning must be at warning severity, carry the URL, and come from FinalizeDownload as
    // named in the log line's function field.
    for (const auto& line : log.lines())
      warned |= line.severity == corupdater::LOG_WARNING && line.text == "Unsuccessful download: " + c.url &&
                line.function == "virtual installer::Downloader::FinalizeDownload";
    EXPECT_EQ(warned, c.warning);
  }
}

// A sink whose writes fail with a system error, as a full disk does.
class FullDiskSink : public installer::ByteSink {
 public:
  // Sets system error 28 before failing, so the stage reads write_file-28. The write_file prefix
  // tells it apart from the transport's error 28.
  bool Write(const char*, size_t) override {
    platform::SetLastSystemError(28);  // ENOSPC
    return false;
  }
  void Reset() override { count_ = 0; }
};

TEST_F(DownloaderTest, WriteFailureEndsTheDownload) {
  FullDiskSink sink;
  DownloadOutcome outcome;
  EXPECT_FALSE(Run("/file", &sink, &outcome));
  EXPECT_EQ(outcome.stage, "write_file-28");
}

// Files of this process may grow to `bytes` only, as on a disk that is
// full: the write that crosses the limit writes part of its buffer, later
// ones fail (EFBIG).
class ScopedFileSizeLimit {
 public:
  // Only the soft limit is lowered. With SIGXFSZ ignored, a write past the limit fails with EFBIG
  // instead of ending the test process. The destructor restores the old limit first and then the
  // old signal handler.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

// A FileSink over a real file, so the failed attempt leaves its bytes on disk for the resumed
// attempt.
TEST_F(DownloaderTest, AWriteThatFailsPartWayLeavesExactlyTheCountedBytes) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "archive";
  platform::File file = platform::File::CreateForWriting(path, platform::FileShare::kRead);
  ASSERT_TRUE(file.IsValid());
  installer::FileSink sink(&file);
  DownloadOutcome outcome;
  {
    // Not a multiple of any read size: the failing write is a partial one.
    ScopedFileSizeLimit full_disk(100001);
    EXPECT_FALSE(Run("/file", &sink, &outcome));
  }
  EXPECT_EQ(outcome.stage, "write_file-" + std::to_string(EFBIG));
  uint64_t length = 0;
  ASSERT_TRUE(file.GetLength(&length));
  // The sink's count matches what reached the file, including the part of the write that crossed
  // the limit, so resuming from the count leaves neither a gap nor a doubled byte.
  EXPECT_EQ(length, sink.count());
  EXPECT_LT(sink.count(), 100001u);

  // The resumed attempt continues right after the counted bytes.
  ASSERT_TRUE(Run("/file", &sink, &outcome));
  EXPECT_EQ(server_.RequestsTo("/file").back().Header("Range"), "bytes=" + std::to_string(length) + "-");
  file.Close();
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(path, &content));
  EXPECT_TRUE(content == Pattern(0, kSize)) << "file of " << content.size() << " bytes";
}

TEST_F(DownloaderTest, ResumptionContinuesOnlyFromExactlyTheWrittenBytes) {
  // The first 400000 bytes are already in the sink, so every case asks for bytes=400000- and then
  // differs only in how the server answers.
  constexpr uint64_t kHave = 400000;
  Answer ignores;
  ignores.ignore_range = true;
  Answer misplaces;
  misplaces.misplace_range_by = 1;
  Answer fails;
  fails.status = 503;
  Answer no_such_range;
  no_such_range.status = 416;
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
    std::string stage;
    uint64_t sink_after;  // bytes left in the sink
  };
  const Case cases[] = {
      {"206 from the offset: success, total = offset + remaining", {}, true, "", kSize},
      {"server ignores the range", ignores, false, "internet_set_file_pointer-33", 0},
      {"range from another offset", misplaces, false, "internet_set_file_pointer-33", 0},
      {"error answer keeps the bytes", fails, false, "final_query_info-503-0", kHave},
      // Asking for the same range again could only fail alike.
      {"416 starts over", no_such_range, false, "final_query_info-416-0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Serving the path again replaces the previous case's answer.
    server_.Serve("/resume", Content::Pattern(kSize), {}, c.answer);
    StringSink sink;
    const std::string have = Pattern(0, kHave);
    // Preloading the sink makes Run resume instead of starting fresh.
    sink.Write(have.data(), have.size());
    StringSink fresh;
    RecordingProgress progress(&sink, nullptr);
    DownloadOutcome outcome;
    EXPECT_EQ(Run("/resume", &sink, &outcome, &progress), c.ok);
    EXPECT_EQ(server_.RequestsTo("/resume").back().Header("Range"), "bytes=400000-");
    EXPECT_EQ(outcome.stage, c.stage);
    // A range from the wrong place, or a 416, empties the sink so the next attempt starts at 0. A
    // 503 keeps the 400000 bytes. Success leaves all 1048576.
    EXPECT_EQ(sink.count(), c.sink_after);
    if (c.ok) {
      EXPECT_EQ(sink.bytes(), Pattern(0, kSize));
      EXPECT_EQ(outcome.total, kSize);
      // No 0.0 restart report for a resumed download; fractions of the whole.
      ASSERT_FALSE(progress.fractions.empty());
      // A resumed download reports fractions of the whole, so the first one is already about
      // 400000 / 1048576, or 0.3815.
      EXPECT_GT(progress.fractions.front(), 0.38f);
    }
  }
}

TEST_F(DownloaderTest, ResumptionNeverMixesTwoVersionsOfTheResource) {
  constexpr uint64_t kCut = 400000;
  // The same length as the first version but with different bytes, so any tail spliced onto the
  // first 400000 bytes would fail the whole-body comparison.
  const Content version2 = Content::Bytes(Pattern(7, kSize));
  const char kDate1[] = "Mon, 07 Dec 2026 10:00:00 GMT";
  const char kDate2[] = "Tue, 08 Dec 2026 10:00:00 GMT";
  struct Case {
    const char* name;
    Answer first;   // the answer that starts the download (cut short)
    Answer second;  // the answers to every later request
    bool changed;   // the second answers serve another version
    std::string if_range;
  };
  Answer etag1{.etag = "\"v1\""};
  Answer etag2{.etag = "\"v2\""};
  Answer date1{.last_modified = kDate1};
  Answer date2{.last_modified = kDate2};
  // With weak ETags, the case expects Last-Modified to be sent in If-Range.
  Answer weak1{.etag = "W/\"v1\"", .last_modified = kDate1};
  Answer weak2{.etag = "W/\"v2\"", .last_modified = kDate2};
  Answer etag2_without_if_range = etag2;
  // This server answers the range even though the resource changed. Only the new ETag in its
  // answer shows the change, and the download must fail on it.
  etag2_without_if_range.ignore_if_range = true;
  const Case cases[] = {
      {"same ETag resumes", etag1, etag1, false, "\"v1\""},
      {"new ETag starts over", etag1, etag2, true, "\"v1\""},
      {"same Last-Modified resumes", date1, date1, false, kDate1},
      {"new Last-Modified starts over", date1, date2, true, kDate1},
      {"weak ETag: Last-Modified is the validator", weak1, weak2, true, kDate1},
      {"server ignores If-Range: its ETag tells", etag1, etag2_without_if_range, true, "\"v1\""},
      {"no validator: no If-Range", {}, {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first request gets this answer, which ends after 400000 bytes so that the sink
    // holds exactly kCut.
    Answer cut = c.first;
    cut.drop_after = kCut;
    server_.Serve("/versioned", Content::Pattern(kSize), {cut});
    StringSink sink;
    DownloadOutcome outcome;
    ASSERT_FALSE(Run("/versioned", &sink, &outcome));
    ASSERT_EQ(sink.count(), kCut);

    // The resource as it is now.
    server_.Serve("/versioned", c.changed ? version2 : Content::Pattern(kSize), {}, c.second);
    const bool resumed = Run("/versioned", &sink, &outcome);
    // If-Range carries the first answer's validator. The case without a validator sends none.
    EXPECT_EQ(server_.RequestsTo("/versioned").back().Header("If-Range"), c.if_range);
    EXPECT_EQ(server_.RequestsTo("/versioned").back().Header("Range"), "bytes=400000-");
    if (!c.changed) {
      EXPECT_TRUE(resumed);
      EXPECT_EQ(sink.bytes(), Pattern(0, kSize));
      continue;
    }
    EXPECT_FALSE(resumed);
    // A changed version fails the resumed attempt and empties the sink.
    EXPECT_EQ(outcome.stage, "internet_set_file_pointer-33");
    EXPECT_EQ(sink.count(), 0u);
    // The next attempt fetches the new version whole.
    EXPECT_TRUE(Run("/versioned", &sink, &outcome));
    // With the sink empty, the next request asks for no range and takes the new version whole.
    EXPECT_EQ(server_.RequestsTo("/versioned").back().Header("Range"), "");
    EXPECT_TRUE(sink.bytes() == Pattern(7, kSize));
  }
}

// The redirect is followed, and outcome.redirect_url names the final URL.
TEST_F(DownloaderTest, RedirectTargetIsReported) {
  server_.Redirect("/old", "/file");
  StringSink sink;
  DownloadOutcome outcome;
  ASSERT_TRUE(Run("/old", &sink, &outcome));
  EXPECT_EQ(outcome.redirect_url, server_.Url("/file"));
  EXPECT_EQ(sink.count(), kSize);
}

TEST_F(DownloaderTest, BodyWithoutLengthHasNoFractionsAndStillArrivesWhole) {
  Answer chunked;
  chunked.no_content_length = true;
  server_.Serve("/chunked", Content::Pattern(kSize), {}, chunked);
  StringSink sink;
  RecordingProgress progress(&sink, nullptr);
  DownloadOutcome outcome;
  ASSERT_TRUE(Run("/chunked", &sink, &outcome, &progress));
  EXPECT_EQ(sink.bytes(), Pattern(0, kSize));
  EXPECT_EQ(outcome.total, 0u);
  EXPECT_EQ(progress.fractions, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"left -1 0", "left 0 2"}));
}

TEST_F(DownloaderTest, TimeLeftIsEstimatedAtMostOncePerMinute) {
  // A slow server and a clock that moves 25 s per look: estimates come at
  // 75 s, 150 s, 225 s..., never twice within 60 s.
  Answer drip;
  // 16384 bytes per millisecond, so the body arrives over many reads instead of a few large ones.
  drip.drip_bytes = 16384;
  drip.drip_interval_ms = 1;
  server_.Serve("/slow", Content::Pattern(kSize), {}, drip);
  StringSink sink;
  uint64_t clock = 0;
  RecordingProgress progress(&sink, &clock);
  DownloadOutcome outcome;
  // Each look advances the clock by 25 s and returns the new value. The first look, at 25000,
  // marks the start.
  auto ticks = [&clock] { return clock += 25000; };
  ASSERT_TRUE(DownloadLoop(server_.Url("/slow"), &sink, nullptr, &progress, &outcome, {}, ticks));
  // Every estimate: remaining = (total - count) * elapsed / count / 1000,
  // OnLongDownload first when remaining + elapsed exceeds 120 s.
  uint64_t previous_elapsed = 0;
  size_t estimates = 0;
  for (size_t i = 0; i < progress.calls.size(); ++i) {
    // Only mode-1 calls are estimates. The start report "left -1 0" and the end report "left 0 2"
    // are skipped.
    if (progress.calls[i].rfind("left", 0) != 0 || progress.calls[i].back() != '1') continue;
    const uint64_t count = progress.counts[i];
    const uint64_t elapsed = progress.clocks[i] - 25000;  // the clock's first look is the start
    // For example, 262144 bytes after 75000 ms gives (1048576 - 262144) * 75000 / 262144 / 1000 =
    // 225 s. Since 225 + 75 > 120, "long" must come just before it.
    const uint64_t remaining = (kSize - count) * elapsed / count / 1000;
    EXPECT_EQ(progress.calls[i], "left " + std::to_string(remaining) + " 1");
    EXPECT_GE(elapsed - previous_elapsed, 60000u);
    previous_elapsed = elapsed;
    const bool long_download = remaining + elapsed / 1000 > 120;
    EXPECT_EQ(i > 0 && progress.calls[i - 1] == "long", long_download) << i;
    ++estimates;
  }
  EXPECT_GT(estimates, 2u);
}

TEST_F(DownloaderTest, HugeSizesNeverOverflowTheEstimate) {
  // A resource that announces 1 TiB; the connection ends after 64 KiB. With
  // the clock at 2^33 ms the product of bytes left and time passed needs 73
  // bits: the estimate saturates instead of wrapping around.
  constexpr uint64_t kHuge = 1ull << 40;
  Answer cut;
  cut.drop_after = 65536;
  server_.Serve("/huge", Content::Pattern(kHuge), {}, cut);
  StringSink sink;
  uint64_t clock = 0;
  RecordingProgress progress(&sink, &clock);
  DownloadOutcome outcome;
  // Each look jumps 2^33 ms, so the first estimate already multiplies about 2^40 remaining bytes
  // by 2^33 ms.
  auto ticks = [&clock] { return clock += (1ull << 33); };
  EXPECT_FALSE(DownloadLoop(server_.Url("/huge"), &sink, nullptr, &progress, &outcome, {}, ticks));
  EXPECT_EQ(outcome.total, kHuge);
  ASSERT_GE(progress.calls.size(), 3u);
  // calls[0] is the fresh start's "left -1 0". The saturated estimate is far above 120 s, so
  // "long" comes right before it.
  EXPECT_EQ(progress.calls[1], "long");
  EXPECT_EQ(progress.calls[2], "left " + std::to_string(INT_MAX) + " 1");
}

// Counts what it takes where another thread can watch.
class WatchedSink : public StringSink {
 public:
  // written is atomic so the stopper thread can read it while the download thread writes. The base
  // class's count is not read across threads.
  bool Write(const char* data, size_t length) override {
    StringSink::Write(data, length);
    written += length;
    return true;
  }
  std::atomic<uint64_t> written{0};
};

TEST_F(DownloaderTest, StopEndsAStalledTransfer) {
  Answer stalled;
  stalled.stall_after = 100000;
  server_.Serve("/stalled", Content::Pattern(kSize), {}, stalled);
  platform::Event stop;
  WatchedSink sink;
  std::thread stopper([&] {
    // The reader is blocked waiting for bytes that never come.
    while (sink.written < 100000) std::this_thread::yield();
    // Signalled only after all 100000 bytes sent before the stall have been written, so the stop
    // ends a transfer that is waiting and not one that is still receiving.
    stop.Signal();
  });
  DownloadOutcome outcome;
  EXPECT_FALSE(Run("/stalled", &sink, &outcome, nullptr, &stop));
  stopper.join();
  EXPECT_EQ(sink.count(), 100000u);
  // The stop ends the read, and the stage carries the transport's code for that. The bytes
  // received before it stay in the sink.
  EXPECT_EQ(outcome.stage, "internet_read-42");
}

TEST_F(DownloaderTest, DownloadToFileMovesOnlyACompleteFileIntoPlace) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath destination = dir.path() / "seed";
  // An existing destination, so the test can check that a failed download leaves it unchanged.
  ASSERT_TRUE(base::WriteFileAtomically(destination, "old"));
  Answer dropped;
  dropped.drop_after = 500000;
  server_.Serve("/dropped", Content::Pattern(kSize), {}, dropped);

  EXPECT_FALSE(installer::DownloadToFile(server_.Url("/dropped"), destination, nullptr));
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(destination, &content));
  // The dropped download never replaced the file.
  EXPECT_EQ(content, "old");

  EXPECT_TRUE(installer::DownloadToFile(server_.Url("/file"), destination, nullptr));
  ASSERT_TRUE(base::ReadFileToString(destination, &content));
  EXPECT_EQ(content, Pattern(0, kSize));
  // No temporary file is left behind either way.
  for (const auto& entry : std::filesystem::directory_iterator(environment_.temp_dir()))
    if (entry.path() != dir.path()) ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(DownloaderTest, DownloadToStringHandsOutOnlyWholeBodies) {
  std::string bytes = "untouched";
  Answer dropped;
  dropped.drop_after = 500000;
  server_.Serve("/dropped", Content::Pattern(kSize), {}, dropped);
  // A short body leaves the caller's string unchanged, and so does an error status below.
  EXPECT_FALSE(installer::DownloadToString(server_.Url("/dropped"), nullptr, &bytes));
  EXPECT_EQ(bytes, "untouched");
  server_.ServeStatus("/missing", 404);
  EXPECT_FALSE(installer::DownloadToString(server_.Url("/missing"), nullptr, &bytes));
  EXPECT_EQ(bytes, "untouched");
  EXPECT_TRUE(installer::DownloadToString(server_.Url("/file"), nullptr, &bytes));
  EXPECT_EQ(bytes, Pattern(0, kSize));
}

TEST_F(DownloaderTest, HeadersComeFromTheOpenResponse) {
  Downloader downloader;
  StringSink sink;
  EXPECT_EQ(downloader.GetHeader("Content-Length"), "");
  ASSERT_TRUE(downloader.OpenDownload(server_.Url("/file"), &sink));
  // Header names match regardless of case.
  EXPECT_EQ(downloader.GetHeader("content-length"), std::to_string(kSize));
  EXPECT_EQ(downloader.GetHeader("X-Absent"), "");
  // Reset forgets the response and the URL, so headers read empty afterwards, just as they do
  // before any open.
  downloader.Reset();
  EXPECT_EQ(downloader.GetHeader("Content-Length"), "");
  EXPECT_EQ(downloader.url(), "");
}

}  // namespace
