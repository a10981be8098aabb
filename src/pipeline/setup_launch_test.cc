// Setup launch with the real Installer operations: the command line built
// from a real process command line, setup run through the PE runner with
// the stub setup program and signed stub archives, exit codes and their log
// lines, and the sealed copy that makes the verified bytes the ones that run.
#include "pipeline/setup_launch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "cmdline/command_line.h"
#include "pipeline/installer.h"
#include "platform/pe_runner.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

using lite_installer::CommandLine;
using lite_installer::FormatSetupExitCode;
using lite_installer::SealedSetupArchive;

TEST(FormatSetupExitCodeTest, NamesTheHighByteAndKeepsTheDetail) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "SUCCESS_EXIT_CODE(0); error: 0"},
      {(101u << 24) | 5u, "GENERIC_INITIALIZATION_FAILURE(101); error: 5"},
      {102u << 24, "Exit code: 102; error: 0"},
      {7, "SUCCESS_EXIT_CODE(0); error: 7"},
      {(1u << 24) | 0xFFFFFFu, "GENERIC_ERROR(1); error: 16777215"},
      {117u << 24, "UNABLE_TO_SET_DIRECTORY_ACL(117); error: 0"},
      {0xFFFFFFFFu, "Exit code: 255; error: 16777215"},
      // Keys above 255 are in the table but no high byte reaches them.
      {2u << 24, "Exit code: 2; error: 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSetupExitCode(c.code), c.text) << c.code;
}

// Exposes the fields the command line is built from.
class LaunchInstaller : public Installer {
 public:
  LaunchInstaller(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo* brand = nullptr,
                  const DistribInfoParams* params = nullptr)
      : Installer(delegate, brand, params, /*run_tasks=*/false) {}
  using Installer::install_zupin_;
  using Installer::make_default_;
  using Installer::send_statistics_;
  using Installer::uac_declined_;
  using Installer::website_icon_path_;
};

class WindowDelegate : public tavrix_test::RecordingDelegate {
 public:
  uint32_t GetWindowHandle() override { return 4242; }
};

// Builds the setup command line in a process started with the given
// arguments and writes it to the file named by its first argument.
TAVRIX_TEST_CHILD(PrintSetupCommandLine) {
  tavrix_test::ScopedPipelineEnvironment environment;
  LaunchInstaller installer(nullptr);
  const CommandLine command_line = installer.BuildSetupCommandLine(base::FilePath("/tmp/dir/qz1.tmp"), true);
  return base::WriteFileAtomically(base::FilePath(args.at(0)), base::UTF16ToUTF8(command_line.GetCommandLineString()))
             ? 0
             : 1;
}

TEST(BuildSetupCommandLineTest, CarriesTheInstallersOwnSwitchesInNameOrder) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath out = dir.path() / "command_line";
  platform::Process child = tavrix_test::StartChild(
      "PrintSetupCommandLine", {out.string(), "--unrelated=1", "bare", "--brand-package=/given/brand.cab", "--Zeta",
                                "--progress-window=77", "/verbose-logging=x"});
  ASSERT_EQ(child.WaitForExit(), 0);
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(out, &text));
  const CommandLine setup = CommandLine::FromString(base::UTF8ToUTF16(text));

  EXPECT_EQ(setup.program(), u"/tmp/dir/qz1.tmp");
  // Given to the installer, passed on unchanged.
  EXPECT_EQ(setup.GetSwitchValueASCII("unrelated"), "1");
  EXPECT_TRUE(setup.HasSwitch("zeta"));
  // No brand package was extracted, so the given one stays.
  EXPECT_EQ(setup.GetSwitchValueASCII("brand-package"), "/given/brand.cab");
  // Replaced by the installer's own values.
  EXPECT_EQ(setup.GetSwitchValueASCII("progress-window"), "0");
  EXPECT_EQ(setup.GetSwitchValueASCII("verbose-logging"), "");
  // Bare arguments never reach setup.
  EXPECT_EQ(text.find("bare"), std::string::npos) << text;
  // Written in ascending name order.
  std::vector<std::string> names;
  for (const std::u16string& argument : lite_installer::SplitCommandLine(base::UTF8ToUTF16(text))) {
    std::string narrow = base::UTF16ToUTF8(argument);
    if (narrow.rfind("--", 0) == 0) names.push_back(narrow.substr(2, narrow.find('=') - 2));
  }
  ASSERT_GE(names.size(), 6u) << text;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << text;
  // The installer-data files are named even when empty; the rest of step
  // 10 only when there is something to name.
  EXPECT_TRUE(setup.HasSwitch("installerdata"));
  EXPECT_TRUE(setup.HasSwitch("clids-file"));
  EXPECT_FALSE(setup.HasSwitch("partner-package"));
  EXPECT_FALSE(setup.HasSwitch("override-partner-package"));
  EXPECT_FALSE(setup.HasSwitch("source")) << "added by RunModule only";
}

TEST(BuildSetupCommandLineTest, ChoicesWindowAndInstallerData) {
  tavrix_test::ScopedPipelineEnvironment environment;
  WindowDelegate delegate;
  LaunchInstaller installer(&delegate);
  installer.uac_declined_ = true;
  installer.make_default_ = true;
  installer.send_statistics_ = false;
  installer.install_zupin_ = false;
  installer.website_icon_path_ = base::FilePath("/tmp/dir/website.ico");
  installer.RecordOkButtonTime();

  CommandLine setup = installer.BuildSetupCommandLine(base::FilePath("/tmp/dir/qz2.tmp"), true);
  EXPECT_EQ(setup.GetSwitchValueASCII("progress-window"), "4242");
  EXPECT_TRUE(setup.HasSwitch("disable-uac"));
  EXPECT_TRUE(setup.HasSwitch("make-browser-default-after-import"));
  EXPECT_FALSE(setup.HasSwitch("send-statistics"));
  EXPECT_TRUE(setup.HasSwitch("disablezupin"));
  EXPECT_EQ(setup.GetSwitchValueASCII("tavrix-website-icon-file"), "/tmp/dir/website.ico");
  EXPECT_FALSE(setup.GetSwitchValueASCII("ok-button-pressed-time").empty());
  EXPECT_FALSE(setup.HasSwitch("install-start-time-no-uac"));
  EXPECT_FALSE(setup.HasSwitch("installer-brand-id")) << "no brand";

  installer.uac_declined_ = false;
  installer.make_default_ = false;
  installer.send_statistics_ = true;
  installer.install_zupin_ = true;
  setup = installer.BuildSetupCommandLine(base::FilePath("/tmp/dir/qz2.tmp"), false);
  EXPECT_FALSE(setup.HasSwitch("disable-uac"));
  EXPECT_FALSE(setup.HasSwitch("make-browser-default-after-import"));
  EXPECT_TRUE(setup.HasSwitch("send-statistics"));
  EXPECT_FALSE(setup.HasSwitch("disablezupin"));
  // Without the installer data, none of step 10.
  EXPECT_FALSE(setup.HasSwitch("installerdata"));
  EXPECT_FALSE(setup.HasSwitch("clids-file"));
  EXPECT_FALSE(setup.HasSwitch("tavrix-website-icon-file"));
}

// Setup runs through the stub setup program as the PE runner, in a private
// user environment.
class RunModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error; }

  const tavrix_test::Archives& archives() const { return tavrix_test::GetArchives(); }
  // A private copy of an archive in the user's temp folder, as downloaded.
  base::FilePath Download(const std::string& name) {
    const base::FilePath path = environment_.temp_dir() / ("qz-" + name + ".tmp");
    EXPECT_TRUE(base::CopyFile(archives().Path(name), path));
    return path;
  }
  // The same, sealed as the installer seals it after the lock.
  std::unique_ptr<SealedSetupArchive> DownloadSealed(const std::string& name) {
    std::unique_ptr<SealedSetupArchive> sealed = SealedSetupArchive::Seal(Download(name));
    EXPECT_TRUE(sealed);
    return sealed;
  }
  std::vector<base::Json> StubRuns() const { return tavrix_test::StubRuns(base::FilePath(getenv("XDG_DATA_HOME"))); }
  bool Logged(const std::string& text) const {
    for (const std::string& line : log_.texts())
      if (line == text) return true;
    return false;
  }

  tavrix_test::ScopedPipelineEnvironment environment_;
  tavrix_test::ScopedEnvironment runner_{platform::kPeRunnerVariable,
                                         tavrix_test::BuiltProgram("tavrix-stub-setup").string()};
  tavrix_test::LogCapture log_;
};

TEST_F(RunModuleTest, ExitCodesOfSetup) {
  struct Case {
    const char* archive;
    bool result;
    int exit_code;
    const char* logged;
    int shared_error;
  } cases[] = {
      {"success", true, 0, "SUCCESS_EXIT_CODE(0); error: 0", 0},
      {"exit-3", true, 3, "SUCCESS_EXIT_CODE(0); error: 3", 0},
      {"exit-7", false, 7, "SUCCESS_EXIT_CODE(0); error: 7", Installer::kErrorSetupExitCode7},
      {"exit-8", false, 8, "SUCCESS_EXIT_CODE(0); error: 8", Installer::kErrorSetupExitCode8},
      {"init-failure", true, static_cast<int>((101u << 24) | 5u), "GENERIC_INITIALIZATION_FAILURE(101); error: 5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    log_.Clear();
    tavrix_test::RecordingDelegate delegate;
    LaunchInstaller installer(&delegate);
    CommandLine command_line;
    command_line.AppendSwitchASCII("brand-name", "tavrix");
    const std::unique_ptr<SealedSetupArchive> archive = DownloadSealed(c.archive);
    ASSERT_TRUE(archive);
    EXPECT_EQ(installer.RunModule(*archive, command_line), c.result);
    EXPECT_EQ(installer.exit_code(), c.exit_code);
    EXPECT_EQ(installer.GetSharedError(), c.shared_error);
    EXPECT_TRUE(Logged("Setup process exit with code: " + std::string(c.logged)));
    EXPECT_TRUE(Logged("Wait for process finish."));
    EXPECT_EQ(delegate.calls(), (std::vector<std::string>{"SetProgress 40", "HideCancelButton"}));

    const std::vector<base::Json> runs = StubRuns();
    ASSERT_FALSE(runs.empty());
    const base::Json& run = runs.back();
    EXPECT_EQ(run["archive_sha256"], archives().Sha256(c.archive));
    EXPECT_EQ(run["switches"]["source"], "lite");
    EXPECT_EQ(run["switches"]["brand-name"], "tavrix");
    EXPECT_EQ(run["exit_code"].get<uint32_t>(), static_cast<uint32_t>(c.exit_code));
  }
}

TEST_F(RunModuleTest, SetupThatCannotStart) {
  tavrix_test::RecordingDelegate delegate;
  {
    SCOPED_TRACE("built for another machine type");
    LaunchInstaller installer(&delegate);
    EXPECT_FALSE(installer.RunModule(*DownloadSealed("arm64"), CommandLine()));
    EXPECT_EQ(installer.exit_code(), Installer::kExitCodeInitial);
    EXPECT_EQ(installer.GetSharedError(), Installer::kErrorMachineTypeMismatch);
  }
  {
    SCOPED_TRACE("no runner");
    tavrix_test::ScopedEnvironment no_runner(platform::kPeRunnerVariable, "/nonexistent/runner");
    LaunchInstaller installer(&delegate);
    EXPECT_FALSE(installer.RunModule(*DownloadSealed("success"), CommandLine()));
    EXPECT_EQ(installer.GetSharedError(), 0);
  }
  // No archive: nothing to seal, so nothing can be run.
  EXPECT_EQ(SealedSetupArchive::Seal(environment_.temp_dir() / "missing.tmp"), nullptr);
  EXPECT_TRUE(delegate.calls().empty()) << "no progress without a setup process";
  EXPECT_TRUE(StubRuns().empty());
  int failures = 0;
  for (const tavrix_test::CapturedLine& line : log_.lines()) {
    if (line.text.rfind("Create process failed. - ", 0) == 0) {
      EXPECT_EQ(line.function, "Installer::RunModuleAndWait");
      ++failures;
    }
  }
  EXPECT_EQ(failures, 2);
}

TEST_F(RunModuleTest, TheVerifiedBytesAreTheBytesThatRun) {
  const base::FilePath path = Download("success");
  const std::string verified_sha = archives().Sha256("success");
  LaunchInstaller installer(nullptr);
  std::unique_ptr<SealedSetupArchive> sealed = SealedSetupArchive::Seal(path);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->archive_path(), path);
  ASSERT_TRUE(installer.VerifyModuleFile(*sealed));

  // After verification another process rewrites the file in place with a
  // different, equally well-signed archive, then replaces the path.
  std::string other;
  ASSERT_TRUE(base::ReadFileToString(archives().Path("exit-3"), &other));
  {
    FILE* file = fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(other.data(), 1, other.size(), file), other.size());
    fclose(file);
  }
  ASSERT_TRUE(base::CopyFile(archives().Path("tampered"), path));
  EXPECT_TRUE(installer.VerifyModuleFile(*sealed)) << "verification keeps reading the sealed copy";

  ASSERT_TRUE(installer.RunModule(*sealed, CommandLine()));
  EXPECT_EQ(installer.exit_code(), 0) << "exit-3 would have exited 3";
  const std::vector<base::Json> runs = StubRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["archive_sha256"], verified_sha);
  EXPECT_EQ(runs[0]["archive"], "/proc/self/fd/3");
  // Setup is told the archive's path.
  EXPECT_TRUE(Logged("Run: " + path.string() + " --source=lite"));
}

// A program path that does not read back from the printed command line as
// itself would reach setup as another file's name: such a run is refused
// before anything starts. Paths the rule carries run.
TEST_F(RunModuleTest, ProgramPathsTheCommandLineCannotCarryAreRefused) {
  struct Case {
    const char* dir;  // under the user's temp folder
    bool runs;
  } cases[] = {
      {"a\" b", false},        // quotes are dropped when a blank needs quoting
      {"a\"\tb", false},       // the same with a tab
      {"bad\xff\xfe", false},  // not UTF-8: the text cannot hold it
      {"a b", true},           // quoted
      {"a\"b", true},          // a quote without a blank is written as it stands
      {"a\\ b", true},         // backslashes are not special in the program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    log_.Clear();
    const base::FilePath dir = environment_.temp_dir() / c.dir;
    ASSERT_TRUE(base::CreateDirectories(dir));
    const base::FilePath path = dir / "qz1.tmp";
    ASSERT_TRUE(base::CopyFile(archives().Path("success"), path));
    // Where a mis-split program path would point.
    const CommandLine printed = [&] {
      CommandLine command_line;
      command_line.set_program(base::PathToUTF16(path));
      return CommandLine::FromString(command_line.GetCommandLineString());
    }();
    const base::FilePath misread = base::PathFromUTF16(printed.program());
    EXPECT_EQ(misread == path, c.runs) << misread;

    std::unique_ptr<SealedSetupArchive> sealed = SealedSetupArchive::Seal(path);
    ASSERT_TRUE(sealed);
    tavrix_test::RecordingDelegate delegate;
    LaunchInstaller installer(&delegate);
    const size_t runs_before = StubRuns().size();
    EXPECT_EQ(installer.RunModule(*sealed, CommandLine()), c.runs);
    EXPECT_EQ(StubRuns().size(), runs_before + (c.runs ? 1 : 0));
    EXPECT_EQ(Logged("The setup program's path cannot be written on a command line: " + path.string()), !c.runs);
    if (!c.runs) {
      EXPECT_EQ(installer.exit_code(), Installer::kExitCodeInitial);
      EXPECT_TRUE(delegate.calls().empty()) << "no progress without a setup process";
    }
  }
}

// Verification reads the sealed copy, and its lines name the archive, not
// the descriptor path the copy is read through.
TEST_F(RunModuleTest, VerificationLinesNameTheArchive) {
  struct Case {
    const char* archive;
    bool verified;
    const char* function;
    const char* line;  // followed by the archive's path
  } cases[] = {
      {"success", true, "install_util::TavrixTrustVerifier::VerifyModuleImpl",
       "File successfully verified with sha256. "},
      {"tampered", false, "install_util::TavrixTrustVerifier::VerifyModuleImpl",
       "Can not find any trusted certificates. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    log_.Clear();
    std::unique_ptr<SealedSetupArchive> sealed = DownloadSealed(c.archive);
    ASSERT_TRUE(sealed);
    LaunchInstaller installer(nullptr);
    EXPECT_EQ(installer.VerifyModuleFile(*sealed), c.verified);
    const std::string path = sealed->archive_path().string();
    bool verifying = false, outcome = false;
    for (const tavrix_test::CapturedLine& line : log_.lines()) {
      EXPECT_EQ(line.text.find("/proc/self/fd"), std::string::npos) << line.text;
      verifying |=
          line.function == "install_util::TavrixTrustVerifier::VerifyModule" && line.text == "Verifying " + path;
      outcome |= line.function == c.function && line.text.rfind(c.line + path, 0) == 0;
    }
    EXPECT_TRUE(verifying);
    EXPECT_TRUE(outcome);
  }
  // A file that is no module at all, sealed: named by its path too.
  log_.Clear();
  const base::FilePath text = environment_.temp_dir() / "qz-text.tmp";
  ASSERT_TRUE(base::WriteFileAtomically(text, "not a module"));
  std::unique_ptr<SealedSetupArchive> sealed = SealedSetupArchive::Seal(text);
  ASSERT_TRUE(sealed);
  LaunchInstaller installer(nullptr);
  EXPECT_FALSE(installer.VerifyModuleFile(*sealed));
  bool named = false;
  for (const tavrix_test::CapturedLine& line : log_.lines()) {
    EXPECT_EQ(line.text.find("/proc/self/fd"), std::string::npos) << line.text;
    named |= line.text.rfind("Failed to load module for GetTrustJsonFromModule: " + text.string(), 0) == 0;
  }
  EXPECT_TRUE(named);
}

// Waiting for setup and reading its exit code are two steps, and each
// failure has its own line. A process that ignores SIGCHLD (a disposition a
// parent can hand down) has its children reaped by the system: the wait
// ends when setup ends, but its exit code is gone.
TEST_F(RunModuleTest, ExitCodeThatCannotBeRead) {
  std::unique_ptr<SealedSetupArchive> sealed = DownloadSealed("exit-3");
  ASSERT_TRUE(sealed);
  LaunchInstaller installer(nullptr);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  const bool ok = installer.RunModule(*sealed, CommandLine());
  sigaction(SIGCHLD, &previous, nullptr);

  EXPECT_FALSE(ok);
  EXPECT_EQ(installer.exit_code(), Installer::kExitCodeInitial);
  EXPECT_EQ(StubRuns().size(), 1u) << "setup ran";
  bool read_failed = false;
  for (const tavrix_test::CapturedLine& line : log_.lines()) {
    EXPECT_NE(line.text.rfind("Wait process failed.", 0), 0u);
    if (line.text.rfind("Get setup process exit code failed. - ", 0) == 0) {
      EXPECT_EQ(line.function, "Installer::RunModuleAndWait");
      read_failed = true;
    }
  }
  EXPECT_TRUE(read_failed);
  EXPECT_TRUE(Logged("Setup process exit with code: SUCCESS_EXIT_CODE(0); error: 400"));
}

}  // namespace
