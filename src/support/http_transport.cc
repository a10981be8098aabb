#include "support/http_transport.h"

#include <algorithm>
#include <iostream>

#include "platform/http.h"

namespace upload_file_minicrashpad {

std::string HttpTransport::UserAgent() { return "Crashpad/0.8.0 libcurl"; }

bool HttpTransport::ExecuteSynchronously(std::string* response_body) {
  platform::HttpError error;
  std::unique_ptr<platform::HttpSession> session = platform::HttpSession::Open(UserAgent(), &error);
  if (!session) {
    std::cerr << "HttpSession::Open: " << error.message << " (" << error.code << ")" << std::endl;
    return false;
  }
  platform::HttpRequestOptions options;
  options.method = method_;
  for (const auto& [name, value] : headers_) options.headers.push_back(name + ": " + value);
  options.connect_timeout_ms = options.receive_timeout_ms = static_cast<int64_t>(timeout_seconds_) * 1000;
  options.follow_redirects = false;
  HTTPBodyStream* body = body_.get();
  if (body) {
    options.body_source = [body](char* buffer, size_t size) {
      return body->GetBytesBuffer(reinterpret_cast<uint8_t*>(buffer), std::min(size, kUploadPieceBytes));
    };
  }
  std::unique_ptr<platform::HttpRequest> request = session->OpenUrl(url_, options, &error);
  if (!request) {
    std::cerr << "HttpSession::OpenUrl: " << error.message << " (" << error.code << ")" << std::endl;
    return false;
  }
  if (request->status_code() != 200) {
    std::cerr << "HTTP status " << request->status_code() << std::endl;
    return false;
  }
  std::string received;
  char piece[4096];
  while (true) {
    const int64_t n = request->Read(piece, sizeof(piece));
    if (n < 0) {
      std::cerr << "HttpRequest::Read: " << request->error().message << " (" << request->error().code << ")"
                << std::endl;
      return false;
    }
    if (n == 0) break;
    received.append(piece, static_cast<size_t>(n));
  }
  if (response_body) *response_body = std::move(received);
  return true;
}

}  // namespace upload_file_minicrashpad
