// The events the installer core and the window report, as maps ready for
// InstallStat::SendEvent / SendDialogEvent. Values are UTF-16 text; numbers
// are decimal; durations travel in whole seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stats/install_stat_params.h"

namespace installer {

// Microseconds to whole seconds, truncated toward zero (999,999 -> 0,
// 1,000,000 -> 1, -1,500,000 -> -1).
int64_t WholeSeconds(int64_t microseconds);

// The host name of a URL ("https://user@Host.example:8443/p?q" ->
// "Host.example"; an IPv6 literal without its brackets); empty when the
// text has no "scheme://" authority.
std::u16string UrlHostName(std::u16string_view url);

// "action"="installer_started", "dpi" = scale × 100 rounded, "resolution" =
// "<width>x<height>".
StatParams InstallerStartedEvent(double scale_factor, int width, int height);

// "action"="download", "stage"="started".
StatParams DownloadStartedEvent();

// What one download attempt of the setup archive reports.
struct DownloadAttemptStat {
  bool success = false;
  std::u16string error;  // the downloader's stage text (failed attempts)
  uint32_t attempt_number = 0;
  uint64_t downloaded_size = 0;
  uint64_t total_size = 0;
  std::u16string url;           // empty when unknown
  std::u16string redirect_url;  // the redirect target; empty when unknown
  bool x64 = false;             // the 64-bit setup was requested
};

// "action"="download_attempt", "status"="success"/"failed", "error" (failed
// only), "attempt_number", "downloaded_size", "total_size", "url" and
// "redirect" (its host name) when known, "x64"="1" when requested.
StatParams DownloadAttemptEvent(const DownloadAttemptStat& attempt);
// The twin of a failed attempt, sent just before it: "action"="download",
// "stage"="error", "error"="attempt-<n>-<error>", "url" and "redirect".
StatParams DownloadErrorEvent(const DownloadAttemptStat& attempt);

// "action"="download", "stage"="finished", "download_time" in whole seconds
// when the module was downloaded (pass a negative duration to leave it out).
StatParams DownloadFinishedEvent(int64_t download_time_us);

// "action"="setup_arc_lock", "stage"="error".
StatParams SetupArcLockErrorEvent();
// "action"="verification", "stage"="error".
StatParams VerificationErrorEvent();

// "update" when old_ver is non-empty, else "setup".
std::u16string SetupAction(std::u16string_view old_ver);
// "100" when the system's UAC notifications are off, else "1" when setup
// runs through the elevated installer process, "0" when it does not.
std::u16string UacStatValue(bool uac_notifications_enabled, bool elevated);

// "action"=SetupAction, "stage"="setup_exe_launched", "uac".
StatParams SetupLaunchedEvent(std::u16string_view old_ver, std::u16string_view uac);

// How the setup run ended. `result_code` is the setup program's exit code
// when it ran directly, or the master installer's exit code (400 while the
// elevated copy runs setup) when it ran through the elevated process.
// `started` tells whether this process started the setup program; it counts
// only for a direct run (through the elevated process, the elevated copy
// starts setup and reports its own run).
struct SetupRunStat {
  bool started = false;
  bool elevated = false;
  int64_t result_code = 0;
  int64_t setup_time_us = 0;
};
// "action"=SetupAction, "stage"="setup_exe_exited", "error" ("FailedToStart"
// when a direct run could not start setup, else the result code when it is
// not a success code: 1, 3 and 5 directly, 400 through the elevated
// process), "setup_time" in whole seconds.
StatParams SetupExitedEvent(std::u16string_view old_ver, const SetupRunStat& run);

// "action"="install_browser_button_clicked", "checkbox_default" and
// "checkbox_sendstat" = "1"/"0".
StatParams InstallButtonEvent(bool make_default, bool send_statistics);

// Window element kinds of the window events.
inline constexpr char kClickedButton[] = "clicked_button";
inline constexpr char kClickedLink[] = "clicked_link";
inline constexpr char kChosenCheckbox[] = "chosen_checkbox";
// <kind>=<name>, "dialog_window"="liteinstall"; sent with SendDialogEvent.
StatParams DialogEvent(std::string_view kind, std::u16string_view name);

}  // namespace installer
