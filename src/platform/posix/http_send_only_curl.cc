// SendOnlySession on libcurl: CURLOPT_CONNECT_ONLY sets up the connection
// (proxy tunnel, TLS included) and curl_easy_send writes the request bytes
// that this file composes itself, so nothing ever waits for the answer. The
// session keeps one trust store and a curl share of TLS sessions and name
// lookups, so its later connections skip the parsing of the CA bundle and
// resume the TLS session instead of a full handshake.
#include "platform/http_send_only.h"

#include <curl/curl.h>
#include <errno.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/curl_common_curl.h"

namespace platform {
namespace {

constexpr uint32_t kTicketWaitMs = 100;

// One part of a parsed URL; nullopt when the URL does not have it.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlPtr<char> owned(raw);
  return std::string(raw);
}

// Text that may stand in a request line or a header value: printable ASCII
// (and, in header values, blanks) only, so nothing can end a line early.
bool IsSafeRequestText(std::string_view text, bool allow_space) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' && allow_space) continue;
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// The extra header lines are "line CR LF line ..." with no CR LF at the end;
// each line must be a header ("Name: value") and free of stray CR or LF.
bool AppendExtraHeaders(std::string_view headers, std::string* out) {
  while (!headers.empty()) {
    const size_t end = headers.find("\r\n");
    std::string_view line = headers.substr(0, end);
    const size_t colon = line.find(':');
    if (line.empty() || colon == 0 || colon == std::string_view::npos) return false;
    for (char ch : line) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7F) return false;
    }
    out->append(line).append("\r\n");
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
    if (headers.empty()) return false;  // a trailing CR LF is not the format
  }
  return true;
}

// The raw request for `url`, or nullopt when it cannot be sent as is.
std::optional<std::string> ComposeRequest(CURLU* url, const SendOnlyRequest& request) {
  std::optional<std::string> host = UrlPart(url, CURLUPART_HOST);
  std::optional<std::string> path = UrlPart(url, CURLUPART_PATH);
  std::optional<std::string> query = UrlPart(url, CURLUPART_QUERY);
  std::optional<std::string> port = UrlPart(url, CURLUPART_PORT);
  if (!host || host->empty()) return std::nullopt;
  // Bytes beyond ASCII travel percent-escaped, as UTF-8.
  std::string raw_target = path && !path->empty() ? *path : std::string("/");
  if (query) raw_target.append("?").append(*query);
  std::string target;
  target.reserve(raw_target.size());
  size_t plain_start = 0;
  for (size_t i = 0; i < raw_target.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw_target[i]);
    if (c < 0x80) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    target.append(raw_target, plain_start, i - plain_start);
    target.push_back('%');
    target.push_back(kHex[c >> 4]);
    target.push_back(kHex[c & 0xF]);
    plain_start = i + 1;
  }
  target.append(raw_target, plain_start, std::string::npos);
  std::string authority = *host;
  if (port) authority.append(":").append(*port);
  if (target.front() != '/' || !IsSafeRequestText(target, false) || !IsSafeRequestText(authority, false) ||
      !IsSafeRequestText(request.user_agent, true)) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(target.size() + 512);
  text.append("GET ").append(target).append(" HTTP/1.1\r\n");
  text.append("Host: ").append(authority).append("\r\n");
  if (!request.user_agent.empty()) text.append("User-Agent: ").append(request.user_agent).append("\r\n");
  if (!AppendExtraHeaders(request.headers, &text)) return std::nullopt;
  text.append("\r\n");
  return text;
}

int ErrorForCurlCode(CURL* easy, CURLcode code) {
  long os_error = 0;
  if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
    return static_cast<int>(os_error);
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ETIMEDOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return EHOSTUNREACH;
    case CURLE_COULDNT_CONNECT:
      return ECONNREFUSED;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return EINVAL;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return EPROTO;
    case CURLE_SEND_ERROR:
      return EPIPE;
    default:
      return EIO;
  }
}

// Failures carry their error code out of the function that owns the curl
// handles: cleaning those up may change errno, so the public entry sets it
// only after they are gone.
struct Outcome {
  SendOnlyResult result;
  int error;
};

Outcome Fail(int error) { return {SendOnlyResult::kOpenFailed, error}; }

// Writes all of `data` within `timeout_ms`; the socket is non-blocking.
Outcome WriteAll(CURL* easy, std::string_view data, uint32_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!data.empty()) {
    size_t sent = 0;
    const CURLcode code = curl_easy_send(easy, data.data(), data.size(), &sent);
    if (code == CURLE_OK) {
      data.remove_prefix(sent);
      continue;
    }
    if (code != CURLE_AGAIN) return Fail(ErrorForCurlCode(easy, code));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Fail(ETIMEDOUT);
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
      return Fail(ENOTCONN);
    }
    pollfd entry{socket, POLLOUT, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return Fail(errno);
    if (ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (entry.revents & POLLOUT) == 0) {
      return Fail(EPIPE);
    }
  }
  return {SendOnlyResult::kSent, 0};
}

// Reads and discards whatever the server has already sent, without
// waiting: TLS session tickets (which the session cache keeps for the next
// connection) and the start of an answer. A connection closed with unread
// bytes is reset rather than closed, and a reset may discard a request the
// server has not read yet.
void DiscardPending(CURL* easy) {
  char buffer[4096];
  for (int i = 0; i < 16; ++i) {
    size_t received = 0;
    if (curl_easy_recv(easy, buffer, sizeof buffer, &received) != CURLE_OK || received == 0) return;
  }
}

// True for a TLS 1.3 connection: the server sends the ticket that lets the
// next connection resume only once the handshake is over (after a resumed
// handshake too, since a ticket serves one resumption), so it may still be
// on its way when the request has been written.
bool AwaitsSessionTicket(CURL* easy) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return false;
  }
  SSL* ssl = static_cast<SSL*>(info->internals);
  return SSL_version(ssl) == TLS1_3_VERSION;
}

// Waits up to `timeout_ms` for the connection to have bytes to read.
void WaitReadable(CURL* easy, uint32_t timeout_ms) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) return;
  pollfd entry{socket, POLLIN, 0};
  (void)poll(&entry, 1, static_cast<int>(timeout_ms));
}

struct ShareFree {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

}  // namespace

// What a session keeps between requests. Each request still has a
// connection of its own, closed once the request is out: a connection kept
// for the next request would carry requests written blindly behind ones
// whose answers are never read, and a server that closes a connection after
// answering (keep-alive limits, idle time-outs) would silently discard them.
class SendOnlySession::Impl {
 public:
  Outcome Send(const SendOnlyRequest& request) {
    if (!EnsureCurlGlobalInit()) return {SendOnlyResult::kSessionFailed, EIO};
    if (!share_) {
      std::unique_ptr<CURLSH, ShareFree> share(curl_share_init());
      if (!share || curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
          curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        return {SendOnlyResult::kSessionFailed, ENOMEM};
      }
      share_ = std::move(share);
    }
    // The parsed URL outlives the easy handle that refers to it.
    CurlPtr<CURLU> url(curl_url());
    CurlPtr<CURL> easy(curl_easy_init());
    if (!easy || !url) return {SendOnlyResult::kSessionFailed, ENOMEM};
    CURL* handle = easy.get();

    if (curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms)) !=
        CURLE_OK) {
      return {SendOnlyResult::kOptionsFailed, EINVAL};
    }

    // As is: the path is sent exactly as the caller built it.
    if (curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
      return Fail(EINVAL);
    }
    std::optional<std::string> scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return Fail(EINVAL);
    std::optional<std::string> text = ComposeRequest(url.get(), request);
    if (!text) return Fail(EINVAL);

    const bool ok = curl_easy_setopt(handle, CURLOPT_SHARE, share_.get()) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_CURLU, url.get()) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK &&
                    trust_.Apply(handle) == CURLE_OK;
    if (!ok) return Fail(EINVAL);

    const CURLcode connected = curl_easy_perform(handle);
    if (connected != CURLE_OK) return Fail(ErrorForCurlCode(handle, connected));
    const Outcome outcome = WriteAll(handle, *text, request.send_timeout_ms);
    if (outcome.result == SendOnlyResult::kSent) {
      // A short wait for the ticket, which follows the handshake at once
      // (a server that sends none costs this wait, never more).
      if (AwaitsSessionTicket(handle)) WaitReadable(handle, std::min(kTicketWaitMs, request.send_timeout_ms));
      DiscardPending(handle);
    }
    return outcome;
    // `easy` closes the connection here, whatever the server has sent back.
  }

 private:
  // Declared before share_: easy handles are gone before either is freed.
  CurlTrustStore trust_;
  std::unique_ptr<CURLSH, ShareFree> share_;
};

SendOnlySession::SendOnlySession() : impl_(std::make_unique<Impl>()) {}
SendOnlySession::~SendOnlySession() = default;

SendOnlyResult SendOnlySession::Send(const SendOnlyRequest& request) {
  const Outcome outcome = impl_->Send(request);
  if (outcome.result != SendOnlyResult::kSent) errno = outcome.error;
  return outcome.result;
}

SendOnlyResult SendRequestAndDrop(const SendOnlyRequest& request) { return SendOnlySession().Send(request); }

}  // namespace platform
