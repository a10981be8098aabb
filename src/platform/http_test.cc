// The HTTP seam against a real loopback HTTPS server: status, headers,
// redirects, ranges, framing, certificates, timeouts and stops.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/digest.h"
#include "platform/event.h"
#include "platform/http.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"

namespace {

using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::Answer;
using tavrix_test::Content;
using tavrix_test::TestHttpsServer;

constexpr uint64_t kSize = 1 << 20;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is registered before Start, so the fixture's server serves /file from its first
    // request; ca_ is constructed with the fixture, before SetUp runs, so TAVRIX_DEV_CA_FILE
    // already names the test CA when the session opens.
    server_.Serve("/file", Content::Pattern(kSize));
    ASSERT_TRUE(server_.Start());
    platform::HttpError error;
    session_ = platform::HttpSession::Open("Tavrix test agent", &error);
    ASSERT_TRUE(session_) << error.message;
  }

  // Returns null when the request cannot be opened; the error goes to `ignored` unless the test
  // passes its own, so tests that only check for null need not declare one.
  std::unique_ptr<platform::HttpRequest> Open(const std::string& path, platform::HttpRequestOptions options = {},
                                              platform::HttpError* error = nullptr) {
    platform::HttpError ignored;
    return session_->OpenUrl(server_.Url(path), options, error ? error : &ignored);
  }

  // Reads the body to its end; the bytes, and the error code of the read
  // that failed (0 when the body ended normally).
  static std::pair<std::string, int> ReadAll(platform::HttpRequest& request) {
    // The 32 KiB buffer is far smaller than kSize (1 MiB = 32 full reads), so every whole-body
    // read loops; on a failed read the bytes received so far are still returned, which lets tests
    // check exactly where a body was cut.
    std::string body;
    char buffer[32768];
    while (true) {
      int64_t n = request.Read(buffer, sizeof(buffer));
      if (n < 0) return {body, request.error().code};
      if (n == 0) return {body, 0};
      body.append(buffer, static_cast<size_t>(n));
    }
  }

  // The pattern is a function of the absolute offset, so bytes delivered from the wrong place
  // differ from Pattern(expected offset, ...) and cannot pass by accident.
  static std::string Pattern(uint64_t offset, uint64_t length) {
    std::string bytes(length, '\0');
    tavrix_test::FillPattern(offset, bytes.data(), bytes.size());
    return bytes;
  }

  TestHttpsServer server_;
  ScopedEnv ca_{"TAVRIX_DEV_CA_FILE", tavrix_test::GetTestPki().ca_cert.string()};
  std::unique_ptr<platform::HttpSession> session_;
};

TEST_F(HttpTest, GetDeliversTheWholeBodyWithTheRequestedHeaders) {
  platform::HttpRequestOptions options;
  // Accept is given explicitly; the count below expects exactly one Accept line, so the library's
  // own Accept header must be replaced, not sent alongside.
  options.headers = {"Accept: */*", "Sec-CH-UA-Platform: \"Windows\""};
  auto request = Open("/file?from_installer=true", options);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status_code(), 200);
  EXPECT_EQ(request->content_length(), kSize);
  EXPECT_EQ(request->body_offset(), 0u);
  EXPECT_EQ(request->redirect_url(), "");
  auto [body, error] = ReadAll(*request);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(body, Pattern(0, kSize));

  auto seen = server_.RequestsTo("/file");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/file?from_installer=true");
  EXPECT_EQ(seen[0].Header("User-Agent"), "Tavrix test agent");
  EXPECT_EQ(seen[0].Header("Sec-CH-UA-Platform"), "\"Windows\"");
  EXPECT_EQ(seen[0].Header("Range"), "");
  int accept_lines = 0;
  // Both spellings are counted so a second Accept line in a different case would still be caught.
  for (const auto& [name, value] : seen[0].headers) accept_lines += (name == "Accept" || name == "accept");
  EXPECT_EQ(accept_lines, 1);
  EXPECT_EQ(seen[0].Header("Accept"), "*/*");
}

TEST_F(HttpTest, ErrorStatusIsAResponseNotAFailure) {
  server_.ServeStatus("/missing", 404);
  auto request = Open("/missing");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status_code(), 404);
  auto [body, error] = ReadAll(*request);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(body, "status 404");
  // A path never registered is also answered with 404 by the server, not treated as an open
  // failure.
  EXPECT_EQ(Open("/never-registered")->status_code(), 404);
}

TEST_F(HttpTest, RedirectIsFollowedAndReportedAsAnAbsoluteUrl) {
  server_.Redirect("/old", "/file");
  auto request = Open("/old");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status_code(), 200);
  // The server redirects to the relative "/file"; the request is expected to report it resolved to
  // a full URL.
  EXPECT_EQ(request->redirect_url(), server_.Url("/file"));
  EXPECT_EQ(request->effective_url(), server_.Url("/file"));
  EXPECT_EQ(ReadAll(*request).first.size(), kSize);

  platform::HttpRequestOptions no_follow;
  // With following off, the 302 itself is the response and no redirect URL is reported.
  no_follow.follow_redirects = false;
  auto stays = Open("/old", no_follow);
  ASSERT_TRUE(stays);
  EXPECT_EQ(stays->status_code(), 302);
  EXPECT_EQ(stays->redirect_url(), "");
}

TEST_F(HttpTest, ResumedRequestReportsWhereTheBodyStarts) {
  struct Case {
    const char* name;
    Answer answer;
    int status;
    uint64_t body_offset;
    uint64_t body_start;  // where the delivered bytes come from
  };
  Answer ignore;
  ignore.ignore_range = true;
  Answer misplace;
  misplace.misplace_range_by = 100;
  // All three ask for bytes=1000-. Honoured: 206 from 1000. Ignored: a plain 200 with the whole
  // body. Misplaced: 206 but starting 100 bytes early, at 900, which must be reported as
  // body_offset 0, so the caller does not take it as a resume from 1000.
  const Case cases[] = {
      {"honoured", {}, 206, 1000, 1000},
      {"ignored", ignore, 200, 0, 0},
      {"misplaced", misplace, 206, 0, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Serve("/r", Content::Pattern(kSize), {}, c.answer);
    platform::HttpRequestOptions options;
    options.resume_offset = 1000;
    auto request = Open("/r", options);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->status_code(), c.status);
    EXPECT_EQ(request->body_offset(), c.body_offset);
    // The full resource length is expected only from a 206 answer.
    EXPECT_EQ(request->resource_length(), c.status == 206 ? std::optional<uint64_t>(kSize) : std::nullopt);
    EXPECT_EQ(server_.RequestsTo("/r").back().Header("Range"), "bytes=1000-");
    auto [body, error] = ReadAll(*request);
    EXPECT_EQ(error, 0);
    // Checked after the read; for the misplaced case this is 1048576 - 900 = 1047676.
    EXPECT_EQ(request->content_length(), kSize - c.body_start);
    EXPECT_EQ(body, Pattern(c.body_start, kSize - c.body_start));
  }
}

TEST_F(HttpTest, ABodyCutShortIsAnErrorNeverAnEnd) {
  Answer dropped;
  // The server closes the connection after 100000 bytes; run once with a Content-Length and once
  // chunked, both must end in an error with exactly the bytes before the cut.
  dropped.drop_after = 100000;
  Answer dropped_chunked = dropped;
  dropped_chunked.no_content_length = true;
  for (const Answer& answer : {dropped, dropped_chunked}) {
    SCOPED_TRACE(answer.no_content_length ? "chunked" : "content-length");
    server_.Serve("/cut", Content::Pattern(kSize), {}, answer);
    auto request = Open("/cut");
    ASSERT_TRUE(request);
    auto [body, error] = ReadAll(*request);
    EXPECT_NE(error, 0);
    EXPECT_EQ(body, Pattern(0, 100000));
    // Later reads keep failing.
    char byte;
    EXPECT_EQ(request->Read(&byte, 1), -1);
  }
}

TEST_F(HttpTest, ChunkedBodyHasNoLengthAndArrivesWhole) {
  Answer chunked;
  chunked.no_content_length = true;
  server_.Serve("/chunked", Content::Pattern(kSize), {}, chunked);
  auto request = Open("/chunked");
  ASSERT_TRUE(request);
  // Without a Content-Length the length is unknown rather than zero.
  EXPECT_EQ(request->content_length(), std::nullopt);
  auto [body, error] = ReadAll(*request);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(body, Pattern(0, kSize));
}

TEST_F(HttpTest, CertificateChecksAreNeverOff) {
  TestHttpsServer untrusted(TestHttpsServer::Certificate::kUntrusted);
  untrusted.Serve("/file", Content::Pattern(10));
  ASSERT_TRUE(untrusted.Start());
  platform::HttpError error;
  // 60 is the certificate verification failure; no request was recorded, so the handshake failed
  // before anything reached that server.
  EXPECT_FALSE(session_->OpenUrl(untrusted.Url("/file"), {}, &error));
  EXPECT_EQ(error.code, 60);  // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_TRUE(untrusted.requests().empty());

  {
    // The system's store alone does not know the test CA.
    ScopedEnv no_ca("TAVRIX_DEV_CA_FILE", std::nullopt);
    // The session was opened with the test CA in place; these cases expect a changed variable to
    // take effect on the very next request.
    EXPECT_FALSE(Open("/file", {}, &error));
    EXPECT_EQ(error.code, 60);
  }
  {
    ScopedEnv missing("TAVRIX_DEV_CA_FILE", "/nonexistent/ca.pem");
    EXPECT_FALSE(Open("/file", {}, &error));
    // A CA file that cannot be read has an error code of its own, distinct from a verification
    // failure.
    EXPECT_EQ(error.code, platform::kHttpErrorCaFileUnreadable);
  }
  // None of the refused opens above reached the fixture's server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpTest, StallEndsWithTheReceiveTimeout) {
  Answer stall;
  // The server sends 50000 bytes and then goes silent; the 300 ms receive timeout must end the
  // read with exactly those bytes.
  stall.stall_after = 50000;
  server_.Serve("/stall", Content::Pattern(kSize), {}, stall);
  platform::HttpRequestOptions options;
  options.receive_timeout_ms = 300;
  auto request = Open("/stall", options);
  ASSERT_TRUE(request);
  auto [body, error] = ReadAll(*request);
  EXPECT_EQ(error, platform::kHttpErrorTimedOut);
  EXPECT_EQ(body.size(), 50000u);
}

// A server that keeps sending, slowly, never trips the receive timeout;
// the total limit ends the request all the same.
TEST_F(HttpTest, ATrickleEndsWithTheTotalTimeout) {
  // 10 bytes every 20 ms is about 500 bytes a second, with gaps far below the 300 ms receive
  // timeout; the whole megabyte would take over half an hour, so only the 400 ms total limit can
  // end it, after some bytes but well before kSize.
  Answer drip;
  drip.drip_bytes = 10;
  drip.drip_interval_ms = 20;
  server_.Serve("/drip", Content::Pattern(kSize), {}, drip);
  platform::HttpRequestOptions options;
  options.receive_timeout_ms = 300;
  options.total_timeout_ms = 400;
  auto request = Open("/drip", options);
  ASSERT_TRUE(request);
  auto [body, error] = ReadAll(*request);
  EXPECT_EQ(error, platform::kHttpErrorTimedOut);
  EXPECT_GT(body.size(), 0u);
  EXPECT_LT(body.size(), kSize);
}

TEST_F(HttpTest, StopEventEndsAWaitForData) {
  Answer stall;
  stall.stall_after = 50000;
  server_.Serve("/stall", Content::Pattern(kSize), {}, stall);
  platform::Event stop;
  platform::HttpRequestOptions options;
  options.stop = &stop;
  auto request = Open("/stall", options);
  ASSERT_TRUE(request);
  // The event is signalled 200 ms in, while Read is waiting on the stalled server; the stop, not a
  // timeout, is expected to end that wait.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.Signal();
  });
  auto [body, error] = ReadAll(*request);
  stopper.join();
  EXPECT_EQ(error, platform::kHttpErrorStopped);
  EXPECT_EQ(body.size(), 50000u);

  // A request opened while the event is already set never starts waiting.
  platform::HttpError open_error;
  // `options` still points at the signalled event, so this open must fail at once with the stopped
  // code.
  EXPECT_FALSE(session_->OpenUrl(server_.Url("/stall"), options, &open_error));
  EXPECT_EQ(open_error.code, platform::kHttpErrorStopped);
}

TEST_F(HttpTest, UnreachableServerFailsToOpen) {
  platform::HttpError error;
  // A port nobody listens on (the server's own port, after it is gone).
  int port;
  {
    // The server is destroyed at the end of the block, so its port is then free and a connection
    // to it is refused (7).
    TestHttpsServer gone;
    ASSERT_TRUE(gone.Start());
    port = gone.port();
  }
  EXPECT_FALSE(session_->OpenUrl("https://127.0.0.1:" + std::to_string(port) + "/x", {}, &error));
  EXPECT_EQ(error.code, 7);  // CURLE_COULDNT_CONNECT
  EXPECT_FALSE(error.message.empty());
}

TEST_F(HttpTest, PostSendsItsBody) {
  server_.Serve("/report", Content::Bytes("ok"));
  platform::HttpRequestOptions options;
  options.method = "POST";
  // A 3003-byte body ending in "end", so a truncated upload would show in the server's copy.
  options.body = std::string(3000, 'x') + "end";
  options.headers = {"Content-Type: application/octet-stream"};
  auto request = Open("/report", options);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status_code(), 200);
  EXPECT_EQ(ReadAll(*request).first, "ok");
  auto seen = server_.RequestsTo("/report");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, options.body);
}

}  // namespace
