// A silent installation end to end: the built tavrix-lite-installer, run as
// a new user would, against tavrix-dev-cdn, with tavrix-stub-setup as the PE
// runner. Checked: the process exit code, the log, the registry the user is
// left with, the folders, what the stub setup received, and the requests
// the server saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/exit_code.h"
#include "platform/registry.h"
#include "support/existing_install.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/test_support.h"

namespace {

// Writes the product key's values named in args[1..] as JSON (null for a
// missing one) to args[0], from the registry store the environment names.
TAVRIX_TEST_CHILD(ReadProductValues) {
  base::Json values = base::Json::object();
  platform::RegistryKey key;
  const bool open = key.Open(platform::RegistryRoot::kCurrentUser, lite_installer::GetProductKeyPath(),
                             platform::kRegKeyRead | platform::kRegKeyWow64_32Key) == platform::RegistryStatus::kOk;
  for (size_t i = 1; i < args.size(); ++i) {
    std::u16string value;
    if (open && key.ReadValue(base::UTF8ToUTF16(args[i]), &value) == platform::RegistryStatus::kOk) {
      values[args[i]] = base::UTF16ToUTF8(value);
    } else {
      values[args[i]] = nullptr;
    }
  }
  return base::WriteFileAtomically(base::FilePath(args.at(0)), base::WriteJson(values)) ? 0 : 1;
}

const std::vector<std::string> kInstalledValues = {"pv", "tpv", "UninstallString", "InstallerSuccessLaunchCmdLine"};
// Written for setup before it runs; all but the last are removed after a
// successful run and kept after a failed one.
const std::vector<std::string> kHandOverValues = {"InstallerData", "ClidsFile", "TavrixWebsiteIconFile",
                                                  "BrandFile",     "brand",     "AbtConfigResourceFile"};

class SetupEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error;
    NewUser();
  }

  // A new user with a server of their own.
  void NewUser() {
    cdn_.reset();
    env_ = std::make_unique<tavrix_test::InstallerEnvironment>("setup-e2e");
    cdn_ = std::make_unique<tavrix_test::DevCdnProcess>(env_->dir());
  }

  // Starts the CDN answering the setup URLs as `setup` says and runs the
  // installer silently with `arguments`; the status byte.
  int Install(const std::string& setup, const std::vector<std::string>& arguments = {},
              const std::map<std::string, std::string>& extra_env = {}) {
    std::string error;
    EXPECT_TRUE(cdn_->Start({"--setup", setup}, &error)) << error;
    std::map<std::string, std::string> extra = cdn_->environment();
    extra["TAVRIX_DEV_PROCESSOR_ARCHITECTURE"] = "amd64";
    for (const auto& [name, value] : extra_env) extra[name] = value;
    std::vector<std::string> argv = {"--silent"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tavrix_test::RunResult result = env_->Run(argv, extra);
    output_ = result.output;
    return result.exit_code;
  }

  std::map<std::string, std::string> UserEnvironment() const { return env_->UserEnvironment(); }
  base::FilePath temp_dir() const { return env_->temp_dir(); }
  base::FilePath data_home() const { return env_->data_home(); }
  std::string Log() const { return env_->Log(); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // The product key's values (null when missing).
  base::Json ProductValues(const std::vector<std::string>& names) {
    const base::FilePath out = env_->dir() / "values.json";
    std::vector<std::string> args = {out.string()};
    args.insert(args.end(), names.begin(), names.end());
    platform::Process child = tavrix_test::StartChild("ReadProductValues", args, UserEnvironment());
    EXPECT_EQ(child.WaitForExit(), 0);
    std::string text;
    base::ReadFileToString(out, &text);
    return base::ParseJson(text).value_or(base::Json());
  }

  std::vector<base::Json> StubRuns() const { return tavrix_test::StubRuns(data_home()); }

  // The setup archive (a "qz" temporary file) is gone whatever the outcome.
  void ExpectNoArchiveLeft() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir(), ec)) {
      EXPECT_NE(entry.path().filename().string().rfind("qz", 0), 0u) << "left behind: " << entry.path();
    }
  }

  std::unique_ptr<tavrix_test::InstallerEnvironment> env_;
  std::unique_ptr<tavrix_test::DevCdnProcess> cdn_;
  std::string output_;
};

TEST_F(SetupEndToEndTest, SuccessfulSilentInstallation) {
  const int code = Install("success", {"--unrelated-switch=some value", "barearg", "--brand-package=/given/brand.cab"});
  ASSERT_EQ(code, 0) << output_ << Log();

  // What an installed browser leaves.
  base::Json installed = ProductValues(kInstalledValues);
  for (const std::string& name : kInstalledValues) EXPECT_TRUE(installed[name].is_string()) << name;
  EXPECT_EQ(installed["pv"], installed["tpv"]);
  const base::FilePath setup_exe(installed.value("UninstallString", ""));
  EXPECT_TRUE(base::PathExists(setup_exe));
  EXPECT_EQ(setup_exe.parent_path().parent_path().parent_path(),
            data_home() / "Tavrix" / "TavrixBrowser" / "Application");
  EXPECT_FALSE(lite_installer::ParseVersion(installed.value("pv", "")) == std::nullopt);

  // The hand-over values are cleaned up, the AB-test seed file name stays.
  base::Json hand_over = ProductValues(kHandOverValues);
  for (const std::string& name : kHandOverValues) {
    if (name == "AbtConfigResourceFile") {
      EXPECT_TRUE(hand_over[name].is_string()) << name;
    } else {
      EXPECT_TRUE(hand_over[name].is_null()) << name;
    }
  }
  ExpectNoArchiveLeft();

  // Setup ran once, from the archive the server sent, with the full
  // command line.
  std::vector<base::Json> runs = StubRuns();
  ASSERT_EQ(runs.size(), 1u);
  const base::Json& run = runs[0];
  EXPECT_EQ(run["archive_sha256"], tavrix_test::GetArchives().Sha256("success"));
  const base::Json& switches = run["switches"];
  EXPECT_EQ(switches["progress-window"], "0");
  EXPECT_EQ(switches["source"], "lite");
  EXPECT_EQ(switches["unrelated-switch"], "some value");
  EXPECT_EQ(switches["silent"], "");
  EXPECT_EQ(switches["verbose-logging"], "");
  EXPECT_TRUE(switches.contains("installerdata"));
  EXPECT_TRUE(switches.contains("clids-file"));
  // The built-in brand package was extracted: its file replaces the one
  // given on the command line.
  EXPECT_EQ(switches["brand-package"], (temp_dir() / "BrandFile").string());
  EXPECT_EQ(run["command_line"].get<std::string>().find("barearg"), std::string::npos);
  std::vector<std::string> names;
  for (const base::Json& argument : run["arguments"]) {
    const std::string text = argument.get<std::string>();
    ASSERT_EQ(text.rfind("--", 0), 0u) << text;
    names.push_back(text.substr(2, text.find('=') - 2));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(run["messages"].size(), 4u);

  // The log tells the story in order.
  const std::string log = Log();
  size_t at = 0;
  for (const char* line :
       {"Module downloaded: ", "Verification succeeded: ", "Run: ", "Process created: ", "Wait for process finish.",
        "Setup process exit with code: SUCCESS_EXIT_CODE(0); error: 0", "Installer exit with code: 0"}) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found;
  }

  // The server saw the download.
  std::vector<base::Json> downloads = cdn_->RequestsUnder("/download/");
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back()["status"], 200);
  EXPECT_NE(downloads.back()["target"].get<std::string>().find("browser-setup.arc?from_installer=true"),
            std::string::npos);
}

TEST_F(SetupEndToEndTest, RunsThatDoNotInstall) {
  struct Case {
    const char* setup;
    int exit_code;   // the installer's documented code
    bool stub_runs;  // setup was started
    bool completed;  // the run counts as a success (hand-over values removed)
    const char* logged;
  } cases[] = {
      {"status=404", 401, false, false, "Module was not downloaded: "},
      {"tampered", 402, false, false, "Module verification failed: "},
      {"second-cert", 402, false, false, "Module verification failed: "},
      {"exit-7", 7, true, false, "Setup process exit with code: SUCCESS_EXIT_CODE(0); error: 7"},
      {"exit-8", 8, true, false, "Setup process exit with code: SUCCESS_EXIT_CODE(0); error: 8"},
      {"init-failure", static_cast<int>((101u << 24) | 5u), true, true,
       "Setup process exit with code: GENERIC_INITIALIZATION_FAILURE(101); error: 5"},
      {"arm64", 400, false, false, "Create process failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    NewUser();
    const int code = Install(c.setup);
    EXPECT_TRUE(platform::SameExitCode(code, c.exit_code)) << code << "\n" << output_ << Log();
    EXPECT_TRUE(Logged(c.logged)) << Log();
    EXPECT_EQ(StubRuns().size(), c.stub_runs ? 1u : 0u);
    base::Json installed = ProductValues(kInstalledValues);
    EXPECT_EQ(installed["pv"].is_string(), false) << "these setups install nothing";

    base::Json hand_over = ProductValues(kHandOverValues);
    for (const char* name : {"InstallerData", "ClidsFile", "TavrixWebsiteIconFile", "BrandFile"}) {
      EXPECT_EQ(hand_over[name].is_string(), !c.completed) << name;
    }
    ExpectNoArchiveLeft();
  }
}

TEST_F(SetupEndToEndTest, ARelaunchedCopyPassesItsWholeExitCodeBack) {
  // A start with a redirected loader runs a relaunched copy; setup exits
  // with codes whose status byte is that of -200 (56).
  for (const int setup_code : {56, 312}) {
    SCOPED_TRACE(setup_code);
    NewUser();
    const base::FilePath runner = env_->dir() / "runner.sh";
    ASSERT_TRUE(base::WriteFileAtomically(
        runner, "#!/bin/sh\n[ -n \"$TAVRIX_PE_EXIT_CODE_FD\" ] && printf " + std::to_string(setup_code) +
                    " >\"/proc/self/fd/$TAVRIX_PE_EXIT_CODE_FD\"\nexit " + std::to_string(setup_code & 0xFF) + "\n"));
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    const int code =
        Install("success", {},
                {{"TAVRIX_PE_RUNNER", runner.string()}, {"LD_LIBRARY_PATH", (env_->dir() / "planted").string()}});
    EXPECT_EQ(code, platform::ExitStatusByte(setup_code)) << output_ << Log();
    const std::string log = Log();
    // The copy ran setup; its parent took the copy's own code, not -200.
    EXPECT_TRUE(Logged("Installer exit with code: " + std::to_string(setup_code) + " (wWinMain:")) << log;
    EXPECT_FALSE(Logged("Exiting, because of insecure environment.")) << log;
    EXPECT_NE(log.find("Start install."), log.rfind("Start install.")) << "a parent and a copy:\n" << log;
  }
}

TEST_F(SetupEndToEndTest, EverySetupUrlIsTriedBeforeGivingUp) {
  ASSERT_TRUE(platform::SameExitCode(Install("status=404"), 401)) << Log();
  std::vector<base::Json> downloads = cdn_->RequestsUnder("/download/");
  ASSERT_FALSE(downloads.empty());
  std::vector<std::string> paths;
  for (const base::Json& request : downloads) {
    EXPECT_EQ(request["status"], 404);
    paths.push_back(request["path"]);
  }
  // The 64-bit URL first (an x64 machine), then the plain one.
  EXPECT_EQ(paths.front(), "/download/browser/tavrix/x64/browser-setup.arc");
  EXPECT_EQ(paths.back(), "/download/browser/tavrix/browser-setup.arc");
}

// A temp folder whose name holds a double quote and a blank: the printed
// setup command line cannot carry the archive's path there (its quotes are
// dropped), and reading it back names "<dir>/a b/qz<...>.tmp" instead.
// Another process of the user plants its own, unsigned program at that
// mis-read path as soon as the archive's name appears. The installer runs
// nothing but the verified archive: it stops with a clear error.
TEST_F(SetupEndToEndTest, QuoteInTheTempPathNeverRunsAnotherProgram) {
  env_->SetTempName("a\" b");
  const base::FilePath misread_dir = env_->dir() / "a b";
  ASSERT_TRUE(base::CreateDirectories(misread_dir));
  const base::FilePath planted_program = tavrix_test::GetArchives().Path("tampered");
  std::atomic<bool> done{false};
  std::atomic<int> planted{0};
  std::thread planter([&] {
    while (!done) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(temp_dir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qz", 0) == 0 && !base::PathExists(misread_dir / name) &&
            base::CopyFile(planted_program, misread_dir / name)) {
          ++planted;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int code = Install("success");
  done = true;
  planter.join();

  EXPECT_GT(planted.load(), 0) << "the planted program lay at the mis-read path";
  EXPECT_TRUE(platform::SameExitCode(code, 400)) << code << "\n" << output_ << Log();
  EXPECT_TRUE(Logged("Verification succeeded: " + temp_dir().string())) << Log();
  EXPECT_TRUE(Logged("The setup program's path cannot be written on a command line: " + temp_dir().string())) << Log();
  EXPECT_TRUE(StubRuns().empty()) << "nothing ran, the planted program least of all";
  ExpectNoArchiveLeft();
}

}  // namespace
