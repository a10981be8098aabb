// tavrix-stub-setup as a process: usage, bad input, its record of every
// run, the messages it delivers to a real window of the test, and the
// browser it leaves running.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "platform/window_messages.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::BuiltProgram;
using tavrix_test::RunProgram;

constexpr char kBrowserClass[] = "TavrixBrowser_MessageWindow";
// A guard against a hung test, not a measure of speed.
constexpr auto kGuard = std::chrono::seconds(60);

TEST(StubSetupToolTest, UsageAndBadInput) {
  tavrix_test::ScopedTempDir dir;
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
                                                  {"TAVRIX_REGISTRY_ROOT", (dir.path() / "registry").string()}};
  const std::string stub = BuiltProgram("tavrix-stub-setup").string();

  tavrix_test::RunResult help = RunProgram({stub, "--help"}, env);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("STUB_BEHAVIOUR"), std::string::npos);
  EXPECT_EQ(RunProgram({stub}, env).exit_code, 2);

  const base::FilePath not_pe = dir.path() / "not-pe.arc";
  ASSERT_TRUE(base::WriteFileAtomically(not_pe, "not a PE file"));
  struct Case {
    base::FilePath archive;
    const char* message;
  } cases[] = {
      {dir.path() / "missing.arc", "tavrix-stub-setup: cannot read the archive"},
      {not_pe, "tavrix-stub-setup: the archive is not a PE file"},
  };
  for (const Case& c : cases) {
    tavrix_test::RunResult result = RunProgram({stub, c.archive.string(), "--brand-name=x"}, env);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output.rfind(c.message, 0), 0u) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
  // Failed runs are recorded too, and install nothing.
  std::vector<base::Json> runs = tavrix_test::StubRuns(dir.path() / "data");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1]["switches"]["brand-name"], "x");
  EXPECT_FALSE(runs[1].contains("installed"));
  EXPECT_FALSE(base::PathExists(dir.path() / "data" / "Tavrix" / "TavrixBrowser"));
}

// A window of the test that records what reaches it and answers
// "tavrix.corp.user_browser_exists" with 1.
class RecordingWindow {
 public:
  RecordingWindow() {
    window_ = platform::MessageWindow::Create("TavrixTest_Progress", [this](const platform::WindowMessage& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back({platform::RegisteredMessageName(m.message).value_or("?"), m.wparam});
      changed_.notify_all();
      return m.message == browser_exists_ ? int64_t{1} : int64_t{0};
    });
  }
  platform::WindowHandle handle() const { return window_ ? window_->handle() : 0; }
  // The names and wParams received once `count` have come (fewer after the
  // guard time).
  std::vector<std::pair<std::string, uint64_t>> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kGuard, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  const uint32_t browser_exists_ = platform::RegisterWindowMessage("tavrix.corp.user_browser_exists");
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, uint64_t>> received_;
  std::unique_ptr<platform::MessageWindow> window_;
};

class StubSetupMessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registered before any message can arrive, so names map back.
    for (const char* name :
         {"tavrix.lite.set_install_progress", "tavrix.lite.set_import_progress", "tavrix.lite.close_window"})
      platform::RegisterWindowMessage(name);
    env_ = {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"TAVRIX_REGISTRY_ROOT", (dir_.path() / "registry").string()},
            {"TAVRIX_DEV_SESSION", session_}};
  }

  // A stub archive with `behaviour` as its STUB_BEHAVIOUR.
  base::FilePath Archive(const std::string& behaviour) {
    const base::FilePath json = dir_.path() / "behaviour.json";
    EXPECT_TRUE(base::WriteFileAtomically(json, behaviour));
    std::string log;
    base::FilePath archive = tavrix_test::BuildExecutableFromText(
        tavrix_test::kPe32, "STUB_BEHAVIOUR RCDATA \"" + json.string() + "\"\n", dir_.path(), "setup.arc", &log);
    EXPECT_FALSE(archive.empty()) << log;
    return archive;
  }

  tavrix_test::RunResult RunStub(const base::FilePath& archive, platform::WindowHandle window) {
    return RunProgram({BuiltProgram("tavrix-stub-setup").string(), archive.string(), "--brand-name=x",
                       "--progress-window=" + std::to_string(window)},
                      env_);
  }

  base::FilePath RecordDir() const { return dir_.path() / "data" / "Tavrix" / "StubSetup"; }

  tavrix_test::ScopedTempDir dir_;
  // The session keeps this test's browser windows apart from other runs'.
  const std::string session_ = tavrix_test::UniqueName("stub-setup");
  tavrix_test::ScopedEnvironment session_env_{"TAVRIX_DEV_SESSION", session_};
  std::map<std::string, std::string> env_;
};

TEST_F(StubSetupMessagesTest, PostsAndSendsToTheProgressWindow) {
  RecordingWindow window;
  ASSERT_NE(window.handle(), 0u);
  const base::FilePath archive = Archive(R"({"install": false, "messages": [
      {"name": "tavrix.lite.set_install_progress", "wparam": 5},
      {"name": "tavrix.lite.set_install_progress", "wparam": 7, "lparam": -3},
      {"name": "tavrix.corp.user_browser_exists"}]})");
  tavrix_test::RunResult result = RunStub(archive, window.handle());
  ASSERT_EQ(result.exit_code, 0) << result.output;

  const std::vector<std::pair<std::string, uint64_t>> expected = {{"tavrix.lite.set_install_progress", 5},
                                                                  {"tavrix.lite.set_install_progress", 7},
                                                                  {"tavrix.corp.user_browser_exists", 0}};
  EXPECT_EQ(window.WaitFor(3), expected);
  std::vector<base::Json> runs = tavrix_test::StubRuns(dir_.path() / "data");
  ASSERT_EQ(runs.size(), 1u);
  const base::Json& messages = runs[0]["messages"];
  ASSERT_EQ(messages.size(), 3u);
  for (const base::Json& message : messages) EXPECT_EQ(message["posted"], true) << message;
  EXPECT_EQ(messages[1]["lparam"], -3);
  EXPECT_EQ(messages[2]["send"], true);
  EXPECT_EQ(messages[2]["result"], 1);
  EXPECT_EQ(runs[0]["progress_window"], std::to_string(window.handle()));
}

TEST_F(StubSetupMessagesTest, RecordsPostsThatFail) {
  const base::FilePath archive = Archive(R"({"exit_code": 7, "install": false, "messages": [
      {"name": "tavrix.lite.set_install_progress", "wparam": 5},
      {"name": "tavrix.corp.user_browser_exists", "timeout_ms": 100}]})");
  tavrix_test::RunResult result = RunStub(archive, 0);
  EXPECT_EQ(result.exit_code, 7) << result.output;
  std::vector<base::Json> runs = tavrix_test::StubRuns(dir_.path() / "data");
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0]["messages"].size(), 2u);
  for (const base::Json& message : runs[0]["messages"]) {
    EXPECT_EQ(message["posted"], false) << message;
    EXPECT_TRUE(message["error"].is_string()) << message;
  }
  EXPECT_TRUE(runs[0]["messages"][1]["result"].is_null());
}

TEST_F(StubSetupMessagesTest, RefusesMalformedMessagesAndBrowsers) {
  for (const char* behaviour :
       {R"({"messages": [{"name": "x", "wparam": -1}]})", R"({"messages": [{"name": "x", "colour": 1}]})",
        R"({"browser": {"lifetime_ms": "long"}})", R"({"browser": {"messages": [{"wparam": 1}]}})"}) {
    SCOPED_TRACE(behaviour);
    tavrix_test::RunResult result = RunStub(Archive(behaviour), 0);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output.rfind("tavrix-stub-setup: STUB_BEHAVIOUR ", 0), 0u) << result.output;
  }
}

// Setup returns while the browser it left keeps its window; the browser's
// messages reach the installer's window, and its window goes with it.
TEST_F(StubSetupMessagesTest, LeavesABrowserThatPostsAndKeepsItsWindow) {
  RecordingWindow window;
  ASSERT_NE(window.handle(), 0u);
  const base::FilePath archive = Archive(R"({"messages": [{"name": "tavrix.lite.set_install_progress", "wparam": 7}],
      "browser": {"lifetime_ms": 3000, "messages": [
        {"name": "tavrix.lite.set_import_progress", "wparam": 0},
        {"name": "tavrix.lite.set_import_progress", "wparam": 50},
        {"name": "tavrix.lite.set_import_progress", "wparam": 100},
        {"name": "tavrix.lite.close_window"}]}})");
  EXPECT_FALSE(platform::FindWindowOfClass(kBrowserClass));
  tavrix_test::RunResult result = RunStub(archive, window.handle());
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::vector<base::Json> runs = tavrix_test::StubRuns(dir_.path() / "data");
  ASSERT_EQ(runs.size(), 1u);
  const base::Json& browser = runs[0]["browser"];
  ASSERT_TRUE(browser.contains("window")) << browser;
  // Setup has ended; the browser's window lives on (the browser lives for
  // seconds, setup's end waited only for its window).
  EXPECT_TRUE(platform::FindWindowOfClass(kBrowserClass));

  const std::vector<std::pair<std::string, uint64_t>> expected = {{"tavrix.lite.set_install_progress", 7},
                                                                  {"tavrix.lite.set_import_progress", 0},
                                                                  {"tavrix.lite.set_import_progress", 50},
                                                                  {"tavrix.lite.set_import_progress", 100},
                                                                  {"tavrix.lite.close_window", 0}};
  EXPECT_EQ(window.WaitFor(5), expected);

  const base::FilePath last = RecordDir() / "last_browser.json";
  for (auto start = std::chrono::steady_clock::now();
       !base::PathExists(last) && std::chrono::steady_clock::now() - start < kGuard;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(platform::FindWindowOfClass(kBrowserClass));
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(last, &text));
  std::optional<base::Json> record = base::ParseJson(text);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["window"], browser["window"]);
  ASSERT_EQ((*record)["messages"].size(), 4u);
  for (const base::Json& message : (*record)["messages"]) EXPECT_EQ(message["posted"], true) << message;
}

}  // namespace
