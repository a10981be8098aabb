#include "stats/async_http_request_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "support/logging.h"
#include "support/windows_version.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"

namespace install_util {
namespace {

using tavrix_test::CapturedLine;
using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::TestHttpsServer;

constexpr char kSendUrlFunction[] = "virtual install_util::AsyncHttpRequestSender::SendUrl";

std::u16string U16(const std::string& text) { return base::UTF8ToUTF16(text); }

// How the loopback server treats every request: answer with an empty 204,
// read it and never answer, or take the connection and never complete the
// TLS handshake (a host that accepts and hangs).
enum class Behaviour { kAnswer, kHoldOpen, kNoHandshake };

// A started loopback server, HTTPS with `tls` (trusted through
// TAVRIX_DEV_CA_FILE) or plain HTTP; null when it cannot start.
std::unique_ptr<TestHttpsServer> StartServer(Behaviour behaviour, bool tls) {
  TestHttpsServer::Options options;
  options.scheme = tls ? TestHttpsServer::Scheme::kHttps : TestHttpsServer::Scheme::kHttp;
  options.accept_only = behaviour == Behaviour::kNoHandshake;
  auto server = std::make_unique<TestHttpsServer>(options);
  tavrix_test::Answer answer;
  answer.status = 204;
  answer.hold = behaviour == Behaviour::kHoldOpen;
  server->ServeOthers(answer);
  if (!server->Start()) return nullptr;
  return server;
}

// The request targets the server received, in arrival order.
std::vector<std::string> Targets(const TestHttpsServer& server) {
  std::vector<std::string> targets;
  for (const tavrix_test::RecordedRequest& request : server.requests()) targets.push_back(request.target);
  return targets;
}

// A request sender that performs each request for real and records, after
// it, the URL it has finished with.
class RecordingSender : public AsyncHttpRequestSender {
 public:
  explicit RecordingSender(uint32_t timeout_ms = kTimeoutMs) : AsyncHttpRequestSender(timeout_ms) {}
  ~RecordingSender() override { StopWorker(); }

  void SendUrl(const std::u16string& url) override {
    AsyncHttpRequestSender::SendUrl(url);
    {
      std::lock_guard lock(mutex_);
      done_.push_back(url);
    }
    changed_.notify_all();
  }
  // Waits until `count` requests have been performed. The bound only keeps
  // a broken build from hanging; it is no timing assertion.
  bool WaitForDone(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> done_;
};

std::vector<CapturedLine> ErrorLines(const LogCapture& log) {
  std::vector<CapturedLine> errors;
  for (const CapturedLine& line : log.lines()) {
    if (line.severity == corupdater::LOG_ERROR) errors.push_back(line);
  }
  return errors;
}

std::vector<std::string> HeadLines(const std::string& head) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = head.find("\r\n", start);
    lines.push_back(head.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

// Every test trusts the loopback test authority through the development
// override, as the demo does; the system store stays in use as well.
class AsyncHttpRequestSenderTest : public ::testing::Test {
 protected:
  ScopedEnv ca_env_{"TAVRIX_DEV_CA_FILE", tavrix_test::GetTestPki().ca_cert.string()};
  LogCapture log_;
};

// Plain HTTP and HTTPS: each request arrives whole, in the order queued,
// with exactly the documented request line and headers, and no error.
TEST_F(AsyncHttpRequestSenderTest, SendsQueuedRequestsInOrderWithTheDocumentedHeaders) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    log_.Clear();
    auto server = StartServer(Behaviour::kAnswer, tls);
    ASSERT_TRUE(server);
    const std::vector<std::string> targets = {
        "/installstats/send/dtype=stred/pid=457/cid=72992/path=x/vars=-a=1,-b=%20/*", "/second?query=1&x=%C3%A9",
        "/third"};
    {
      AsyncHttpRequestSender sender;
      for (const std::string& target : targets) EXPECT_TRUE(sender.Send(U16(server->origin() + target)));
      ASSERT_TRUE(server->WaitForRequests(targets.size()));
    }
    const std::vector<tavrix_test::RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), targets.size());
    const platform::WindowsRelease& release = CurrentWindowsRelease();
    const std::string version =
        std::to_string(release.major) + "." + std::to_string(release.minor) + "." + std::to_string(release.build);
    for (size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(HeadLines(requests[i].head),
                (std::vector<std::string>{
                    "GET " + targets[i] + " HTTP/1.1", "Host: 127.0.0.1:" + std::to_string(server->port()),
                    "User-Agent: Tavrix.Browser installer", "Accept: */*", "Sec-CH-UA-Platform: \"Windows\"",
                    "Sec-CH-UA-Platform-Version: \"" + version + "\""}));
    }
    EXPECT_TRUE(ErrorLines(log_).empty());
  }
}

// A server that takes the request and never answers holds up nothing: the
// sender does not wait for an answer, so with timeouts far longer than the
// test every request still arrives, the destructor returns, and nothing is
// logged as an error.
TEST_F(AsyncHttpRequestSenderTest, HostThatNeverAnswersDoesNotHoldUpTheQueue) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    log_.Clear();
    auto server = StartServer(Behaviour::kHoldOpen, tls);
    ASSERT_TRUE(server);
    {
      RecordingSender sender(/*timeout_ms=*/600000);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(sender.Send(U16(server->origin() + "/held/" + std::to_string(i))));
      ASSERT_TRUE(server->WaitForRequests(3));
      ASSERT_TRUE(sender.WaitForDone(3));
    }
    const std::vector<std::string> targets = Targets(*server);
    EXPECT_EQ(targets, (std::vector<std::string>{"/held/0", "/held/1", "/held/2"}));
    EXPECT_TRUE(ErrorLines(log_).empty());
  }
}

// Failures that end a request: one ERROR line "Failed to open " + url each,
// with the system error text, in queue order, and the queue goes on.
TEST_F(AsyncHttpRequestSenderTest, EachFailedRequestLogsOneFailedToOpenLine) {
  const uint16_t closed_port = tavrix_test::UnusedLoopbackPort();
  ASSERT_NE(closed_port, 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);
  auto server = StartServer(Behaviour::kAnswer, false);
  ASSERT_TRUE(server);
  const std::vector<std::string> failing = {
      closed + "/one",
      "https://127.0.0.1:" + std::to_string(closed_port) + "/two",
      "not a url",
      "ftp://127.0.0.1/three",
      server->origin() + "/a b",                 // a blank cannot stand in a request line
      server->origin() + "/x\r\nX-Injected: 1",  // nor can a line break
  };
  RecordingSender sender;
  for (const std::string& url : failing) EXPECT_TRUE(sender.Send(U16(url)));
  EXPECT_TRUE(sender.Send(U16(server->origin() + "/after")));
  ASSERT_TRUE(sender.WaitForDone(failing.size() + 1));
  ASSERT_TRUE(server->WaitForRequests(1));

  const std::vector<CapturedLine> errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), failing.size());
  for (size_t i = 0; i < failing.size(); ++i) {
    SCOPED_TRACE(failing[i]);
    EXPECT_EQ(errors[i].function, kSendUrlFunction);
    const std::string expected = "Failed to open " + failing[i] + " - ";
    EXPECT_EQ(errors[i].text.substr(0, expected.size()), expected);
    EXPECT_GT(errors[i].text.size(), expected.size());  // the system error text
  }
  const std::vector<std::string> targets = Targets(*server);
  EXPECT_EQ(targets, std::vector<std::string>{"/after"});
}

// TLS is always checked: a server whose certificate no trusted authority
// signed receives nothing, and neither does a trusted one when the loopback
// authority is not added; with it (added to the system store) it does.
TEST_F(AsyncHttpRequestSenderTest, UntrustedServerReceivesNothing) {
  TestHttpsServer untrusted(TestHttpsServer::Certificate::kUntrusted);
  TestHttpsServer trusted;
  ASSERT_TRUE(untrusted.Start() && trusted.Start());
  const std::string to_untrusted = untrusted.Url("/stat");
  const std::string to_trusted = trusted.Url("/stat");
  {
    RecordingSender sender;
    EXPECT_TRUE(sender.Send(U16(to_untrusted)));
    ASSERT_TRUE(sender.WaitForDone(1));
  }
  {
    ScopedEnv no_ca("TAVRIX_DEV_CA_FILE", std::nullopt);
    RecordingSender sender;
    EXPECT_TRUE(sender.Send(U16(to_trusted)));
    ASSERT_TRUE(sender.WaitForDone(1));
  }
  const std::vector<CapturedLine> errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text.rfind("Failed to open " + to_untrusted + " - ", 0), 0u);
  EXPECT_EQ(errors[1].text.rfind("Failed to open " + to_trusted + " - ", 0), 0u);
  EXPECT_TRUE(untrusted.requests().empty());
  EXPECT_TRUE(trusted.requests().empty());

  RecordingSender sender;
  EXPECT_TRUE(sender.Send(U16(to_trusted)));
  ASSERT_TRUE(trusted.WaitForRequests(1, 60000));
  const std::vector<tavrix_test::RecordedRequest> requests = trusted.requests();
  EXPECT_EQ(requests[0].target, "/stat");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Tavrix.Browser installer");
  EXPECT_EQ(requests[0].Header("Sec-CH-UA-Platform"), "\"Windows\"");
}

// A host that takes the connection but never completes the TLS handshake
// ends its request after the connect timeout with the error line, and the
// next request goes on. (A shorter timeout keeps the test fast; the send
// timeout is checked with the transport itself.)
TEST_F(AsyncHttpRequestSenderTest, StuckHandshakeEndsAfterTheConnectTimeout) {
  auto no_handshake = StartServer(Behaviour::kNoHandshake, true);
  auto good = StartServer(Behaviour::kAnswer, true);
  ASSERT_TRUE(no_handshake && good);
  const std::string stuck = no_handshake->origin() + "/stuck";
  // Long enough for a real handshake on a loaded machine, short enough to
  // keep the test quick.
  RecordingSender sender(/*timeout_ms=*/2000);
  EXPECT_TRUE(sender.Send(U16(stuck)));
  EXPECT_TRUE(sender.Send(U16(good->origin() + "/next")));
  ASSERT_TRUE(sender.WaitForDone(2));
  ASSERT_TRUE(good->WaitForRequests(1));

  const std::vector<CapturedLine> errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Failed to open " + stuck + " - " + corupdater::SystemErrorText(ETIMEDOUT));
  EXPECT_EQ(no_handshake->connection_times().size(), 1u);
  EXPECT_EQ(good->requests()[0].target, "/next");
}

// A sender whose first request waits until destruction has begun, so that
// the URLs queued behind it are still queued when the sender starts ending.
class BlockingSender : public AsyncHttpRequestSender {
 public:
  BlockingSender(uint32_t timeout_ms, uint32_t drain_ms) : AsyncHttpRequestSender(timeout_ms, drain_ms) {}
  ~BlockingSender() override { StopWorker(); }
  void SendUrl(const std::u16string& url) override {
    if (!entered_.exchange(true)) {
      for (int i = 0; i < 60000 && !IsStopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    AsyncHttpRequestSender::SendUrl(url);
  }
  bool WaitUntilEntered() {
    for (int i = 0; i < 60000 && !entered_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return entered_.load();
  }

 private:
  std::atomic<bool> entered_{false};
};

std::vector<std::string> WarningTexts(const LogCapture& log) {
  std::vector<std::string> texts;
  for (const CapturedLine& line : log.lines()) {
    if (line.severity == corupdater::LOG_WARNING) texts.push_back(line.text);
  }
  return texts;
}

// Destruction finishes the request in flight and then sends what is still
// queued, for as long as the drain time lasts; what it has no time for is
// dropped, one WARNING line naming each URL.
TEST_F(AsyncHttpRequestSenderTest, DestructionDrainsTheQueueWithinTheDrainTime) {
  struct Case {
    const char* name;
    uint32_t drain_ms;
    std::vector<std::string> arrived;
    std::vector<std::string> dropped;
  } cases[] = {
      {"the usual drain time", AsyncHttpRequestSender::kDrainMs, {"/in-flight", "/queued-1", "/queued-2"}, {}},
      {"no drain time", 0, {"/in-flight"}, {"/queued-1", "/queued-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    auto server = StartServer(Behaviour::kAnswer, false);
    ASSERT_TRUE(server);
    auto sender = std::make_unique<BlockingSender>(AsyncHttpRequestSender::kTimeoutMs, c.drain_ms);
    EXPECT_TRUE(sender->Send(U16(server->origin() + "/in-flight")));
    ASSERT_TRUE(sender->WaitUntilEntered());
    EXPECT_TRUE(sender->Send(U16(server->origin() + "/queued-1")));
    EXPECT_TRUE(sender->Send(U16(server->origin() + "/queued-2")));
    sender.reset();
    ASSERT_TRUE(server->WaitForRequests(c.arrived.size()));
    EXPECT_EQ(Targets(*server), c.arrived);
    std::vector<std::string> expected_warnings;
    for (const std::string& path : c.dropped)
      expected_warnings.push_back("Dropped unsent request: " + server->origin() + path);
    EXPECT_EQ(WarningTexts(log_), expected_warnings);
    EXPECT_TRUE(ErrorLines(log_).empty());
  }
}

// A request made while the sender ends has its timeouts cut to the drain
// time left: a host that never completes the handshake holds the end up
// for the drain time, not for the request's own (here ten-minute) timeout.
TEST_F(AsyncHttpRequestSenderTest, DrainCutsTheTimeoutsOfTheRequestsItMakes) {
  auto good = StartServer(Behaviour::kAnswer, true);
  auto no_handshake = StartServer(Behaviour::kNoHandshake, true);
  ASSERT_TRUE(good && no_handshake);
  const std::string stuck = no_handshake->origin() + "/stuck";
  auto sender = std::make_unique<BlockingSender>(/*timeout_ms=*/600000, /*drain_ms=*/300);
  EXPECT_TRUE(sender->Send(U16(good->origin() + "/in-flight")));
  ASSERT_TRUE(sender->WaitUntilEntered());
  EXPECT_TRUE(sender->Send(U16(stuck)));
  // Destroyed on another thread, so that a destruction that waited for the
  // full timeout fails the test instead of hanging it.
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    sender.reset();
    destroyed = true;
  });
  for (int i = 0; i < 60000 && !destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(destroyed.load()) << "the stuck request kept its ten-minute timeout";
  destroyer.join();
  ASSERT_TRUE(good->WaitForRequests(1));
  EXPECT_EQ(no_handshake->connection_times().size(), 1u);
  const std::vector<CapturedLine> errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Failed to open " + stuck + " - " + corupdater::SystemErrorText(ETIMEDOUT));
}

// The worker keeps one client session: later TLS connections resume the
// first one's session instead of a full handshake, and the trust store is
// read once (a CA file that turns unreadable after the first request does
// not fail the later ones).
TEST_F(AsyncHttpRequestSenderTest, LaterRequestsReuseTheTlsSessionAndTheTrustStore) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath ca_copy = dir.path() / "ca.pem";
  std::string ca_text;
  ASSERT_TRUE(base::ReadFileToString(tavrix_test::GetTestPki().ca_cert, &ca_text));
  ASSERT_TRUE(base::WriteFileAtomically(ca_copy, ca_text));
  ScopedEnv ca_env("TAVRIX_DEV_CA_FILE", ca_copy.string());
  auto server = StartServer(Behaviour::kAnswer, true);
  ASSERT_TRUE(server);
  RecordingSender sender;
  EXPECT_TRUE(sender.Send(U16(server->origin() + "/first")));
  ASSERT_TRUE(sender.WaitForDone(1));
  ASSERT_TRUE(base::WriteFileAtomically(ca_copy, "not a certificate"));
  EXPECT_TRUE(sender.Send(U16(server->origin() + "/second")));
  EXPECT_TRUE(sender.Send(U16(server->origin() + "/third")));
  ASSERT_TRUE(sender.WaitForDone(3));
  ASSERT_TRUE(server->WaitForRequests(3));
  EXPECT_TRUE(ErrorLines(log_).empty());
  EXPECT_EQ(server->connection_times().size(), 3u);
  // Each connection waits a moment for the ticket that the next one
  // resumes with; a machine too loaded to deliver it in time falls back to
  // a full handshake, so one resumption is what the test insists on.
  EXPECT_GE(server->resumed_connections(), 1u);
}

// A sender that never sent anything has no worker to stop; one that is
// ending accepts nothing more.
TEST_F(AsyncHttpRequestSenderTest, SendAfterStopIsRefused) {
  class StoppedSender : public AsyncHttpRequestSender {
   public:
    void Stop() { StopWorker(); }
  };
  StoppedSender sender;
  sender.Stop();
  EXPECT_FALSE(sender.Send(u"http://127.0.0.1:1/late"));
}

// Several threads queue at once (the installer thread and the window's
// thread do): every URL is sent exactly once, one at a time.
TEST_F(AsyncHttpRequestSenderTest, ConcurrentSendersLoseNothing) {
  auto server = StartServer(Behaviour::kAnswer, false);
  ASSERT_TRUE(server);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10;
  RecordingSender sender;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        sender.Send(U16(server->origin() + "/t" + std::to_string(t) + "/" + std::to_string(i)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(sender.WaitForDone(kThreads * kPerThread));
  ASSERT_TRUE(server->WaitForRequests(kThreads * kPerThread));
  EXPECT_TRUE(ErrorLines(log_).empty());
  const std::vector<std::string> targets = Targets(*server);
  ASSERT_EQ(targets.size(), static_cast<size_t>(kThreads * kPerThread));
  // Per thread, its own URLs keep their order.
  for (int t = 0; t < kThreads; ++t) {
    const std::string prefix = "/t" + std::to_string(t) + "/";
    int next = 0;
    for (const std::string& target : targets) {
      if (target.rfind(prefix, 0) == 0) {
        EXPECT_EQ(target, prefix + std::to_string(next++));
      }
    }
    EXPECT_EQ(next, kPerThread);
  }
}

}  // namespace
}  // namespace install_util
