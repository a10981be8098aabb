// Downloads over HTTP(S): `installer::Downloader` (one URL at a time, read
// step by step into a ByteSink), the loop that drives it with progress and
// time-left reports, and the two small wrappers for side data.
//
// Failure stages. A failed download names its stage: "internet_open-",
// "internet_open_url-", "internet_set_file_pointer-", "internet_read-" or
// "write_file-" followed by an error number (the transport's error code,
// curl's here, or the system error of a file write), or "final_query_info-"
// + HTTP status + "-" + the transport's error code (0 when the exchange
// itself went well).
//
// Complete means complete: a download succeeds only when the server
// answered 200 (or, for a resumed request, 206 from exactly the offset
// asked for) and the whole body arrived. A stopped transfer, or one that
// ended short of its announced length, fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "support/open_url_guard.h"

namespace platform {
class Event;
class HttpSession;
class HttpRequest;
}  // namespace platform

namespace installer {

class ByteSink;

inline constexpr char kDownloadUserAgent[] = "Tavrix.Browser lite installer";
inline constexpr size_t kDownloadBufferSize = 32768;

// "Accept: */*", "Sec-CH-UA-Platform: \"Windows\"" and
// "Sec-CH-UA-Platform-Version: \"<major>.<minor>.<update build revision>\""
// of the release the system reports.
std::vector<std::string> DownloadRequestHeaders();

// Transport limits of a download (0: the transport's default, 60 s).
struct DownloadSettings {
  int64_t connect_timeout_ms = 0;
  // No byte for this long ends the attempt ("internet_read-28").
  int64_t receive_timeout_ms = 0;
  // Longest time for the whole request, from opening it to its last body
  // byte (the transport's error 28 when it runs out); 0: no such limit.
  int64_t total_timeout_ms = 0;
  // The stop event ends a request only once it has been sent (a report
  // that must reach the server even after a stop, but whose answer is not
  // worth waiting for then).
  bool stop_once_sent = false;
};

// Receives the progress of a download.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  virtual void SetDownloadProgress(float fraction) = 0;
  virtual void OnLongDownload() = 0;
  virtual void OnTimeLeft(int seconds, int mode) = 0;
};

class Downloader {
 public:
  // `stop`, when given, ends any wait of the transport (not owned).
  explicit Downloader(DownloadSettings settings = {}, const platform::Event* stop = nullptr);
  virtual ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Opens `url` for `sink` (not owned). When the sink already holds bytes
  // the request resumes after them, of the same version of the resource
  // (If-Range with the sink's validator, when it has one); a server that
  // does not answer from exactly there in that version, or answers 416
  // (no such range), fails the download and empties the sink, so the next
  // attempt starts over. An empty sink takes the answer's validator.
  virtual bool OpenDownload(const std::string& url, ByteSink* sink);
  // Reads the next piece of the body into the sink: its size, or 0 when
  // the body is over or the download failed (then `stage` is set, or the
  // status is not a success, which FinalizeDownload reports).
  size_t ReadStep();
  // True when no stage is set and the answer was a success; otherwise sets
  // the stage and hands out the HTTP status (when `status` is given).
  virtual bool FinalizeDownload(int* status);
  // A response header; empty when missing.
  std::string GetHeader(std::string_view name) const;
  void Reset();

  // The URL opened: the one given, with an overridden origin replaced.
  const std::string& url() const { return url_; }
  const std::string& stage() const { return stage_; }
  const OpenUrlFault& fault() const { return fault_; }
  const std::string& redirect_url() const { return redirect_url_; }
  // The size of the whole download (a resumed download's offset included);
  // 0 while the server has not announced it.
  uint64_t content_length() const { return content_length_; }

 private:
  bool IsSuccessStatus() const;

  DownloadSettings settings_;
  const platform::Event* stop_;
  std::string url_;
  std::string stage_;
  OpenUrlFault fault_;
  std::string redirect_url_;
  uint64_t content_length_ = 0;
  ByteSink* sink_ = nullptr;
  std::unique_ptr<platform::HttpSession> internet_;
  std::unique_ptr<platform::HttpRequest> request_;
  bool resumed_ = false;
  std::vector<char> buffer_;
};

// A monotonic millisecond clock.
using TickSource = std::function<uint64_t()>;
uint64_t DefaultTickCount();

struct DownloadOutcome {
  std::string stage;
  std::string redirect_url;
  uint64_t total = 0;
  OpenUrlFault fault;
};

// One download of `url` into `sink`: opens it (resuming after the sink's
// bytes), reads until the end, a failure or `stop`, and reports progress
// (when given): 0.0 and time-left (-1, 0) at a fresh start, the fraction
// after every read of a known size, an estimate of the seconds left at most
// once a minute (OnLongDownload first when the whole download looks longer
// than two minutes), and 1.0 and (0, 2) on success.
bool DownloadLoop(const std::string& url, ByteSink* sink, const platform::Event* stop, DownloadProgress* progress,
                  DownloadOutcome* outcome, const DownloadSettings& settings = {},
                  const TickSource& ticks = &DefaultTickCount);

// Downloads `url` into a temporary file of the user's temporary directory
// and, on success only, moves it to `destination` (replacing it, across
// volumes too). The temporary file never survives the call.
bool DownloadToFile(const std::string& url, const base::FilePath& destination, const platform::Event* stop);
// Downloads `url` into memory; `bytes` is set on success only.
bool DownloadToString(const std::string& url, const platform::Event* stop, std::string* bytes);

}  // namespace installer
