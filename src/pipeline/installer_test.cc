// The installer core: installer data, the install sequence in both roles,
// hand-over values, the archive's lifetime and lock, error reporting, and
// the install thread's end.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "pipeline/elevated_process_holder.h"
#include "platform/elevation.h"
#include "platform/pe_runner.h"
#include "platform/resources.h"
#include "platform/window_messages.h"
#include "support/logging.h"
#include "support/registry_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::BrandJson;
using tavrix_test::LogCapture;
using tavrix_test::MakeBrand;
using tavrix_test::ParamsFromText;
using tavrix_test::RecordingDelegate;
using tavrix_test::TestInstaller;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::Content;

// Matches a captured line only when its severity, its logged function name and the start of its
// text all agree.
bool HasLine(const LogCapture& log, int severity, const std::string& function, const std::string& start) {
  for (const auto& line : log.lines())
    if (line.severity == severity && line.function == function && line.text.starts_with(start)) return true;
  return false;
}

// Reads a whole file into a string and ignores whether the read succeeded.
std::string ReadFile(const base::FilePath& path) {
  std::string content;
  base::ReadFileToString(path, &content);
  return content;
}

// ---- Installer data --------------------------------------------------------

class InstallerDataTest : public ::testing::Test {
 protected:
  tavrix_test::ScopedPipelineEnvironment environment_;
};

TEST_F(InstallerDataTest, ResourcesAreWrittenUnderTheirDefaultNames) {
  TestInstaller installer(nullptr, nullptr, nullptr);
  // The directory is passed with a trailing separator, and each file is expected directly inside
  // it under its default name.
  installer.ExtractInstallerDataIfAbsent(base::FilePath(environment_.temp_dir().string() + "/"));
  const base::FilePath dir = environment_.temp_dir();
  const struct {
    const base::FilePath& path;
    const char* name;
    platform::ResourceName resource;
  } expected[] = {
      {installer.installer_data_path(), "master_preferences", platform::ResourceName(uint16_t{305})},
      {installer.clids_file_path(), "clids.xml", platform::ResourceName(uint16_t{306})},
      {installer.website_icon_path(), "website.ico", platform::ResourceName(uint16_t{323})},
      {installer.abt_config_path(), "abt_config_resource", platform::ResourceName("ABT_CONFIG")},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.path, dir / e.name);
    // Each written file must equal the "BIN" resource with the id or name listed in the table.
    const std::string_view resource = platform::FindOwnResource(platform::ResourceName("BIN"), e.resource);
    ASSERT_FALSE(resource.empty());
    EXPECT_EQ(ReadFile(e.path), resource);
  }
}

TEST_F(InstallerDataTest, GivenPathsAreKeptAndMissingResourcesWarn) {
  // Only 305 and 306 exist; 323 and ABT_CONFIG are missing.
  static const unsigned char kPrefs[] = "{}";
  static const unsigned char kClids[] = "<clids/>";
  // Replaces the resource table for this scope. The sizes 2 and 8 are the lengths of "{}" and
  // "<clids/>" without their terminating zero.
  platform::ScopedResourceTableForTesting table({
      {0, "BIN", 305, nullptr, 0, kPrefs, 2},
      {0, "BIN", 306, nullptr, 0, kClids, 8},
  });
  TestInstaller installer(nullptr, nullptr, nullptr);
  const base::FilePath given = environment_.temp_dir() / "given_clids";
  // A clids path set in advance is kept as is, and no file is written there.
  installer.clids_file_path_ = given;
  LogCapture log;
  installer.ExtractInstallerDataIfAbsent(base::FilePath(environment_.temp_dir().string() + "/"));
  constexpr char kFn[] = "Installer::ExtractInstallerDataIfAbsent";

  EXPECT_EQ(ReadFile(installer.installer_data_path()), "{}");
  EXPECT_EQ(installer.clids_file_path(), given);
  EXPECT_FALSE(base::PathExists(given));  // a given path is not written
  // The icon's path stays set and names an empty file.
  EXPECT_EQ(installer.website_icon_path(), environment_.temp_dir() / "website.ico");
  EXPECT_TRUE(base::PathExists(installer.website_icon_path()));
  EXPECT_EQ(ReadFile(installer.website_icon_path()), "");
  EXPECT_TRUE(HasLine(log, corupdater::LOG_WARNING, kFn, "Failed to extract resource 323"));
  // The ABT config's path is cleared.
  EXPECT_TRUE(installer.abt_config_path().empty());
  EXPECT_TRUE(HasLine(log, corupdater::LOG_WARNING, kFn, "Failed to extract resource abt_config_resource"));
  const auto lines = log.lines();
  // Exactly two lines come from this function: the two warnings for the missing resources.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const tavrix_test::CapturedLine& line) { return line.function == kFn; }),
            2);
}

// A file that cannot be made keeps its path only when nothing older is
// left at its name; without a temporary directory nothing is written (not
// into the current directory either) and no path is set.
TEST_F(InstallerDataTest, StaleFilesAreNeverHandedOverAndNothingLandsInTheCurrentDirectory) {
  const base::FilePath dir = environment_.temp_dir();
  // An empty directory at the name can be removed, so the clids path is kept and nothing remains
  // at it.
  ASSERT_TRUE(base::CreateDirectories(dir / "clids.xml"));  // empty: removable
  ASSERT_TRUE(base::CreateDirectories(dir / "website.ico"));
  // A file inside the website.ico directory keeps that directory from being removed, so the icon
  // path is cleared.
  ASSERT_TRUE(base::WriteFileAtomically(dir / "website.ico" / "stale", "x"));  // cannot be removed
  TestInstaller installer(nullptr, nullptr, nullptr);
  installer.ExtractInstallerDataIfAbsent(base::FilePath(dir.string() + "/"));
  EXPECT_EQ(installer.installer_data_path(), dir / "master_preferences");
  EXPECT_EQ(installer.clids_file_path(), dir / "clids.xml");
  EXPECT_FALSE(base::PathExists(dir / "clids.xml"));
  EXPECT_TRUE(installer.website_icon_path().empty());

  tavrix_test::ScopedTempDir cwd;
  const std::filesystem::path previous = std::filesystem::current_path();
  // Switches into an empty directory and restores the previous one before any check, so a failing
  // expectation never leaves the process in the temporary directory.
  std::filesystem::current_path(cwd.path());
  TestInstaller without(nullptr, nullptr, nullptr);
  without.ExtractInstallerDataIfAbsent(base::FilePath());
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  for (const base::FilePath& path : {without.installer_data_path(), without.clids_file_path(),
                                     without.website_icon_path(), without.abt_config_path()}) {
    EXPECT_TRUE(path.empty()) << path;
  }
}

// ---- The install sequence ----------------------------------------------------

constexpr uint64_t kArchiveSize = 200000;

// Serves a 200000-byte archive and a path answering 404. Each test picks its URL through UseBrand.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/setup.arc", Content::Pattern(kArchiveSize));
    server_.ServeStatus("/missing.arc", 404);
    ASSERT_TRUE(server_.Start());
  }

  // A brand whose setup URL is `path` on the test server.
  void UseBrand(const std::string& path, const std::string& params = "") {
    // Each call replaces both the brand and the params, so cases in a loop do not share them.
    brand_ = MakeBrand(environment_.temp_dir16(), BrandJson(server_.Url(path)));
    params_ = std::make_unique<ParamsFromText>(params);
  }
  std::unique_ptr<TestInstaller> MakeInstaller(lite_installer::InstallerDelegate* delegate) {
    return std::make_unique<TestInstaller>(delegate, brand_.get(), params_.get());
  }

  // Reads a stored product value. The tests treat "" as a value that has been removed.
  static std::u16string Value(const char16_t* name) { return ReadProductValue(name); }

  tavrix_test::ScopedPipelineEnvironment environment_;
  tavrix_test::TestHttpsServer server_;
  std::unique_ptr<BrandPackageInfo> brand_;
  std::unique_ptr<ParamsFromText> params_;
};

TEST_F(InstallTest, SilentRunStopsAtVerificationOfTheDownloadedArchive) {
  // The real verification: the downloaded bytes are no signed module.
  UseBrand("/setup.arc");
  // A plain Installer rather than TestInstaller, so the real verification runs on the downloaded
  // bytes.
  Installer installer(nullptr, brand_.get(), params_.get(), false);
  LogCapture log;
  installer.RunSynchronously();
  EXPECT_EQ(installer.exit_code(), 402);
  const base::FilePath archive = installer.module_path();
  // The archive is a temporary file in the pipeline's temporary directory, named "qz", six
  // characters and ".tmp".
  EXPECT_TRUE(std::regex_match(archive.filename().string(), std::regex("qz.{6}\\.tmp")));
  EXPECT_EQ(archive.parent_path(), environment_.temp_dir());
  EXPECT_TRUE(
      HasLine(log, corupdater::LOG_INFO, "virtual Installer::GetModule", "Module downloaded: " + archive.string()));
  EXPECT_TRUE(HasLine(log, corupdater::LOG_ERROR, "Installer::InstallBrowser",
                      "Module verification failed: " + archive.string()));
  // The archive is deleted even though the run failed.
  EXPECT_FALSE(base::PathExists(archive));
  // After a failure the hand-over values stay for a later attempt.
  EXPECT_EQ(Value(u"InstallerData"), base::PathToUTF16(environment_.temp_dir() / "master_preferences"));
  EXPECT_EQ(Value(u"ClidsFile"), base::PathToUTF16(environment_.temp_dir() / "clids.xml"));
  EXPECT_EQ(Value(u"TavrixWebsiteIconFile"), base::PathToUTF16(environment_.temp_dir() / "website.ico"));
  EXPECT_EQ(Value(u"AbtConfigResourceFile"), base::PathToUTF16(environment_.temp_dir() / "abt_config_resource"));
  EXPECT_TRUE(std::regex_match(installer.install_run_id(),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
}

TEST_F(InstallTest, SuccessfulRunRemovesTheHandOverValuesButTheAbtConfig) {
  UseBrand("/setup.arc");
  auto installer = MakeInstaller(nullptr);
  std::string verified, run;
  // Both hooks read the archive at their step, so the test can show that setup gets the same bytes
  // that were verified.
  installer->on_verify = [&](const base::FilePath& path) { verified = ReadFile(path); };
  installer->on_run_module = [&](const base::FilePath& path) { run = ReadFile(path); };
  installer->RunSynchronously();
  EXPECT_EQ(installer->exit_code(), 0);
  EXPECT_EQ(verified.size(), kArchiveSize);
  EXPECT_EQ(run, verified);
  for (const char16_t* gone : {u"InstallerData", u"ClidsFile", u"TavrixWebsiteIconFile", u"DistribInfoParams"})
    EXPECT_EQ(Value(gone), u"") << base::UTF16ToUTF8(gone);
  // AbtConfigResourceFile is the one hand-over value that survives a successful run.
  EXPECT_NE(Value(u"AbtConfigResourceFile"), u"");
  EXPECT_FALSE(base::PathExists(installer->module_path()));

  std::vector<std::u16string> sequence;
  for (const auto& event : installer->events()) {
    // Joins action, stage and status, for example "download_attempt/success", so the whole event
    // order is checked with one comparison.
    std::u16string entry = event.at("action");
    if (event.count("stage")) entry += u"/" + event.at("stage");
    if (event.count("status")) entry += u"/" + event.at("status");
    sequence.push_back(entry);
  }
  EXPECT_EQ(sequence, (std::vector<std::u16string>{u"installer_started", u"download/started",
                                                   u"download_attempt/success", u"download/finished",
                                                   u"setup/setup_exe_launched", u"setup/setup_exe_exited"}));
  EXPECT_EQ(installer->events(u"setup")[0].at("uac"), u"0");
  // The statistics recorder is saved exactly once per run.
  EXPECT_EQ(installer->recorder().saves(), 1);
  EXPECT_EQ(installer->recorder().params().at(installer::kStatParamInstallType), u"normal");
}

TEST_F(InstallTest, InteractiveRunWaitsForConfirmationAndEndsTheWindow) {
  UseBrand("/setup.arc");
  RecordingDelegate delegate;
  auto installer = MakeInstaller(&delegate);
  platform::Event verified, finished;
  installer->on_verify = [&](const base::FilePath&) { verified.Signal(); };
  delegate.on_call = [&](const std::string& call) {
    if (call == "OnInstallFinished 1") finished.Signal();
  };
  // The install runs on its own thread, so the test can observe it while it waits for
  // ConfirmInstall.
  ASSERT_TRUE(installer->StartInstallThread());
  // The download runs before anything is confirmed.
  ASSERT_TRUE(server_.WaitForRequests(1, 60000));
  // No verification within 100 ms of the first request: verification waits for ConfirmInstall even
  // once the download is under way.
  EXPECT_FALSE(verified.Wait(100));
  installer->ConfirmInstall();
  ASSERT_TRUE(finished.Wait(platform::kWaitInfinite));
  EXPECT_TRUE(verified.IsSignaled());
  ASSERT_TRUE(installer->WaitForInstallAsync());
  EXPECT_EQ(installer->exit_code(), 0);
  const auto calls = delegate.calls_without_progress();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "OnInstallFinished 1");
  // The delegate sees the end exactly once, and as its last call.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnInstallFinished 1"), 1);
}

TEST_F(InstallTest, ClosingBeforeConfirmationEndsWithoutAnErrorDialog) {
  UseBrand("/setup.arc");
  RecordingDelegate delegate;
  auto installer = MakeInstaller(&delegate);
  bool verified = false;
  installer->on_verify = [&](const base::FilePath&) { verified = true; };
  LogCapture log;
  ASSERT_TRUE(installer->StartInstallThread());
  // Wait for the download to finish, then close.
  for (int i = 0;
       i < 60000 && !HasLine(log, corupdater::LOG_INFO, "virtual Installer::GetModule", "Module downloaded: "); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(installer->WaitForInstallAsync());
  EXPECT_FALSE(verified);
  EXPECT_TRUE(HasLine(log, corupdater::LOG_ERROR, "Installer::InstallBrowser",
                      "Installation after download event isn't in signal state or installation was stopped early."));
  for (const std::string& call : delegate.calls()) EXPECT_FALSE(call.starts_with("OnError")) << call;
  // Closing before confirmation gives exit code 400 with no OnError call, and the archive is still
  // deleted.
  EXPECT_EQ(installer->exit_code(), 400);
  EXPECT_FALSE(base::PathExists(installer->module_path()));
}

TEST_F(InstallTest, FailuresReachTheDelegateAsErrorCodes) {
  struct Case {
    const char* name;
    std::string path;
    bool verify;
    bool run;
    int shared_error;  // set by the setup run
    int setup_exit_code;
    int error;
    int exit_code;
  };
  // Fields in order: URL path, verify result, setup run result, shared error set during the setup
  // run, setup exit code, expected OnError code and expected exit code.
  const Case cases[] = {
      {"not downloaded", "/missing.arc", true, true, 0, 0, 2, 401},
      {"verification failed", "/setup.arc", false, true, 0, 0, 1, 402},
      {"setup failed", "/setup.arc", true, false, 0, 3, 1, 3},
      {"setup exit code 7", "/setup.arc", true, false, 5, 7, 5, 7},
      {"setup exit code 8", "/setup.arc", true, false, 6, 8, 6, 8},
      {"machine type mismatch", "/setup.arc", true, false, 4, 400, 4, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseBrand(c.path);
    RecordingDelegate delegate;
    auto installer = MakeInstaller(&delegate);
    installer->verify_result = c.verify;
    installer->run_module_result = c.run;
    installer->setup_exit_code = c.setup_exit_code;
    // The shared error is set only while the setup run is in progress. The delegate's error code
    // comes from it, while the exit code follows setup_exit_code.
    installer->on_run_module = [&](const base::FilePath&) { installer->SetSharedError(c.shared_error); };
    installer->RunSynchronously();
    EXPECT_EQ(installer->exit_code(), c.exit_code);
    const auto calls = delegate.calls_without_progress();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnError " + std::to_string(c.error)), 1);
    EXPECT_EQ(calls.back(), "OnInstallFinished 1");
    // A failed direct setup run means no browser launch afterwards.
    EXPECT_EQ(installer->ShouldLaunchBrowser(), c.run || c.path == "/missing.arc" || !c.verify);
    EXPECT_FALSE(base::PathExists(installer->module_path()));
  }
}

// An elevated copy that has already run: a real process that ended, and a
// channel that takes the archive.
class EndedCopy : public platform::ElevatedProcess {
 public:
  EndedCopy() {
    platform::LaunchOptions options;
    // /bin/true ends at once, so the copy is a real process that has already finished.
    options.argv = {"/bin/true"};
    process_ = platform::LaunchProcess(options);
  }
  platform::Process& process() override { return process_; }
  // Accepts any archive, so handing it to the copy always succeeds.
  bool SendSealedImage(const platform::SealedProgramImage&) override { return true; }

 private:
  platform::Process process_;
};

// The master's side of an elevated run: the holder is real, and the copy's
// run leaves `copy_shared_error` in the shared block and fails.
class ElevatedRunInstaller : public TestInstaller {
 public:
  using TestInstaller::TestInstaller;
  bool StartElevatedInstaller() override {
    // Creates a real holder and attaches the ended copy with anchor 0, without showing any
    // elevation prompt.
    holder_ = ElevatedProcessHolder::Create();
    if (!holder_) return false;
    holder_->Attach(std::make_unique<EndedCopy>(), 0);
    return true;
  }
  bool RunModuleInElevatedProcess() override {
    // Writes the configured error into the holder's shared state, as the copy would, and then
    // reports failure.
    holder_->state()->shared_error = copy_shared_error;
    return false;
  }
  int32_t copy_shared_error = 0;
};

// What the elevated copy left in the shared block becomes the master's
// error; an archive the copy refused (the general error) ends the master
// with the exit code of a failed verification, as if it had refused it.
TEST_F(InstallTest, AFailedElevatedRunIsReadFromTheSharedBlock) {
  struct Case {
    const char* name;
    int32_t shared_error;
    int error;
    int exit_code;
  };
  const Case cases[] = {
      {"archive refused by the copy", Installer::kErrorGeneral, 1, Installer::kExitCodeVerificationFailed},
      {"setup exit code 7 in the copy", Installer::kErrorSetupExitCode7, 5, Installer::kExitCodeInitial},
      {"the copy failed without an error", 0, 1, Installer::kExitCodeInitial},
  };
  // Gives this test its own TAVRIX_DEV_SESSION value for all of its cases.
  ScopedEnv session("TAVRIX_DEV_SESSION", tavrix_test::UniqueName("elevated-run"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseBrand("/setup.arc");
    RecordingDelegate delegate;
    ElevatedRunInstaller installer(&delegate, brand_.get(), params_.get());
    installer.copy_shared_error = c.shared_error;
    bool ran_here = false;
    installer.on_run_module = [&](const base::FilePath&) { ran_here = true; };
    // Started before RunSynchronously so that holder_ exists when the install sequence begins.
    ASSERT_TRUE(installer.StartElevatedInstaller());
    installer.RunSynchronously();
    // The module never runs in the master process once an elevated copy is attached.
    EXPECT_FALSE(ran_here);
    EXPECT_EQ(installer.exit_code(), c.exit_code);
    const auto calls = delegate.calls_without_progress();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnError " + std::to_string(c.error)), 1);
  }
}

// Runs setup the real way, through the PE runner.
class LaunchingInstaller : public TestInstaller {
 public:
  using TestInstaller::TestInstaller;
  bool RunModule(const lite_installer::SealedSetupArchive& archive,
                 const lite_installer::CommandLine& command_line) override {
    return Installer::RunModule(archive, command_line);
  }
};

TEST_F(InstallTest, SetupThatCannotStartIsReportedAsSuch) {
  UseBrand("/setup.arc");
  // The runner variable names a path that does not exist, so starting setup must fail.
  ScopedEnv no_runner(platform::kPeRunnerVariable, "/nonexistent/runner");
  RecordingDelegate delegate;
  LaunchingInstaller installer(&delegate, brand_.get(), params_.get());
  installer.RunSynchronously();
  EXPECT_EQ(installer.exit_code(), Installer::kExitCodeInitial);
  const auto calls = delegate.calls_without_progress();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnError 1"), 1);
  // The events actually sent: the launch, then an exit that names the
  // failure to start instead of an exit code.
  const std::vector<installer::StatEvent> setup = installer.events(u"setup");
  ASSERT_EQ(setup.size(), 2u);
  EXPECT_EQ(setup[0].at("stage"), u"setup_exe_launched");
  // After a failure to start, the exit event carries the error "FailedToStart" and a setup_time of
  // "0".
  EXPECT_EQ(
      setup[1],
      (installer::StatEvent{
          {"action", u"setup"}, {"stage", u"setup_exe_exited"}, {"error", u"FailedToStart"}, {"setup_time", u"0"}}));
}

TEST_F(InstallTest, NoTemporaryFileNoInstallation) {
  UseBrand("/setup.arc");
  auto installer = MakeInstaller(nullptr);
  // A temporary directory that does not exist means no archive file can be made.
  installer->set_temp_dir(environment_.temp_dir() / "missing/");
  LogCapture log;
  EXPECT_EQ(installer->InstallBrowser(), 1);
  EXPECT_TRUE(HasLine(log, corupdater::LOG_ERROR, "Installer::InstallBrowser", "Cannot obtain temp file."));
  // No request at all: without a temporary file the download is never attempted.
  EXPECT_TRUE(server_.requests().empty());

  // An empty temporary directory fails with the same 1.
  installer->set_temp_dir({});
  EXPECT_EQ(installer->InstallBrowser(), 1);
}

// Another process of the user opens `path`: 0, or the error. It gives up
// the capabilities that let the superuser ignore permissions.
TAVRIX_TEST_CHILD(OpenArchive) {
  // Returns 100 when the overrides cannot be dropped; otherwise the superuser would succeed on
  // every open.
  if (!tavrix_test::DropPermissionOverrides()) return 100;
  int fd = open(args[0].c_str(), args[1] == "write" ? O_WRONLY : O_RDONLY);
  // Returns errno from the failed open, so the parent can compare it with EACCES.
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int OtherProcessOpens(const base::FilePath& path, const char* access) {
  // -1 when the child yields no exit code.
  return tavrix_test::StartChild("OpenArchive", {path.string(), access}).WaitForExit().value_or(-1);
}

TEST_F(InstallTest, ArchiveIsClosedToWritersWhileItMatters) {
  struct Case {
    const char* params;
    int read_while_downloading;
  };
  // With the permanent lock readers may look at the archive while it
  // downloads; without it nobody may open it then.
  for (const Case& c : {Case{"setup_arc_permanent_lock=1", 0}, Case{"", EACCES}}) {
    SCOPED_TRACE(c.params);
    UseBrand("/setup.arc", c.params);
    RecordingDelegate delegate;
    auto installer = MakeInstaller(&delegate);
    struct Seen {
      // -1 marks a stage that was never probed, and the download stage is probed only once.
      int read = -1, write = -1;
    } downloading, verifying, running;
    delegate.on_call = [&](const std::string& call) {
      // Half-way through the download.
      const auto fractions = delegate.fractions();
      // Probes once, on the first progress call with a fraction strictly between 0.3 and 1.0, so
      // the file is only partly written.
      if (call == "SetDownloadProgress" && downloading.write == -1 && !fractions.empty() && fractions.back() > 0.3f &&
          fractions.back() < 1.0f) {
        downloading = {OtherProcessOpens(installer->module_path(), "read"),
                       OtherProcessOpens(installer->module_path(), "write")};
      }
    };
    installer->on_verify = [&](const base::FilePath&) {
      verifying = {OtherProcessOpens(installer->module_path(), "read"),
                   OtherProcessOpens(installer->module_path(), "write")};
    };
    installer->on_run_module = [&](const base::FilePath&) {
      running = {OtherProcessOpens(installer->module_path(), "read"),
                 OtherProcessOpens(installer->module_path(), "write")};
    };
    installer->RunSynchronously();
    EXPECT_EQ(installer->exit_code(), 0);
    EXPECT_EQ(downloading.read, c.read_while_downloading);
    // Writers are refused with EACCES at every stage in both cases. Readers are let in during
    // verification and the setup run.
    EXPECT_EQ(downloading.write, EACCES);
    EXPECT_EQ(verifying.read, 0);
    EXPECT_EQ(verifying.write, EACCES);
    EXPECT_EQ(running.read, 0);
    EXPECT_EQ(running.write, EACCES);
  }
}

TEST_F(InstallTest, InstallThreadThatDoesNotEndInTimeIsTerminated) {
  UseBrand("/setup.arc");
  platform::Event entered, never;
  LogCapture log;
  {
    auto installer = MakeInstaller(nullptr);
    // The install thread gets only 100 ms to end.
    installer->set_install_thread_wait_ms(100);
    // Setup never ends, and a stop request cannot interrupt the wait for it.
    installer->on_run_module = [&](const base::FilePath&) {
      entered.Signal();
      // `never` is not signalled anywhere, so the setup run blocks for good.
      never.Wait(platform::kWaitInfinite);
    };
    ASSERT_TRUE(installer->StartInstallThread());
    installer->ConfirmInstall();
    ASSERT_TRUE(entered.Wait(platform::kWaitInfinite));
    // The wait times out, and destroying the installer at the end of this scope terminates the
    // install thread and logs the error checked below.
    EXPECT_FALSE(installer->WaitForInstallAsync());
  }
  EXPECT_TRUE(HasLine(log, corupdater::LOG_ERROR, "virtual Installer::~Installer",
                      "Failed to wait for install async exit. Terminate install_thread_"));
}

// The process's own command line decides; a child gets the switch.
TAVRIX_TEST_CHILD(InstallAndListDelegateCalls) {
  tavrix_test::ScopedPipelineEnvironment environment;
  tavrix_test::TestHttpsServer server;
  server.Serve("/setup.arc", Content::Pattern(1000));
  // Distinct return codes (100, 101, 102) tell which step of the child failed. 0 means the calls
  // were written to args[0].
  if (!server.Start()) return 100;
  auto brand = MakeBrand(environment.temp_dir16(), BrandJson(server.Url("/setup.arc")));
  RecordingDelegate delegate;
  TestInstaller installer(&delegate, brand.get(), nullptr);
  installer.RunSynchronously();
  if (installer.exit_code() != 0) return 101;
  std::string calls;
  // One delegate call per line, with progress calls left out.
  for (const std::string& call : delegate.calls_without_progress()) calls += call + "\n";
  return base::WriteFileAtomically(base::FilePath(args[0]), calls) ? 0 : 102;
}

TEST(InstallEndTest, DoNotLaunchBrowserEndsTheWindowAtOnceWithFullProgress) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath out = dir.path() / "calls";
  for (const bool launch : {true, false}) {
    SCOPED_TRACE(launch ? "browser launched" : "do-not-launch-browser");
    std::vector<std::string> args = {out.string()};
    // The switch goes on the child's own command line, since the process's command line decides
    // whether the browser is launched.
    if (!launch) args.push_back("--do-not-launch-browser");
    ASSERT_EQ(tavrix_test::StartChild("InstallAndListDelegateCalls", args).WaitForExit(), 0);
    const std::string calls = ReadFile(out);
    // The last OnTimeLeft call anchors the comparison. Only the calls after it are compared.
    const std::string tail = "OnTimeLeft 240 2\n";
    ASSERT_NE(calls.find(tail), std::string::npos) << calls;
    // Without a browser to wait for: 100 % and the end at once, and no
    // further call (the delegate is let go); otherwise the end comes from
    // the wait for the browser's window.
    EXPECT_EQ(calls.substr(calls.find(tail) + tail.size()),
              launch ? "OnInstallFinished 1\n" : "SetProgress 100\nOnInstallFinished 1\n");
  }
}

// The wait for the browser: the window stays while the stub browser that
// setup left keeps its message window, and ends once that window is gone.
class BrowserWatchingInstaller : public TestInstaller {
 public:
  using TestInstaller::TestInstaller;
  bool BrowserMessageWindowExists() override {
    // Asks the real check and records each answer under the mutex, so answers() can copy the list
    // while the check may be running.
    const bool exists = Installer::BrowserMessageWindowExists();
    std::lock_guard held(mutex_);
    answers_.push_back(exists);
    return exists;
  }
  // Sets the interval between checks for the browser's message window.
  void set_browser_window_poll_ms(int64_t ms) { browser_window_poll_ms_ = ms; }
  std::vector<bool> answers() const {
    std::lock_guard held(mutex_);
    return answers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> answers_;
};

TEST_F(InstallTest, WindowStaysWhileTheBrowserKeepsItsMessageWindow) {
  // Apart from the browser windows of other runs.
  ScopedEnv session("TAVRIX_DEV_SESSION", tavrix_test::UniqueName("browser-wait"));
  tavrix_test::ScopedTempDir dir;
  // The stub's behaviour file: it does not install, and its browser lives for 1500 ms.
  ASSERT_TRUE(base::WriteFileAtomically(dir.path() / "behaviour.json",
                                        R"({"install": false, "browser": {"lifetime_ms": 1500}})"));
  std::string log_text;
  // Builds a PE32 stub archive whose resource names the behaviour file; log_text receives the
  // build output shown if the build fails.
  const base::FilePath archive = tavrix_test::BuildExecutableFromText(
      tavrix_test::kPe32, "STUB_BEHAVIOUR RCDATA \"" + (dir.path() / "behaviour.json").string() + "\"\n", dir.path(),
      "setup.arc", &log_text);
  ASSERT_FALSE(archive.empty()) << log_text;

  UseBrand("/setup.arc");
  RecordingDelegate delegate;
  BrowserWatchingInstaller installer(&delegate, brand_.get(), params_.get());
  // Checks every 50 ms, so the 1500 ms browser lifetime gives many answers before the window is
  // gone.
  installer.set_browser_window_poll_ms(50);
  int setup_status = -1;
  // The stub setup runs as setup would, and returns once its browser's
  // window exists.
  installer.on_run_module = [&](const base::FilePath&) {
    setup_status = tavrix_test::RunProgram({tavrix_test::BuiltProgram("tavrix-stub-setup").string(), archive.string(),
                                            "--progress-window=0"})
                       .exit_code;
  };
  installer.RunSynchronously();
  EXPECT_EQ(setup_status, 0);
  EXPECT_EQ(installer.exit_code(), 0);
  const std::vector<bool> answers = installer.answers();
  ASSERT_GE(answers.size(), 2u);
  EXPECT_TRUE(answers.front()) << "the browser's window was seen";
  EXPECT_FALSE(answers.back());
  // Exactly one false answer, the last one: the wait stops at the first check that finds the
  // window gone.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), false), 1) << "the wait ends when the window is gone";
  const auto calls = delegate.calls_without_progress();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnInstallFinished 1"), 1);
  EXPECT_FALSE(platform::FindWindowOfClass("TavrixBrowser_MessageWindow"));
}

// The release is read once per process.
TAVRIX_TEST_CHILD(MakeDefaultOnRelease) {
  tavrix_test::ScopedPipelineEnvironment environment;
  TestInstaller installer(nullptr, nullptr, nullptr);
  // Returns 1 when the request to make the browser the default was stored, and 0 when it was not.
  installer.SetMakeDefault(true);
  return installer.make_default() ? 1 : 0;
}

TEST(InstallerSettingsTest, MakeDefaultHasNoEffectOnWindows8) {
  for (const auto& [release, stored] :
       std::vector<std::pair<const char*, int>>{{"6.2.9200", 0}, {"6.3.9600", 0}, {"6.1.7601", 1}, {"10.0.19045", 1}}) {
    // Each release runs in a new child process, with the release given through
    // TAVRIX_DEV_WINDOWS_VERSION. The setting is not stored for 6.2 and 6.3 but is stored for 6.1
    // and 10.0.
    auto child = tavrix_test::StartChild("MakeDefaultOnRelease", {}, {{"TAVRIX_DEV_WINDOWS_VERSION", release}});
    EXPECT_EQ(child.WaitForExit(), stored) << release;
  }
}

}  // namespace
