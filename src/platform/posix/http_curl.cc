// libcurl behind platform/http.h. One easy handle per request, driven
// through its own multi handle on the caller's thread, so a request makes
// progress only while its owner waits in OpenUrl or Read, and every wait
// can be cut short by the stop event.
#include <curl/curl.h>
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/strings.h"
#include "platform/event.h"
#include "platform/http.h"
#include "platform/posix/curl_common_curl.h"

namespace platform {
namespace {

constexpr int64_t kDefaultTimeoutMs = 60000;
// The body held in memory is at most this much plus one transport chunk;
// the transfer pauses while the reader is behind.
constexpr size_t kMaxPendingBytes = 256 * 1024;
// Longest sleep between two looks at the stop event while nothing arrives.
constexpr int kStopPollMs = 20;
constexpr long kMaxRedirects = 10;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t OrDefault(int64_t value) { return value > 0 ? value : kDefaultTimeoutMs; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A whole non-negative decimal number that fits 64 bits.
std::optional<uint64_t> ParseUint64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct ContentRange {
  uint64_t first = 0;
  std::optional<uint64_t> length;  // the whole resource; nullopt for "*"
};

// "bytes <first>-<last>/<length or *>".
std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = Trim(value);
  if (value.substr(0, 6) != "bytes ") return std::nullopt;
  value.remove_prefix(6);
  size_t dash = value.find('-');
  size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  std::optional<uint64_t> first = ParseUint64(Trim(value.substr(0, dash)));
  if (!first) return std::nullopt;
  ContentRange range{*first, std::nullopt};
  std::string_view length = Trim(value.substr(slash + 1));
  if (length != "*") {
    range.length = ParseUint64(length);
    if (!range.length) return std::nullopt;
  }
  return range;
}

using EasyHandle = CurlPtr<CURL>;
using HeaderList = CurlPtr<curl_slist>;
using UrlHandle = CurlPtr<CURLU>;

// The options every request shares: user agent, TLS, protocols, timeouts,
// headers. False with *error set when one is refused.
bool ConfigureCommon(CURL* easy, std::string_view url, const std::string& user_agent, const HttpRequestOptions& options,
                     const std::string& ca_file, curl_slist* headers, char* error_buffer, HttpError* error) {
  const std::string url_text(url);
  const bool https = base::EqualsCaseInsensitiveASCII(std::string_view(url_text).substr(0, 8), "https://");
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, url_text.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves TLS once the request started on it.
  set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(OrDefault(options.connect_timeout_ms)));
  if (options.total_timeout_ms > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout_ms));
  if (headers) set(CURLOPT_HTTPHEADER, headers);
  if (rc == CURLE_OK && !ca_file.empty()) rc = TrustExtraCaFile(easy, &ca_file);
  if (rc != CURLE_OK) {
    *error = {static_cast<int>(rc), curl_easy_strerror(rc)};
    return false;
  }
  return true;
}

HeaderList BuildHeaderList(const std::vector<std::string>& lines, bool post) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = next;
  }
  // No "Expect: 100-continue" round trip before a body.
  if (post) list = curl_slist_append(list, "Expect:");
  return HeaderList(list);
}

class CurlRequest : public HttpRequest {
 public:
  CurlRequest(const HttpRequestOptions& options, std::string ca_file)
      : options_(options), ca_file_(std::move(ca_file)) {
    error_buffer_[0] = '\0';
  }

  ~CurlRequest() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_.get());
    easy_.reset();
    if (multi_) curl_multi_cleanup(multi_);
  }

  // Sends the request and waits for the final response head.
  bool Start(std::string_view url, const std::string& user_agent, HttpError* error) {
    easy_.reset(curl_easy_init());
    multi_ = curl_multi_init();
    const bool post = options_.method == "POST";
    headers_list_ = BuildHeaderList(options_.headers, post);
    if (!easy_ || !multi_ || (!headers_list_ && (!options_.headers.empty() || post))) {
      *error = {kHttpErrorFailedInit, "cannot set up the transfer"};
      return false;
    }
    CURL* easy = easy_.get();
    if (!ConfigureCommon(easy, url, user_agent, options_, ca_file_, headers_list_.get(), error_buffer_, error))
      return false;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_BUFFERSIZE, 64L * 1024);
    set(CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &CurlRequest::OnConnected);
    set(CURLOPT_PREREQDATA, this);
    if (options_.resume_offset > 0) {
      range_ = std::to_string(options_.resume_offset) + "-";
      set(CURLOPT_RANGE, range_.c_str());
    }
    if (post && options_.body_source) {
      // No size given: curl frames the body in chunks, one per read.
      set(CURLOPT_POST, 1L);
      set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      set(CURLOPT_READFUNCTION, &CurlRequest::OnReadBody);
      set(CURLOPT_READDATA, this);
      for (const std::string& line : options_.headers) {
        // A length given by the caller replaces the chunked framing.
        if (line.size() > 15 && base::EqualsCaseInsensitiveASCII(std::string_view(line).substr(0, 15), "Content-Length:")) {
          if (std::optional<uint64_t> length = ParseUint64(Trim(std::string_view(line).substr(15))))
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(*length));
        }
      }
    } else if (post) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options_.body.size()));
      set(CURLOPT_POSTFIELDS, options_.body.data());
    } else if (options_.method != "GET") {
      rc = CURLE_UNSUPPORTED_PROTOCOL;
    }
    if (rc != CURLE_OK || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      *error = {rc != CURLE_OK ? static_cast<int>(rc) : kHttpErrorFailedInit, "cannot set up the transfer"};
      return false;
    }
    last_activity_ms_ = NowMs();
    Drive([this] { return head_complete_; });
    if (head_complete_) return true;
    if (!failed_) Fail(done_ && result_ != CURLE_OK ? result_ : CURLE_RECV_ERROR);
    *error = error_;
    return false;
  }

  int status_code() const override { return status_; }
  std::string GetHeader(std::string_view name) const override {
    for (const auto& [key, value] : headers_)
      if (base::EqualsCaseInsensitiveASCII(key, name)) return value;
    return {};
  }
  std::optional<uint64_t> content_length() const override { return content_length_; }
  uint64_t body_offset() const override { return body_offset_; }
  std::optional<uint64_t> resource_length() const override { return resource_length_; }
  const std::string& redirect_url() const override { return redirect_url_; }
  const std::string& effective_url() const override { return effective_url_; }
  const HttpError& error() const override { return error_; }

  int64_t Read(void* buffer, size_t size) override {
    if (failed_) return -1;
    if (Available() == 0) {
      Resume();
      if (Available() == 0 && !done_) Drive([this] { return Available() > 0; });
      if (failed_) return -1;
    }
    size_t available = Available();
    if (available == 0) {
      if (!done_) return -1;  // Drive failed (already recorded)
      if (result_ != CURLE_OK) {
        Fail(result_);
        return -1;
      }
      // curl checks the framing itself; an announced length that was not
      // met is never an end of body.
      if (content_length_ && body_received_ != *content_length_) {
        Fail(CURLE_PARTIAL_FILE);
        return -1;
      }
      return 0;
    }
    size_t n = std::min(size, available);
    std::memcpy(buffer, pending_.data() + pending_pos_, n);
    pending_pos_ += n;
    if (pending_pos_ == pending_.size()) {
      pending_.clear();
      pending_pos_ = 0;
    }
    return static_cast<int64_t>(n);
  }

 private:
  size_t Available() const { return pending_.size() - pending_pos_; }

  void Resume() {
    if (!paused_ || done_) return;
    paused_ = false;
    // May deliver the held chunk at once, through OnBody.
    curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  }

  void Fail(CURLcode code) {
    failed_ = true;
    error_.code = static_cast<int>(code);
    error_.message = error_buffer_[0] ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
  }
  void Fail(int code, std::string message) {
    failed_ = true;
    error_ = {code, std::move(message)};
  }

  // Runs the transfer until `ready` answers true, the transfer ends, the
  // stop event is signalled or nothing arrives for the receive timeout.
  template <typename Ready>
  void Drive(Ready ready) {
    const int64_t receive_timeout = OrDefault(options_.receive_timeout_ms);
    while (true) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi_, &running);
      if (mc != CURLM_OK) {
        Fail(kHttpErrorFailedInit, curl_multi_strerror(mc));
        return;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
          done_ = true;
          result_ = message->data.result;
        }
      }
      if (ready() || done_) return;
      if (options_.stop && options_.stop->IsSignaled() && (!options_.stop_once_sent || RequestSent())) {
        Fail(kHttpErrorStopped, "stopped");
        return;
      }
      const int64_t now = NowMs();
      if (connected_ && now - last_activity_ms_ >= receive_timeout) {
        Fail(kHttpErrorTimedOut, "no data received for " + std::to_string(receive_timeout) + " ms");
        return;
      }
      int wait_ms = kStopPollMs;
      if (connected_)
        wait_ms = static_cast<int>(std::clamp<int64_t>(receive_timeout - (now - last_activity_ms_), 1, kStopPollMs));
      curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    }
  }

  // True once curl has written the request (its head, at least) to the
  // connection.
  bool RequestSent() const {
    long size = 0;
    return curl_easy_getinfo(easy_.get(), CURLINFO_REQUEST_SIZE, &size) == CURLE_OK && size > 0;
  }

  static int OnConnected(void* self, char*, char*, int, int) {
    auto* request = static_cast<CurlRequest*>(self);
    request->connected_ = true;
    request->last_activity_ms_ = NowMs();
    return CURL_PREREQFUNC_OK;
  }

  // The next piece of a streamed request body; sending counts as activity.
  static size_t OnReadBody(char* buffer, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    request->last_activity_ms_ = NowMs();
    int64_t n = request->options_.body_source(buffer, size * count);
    if (n < 0) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(n);
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    const size_t n = size * count;
    request->last_activity_ms_ = NowMs();
    request->HeaderLine(std::string_view(data, n));
    return n;
  }

  void HeaderLine(std::string_view raw) {
    std::string_view line = Trim(raw);
    if (line.substr(0, 5) == "HTTP/") {
      // The status line of a new response (after an interim response or a
      // redirect): its headers replace the earlier ones.
      headers_.clear();
      head_complete_ = false;
      return;
    }
    if (!line.empty()) {
      size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        headers_.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
      return;
    }
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return;
    const std::string location = GetHeader("Location");
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (options_.follow_redirects && redirect && !location.empty()) {
      redirect_url_ = ResolveAgainstCurrent(location);
      return;  // curl follows it; the next head is the one that counts
    }
    status_ = static_cast<int>(code);
    char* effective = nullptr;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      effective_url_ = effective;
    if (auto length = ParseUint64(Trim(GetHeader("Content-Length")))) content_length_ = *length;
    if (status_ == 206) {
      if (auto range = ParseContentRange(GetHeader("Content-Range"))) {
        resource_length_ = range->length;
        if (options_.resume_offset > 0 && range->first == options_.resume_offset) body_offset_ = range->first;
      }
    }
    head_complete_ = true;
  }

  std::string ResolveAgainstCurrent(const std::string& location) {
    char* current = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &current);
    UrlHandle url(curl_url());
    char* resolved = nullptr;
    if (url && current && curl_url_set(url.get(), CURLUPART_URL, current, 0) == CURLUE_OK &&
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) == CURLUE_OK) {
      CurlPtr<char> owned(resolved);
      return std::string(resolved);
    }
    return location;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    const size_t n = size * count;
    request->last_activity_ms_ = NowMs();
    if (request->Available() >= kMaxPendingBytes) {
      request->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (request->pending_pos_ > 0 && request->pending_pos_ == request->pending_.size()) {
      request->pending_.clear();
      request->pending_pos_ = 0;
    } else if (request->pending_pos_ >= kMaxPendingBytes / 2) {
      request->pending_.erase(0, request->pending_pos_);
      request->pending_pos_ = 0;
    }
    request->pending_.append(data, n);
    request->body_received_ += n;
    return n;
  }

  HttpRequestOptions options_;
  std::string ca_file_;
  std::string range_;
  EasyHandle easy_;
  CURLM* multi_ = nullptr;
  HeaderList headers_list_;
  char error_buffer_[CURL_ERROR_SIZE];

  bool connected_ = false;
  int64_t last_activity_ms_ = 0;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  bool failed_ = false;
  HttpError error_;

  bool head_complete_ = false;
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<uint64_t> content_length_;
  uint64_t body_offset_ = 0;
  std::optional<uint64_t> resource_length_;
  std::string redirect_url_;
  std::string effective_url_;

  std::string pending_;
  size_t pending_pos_ = 0;
  bool paused_ = false;
  uint64_t body_received_ = 0;
};

class CurlSession : public HttpSession {
 public:
  explicit CurlSession(std::string user_agent) : user_agent_(std::move(user_agent)) {}

  std::unique_ptr<HttpRequest> OpenUrl(std::string_view url, const HttpRequestOptions& options,
                                       HttpError* error) override {
    auto request = std::make_unique<CurlRequest>(options, ExtraCaFile());
    if (!request->Start(url, user_agent_, error)) return nullptr;
    return request;
  }

 private:
  std::string user_agent_;
};

}  // namespace

std::unique_ptr<HttpSession> HttpSession::Open(std::string_view user_agent, HttpError* error) {
  if (!EnsureCurlGlobalInit()) {
    *error = {kHttpErrorFailedInit, "the HTTP transport cannot be initialised"};
    return nullptr;
  }
  return std::make_unique<CurlSession>(std::string(user_agent));
}

}  // namespace platform
