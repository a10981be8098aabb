// The crash upload's HTTP transport: one synchronous request with a body
// stream, through the project's HTTP client (platform/http.h).
//
// Headers go out in ascending name order. A "Content-Length" header gives
// the body's length; without one the body is sent with chunked framing,
// one chunk per read of at most 32,768 bytes from the body stream, then
// the zero-length chunk. The response must have status 200; its body is
// read in pieces of 4,096 bytes. Failures are reported to the diagnostics
// (standard error): the transport's error, or "HTTP status " + the code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "support/http_body.h"

namespace upload_file_minicrashpad {

inline constexpr size_t kUploadPieceBytes = 32768;

class HttpTransport {
 public:
  // Default timeout for connecting, sending and receiving.
  static constexpr int kDefaultTimeoutSeconds = 15;

  void SetMethod(const std::string& method) { method_ = method; }
  void SetURL(const std::string& url) { url_ = url; }
  void SetHeader(const std::string& name, const std::string& value) { headers_[name] = value; }
  void SetBodyStream(std::unique_ptr<HTTPBodyStream> body) { body_ = std::move(body); }
  void SetTimeout(int seconds) { timeout_seconds_ = seconds; }

  // Sends the request; true when the answer was 200 and its body read.
  // `response_body` (may be null) receives the body.
  bool ExecuteSynchronously(std::string* response_body);

  // "Crashpad/0.8.0" + the transport's name.
  static std::string UserAgent();

 private:
  std::string method_ = "POST";
  std::string url_;
  std::map<std::string, std::string> headers_;
  std::unique_ptr<HTTPBodyStream> body_;
  int timeout_seconds_ = kDefaultTimeoutSeconds;
};

}  // namespace upload_file_minicrashpad
