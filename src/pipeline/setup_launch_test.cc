// Setup launch with the real Installer operations: the command line built
// from a real process command line, setup run through the PE runner with
// the stub setup program and signed stub archives, exit codes and their log
// lines, and the sealed copy that makes the verified bytes the ones that run.
#include "pipeline/setup_launch.h"

#include <gtest/gtest.h>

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
    const base::FilePath archive = Download(c.archive);
    EXPECT_EQ(installer.RunModule(archive, command_line), c.result);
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
    EXPECT_FALSE(installer.RunModule(Download("arm64"), CommandLine()));
    EXPECT_EQ(installer.exit_code(), Installer::kExitCodeInitial);
    EXPECT_EQ(installer.GetSharedError(), Installer::kErrorMachineTypeMismatch);
  }
  {
    SCOPED_TRACE("no runner");
    tavrix_test::ScopedEnvironment no_runner(platform::kPeRunnerVariable, "/nonexistent/runner");
    LaunchInstaller installer(&delegate);
    EXPECT_FALSE(installer.RunModule(Download("success"), CommandLine()));
    EXPECT_EQ(installer.GetSharedError(), 0);
  }
  {
    SCOPED_TRACE("no archive");
    LaunchInstaller installer(&delegate);
    EXPECT_FALSE(installer.RunModule(environment_.temp_dir() / "missing.tmp", CommandLine()));
    EXPECT_EQ(installer.GetSharedError(), 0);
  }
  EXPECT_TRUE(delegate.calls().empty()) << "no progress without a setup process";
  EXPECT_TRUE(StubRuns().empty());
  int failures = 0;
  for (const tavrix_test::CapturedLine& line : log_.lines()) {
    if (line.text.rfind("Create process failed. - ", 0) == 0) {
      EXPECT_EQ(line.function, "Installer::RunModuleAndWait");
      ++failures;
    }
  }
  EXPECT_EQ(failures, 3);
}

TEST_F(RunModuleTest, TheVerifiedBytesAreTheBytesThatRun) {
  const base::FilePath path = Download("success");
  const std::string verified_sha = archives().Sha256("success");
  LaunchInstaller installer(nullptr);
  {
    std::unique_ptr<lite_installer::SealedSetupArchive> sealed = lite_installer::SealedSetupArchive::Seal(path);
    ASSERT_TRUE(sealed);
    EXPECT_NE(lite_installer::SealedArchivePathFor(path), path);
    ASSERT_TRUE(installer.VerifyModuleFile(path));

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
    EXPECT_TRUE(installer.VerifyModuleFile(path)) << "verification keeps reading the sealed copy";

    ASSERT_TRUE(installer.RunModule(path, CommandLine()));
    EXPECT_EQ(installer.exit_code(), 0) << "exit-3 would have exited 3";
    const std::vector<base::Json> runs = StubRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["archive_sha256"], verified_sha);
    EXPECT_EQ(runs[0]["archive"], "/proc/self/fd/3");
  }
  // Without a sealed copy the path is what is verified and run.
  EXPECT_EQ(lite_installer::SealedArchivePathFor(path), path);
  EXPECT_FALSE(installer.VerifyModuleFile(path)) << "the tampered file now at the path";
}

}  // namespace
