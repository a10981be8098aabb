#include "pipeline/downloader.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "config/endpoints.h"
#include "pipeline/byte_sink.h"
#include "platform/event.h"
#include "platform/file.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "support/logging.h"
#include "support/windows_version.h"

namespace installer {
namespace {

constexpr uint64_t kTimeLeftIntervalMs = 60000;
constexpr uint64_t kLongDownloadSeconds = 120;

// a * b / c without overflow for any 64-bit a and b (c > 0), saturating.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product / c;
  long double exact = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
  return exact >= static_cast<long double>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(exact);
}

// The validator an If-Range may carry: a strong ETag, else Last-Modified
// (a weak ETag never matches a range request).
std::string ResponseValidator(const platform::HttpRequest& request) {
  std::string etag = request.GetHeader("ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return request.GetHeader("Last-Modified");
}

// False when a range answer names, by its ETag, another version than the
// one the sink's bytes came from (a server that ignored If-Range).
bool SameVersion(const std::string& validator, const std::string& etag) {
  const bool validator_is_etag = !validator.empty() && validator.front() == '"';
  return !validator_is_etag || etag.empty() || etag == validator;
}

}  // namespace

std::vector<std::string> DownloadRequestHeaders() {
  const platform::WindowsRelease& release = CurrentWindowsRelease();
  return {
      "Accept: */*",
      "Sec-CH-UA-Platform: \"Windows\"",
      "Sec-CH-UA-Platform-Version: \"" + std::to_string(release.major) + "." + std::to_string(release.minor) + "." +
          std::to_string(release.ubr) + "\"",
  };
}

uint64_t DefaultTickCount() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

Downloader::Downloader(DownloadSettings settings, const platform::Event* stop)
    : settings_(settings), stop_(stop), buffer_(kDownloadBufferSize) {}

Downloader::~Downloader() { Reset(); }

void Downloader::Reset() {
  url_.clear();
  stage_.clear();
  redirect_url_.clear();
  content_length_ = 0;
  sink_ = nullptr;
  resumed_ = false;
  request_.reset();
  internet_.reset();
}

bool Downloader::OpenDownload(const std::string& url, ByteSink* sink) {
  constexpr char kFn[] = "virtual installer::Downloader::OpenDownload";
  Reset();
  fault_ = {};
  platform::HttpError error;
  internet_ = platform::HttpSession::Open(kDownloadUserAgent, &error);
  if (!internet_) {
    stage_ = "internet_open-" + std::to_string(error.code);
    return false;
  }

  platform::HttpRequestOptions options;
  options.headers = DownloadRequestHeaders();
  options.resume_offset = sink->count();
  // The rest of the version the sink's bytes came from, or, when the
  // resource has changed since, the whole new version (which the checks
  // below refuse as a resumption, so the download starts over).
  if (sink->count() != 0 && !sink->validator().empty()) options.headers.push_back("If-Range: " + sink->validator());
  options.connect_timeout_ms = settings_.connect_timeout_ms;
  options.receive_timeout_ms = settings_.receive_timeout_ms;
  options.total_timeout_ms = settings_.total_timeout_ms;
  options.stop = stop_;
  options.stop_once_sent = settings_.stop_once_sent;
  const std::string effective_url = lite_installer::ApplyOriginOverrides(url);
  request_ = GuardedOpenUrl<std::unique_ptr<platform::HttpRequest>>(
      [&](OpenUrlFault*) { return internet_->OpenUrl(effective_url, options, &error); }, &fault_);
  if (fault_.code != 0) {
    TPLOG(ERROR, kFn) << "An attempt to open url " << effective_url << " generated an exception " << fault_.code;
    return false;
  }
  if (!request_) {
    stage_ = "internet_open_url-" + std::to_string(error.code);
    return false;
  }
  redirect_url_ = request_->redirect_url();

  const int status = request_->status_code();
  if (sink->count() == 0) {
    sink->set_validator(ResponseValidator(*request_));
  } else {
    // A resumed request must continue exactly where the sink ends, in the
    // same version of the resource, and reach its end. A success answer
    // that does otherwise (the whole resource again, another offset, a
    // shorter range, another version) fails the attempt and starts the sink
    // over. So does 416: the server has no such range any more, and asking
    // again would fail every remaining attempt alike. Other error answers
    // are left to the status checks, keeping the bytes for the next attempt.
    const std::optional<uint64_t> remaining = request_->content_length();
    const std::optional<uint64_t> whole = request_->resource_length();
    resumed_ = status == 206 && request_->body_offset() == sink->count() &&
               (!whole || !remaining || *whole == sink->count() + *remaining) &&
               SameVersion(sink->validator(), request_->GetHeader("ETag"));
    if (!resumed_ && status >= 200 && status < 300) {
      stage_ = "internet_set_file_pointer-" + std::to_string(platform::kHttpErrorRange);
      sink->Reset();
    } else if (status == 416) {
      sink->Reset();
    }
  }

  // The log names the URL opened (a development override may have
  // replaced the build's origin).
  url_ = effective_url;
  sink_ = sink;
  TLOG(INFO, kFn) << "Connection established: " << url_;
  return true;
}

bool Downloader::IsSuccessStatus() const {
  const int status = request_->status_code();
  return resumed_ ? status == 206 : status == 200;
}

size_t Downloader::ReadStep() {
  if (!stage_.empty() || !request_) return 0;
  const int64_t n = request_->Read(buffer_.data(), buffer_.size());
  if (n < 0) {
    stage_ = "internet_read-" + std::to_string(request_->error().code);
    return 0;
  }
  if (!IsSuccessStatus()) return 0;
  if (n > 0 && !sink_->Write(buffer_.data(), static_cast<size_t>(n))) {
    stage_ = "write_file-" + std::to_string(platform::GetLastSystemError());
    return 0;
  }
  if (content_length_ == 0) {
    if (std::optional<uint64_t> length = request_->content_length())
      content_length_ = (resumed_ ? request_->body_offset() : 0) + *length;
  }
  return static_cast<size_t>(n);
}

bool Downloader::FinalizeDownload(int* status) {
  if (!stage_.empty() || !request_) return false;
  if (IsSuccessStatus()) return true;
  const int code = request_->status_code();
  stage_ = "final_query_info-" + std::to_string(code) + "-" + std::to_string(request_->error().code);
  TLOG(WARNING, "virtual installer::Downloader::FinalizeDownload") << "Unsuccessful download: " << url_;
  if (status) *status = code;
  return false;
}

std::string Downloader::GetHeader(std::string_view name) const {
  return request_ ? request_->GetHeader(name) : std::string();
}

bool DownloadLoop(const std::string& url, ByteSink* sink, const platform::Event* stop, DownloadProgress* progress,
                  DownloadOutcome* outcome, const DownloadSettings& settings, const TickSource& ticks) {
  Downloader downloader(settings, stop);
  bool result = false;
  if (!downloader.OpenDownload(url, sink)) {
    outcome->fault = downloader.fault();
  } else {
    if (progress && sink->count() == 0) {
      progress->SetDownloadProgress(0.0f);
      progress->OnTimeLeft(-1, 0);
    }
    const uint64_t start = ticks();
    uint64_t last = 0;
    while (true) {
      if (stop && stop->IsSignaled()) {
        result = false;
        break;
      }
      if (downloader.ReadStep() == 0) {
        result = downloader.FinalizeDownload(nullptr);
        if (progress && result) {
          progress->SetDownloadProgress(1.0f);
          progress->OnTimeLeft(0, 2);
        }
        break;
      }
      const uint64_t total = downloader.content_length();
      if (total == 0) continue;
      const uint64_t count = sink->count();
      if (progress)
        progress->SetDownloadProgress(std::min(1.0f, static_cast<float>(count) / static_cast<float>(total)));
      const uint64_t elapsed = ticks() - start;
      if (count == 0 || elapsed - last < kTimeLeftIntervalMs) continue;
      const uint64_t left_bytes = total > count ? total - count : 0;
      const uint64_t remaining = MulDiv(left_bytes, elapsed, count) / 1000;
      last = elapsed;
      if (progress) {
        if (remaining + elapsed / 1000 > kLongDownloadSeconds) progress->OnLongDownload();
        progress->OnTimeLeft(static_cast<int>(std::min<uint64_t>(remaining, INT_MAX)), 1);
      }
    }
  }
  outcome->stage = downloader.stage();
  outcome->redirect_url = downloader.redirect_url();
  outcome->total = downloader.content_length();
  return result;
}

bool DownloadToFile(const std::string& url, const base::FilePath& destination, const platform::Event* stop) {
  const base::FilePath temp = platform::CreateUniqueTempFile(base::FilePath(platform::GetTempPathString()), "dl");
  if (temp.empty()) return false;
  bool ok = false;
  {
    platform::File file = platform::File::CreateForWriting(temp, platform::FileShare::kNone);
    if (file.IsValid()) {
      FileSink sink(&file);
      DownloadOutcome outcome;
      ok = DownloadLoop(url, &sink, stop, nullptr, &outcome);
    }
  }
  ok = ok && platform::MoveFileReplacing(temp, destination);
  base::DeleteFile(temp);
  return ok;
}

bool DownloadToString(const std::string& url, const platform::Event* stop, std::string* bytes) {
  StringSink sink;
  DownloadOutcome outcome;
  if (!DownloadLoop(url, &sink, stop, nullptr, &outcome)) return false;
  *bytes = sink.TakeBytes();
  return true;
}

}  // namespace installer
