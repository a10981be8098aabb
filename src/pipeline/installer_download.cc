// The setup archive's download: URL list, attempts, pauses, resumption and
// progress.
#include <climits>
#include <optional>

#include "base/strings.h"
#include "pipeline/byte_sink.h"
#include "pipeline/install_stat_reporter.h"
#include "pipeline/installer.h"
#include "pipeline/installer_delegate.h"
#include "platform/dev_override.h"
#include "platform/file.h"
#include "platform/http.h"
#include "stats/install_events.h"
#include "support/logging.h"

namespace {

// Seconds the window is told on top of the estimate.
constexpr int kTimeLeftMarginSeconds = 240;

// Forwards the download's progress to the delegate, if any.
class ProgressAdapter : public installer::DownloadProgress {
 public:
  explicit ProgressAdapter(lite_installer::InstallerDelegate* delegate) : delegate_(delegate) {}
  void SetDownloadProgress(float fraction) override {
    if (delegate_) delegate_->SetDownloadProgress(fraction);
  }
  void OnLongDownload() override {
    if (delegate_) delegate_->OnLongDownload();
  }
  void OnTimeLeft(int seconds, int mode) override {
    if (!delegate_) return;
    delegate_->OnTimeLeft(seconds > INT_MAX - kTimeLeftMarginSeconds ? INT_MAX : seconds + kTimeLeftMarginSeconds,
                          mode);
  }

 private:
  lite_installer::InstallerDelegate* delegate_;
};

// True when `stage` is a wait of the transport that the stop event ended.
bool EndedByStop(const std::string& stage) {
  const std::string stopped = "-" + std::to_string(platform::kHttpErrorStopped);
  return stage == "internet_open_url" + stopped || stage == "internet_read" + stopped;
}

}  // namespace

int Installer::RetryDelayMs() {
  // Tests and the demo of an end-to-end run shorten the pause.
  if (std::optional<std::string> value = platform::GetDevOverride("RETRY_DELAY_MS")) {
    std::optional<int64_t> delay = base::StringToInt64(*value);
    if (delay && *delay >= 0 && *delay <= INT_MAX) return static_cast<int>(*delay);
  }
  return kRetryDelayMs;
}

uint64_t Installer::TickCountMs() { return installer::DefaultTickCount(); }

bool Installer::Download(const std::string& url, installer::ByteSink* sink, std::string* stage,
                         std::string* redirect_url) {
  TLOG(INFO, "virtual Installer::Download") << "Attempt to download module: " << url;
  sink->Reset();
  installer::DownloadOutcome outcome;
  // Bound to the stop event, which ends only the wait for the answer: what
  // goes through here (the installation report) is still sent after a
  // stop, and then not waited for.
  installer::DownloadSettings settings = download_settings_;
  settings.stop_once_sent = true;
  const bool ok =
      installer::DownloadLoop(url, sink, &stop_event_, nullptr, &outcome, settings, [this] { return TickCountMs(); });
  // A wait the stop ended is no failure of its own: as when the loop finds
  // the event set between reads, the stage stays empty.
  if (!ok && stop_event_.IsSignaled() && EndedByStop(outcome.stage)) outcome.stage.clear();
  *stage = outcome.stage;
  *redirect_url = outcome.redirect_url;
  return ok;
}

bool Installer::DownloadUrl(const std::string& url, installer::ByteSink* sink, const platform::Event* stop,
                            installer::DownloadProgress* progress, installer::DownloadOutcome* outcome) {
  return installer::DownloadLoop(url, sink, stop, progress, outcome, download_settings_,
                                 [this] { return TickCountMs(); });
}

void Installer::ReportDownloadAttempt(const DownloadUrlEntry& entry, int attempt, bool success, uint64_t written,
                                      const installer::DownloadOutcome& outcome, bool x64) {
  installer::DownloadAttemptStat stat;
  stat.success = success;
  stat.error = base::UTF8ToUTF16(outcome.stage);
  stat.attempt_number = static_cast<uint32_t>(attempt);
  stat.downloaded_size = written;
  stat.total_size = outcome.total;
  stat.url = base::UTF8ToUTF16(entry.url);
  stat.redirect_url = base::UTF8ToUTF16(outcome.redirect_url);
  stat.x64 = x64;
  if (!success) stats().SendEvent(installer::DownloadErrorEvent(stat));
  stats().SendEvent(installer::DownloadAttemptEvent(stat));
}

int Installer::DownloadModule(platform::File* file, const lite_installer::CommandLine& command_line) {
  constexpr char kFn[] = "virtual Installer::DownloadModule";
  installer::FileSink sink(file);
  bool x64;
  if (command_line.HasSwitch("download-x64")) {
    x64 = true;
  } else if (command_line.HasSwitch("download-x32")) {
    x64 = false;
  } else {
    x64 = IsX64Os();
  }
  const std::vector<DownloadUrlEntry> urls = GetDownloadUrls(x64);
  if (urls.empty()) {
    TPLOG(ERROR, kFn) << "Setup url is empty.";
    return kErrorDownloadFailed;
  }
  TLOG(INFO, kFn) << "Selected download urls:";
  for (const DownloadUrlEntry& entry : urls) TLOG(INFO, kFn) << entry.url;
  stats().SendEvent(installer::DownloadStartedEvent());

  ProgressAdapter adapter(delegate_);
  for (const DownloadUrlEntry& entry : urls) {
    sink.Reset();
    for (int attempt = 1; attempt <= entry.attempts; ++attempt) {
      if (stop_event_.IsSignaled()) {
        TLOG(INFO, kFn) << "Installation stopped";
        return kErrorDownloadFailed;
      }
      installer::DownloadOutcome outcome;
      if (DownloadUrl(entry.url, &sink, &stop_event_, &adapter, &outcome)) {
        ReportDownloadAttempt(entry, attempt, true, sink.count(), outcome, x64);
        return 0;
      }
      if (outcome.fault.code != 0) {
        TPLOG(ERROR, kFn) << DescribeOpenUrlFault(outcome.fault);
        return IsCryptoProFault(outcome.fault) ? kErrorCryptoPro : kErrorDownloadFailed;
      }
      // Less than a tenth of the whole is not worth resuming: the next
      // attempt starts over. (64-bit: a tenth of any size fits.)
      const uint64_t written = sink.count();
      if (written < outcome.total / 10) sink.Reset();
      if (!stop_event_.IsSignaled()) ReportDownloadAttempt(entry, attempt, false, written, outcome, x64);
      stop_event_.Wait(RetryDelayMs());
    }
  }
  TPLOG(ERROR, kFn) << "Max download attempts failed";
  return kErrorDownloadFailed;
}
