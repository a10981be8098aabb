// Statistics, the installation-finished report and the side downloads of a
// silent installation, end to end: the built tavrix-lite-installer against
// tavrix-dev-cdn (which also stands in for the statistics, report and API
// origins) with tavrix-stub-setup as the PE runner. A statistics host that
// accepts connections and never answers is the loopback test server in its
// accept-only mode; one that refuses them is a closed loopback port.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/time.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace {

std::string PercentDecode(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex = text.substr(i + 1, 2);
      if (hex.size() == 2 && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
          std::isxdigit(static_cast<unsigned char>(hex[1]))) {
        result.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
        i += 2;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

// The key/value pairs of a statistics request target
// ".../vars=-key=value,-key=value/*".
std::map<std::string, std::string> StatVars(const std::string& target) {
  std::map<std::string, std::string> vars;
  const size_t begin = target.find("/vars=");
  const size_t end = target.rfind("/*");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return vars;
  for (const std::string& pair : base::SplitString(target.substr(begin + 6, end - begin - 6), ',')) {
    const size_t eq = pair.find('=');
    if (pair.empty() || pair[0] != '-' || eq == std::string::npos) continue;
    vars[PercentDecode(pair.substr(1, eq - 1))] = PercentDecode(pair.substr(eq + 1));
  }
  return vars;
}

// The query of a report target ("?a=b&c=d"), in order.
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const size_t question = target.find('?');
  if (question == std::string::npos) return pairs;
  for (const std::string& pair : base::SplitString(target.substr(question + 1), '&')) {
    const size_t eq = pair.find('=');
    pairs.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
  }
  return pairs;
}

// The "action" (and "stage") that names an event.
std::string EventName(const std::map<std::string, std::string>& vars) {
  auto action = vars.find("action");
  auto stage = vars.find("stage");
  std::string name = action == vars.end() ? "?" : action->second;
  if (stage != vars.end()) name += "/" + stage->second;
  return name;
}

const std::vector<std::string> kSilentSuccessEvents = {
    "installer_started", "download/started",         "download_attempt",
    "download/finished", "setup/setup_exe_launched", "setup/setup_exe_exited",
};

class StatsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error;
    env_ = std::make_unique<tavrix_test::InstallerEnvironment>("stats-e2e");
    cdn_ = std::make_unique<tavrix_test::DevCdnProcess>(env_->dir());
    std::string error;
    ASSERT_TRUE(cdn_->Start({"--setup", "success"}, &error)) << error;
  }

  // Runs the installer silently with `extra` added to its environment; its
  // status byte.
  int Install(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = cdn_->environment();
    env["TAVRIX_DEV_PROCESSOR_ARCHITECTURE"] = "amd64";
    for (const auto& [name, value] : extra) env[name] = value;
    tavrix_test::RunResult result = env_->Run({"--silent"}, env);
    output_ = result.output;
    return result.exit_code;
  }

  base::FilePath temp_dir() const { return env_->temp_dir(); }
  // Every request the server recorded, one per line (failure messages).
  std::string AllTargets() const {
    std::string text;
    for (const base::Json& request : cdn_->requests()) text += request.value("target", "") + "\n";
    return text;
  }
  std::string Log() const { return env_->Log(); }
  std::vector<base::Json> StubRuns() const { return tavrix_test::StubRuns(env_->data_home()); }

  std::unique_ptr<tavrix_test::InstallerEnvironment> env_;
  std::unique_ptr<tavrix_test::DevCdnProcess> cdn_;
  std::string output_;
};

// Nothing holds the run back: the stub setup ends within moments, and the
// installer still delivers every event of the run before it exits.
TEST_F(StatsEndToEndTest, SilentInstallationReportsEveryStepInOrder) {
  ASSERT_EQ(Install(), 0) << output_ << Log();
  // The installer has exited, so what reached the server is all the run
  // delivered; stopping the server lets it finish recording what it took.
  ASSERT_TRUE(cdn_->Stop().has_value());

  // The statistics and the report, in the order the server received them.
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> events;
  std::vector<base::Json> reports;
  for (const base::Json& request : cdn_->requests()) {
    const std::string path = request.value("path", "");
    if (base::StartsWith(path, "/stats/installstats/send/")) {
      events.push_back(StatVars(request.value("target", "")));
      names.push_back(EventName(events.back()));
      EXPECT_EQ(request.value("user_agent", ""), "Tavrix.Browser installer");
    } else if (path == "/report/get/browser/install") {
      reports.push_back(request);
    }
  }
  ASSERT_EQ(names, kSilentSuccessEvents) << AllTargets();
  // The report is made after the last event was queued (the last event and
  // the report travel at the same time, so the server may see either first).
  const std::string log = Log();
  const size_t exited_at = log.find("stage=setup_exe_exited");
  ASSERT_NE(exited_at, std::string::npos);
  EXPECT_NE(log.find("Attempt to download module: " + cdn_->environment().at("TAVRIX_DEV_ORIGIN_REPORT") +
                         "/get/browser/install?ui=",
                     exited_at),
            std::string::npos);

  // Every event carries the base parameters.
  for (const auto& vars : events) {
    EXPECT_EQ(vars.at("installer_type"), "lite");
    EXPECT_EQ(vars.at("old_style"), "0");
    EXPECT_TRUE(vars.contains("brand_id"));
    EXPECT_TRUE(vars.contains("ui"));
  }
  // A run without a display.
  EXPECT_EQ(events[0].at("dpi"), "100");
  EXPECT_EQ(events[0].at("resolution"), "0x0");
  // One successful attempt of the 64-bit URL, the whole archive.
  const auto& attempt = events[2];
  EXPECT_EQ(attempt.at("status"), "success");
  EXPECT_EQ(attempt.at("attempt_number"), "1");
  EXPECT_EQ(attempt.at("x64"), "1");
  EXPECT_FALSE(attempt.contains("error"));
  EXPECT_EQ(attempt.at("downloaded_size"), attempt.at("total_size"));
  EXPECT_NE(attempt.at("downloaded_size"), "0");
  // "-" and "=" travel as "_" (they delimit the statistics values).
  EXPECT_EQ(attempt.at("url"), cdn_->environment().at("TAVRIX_DEV_ORIGIN_DOWNLOAD") +
                                   "/browser/tavrix/x64/browser_setup.arc?from_installer_true");
  EXPECT_TRUE(std::regex_match(events[3].at("download_time"), std::regex("[0-9]+")));
  // After the download the new version is known and the type is "normal".
  for (size_t i = 3; i < events.size(); ++i) {
    EXPECT_EQ(events[i].at("install_type"), "normal") << names[i];
    EXPECT_FALSE(events[i].at("new_ver").empty()) << names[i];
  }
  EXPECT_FALSE(events[2].contains("new_ver"));
  // A first installation: "setup" (not "update"); UAC is not involved.
  EXPECT_TRUE(events[4].at("uac") == "0" || events[4].at("uac") == "100") << events[4].at("uac");
  EXPECT_TRUE(std::regex_match(events[5].at("setup_time"), std::regex("[0-9]+")));
  EXPECT_FALSE(events[5].contains("uac"));

  // The report: one request, the run id, success, the three durations.
  ASSERT_EQ(reports.size(), 1u);
  const auto query = QueryPairs(reports[0].value("target", ""));
  ASSERT_EQ(query.size(), 5u) << reports[0].value("target", "");
  EXPECT_EQ(query[0].first, "ui");
  EXPECT_TRUE(
      std::regex_match(query[0].second, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << query[0].second;
  EXPECT_EQ(query[1], (std::pair<std::string, std::string>("result", "success")));
  EXPECT_EQ(query[2].first, "time");
  EXPECT_EQ(query[3].first, "download_time");
  EXPECT_EQ(query[3].second, events[3].at("download_time"));
  EXPECT_EQ(query[4].first, "install_time");
  EXPECT_EQ(query[4].second, events[5].at("setup_time"));
  EXPECT_EQ(reports[0]["status"], 200);
  EXPECT_EQ(Log().find("Cannot report installation status"), std::string::npos);

  // The side downloads: both seeds (no distribution parameters: on by
  // default), nothing else; setup received their reserved names.
  EXPECT_EQ(cdn_->RequestsUnder("/api/content/get/experiments/browser.proto").size(), 1u);
  EXPECT_EQ(cdn_->RequestsUnder("/api/ab/get").size(), 1u);
  EXPECT_TRUE(cdn_->RequestsUnder("/api/configs/").empty());
  std::vector<base::Json> runs = StubRuns();
  ASSERT_EQ(runs.size(), 1u);
  const base::Json& switches = runs[0]["switches"];
  for (const char* name : {"variations-update-path", "abt-update-path"}) {
    ASSERT_TRUE(switches.contains(name)) << name;
    // Deleted with the installer: the browser has read it by then.
    EXPECT_FALSE(base::PathExists(base::FilePath(switches[name].get<std::string>()))) << name;
  }
  for (const char* name : {"webntp-path", "server-config-bundle-path", "preloaded-wallpaper-bundle-path"}) {
    EXPECT_FALSE(switches.contains(name)) << name;
  }
}

TEST_F(StatsEndToEndTest, ASetupThatNeverStartedClaimsNoSetupTime) {
  // The runner cannot be started: setup never runs.
  const base::FilePath missing_runner = env_->dir() / "no-such-runner";
  ASSERT_EQ(Install({{"TAVRIX_PE_RUNNER", missing_runner.string()}}), platform::ExitStatusByte(400))
      << output_ << Log();
  EXPECT_TRUE(StubRuns().empty());

  // The report has no install time; the exit event says 0 seconds.
  std::vector<base::Json> reports = cdn_->RequestsUnder("/report/get/browser/install");
  ASSERT_EQ(reports.size(), 1u);
  const std::string target = reports[0].value("target", "");
  EXPECT_NE(target.find("&result=failed&"), std::string::npos) << target;
  EXPECT_EQ(target.find("install_time"), std::string::npos) << target;
  const std::string log = Log();
  const size_t exited_at = log.find("stage=setup_exe_exited");
  ASSERT_NE(exited_at, std::string::npos) << log;
  // The event's values, one log line each, between two "Send:" lines.
  const std::string kSend = "InstallStatSender::Send:";
  const size_t begin = log.rfind(kSend, exited_at);
  ASSERT_NE(begin, std::string::npos) << log;
  const std::string event = log.substr(begin, log.find(kSend, exited_at) - begin);
  EXPECT_NE(event.find("INFO: setup_time=0 ("), std::string::npos) << event;
  EXPECT_NE(event.find("INFO: error=FailedToStart ("), std::string::npos) << event;
}

TEST_F(StatsEndToEndTest, AStatisticsHostThatNeverAnswersDoesNotHoldUpTheInstallation) {
  // It accepts every connection and holds it without reading or writing a
  // byte.
  tavrix_test::TestHttpsServer silent_host({.accept_only = true});
  ASSERT_TRUE(silent_host.Start());
  ASSERT_EQ(Install({{"TAVRIX_DEV_ORIGIN_STATS", silent_host.Url("/stats")}}), 0) << output_ << Log();

  // The installation went all the way, as with the answering host.
  EXPECT_EQ(StubRuns().size(), 1u);
  std::vector<base::Json> reports = cdn_->RequestsUnder("/report/get/browser/install");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].value("target", "").find("&result=success&"), std::string::npos);
  EXPECT_TRUE(cdn_->RequestsUnder("/stats/").empty());

  // Every statistics request waits for its host in vain, one after
  // another. Had the installer waited for them, all six would have been
  // made before its report; it reported while they were still queued, and
  // dropped the rest at its end.
  const std::vector<int64_t> accepted = silent_host.connection_times();
  ASSERT_FALSE(accepted.empty());
  const int64_t reported_at = reports[0]["time"].get<int64_t>();
  size_t before_report = 0;
  for (int64_t at : accepted) before_report += at < reported_at ? 1 : 0;
  EXPECT_LT(before_report, kSilentSuccessEvents.size());
  EXPECT_LE(accepted.size(), kSilentSuccessEvents.size());
}

TEST_F(StatsEndToEndTest, AnUnreachableStatisticsHostGivesOneErrorLinePerRequest) {
  // Nothing listens on its port: every connection is refused.
  const uint16_t refusing_port = tavrix_test::UnusedLoopbackPort();
  ASSERT_NE(refusing_port, 0);
  const std::string refusing_origin = "https://127.0.0.1:" + std::to_string(refusing_port) + "/stats";
  ASSERT_EQ(Install({{"TAVRIX_DEV_ORIGIN_STATS", refusing_origin}}), 0) << output_ << Log();
  EXPECT_EQ(StubRuns().size(), 1u);
  EXPECT_EQ(cdn_->RequestsUnder("/report/get/browser/install").size(), 1u);

  // One "Failed to open " line per request made, naming its URL; the
  // requests are the installation's events in order (the last ones may
  // have been dropped when the installer ended).
  const std::string log = Log();
  const std::string marker = "Failed to open " + refusing_origin + "/installstats/send/";
  std::vector<std::string> failed;
  for (const std::string& line : base::SplitString(log, '\n')) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    const size_t end = line.find("/*", at);
    failed.push_back(EventName(StatVars(line.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at))));
  }
  ASSERT_FALSE(failed.empty()) << log;
  ASSERT_LE(failed.size(), kSilentSuccessEvents.size()) << log;
  EXPECT_EQ(failed,
            std::vector<std::string>(kSilentSuccessEvents.begin(), kSilentSuccessEvents.begin() + failed.size()));
  EXPECT_EQ(log.find("Cannot report installation status"), std::string::npos);
}

}  // namespace
