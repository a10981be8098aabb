// The loopback HTTP(S) server of the tests, with fault injection, and the
// test PKI it runs on.
//
//   tavrix_test::TestHttpsServer server;
//   server.Serve("/browser-setup.arc", tavrix_test::Content::Pattern(64 << 20),
//                {{.drop_after = 1 << 20}});          // first request cut after 1 MiB
//   ASSERT_TRUE(server.Start());
//   // clients trust it through TAVRIX_DEV_CA_FILE = server.ca_file()
//   server.Url("/browser-setup.arc");
//
// Certificates are made once per process (EC P-256, valid from an hour ago
// for 30 days) in a private directory removed when the process ends: a CA
// ("Tavrix TEST-ONLY loopback CA"), a server certificate it signed for
// 127.0.0.1 and localhost, and the same again from a second, unrelated CA
// that no client trusts.
//
// Every request is answered from a table of paths. A path has content and
// a script: the n-th request to the path is answered as the script's n-th
// entry says, later ones as the default entry. Requests to other paths get
// 404, or the answer given to ServeOthers. Range requests ("bytes=N-" and
// "bytes=N-M") are answered with 206 and a Content-Range, unless the entry
// says the server ignores ranges or an If-Range names another version than
// the entry's validators. Every request is recorded: method, target,
// headers, body, and its head byte for byte, listed in the order their
// connections arrived. Each connection carries one request and is served on
// its own thread ("Connection: close").
//
// Faults: a cut or stalled body, a slow server, chunked framing, a
// misplaced range, a request read and never answered, any bytes instead of
// an answer (see Answer), and a host that accepts connections and never
// reads, writes or completes a TLS handshake (Options::accept_only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_util.h"

namespace tavrix_test {

struct TestPki {
  base::FilePath dir;
  base::FilePath ca_cert;  // PEM
  base::FilePath server_cert;
  base::FilePath server_key;
  base::FilePath untrusted_ca_cert;
  base::FilePath untrusted_server_cert;
  base::FilePath untrusted_server_key;
};
// Made on first use; aborts the test program when OpenSSL cannot make it.
const TestPki& GetTestPki();
// Writes a fresh test PKI (the files above) into an existing directory.
bool WriteTestPki(const base::FilePath& dir, TestPki* pki);

// The deterministic bytes of a pattern resource: byte i depends only on i,
// so any range can be produced (and checked) without holding the whole.
void FillPattern(uint64_t offset, char* out, size_t length);
// The SHA-256 (lower-case hex) of the first `size` pattern bytes.
std::string PatternSha256(uint64_t size);

struct Content {
  uint64_t size = 0;
  std::function<void(uint64_t offset, char* out, size_t length)> fill;

  static Content Bytes(std::string bytes);
  static Content Pattern(uint64_t size);
};

// How one request is answered.
struct Answer {
  int status = 200;
  // Answer with this status and a Location header (a path on this server
  // or a full URL) instead of the content.
  std::string redirect_to;
  // Close the connection after this many body bytes of this response.
  std::optional<uint64_t> drop_after;
  // Stop sending after this many body bytes and hold the connection open
  // until the client leaves or the server stops.
  std::optional<uint64_t> stall_after;
  // Send at most this many bytes per interval (a slow server).
  size_t drip_bytes = 0;
  int drip_interval_ms = 0;
  // No Content-Length: the body goes out in chunked framing.
  bool no_content_length = false;
  // Answer a range request with 200 and the whole content.
  bool ignore_range = false;
  // Answer a range request with 206 and a Content-Range that starts this
  // many bytes before the requested offset (a misbehaving server).
  uint64_t misplace_range_by = 0;
  // Extra header lines ("Name: value") of the answer.
  std::vector<std::string> headers;
  // Read the request and never answer: the connection stays open until the
  // client leaves or the server stops (a host that never answers).
  bool hold = false;
  // Send these bytes instead of an answer, then close (a hand-made or
  // malformed answer).
  std::optional<std::string> raw;
  // Validators sent with the content (ETag, Last-Modified) when not empty.
  // A range request whose If-Range matches neither gets 200 and the whole
  // content, as from a server whose resource has changed.
  std::string etag;
  std::string last_modified;
  // Honour a range whatever its If-Range names (a server that does not
  // know the header).
  bool ignore_if_range = false;
};

// One part of a multipart/form-data body, which the server reads into
// parts (the body is then empty), in ascending name order.
struct RecordedFormPart {
  std::string name;
  std::string file_name;  // empty for a plain field
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  std::string head;  // request line and headers as received, without the blank line
  std::vector<RecordedFormPart> form;

  // The first header named `name` (any case); empty when absent.
  std::string Header(std::string_view name) const;
};

class TestHttpsServer {
 public:
  enum class Certificate { kTrusted, kUntrusted };
  enum class Scheme { kHttps, kHttp };
  struct Options {
    Scheme scheme = Scheme::kHttps;
    Certificate certificate = Certificate::kTrusted;
    // Accept every connection and hold it: nothing is read or written, no
    // TLS handshake is made (a host that accepts and hangs).
    bool accept_only = false;
  };

  explicit TestHttpsServer(Certificate certificate = Certificate::kTrusted);
  explicit TestHttpsServer(Options options);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // Adds or replaces a path (the part of the target before any "?").
  void Serve(const std::string& path, Content content, std::vector<Answer> script = {}, Answer default_answer = {});
  // Every request to `path` gets `status` with a short text body.
  void ServeStatus(const std::string& path, int status);
  // Every request to `path` is redirected (302) to `target`.
  void Redirect(const std::string& path, const std::string& target);
  // Requests to paths not served get `answer` (with no content) instead of
  // 404.
  void ServeOthers(Answer answer);

  // Listens on 127.0.0.1 on a free port; false when it cannot.
  bool Start();
  int port() const { return port_; }
  // "https://127.0.0.1:<port>" (or "http://...").
  std::string origin() const;
  std::string Url(std::string_view path_and_query) const;
  // The CA file that makes this server trusted (TAVRIX_DEV_CA_FILE).
  const base::FilePath& ca_file() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> RequestsTo(std::string_view path) const;
  // Waits up to timeout_ms for `count` requests in all; true when reached.
  bool WaitForRequests(size_t count, int timeout_ms = 60000) const;
  // When each connection was accepted (Unix microseconds), in order.
  std::vector<int64_t> connection_times() const;
  // TLS connections that resumed an earlier session (no full handshake).
  size_t resumed_connections() const;
  // Waits up to timeout_ms for `count` connections in all.
  bool WaitForConnections(size_t count, int timeout_ms = 60000) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (connections are refused).
uint16_t UnusedLoopbackPort();

}  // namespace tavrix_test
