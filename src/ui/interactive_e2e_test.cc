// The interactive role end to end: the built tavrix-lite-installer started
// with no switch on a virtual X display (Xvfb), against tavrix-dev-cdn with
// tavrix-stub-setup as the PE runner, driven by real input events
// (xdotool's XTEST pointer and keys) as a person would drive it.
//
// Needs Xvfb and xdotool (scripts/bootstrap installs both); without them
// the cases are skipped, saying so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// The window's design coordinates at scale 1: the centre of the Install
// button (61, 333, one 140 × 48 frame) and of the close button (767, 11,
// one 20 × 20 frame).
constexpr int kInstallX = 131, kInstallY = 357;
constexpr int kCloseX = 777, kCloseY = 21;

bool IsProgram(const base::FilePath& path) {
  std::error_code error;
  return path.is_absolute() && std::filesystem::is_regular_file(path, error);
}

// A virtual display for the life of the object.
class VirtualDisplay {
 public:
  bool Start(std::string* error) {
    const base::FilePath xvfb = tavrix_test::FindProgram("Xvfb");
    for (int attempt = 0; attempt < 20; ++attempt) {
      number_ = 300 + (static_cast<int>(getpid()) + attempt * 7) % 600;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
      std::error_code ignored;
      if (std::filesystem::exists("/tmp/.X" + std::to_string(number_) + "-lock", ignored)) continue;
      platform::LaunchOptions options;
      options.argv = {xvfb.string(), ":" + std::to_string(number_), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                      // Without it the server resets whenever its last client
                      // leaves, and a client connecting meanwhile is refused:
                      // xdotool's polls and the installer connect side by side.
                      "-noreset"};
      process_ = platform::LaunchProcess(options);
      if (!process_.IsValid()) break;
      for (int i = 0; i < 100; ++i) {
        // Ours only when the display's lock names our server: a server of
        // a test running beside this one may hold the number (and its
        // socket) while ours gives up on it.
        if (std::filesystem::exists(socket, ignored) && LockHolder() == process_.pid()) return true;
        if (process_.GetExitCode()) break;  // another server took the number
        std::this_thread::sleep_for(50ms);
      }
      process_.Terminate();
      process_.WaitForExit(5000);
    }
    *error = "Xvfb did not start";
    return false;
  }
  ~VirtualDisplay() {
    if (process_.IsValid() && !process_.GetExitCode()) {
      process_.Terminate();
      process_.WaitForExit(5000);
    }
  }
  std::string name() const { return ":" + std::to_string(number_); }

 private:
  // The process id in the display's lock file (the server writes it there
  // once it holds the number); 0 when there is none.
  long LockHolder() const {
    std::string text;
    if (!base::ReadFileToString(base::FilePath("/tmp/.X" + std::to_string(number_) + "-lock"), &text)) return 0;
    try {
      return std::stol(text);
    } catch (const std::exception&) {
      return 0;
    }
  }

  int number_ = 0;
  platform::Process process_;
};

class InteractiveEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    xdotool_ = tavrix_test::FindProgram("xdotool");
    if (!IsProgram(tavrix_test::FindProgram("Xvfb")) || !IsProgram(xdotool_)) {
      GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/bootstrap installs them)";
    }
    ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error;
    std::string error;
    ASSERT_TRUE(display_.Start(&error)) << error;
    env_ = std::make_unique<tavrix_test::InstallerEnvironment>("window-e2e");
    cdn_ = std::make_unique<tavrix_test::DevCdnProcess>(env_->dir());
  }

  void TearDown() override {
    if (installer_.joinable()) installer_.join();
  }

  // Where the window saves its pictures of each step: build/screenshots/
  // e2e-<name>-<step>.png.
  static base::FilePath Screenshot(const std::string& name, const std::string& step) {
    return tavrix_test::SourcePath("build/screenshots") / ("e2e-" + name + "-" + step + ".png");
  }

  // Waits up to 10 s for a file.
  static bool WaitForFile(const base::FilePath& path) {
    std::error_code ignored;
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists(path, ignored)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Starts the CDN with `setup` and the installer with no switch on the
  // display, saving its pictures as e2e-<name>-*, with `more` added to its
  // environment; the run ends in Finish().
  void Start(const std::string& setup, const std::string& name, const std::map<std::string, std::string>& more = {}) {
    std::error_code ignored;
    std::filesystem::create_directories(tavrix_test::SourcePath("build/screenshots"), ignored);
    for (const auto& entry :
         std::filesystem::directory_iterator(tavrix_test::SourcePath("build/screenshots"), ignored)) {
      if (entry.path().filename().string().rfind("e2e-" + name + "-", 0) == 0)
        std::filesystem::remove(entry.path(), ignored);
    }
    std::string error;
    ASSERT_TRUE(cdn_->Start({"--setup", setup}, &error)) << error;
    std::map<std::string, std::string> extra = cdn_->environment();
    extra["TAVRIX_DEV_PROCESSOR_ARCHITECTURE"] = "amd64";
    extra["DISPLAY"] = display_.name();
    extra["QT_QPA_PLATFORM"] = "xcb";
    extra["LC_ALL"] = "C";  // English texts
    extra["LANG"] = "C";
    extra["TAVRIX_DEV_WINDOW_SCREENSHOTS"] = (tavrix_test::SourcePath("build/screenshots") / ("e2e-" + name)).string();
    // What libdbus and fontconfig keep for the life of a Qt process is not
    // the installer's leak (the sanitizer build's leak check).
    extra["LSAN_OPTIONS"] = "suppressions=" + tavrix_test::SourcePath("src/ui/qt/lsan_suppressions.txt").string();
    for (const auto& [key, value] : more) extra[key] = value;
    installer_ = std::thread([this, extra] {
      result_ = env_->Run({"--force-device-scale-factor=1"}, extra);
      installer_ended_ = true;
    });
  }

  tavrix_test::RunResult Finish() {
    installer_.join();
    return result_;
  }

  // Runs xdotool on the display; its output.
  std::string Xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {xdotool_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return tavrix_test::RunProgram(argv, {{"DISPLAY", display_.name()}}).output;
  }

  // The first visible window whose title matches `pattern` (a regular
  // expression), waited for up to 20 s or until the installer ended; empty
  // when none came.
  std::string WaitForWindow(const std::string& pattern) {
    for (int i = 0; i < 200 && !installer_ended_; ++i) {
      std::string out = Xdo({"search", "--onlyvisible", "--name", pattern});
      const size_t end = out.find('\n');
      if (end != std::string::npos && end > 0 && std::isdigit(static_cast<unsigned char>(out[0]))) {
        return out.substr(0, end);
      }
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  int WindowWidth(const std::string& window) {
    const std::string out = Xdo({"getwindowgeometry", "--shell", window});
    const size_t at = out.find("WIDTH=");
    return at == std::string::npos ? 0 : std::stoi(out.substr(at + 6));
  }

  void ClickAt(const std::string& window, int x, int y) {
    Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    Xdo({"click", "1"});
  }

  bool AnyStatsRequestHas(const std::string& text) const {
    for (const base::Json& request : cdn_->RequestsUnder("/stats/")) {
      if (request.value("path", "").find(text) != std::string::npos) return true;
    }
    return false;
  }

  base::FilePath xdotool_;
  VirtualDisplay display_;
  std::unique_ptr<tavrix_test::InstallerEnvironment> env_;
  std::unique_ptr<tavrix_test::DevCdnProcess> cdn_;
  std::thread installer_;
  std::atomic<bool> installer_ended_{false};
  tavrix_test::RunResult result_;

  // What the run said, for a failure message: its exit code, output and
  // log once it has ended.
  std::string RunDiagnostics() {
    if (!installer_ended_) return "the installer is still running\n" + env_->Log();
    return "the installer ended with " + std::to_string(result_.exit_code) + "\n" + result_.output + env_->Log();
  }
};

TEST_F(InteractiveEndToEnd, InstallPressedSetupMovesTheBarAndTheWindowClosesWithExitZero) {
  Start("success", "install");
  const std::string window = WaitForWindow("^Tavrix$");
  ASSERT_FALSE(window.empty()) << "no installation window; " << RunDiagnostics();
  EXPECT_EQ(WindowWidth(window), 802);
  EXPECT_TRUE(WaitForFile(Screenshot("install", "first")));
  ClickAt(window, kInstallX, kInstallY);
  const tavrix_test::RunResult result = Finish();
  const std::string log = env_->Log();
  EXPECT_EQ(result.exit_code, 0) << result.output << log;
  tavrix_test::ExpectInOrder(
      log, {"clicked_button=install", "Verification succeeded: ", "--> Installer > MainWindow::OnInstallProgress: 5",
            "--> Installer > MainWindow::OnImportProgress: ", "--> Installer > MainWindow::OnCloseWindow",
            "Installer exit with code: 0"});
  EXPECT_EQ(tavrix_test::StubRuns(env_->data_home()).size(), 1u);
  EXPECT_TRUE(AnyStatsRequestHas("-clicked_button=install"));
  EXPECT_TRUE(AnyStatsRequestHas("-action=install_browser_button_clicked"));
  // The progress screen asked the slide folder for its next slide.
  EXPECT_FALSE(cdn_->RequestsUnder("/download/browser/installer/").empty());
  // Setup's messages come faster than the window repaints: which of the
  // bar's pictures (bar-75, bar-79, bar-100) a run leaves depends on that
  // timing; none is required.
}

// The measuring set-up of the benchmarks (scripts/bench-install), small: a
// padded archive (signed like the others, so it verifies and installs) and
// the event-loop probe, whose one line reaches the log when the window ends.
TEST_F(InteractiveEndToEnd, APaddedArchiveInstallsAndTheEventLoopProbeLogsItsLongestGap) {
  Start("success,padding=8388608", "probe", {{"TAVRIX_DEV_EVENT_LOOP_PROBE", "1"}});
  const std::string window = WaitForWindow("^Tavrix$");
  ASSERT_FALSE(window.empty()) << "no installation window; " << RunDiagnostics();
  EXPECT_TRUE(WaitForFile(Screenshot("probe", "first")));
  ClickAt(window, kInstallX, kInstallY);
  const tavrix_test::RunResult result = Finish();
  const std::string log = env_->Log();
  EXPECT_EQ(result.exit_code, 0) << result.output << log;
  tavrix_test::ExpectInOrder(
      log, {"downloaded_size=", "Verification succeeded: ", "--> Installer > MainWindow::OnCloseWindow",
            "Longest event-loop gap: ", "Installer exit with code: 0"});
  // The archive carried the padding: more than 8 MiB came down.
  const size_t size_at = log.find("downloaded_size=");
  ASSERT_NE(size_at, std::string::npos);
  EXPECT_GT(std::stoull(log.substr(size_at + 16)), 8u << 20);
  EXPECT_EQ(tavrix_test::StubRuns(env_->data_home()).size(), 1u);
}

TEST_F(InteractiveEndToEnd, AnArchiveFailingVerificationShowsTheErrorDialogAndExits402) {
  Start("tampered", "verify");
  const std::string window = WaitForWindow("^Tavrix$");
  ASSERT_FALSE(window.empty()) << "no installation window; " << RunDiagnostics();
  EXPECT_TRUE(WaitForFile(Screenshot("verify", "first")));
  ClickAt(window, kInstallX, kInstallY);
  const std::string dialog = WaitForWindow("^Something went wrong$");
  ASSERT_FALSE(dialog.empty()) << "no error dialog\n" << env_->Log();
  EXPECT_TRUE(WaitForFile(Screenshot("verify", "dialog-kind6")));
  // Its close button: 20 × 20, 10 pixels from the top and right edges.
  ClickAt(dialog, WindowWidth(dialog) - 20, 20);
  const tavrix_test::RunResult result = Finish();
  const std::string log = env_->Log();
  EXPECT_EQ(result.exit_code, platform::ExitStatusByte(402)) << result.output << log;
  tavrix_test::ExpectInOrder(log, {"Module verification failed: ", "Installer exit with code: 402"});
  EXPECT_TRUE(tavrix_test::StubRuns(env_->data_home()).empty());
}

TEST_F(InteractiveEndToEnd, ClosingDuringTheDownloadAsksAndAConfirmedCancelEndsWith500) {
  // About 20 s for the archive: the user closes the window long before.
  Start("success,bytes-per-second=300", "cancel");
  const std::string window = WaitForWindow("^Tavrix$");
  ASSERT_FALSE(window.empty()) << "no installation window; " << RunDiagnostics();
  EXPECT_TRUE(WaitForFile(Screenshot("cancel", "first")));
  ClickAt(window, kInstallX, kInstallY);
  EXPECT_TRUE(WaitForFile(Screenshot("cancel", "progress")));
  ClickAt(window, kCloseX, kCloseY);
  const std::string dialog = WaitForWindow("interrupted|not complete");
  ASSERT_FALSE(dialog.empty()) << "no cancel confirmation\n" << env_->Log();
  EXPECT_TRUE(WaitForFile(Screenshot("cancel", "dialog-kind7")) || WaitForFile(Screenshot("cancel", "dialog-classic")));
  // Tab to the second button (Stop / Cancel) and press it.
  Xdo({"windowfocus", dialog});
  std::this_thread::sleep_for(200ms);
  Xdo({"key", "Tab", "Return"});
  const tavrix_test::RunResult result = Finish();
  const std::string log = env_->Log();
  EXPECT_EQ(result.exit_code, platform::ExitStatusByte(500)) << result.output << log;
  EXPECT_EQ(result.exit_code, 244);
  tavrix_test::ExpectInOrder(log, {"clicked_button=install", "clicked_button=cancel", "User cancelled installation.",
                                   "Installer exit with code: 500"});
  EXPECT_EQ(log.find("Verification succeeded"), std::string::npos);
  EXPECT_TRUE(tavrix_test::StubRuns(env_->data_home()).empty());  // setup never started
  EXPECT_TRUE(AnyStatsRequestHas("-clicked_button=cancel"));
}

}  // namespace
