#include "stats/install_events.h"

#include <cmath>

#include "base/strings.h"

namespace installer {
namespace {

std::u16string Decimal(int64_t value) { return base::UTF8ToUTF16(std::to_string(value)); }
std::u16string Decimal(uint64_t value) { return base::UTF8ToUTF16(std::to_string(value)); }

void AddUrlAndRedirect(const DownloadAttemptStat& attempt, StatParams* event) {
  if (!attempt.url.empty()) (*event)["url"] = attempt.url;
  if (!attempt.redirect_url.empty()) {
    std::u16string host = UrlHostName(attempt.redirect_url);
    if (!host.empty()) (*event)["redirect"] = std::move(host);
  }
}

}  // namespace

int64_t WholeSeconds(int64_t microseconds) { return microseconds / 1000000; }

std::u16string UrlHostName(std::u16string_view url) {
  const size_t scheme_end = url.find(u"://");
  if (scheme_end == std::u16string_view::npos || scheme_end == 0) return std::u16string();
  std::u16string_view rest = url.substr(scheme_end + 3);
  std::u16string_view authority = rest.substr(0, rest.find_first_of(u"/?#"));
  if (const size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == u'[') {
    const size_t close = authority.find(u']');
    if (close == std::u16string_view::npos) return std::u16string();
    return std::u16string(authority.substr(1, close - 1));
  }
  return std::u16string(authority.substr(0, authority.find(u':')));
}

StatParams InstallerStartedEvent(double scale_factor, int width, int height) {
  return {{"action", u"installer_started"},
          {"dpi", Decimal(static_cast<int64_t>(std::lround(scale_factor * 100.0)))},
          {"resolution", Decimal(int64_t{width}) + u"x" + Decimal(int64_t{height})}};
}

StatParams DownloadStartedEvent() { return {{"action", u"download"}, {"stage", u"started"}}; }

StatParams DownloadAttemptEvent(const DownloadAttemptStat& attempt) {
  StatParams event{{"action", u"download_attempt"},
                   {"status", attempt.success ? u"success" : u"failed"},
                   {"attempt_number", Decimal(uint64_t{attempt.attempt_number})},
                   {"downloaded_size", Decimal(attempt.downloaded_size)},
                   {"total_size", Decimal(attempt.total_size)}};
  if (!attempt.success) event["error"] = attempt.error;
  AddUrlAndRedirect(attempt, &event);
  if (attempt.x64) event["x64"] = u"1";
  return event;
}

StatParams DownloadErrorEvent(const DownloadAttemptStat& attempt) {
  StatParams event{{"action", u"download"},
                   {"stage", u"error"},
                   {"error", u"attempt-" + Decimal(uint64_t{attempt.attempt_number}) + u"-" + attempt.error}};
  AddUrlAndRedirect(attempt, &event);
  return event;
}

StatParams DownloadFinishedEvent(int64_t download_time_us) {
  StatParams event{{"action", u"download"}, {"stage", u"finished"}};
  if (download_time_us >= 0) event["download_time"] = Decimal(WholeSeconds(download_time_us));
  return event;
}

StatParams SetupArcLockErrorEvent() { return {{"action", u"setup_arc_lock"}, {"stage", u"error"}}; }

StatParams VerificationErrorEvent() { return {{"action", u"verification"}, {"stage", u"error"}}; }

std::u16string SetupAction(std::u16string_view old_ver) { return old_ver.empty() ? u"setup" : u"update"; }

std::u16string UacStatValue(bool uac_notifications_enabled, bool elevated) {
  if (!uac_notifications_enabled) return u"100";
  return elevated ? u"1" : u"0";
}

StatParams SetupLaunchedEvent(std::u16string_view old_ver, std::u16string_view uac) {
  return {{"action", SetupAction(old_ver)}, {"stage", u"setup_exe_launched"}, {"uac", std::u16string(uac)}};
}

StatParams SetupExitedEvent(std::u16string_view old_ver, const SetupRunStat& run) {
  StatParams event{{"action", SetupAction(old_ver)},
                   {"stage", u"setup_exe_exited"},
                   {"setup_time", Decimal(WholeSeconds(run.setup_time_us))}};
  if (!run.elevated && !run.started) {
    event["error"] = u"FailedToStart";
  } else {
    const bool success =
        run.elevated ? run.result_code == 400 : (run.result_code == 1 || run.result_code == 3 || run.result_code == 5);
    if (!success) event["error"] = Decimal(run.result_code);
  }
  return event;
}

StatParams InstallButtonEvent(bool make_default, bool send_statistics) {
  return {{"action", u"install_browser_button_clicked"},
          {"checkbox_default", make_default ? u"1" : u"0"},
          {"checkbox_sendstat", send_statistics ? u"1" : u"0"}};
}

StatParams DialogEvent(std::string_view kind, std::u16string_view name) {
  return {{std::string(kind), std::u16string(name)}, {"dialog_window", u"liteinstall"}};
}

}  // namespace installer
