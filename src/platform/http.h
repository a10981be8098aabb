// HTTP(S) requests in the installer's terms: a session, a request whose
// response head has arrived, body reads, and fire-and-forget sends.
//
//   HttpSession::Open         InternetOpenW(user agent,
//                             INTERNET_OPEN_TYPE_PRECONFIG)
//   HttpSession::OpenUrl      InternetOpenUrlW(url, headers,
//                             INTERNET_FLAG_RELOAD) (+ a Range header for a
//                             resumed request; INTERNET_STATUS_REDIRECT
//                             reports the redirect targets)
//   HttpRequest::status_code  HttpQueryInfoW(HTTP_QUERY_STATUS_CODE |
//                             HTTP_QUERY_FLAG_NUMBER)
//   HttpRequest::GetHeader    HttpQueryInfoW(HTTP_QUERY_CUSTOM)
//   HttpRequest::Read         InternetReadFile
//   stop event                InternetCloseHandle from the stopping thread
//   total_timeout_ms          InternetCloseHandle when the time runs out
//
// On this platform the transport is libcurl. The system's proxy settings
// are the usual proxy variables (https_proxy, no_proxy, ...). Nothing is
// read from or written to a cache. TLS certificates are always checked:
// against the system's trust store and, in builds that allow development
// overrides, also against the certificates in the PEM file named by
// TAVRIX_DEV_CA_FILE (a loopback test server's own CA; added to the trust
// store, never replacing it). A request whose extra CA file cannot be read
// fails rather than run with a trust store other than the one asked for.
//
// Errors carry curl's error code (CURLcode) as the number, with its text.
// A body is complete only when all of it arrived: a connection that ends
// before the length the server announced (Content-Length, chunked framing)
// is an error (18, CURLE_PARTIAL_FILE, or the TLS layer's receive error),
// never an end of body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Event;

// Error numbers used by the layer itself (curl's values).
inline constexpr int kHttpErrorFailedInit = 2;         // CURLE_FAILED_INIT
inline constexpr int kHttpErrorPartialFile = 18;       // CURLE_PARTIAL_FILE
inline constexpr int kHttpErrorTimedOut = 28;          // CURLE_OPERATION_TIMEDOUT
inline constexpr int kHttpErrorRange = 33;             // CURLE_RANGE_ERROR
inline constexpr int kHttpErrorStopped = 42;           // CURLE_ABORTED_BY_CALLBACK
inline constexpr int kHttpErrorCaFileUnreadable = 77;  // CURLE_SSL_CACERT_BADFILE

struct HttpError {
  int code = 0;  // 0: no error
  std::string message;
};

struct HttpRequestOptions {
  // Extra request header lines, "Name: value" each. A line naming a header
  // the transport would send itself (Accept, for one) replaces it.
  std::vector<std::string> headers;
  // "GET" (default) or "POST" with `body`.
  std::string method = "GET";
  std::string body;
  // For "POST": a streamed body instead of `body`, pulled piece by piece
  // (WinHttpWriteData): each call fills at most `size` bytes and returns
  // the count, 0 at the end of the body or -1 on an error (the request
  // then fails with kHttpErrorStopped). Without a Content-Length line in
  // `headers` the body goes out in chunked framing over HTTP/1.1, one
  // chunk per piece, then the zero-length chunk.
  std::function<int64_t(char* buffer, size_t size)> body_source;
  // Non-zero: ask for the body from this byte offset on (a range request).
  // HttpRequest::body_offset() tells what the server granted.
  uint64_t resume_offset = 0;
  bool follow_redirects = true;
  // Longest wait for the connection (TCP and TLS) to be made; 0: 60 s.
  int64_t connect_timeout_ms = 0;
  // Longest wait for the next byte of the response (head or body) while
  // the caller waits for it; 0: 60 s.
  int64_t receive_timeout_ms = 0;
  // Longest time for the whole request, from OpenUrl to its last body
  // byte, whatever arrives meanwhile; a wait that reaches it fails with
  // kHttpErrorTimedOut. 0: no such limit.
  int64_t total_timeout_ms = 0;
  // When set, every wait of the request also ends as soon as the event is
  // signalled, with the error kHttpErrorStopped. Not owned; must outlive
  // the request.
  const Event* stop = nullptr;
  // With `stop`: the event ends the request only once the request has been
  // written, so a request started after the stop (or stopped while
  // connecting) is still sent, within the connect timeout; only the wait
  // for the answer is cut short.
  bool stop_once_sent = false;
};

// One request whose final response head has arrived (redirects followed).
// Reads of the body happen on the caller's thread; the transfer makes
// progress only inside OpenUrl and Read, and at most a bounded amount of
// the body (a few hundred KiB) is held in memory at any time, whatever its
// size.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;

  virtual int status_code() const = 0;
  // The value of the first response header named `name` (compared without
  // regard to case); empty when the response has none.
  virtual std::string GetHeader(std::string_view name) const = 0;
  // The body length the response announced (Content-Length), if any.
  virtual std::optional<uint64_t> content_length() const = 0;
  // The offset of the first body byte within the whole resource: the
  // requested resume offset when the server answered 206 with a
  // Content-Range starting there, otherwise 0.
  virtual uint64_t body_offset() const = 0;
  // The length of the whole resource a 206 answer names in its
  // Content-Range ("bytes a-b/<length>"); nullopt for "*" or without one.
  virtual std::optional<uint64_t> resource_length() const = 0;
  // The target of the last redirect followed; empty when there was none.
  virtual const std::string& redirect_url() const = 0;
  // The URL of the final response.
  virtual const std::string& effective_url() const = 0;

  // Reads up to `size` body bytes: the count (> 0), 0 once the whole body
  // has been read, or -1 on failure (then error() says why; later reads
  // fail alike).
  virtual int64_t Read(void* buffer, size_t size) = 0;
  virtual const HttpError& error() const = 0;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;

  // nullptr with *error set when the transport cannot be set up.
  static std::unique_ptr<HttpSession> Open(std::string_view user_agent, HttpError* error);

  // Sends the request and waits for the final response head. nullptr with
  // *error set when no response head arrived (name resolution, connection,
  // TLS, timeout, stop, too many redirects). Any status counts as a
  // response: the caller reads status_code().
  virtual std::unique_ptr<HttpRequest> OpenUrl(std::string_view url, const HttpRequestOptions& options,
                                               HttpError* error) = 0;
};

}  // namespace platform
