#include "stats/install_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/strings.h"

namespace installer {
namespace {

TEST(InstallEventsTest, WholeSecondsTruncateTowardZero) {
  const std::pair<int64_t, int64_t> cases[] = {{0, 0},
                                               {999999, 0},
                                               {1000000, 1},
                                               {42700000, 42},
                                               {-1, 0},
                                               {-1500000, -1},
                                               {INT64_MAX, INT64_MAX / 1000000},
                                               {INT64_MIN, INT64_MIN / 1000000}};
  for (const auto& [microseconds, seconds] : cases) {
    SCOPED_TRACE(microseconds);
    EXPECT_EQ(WholeSeconds(microseconds), seconds);
  }
}

TEST(InstallEventsTest, UrlHostName) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"https://cdn.example/a/b?c#d", u"cdn.example"},
      {u"http://Mirror.Example:8080", u"Mirror.Example"},
      {u"https://user:pw@host.example/x", u"host.example"},
      {u"https://[2001:db8::1]:443/x", u"2001:db8::1"},
      {u"https://host.example?x=a@b", u"host.example"},
      {u"no scheme", u""},
      {u"://nohost", u""},
      {u"https://[broken", u""},
      {u"", u""},
  };
  for (const auto& [url, host] : cases) {
    SCOPED_TRACE(base::UTF16ToUTF8(url));
    EXPECT_EQ(UrlHostName(url), host);
  }
}

TEST(InstallEventsTest, InstallerCoreEvents) {
  EXPECT_EQ(InstallerStartedEvent(1.25, 1920, 1080),
            (StatParams{{"action", u"installer_started"}, {"dpi", u"125"}, {"resolution", u"1920x1080"}}));
  EXPECT_EQ(InstallerStartedEvent(1.0 / 3.0 * 4.0, 0, 0).at("dpi"), u"133");
  EXPECT_EQ(DownloadStartedEvent(), (StatParams{{"action", u"download"}, {"stage", u"started"}}));
  EXPECT_EQ(DownloadFinishedEvent(42700000),
            (StatParams{{"action", u"download"}, {"stage", u"finished"}, {"download_time", u"42"}}));
  EXPECT_EQ(DownloadFinishedEvent(-1), (StatParams{{"action", u"download"}, {"stage", u"finished"}}));
  EXPECT_EQ(SetupArcLockErrorEvent(), (StatParams{{"action", u"setup_arc_lock"}, {"stage", u"error"}}));
  EXPECT_EQ(VerificationErrorEvent(), (StatParams{{"action", u"verification"}, {"stage", u"error"}}));
}

TEST(InstallEventsTest, DownloadAttemptAndItsErrorTwin) {
  DownloadAttemptStat attempt;
  attempt.success = false;
  attempt.error = u"final_query_info-404-0";
  attempt.attempt_number = 2;
  attempt.downloaded_size = 5000000000;  // beyond 32 bits
  attempt.total_size = 6000000000;
  attempt.url = u"https://cdn.example/browser-setup.arc";
  attempt.redirect_url = u"https://mirror.example:8443/x";
  attempt.x64 = true;
  EXPECT_EQ(DownloadAttemptEvent(attempt), (StatParams{{"action", u"download_attempt"},
                                                       {"status", u"failed"},
                                                       {"error", u"final_query_info-404-0"},
                                                       {"attempt_number", u"2"},
                                                       {"downloaded_size", u"5000000000"},
                                                       {"total_size", u"6000000000"},
                                                       {"url", u"https://cdn.example/browser-setup.arc"},
                                                       {"redirect", u"mirror.example"},
                                                       {"x64", u"1"}}));
  EXPECT_EQ(DownloadErrorEvent(attempt), (StatParams{{"action", u"download"},
                                                     {"stage", u"error"},
                                                     {"error", u"attempt-2-final_query_info-404-0"},
                                                     {"url", u"https://cdn.example/browser-setup.arc"},
                                                     {"redirect", u"mirror.example"}}));

  DownloadAttemptStat success;
  success.success = true;
  success.attempt_number = 1;
  success.downloaded_size = 10;
  success.total_size = 10;
  EXPECT_EQ(DownloadAttemptEvent(success), (StatParams{{"action", u"download_attempt"},
                                                       {"status", u"success"},
                                                       {"attempt_number", u"1"},
                                                       {"downloaded_size", u"10"},
                                                       {"total_size", u"10"}}));
}

TEST(InstallEventsTest, SetupLaunchAndExit) {
  EXPECT_EQ(UacStatValue(false, true), u"100");
  EXPECT_EQ(UacStatValue(false, false), u"100");
  EXPECT_EQ(UacStatValue(true, true), u"1");
  EXPECT_EQ(UacStatValue(true, false), u"0");
  EXPECT_EQ(SetupLaunchedEvent(u"", u"0"),
            (StatParams{{"action", u"setup"}, {"stage", u"setup_exe_launched"}, {"uac", u"0"}}));
  EXPECT_EQ(SetupLaunchedEvent(u"1.2.3.4", u"1").at("action"), u"update");

  struct Case {
    SetupRunStat run;
    const char16_t* error;  // nullptr: no "error" key
  } cases[] = {
      {{false, false, 0, 0}, u"FailedToStart"},
      // Through the elevated process only the master's code counts: the
      // elevated copy starts setup and reports that itself.
      {{false, true, 400, 0}, nullptr},
      {{false, true, 401, 0}, u"401"},
      {{true, false, 1, 0}, nullptr},
      {{true, false, 3, 0}, nullptr},
      {{true, false, 5, 0}, nullptr},
      {{true, false, 0, 0}, u"0"},
      {{true, false, 7, 0}, u"7"},
      {{true, false, 400, 0}, u"400"},
      {{true, false, -1, 0}, u"-1"},
      {{true, true, 400, 0}, nullptr},
      {{true, true, 1, 0}, u"1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.run.started) + "/" + std::to_string(c.run.elevated) + "/" +
                 std::to_string(c.run.result_code));
    const StatParams event = SetupExitedEvent(u"", c.run);
    if (c.error) {
      EXPECT_EQ(event.at("error"), c.error);
    } else {
      EXPECT_FALSE(event.contains("error"));
    }
  }
  SetupRunStat run{true, false, 3, 18200000};
  EXPECT_EQ(SetupExitedEvent(u"9.9", run),
            (StatParams{{"action", u"update"}, {"stage", u"setup_exe_exited"}, {"setup_time", u"18"}}));
}

TEST(InstallEventsTest, WindowEvents) {
  EXPECT_EQ(InstallButtonEvent(true, false), (StatParams{{"action", u"install_browser_button_clicked"},
                                                         {"checkbox_default", u"1"},
                                                         {"checkbox_sendstat", u"0"}}));
  EXPECT_EQ(DialogEvent(kChosenCheckbox, u"zupin_trial"),
            (StatParams{{"chosen_checkbox", u"zupin_trial"}, {"dialog_window", u"liteinstall"}}));
  EXPECT_EQ(DialogEvent(kClickedLink, u"https://legal.example/eula").at("clicked_link"), u"https://legal.example/eula");
}

}  // namespace
}  // namespace installer
