// Installer::ReportInstallationFinished: the report URL from the run's
// outcome and durations, and what a failed report leaves in the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/byte_sink.h"
#include "pipeline/installer.h"
#include "support/logging.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"

namespace {

using tavrix_test::LogCapture;

// Records what Download is asked and answers as told.
class ReportingInstaller : public Installer {
 public:
  ReportingInstaller() : Installer(nullptr, nullptr, nullptr, /*run_tasks=*/false) {}

  bool Download(const std::string& url, installer::ByteSink* sink, std::string* stage,
                std::string* redirect_url) override {
    urls.push_back(url);
    *stage = answer_stage;
    return answer;
  }

  void Set(const std::string& run_id, int cancels, int64_t total_us, int64_t download_us, int64_t setup_us) {
    install_run_id_ = run_id;
    cancel_count_ = cancels;
    total_time_ = base::TimeDelta::FromMicroseconds(total_us);
    download_time_ = base::TimeDelta::FromMicroseconds(download_us);
    setup_time_ = base::TimeDelta::FromMicroseconds(setup_us);
  }

  std::vector<std::string> urls;
  bool answer = true;
  std::string answer_stage;
};

class InstallationReportTest : public ::testing::Test {
 protected:
  tavrix_test::ScopedPipelineEnvironment environment_;
  tavrix_test::ScopedEnvironment report_{"TAVRIX_DEV_ORIGIN_REPORT", "https://report.test"};
};

TEST_F(InstallationReportTest, QueryFollowsTheOutcomeAndTheDurations) {
  constexpr char kId[] = "0A1B2C3D-0000-4000-8000-00000000ABCD";
  struct Case {
    const char* name;
    bool success;
    int cancels;
    int64_t total_us, download_us, setup_us;
    std::string query;
  } cases[] = {
      {"interactive success", true, 0, 61'900'000, 42'700'000, 18'200'000,
       "result=success&time=61&download_time=42&install_time=18"},
      {"cancelled during the download", false, 1, 0, 5'300'000, 0, "result=cancelled&time=0&download_time=5"},
      {"a confirmed cancel wins over success", true, 2, 3'000'000, 1'000'000, 1'000'000,
       "result=cancelled&time=3&download_time=1&install_time=1"},
      {"setup failed after a download", false, 0, 0, 7'000'000, 2'000'000,
       "result=failed&time=0&download_time=7&install_time=2"},
      {"no archive file at all", false, 0, 0, 0, 0, "result=failed&time=0"},
      {"below a second still reports its pair", true, 0, 999'999, 1, 1'000'000,
       "result=success&time=0&download_time=0&install_time=1"},
      {"negative durations truncate toward zero", false, 0, -1'500'000, -999'999, -2'000'000,
       "result=failed&time=-1&download_time=0&install_time=-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportingInstaller installer;
    installer.Set(kId, c.cancels, c.total_us, c.download_us, c.setup_us);
    LogCapture capture;
    installer.ReportInstallationFinished(c.success);
    ASSERT_EQ(installer.urls.size(), 1u);
    EXPECT_EQ(installer.urls[0], std::string("https://report.test/get/browser/install?ui=") + kId + "&" + c.query);
    for (const auto& line : capture.lines()) EXPECT_NE(line.severity, corupdater::LOG_ERROR) << line.text;
  }
}

TEST_F(InstallationReportTest, AFailedReportIsOneErrorLineWithTheStage) {
  ReportingInstaller installer;
  installer.Set("id", 0, 0, 0, 0);
  installer.answer = false;
  installer.answer_stage = "final_query_info-500-0";
  LogCapture capture;
  installer.ReportInstallationFinished(true);
  std::vector<std::string> errors;
  for (const auto& line : capture.lines()) {
    if (line.severity == corupdater::LOG_ERROR) {
      EXPECT_EQ(line.function, "Installer::ReportInstallationFinished");
      errors.push_back(line.text);
    }
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Cannot report installation status: final_query_info-500-0 - ", 0), 0u) << errors[0];
}

// Through the real download loop: an unreachable origin ends in the single
// ERROR line with the open stage; the caller sees nothing of it.
TEST_F(InstallationReportTest, UnreachableOriginIsOneErrorLine) {
  tavrix_test::ScopedEnvironment closed("TAVRIX_DEV_ORIGIN_REPORT", "https://127.0.0.1:1/report");
  Installer installer(nullptr, nullptr, nullptr, /*run_tasks=*/false);
  LogCapture capture;
  installer.ReportInstallationFinished(false);
  std::vector<std::string> errors;
  bool attempted = false;
  for (const auto& line : capture.lines()) {
    if (line.severity == corupdater::LOG_ERROR) errors.push_back(line.text);
    if (line.text.rfind("Attempt to download module: https://127.0.0.1:1/report/get/browser/install?ui=", 0) == 0)
      attempted = true;
  }
  EXPECT_TRUE(attempted);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Cannot report installation status: internet_open_url-", 0), 0u) << errors[0];
}

// An Installer whose transport waits an hour for an answer, so that only
// the stop event can end the report's wait in the time of a test.
class PatientInstaller : public Installer {
 public:
  PatientInstaller() : Installer(nullptr, nullptr, nullptr, /*run_tasks=*/false) {
    download_settings_.receive_timeout_ms = 3600 * 1000;
  }
  platform::Event& stop() { return stop_event_; }
};

// The report reaches a server that takes the request and never answers,
// whether the stop came before the report or while it waits for the
// answer; the stop ends the wait, and the failure is the one ERROR line
// with an empty stage.
TEST_F(InstallationReportTest, AStopEndsTheWaitForTheAnswerButNotTheRequest) {
  for (bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "stopped before the report" : "stopped while waiting for the answer");
    auto server = std::make_unique<tavrix_test::TestHttpsServer>();
    server->ServeOthers({.hold = true});
    ASSERT_TRUE(server->Start());
    tavrix_test::ScopedEnvironment origin("TAVRIX_DEV_ORIGIN_REPORT", server->origin() + "/report");
    PatientInstaller installer;
    if (stop_first) installer.stop().Signal();
    LogCapture capture;
    std::atomic<bool> returned{false};
    std::thread reporter([&] {
      installer.ReportInstallationFinished(true);
      returned = true;
    });
    EXPECT_TRUE(server->WaitForRequests(1));
    installer.stop().Signal();
    // Bounded only so that a report that ignored the stop fails the test
    // instead of hanging it for an hour.
    for (int i = 0; i < 60000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(returned.load()) << "the report still waits for its answer";
    const std::vector<tavrix_test::RecordedRequest> requests = server->requests();
    server.reset();  // closes the held connection, which ends a report that is still waiting
    reporter.join();

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target.rfind("/report/get/browser/install?ui=", 0), 0u) << requests[0].head;
    std::vector<std::string> errors;
    for (const auto& line : capture.lines()) {
      if (line.severity == corupdater::LOG_ERROR) errors.push_back(line.text);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Cannot report installation status:  - ", 0), 0u) << errors[0];
  }
}

}  // namespace
