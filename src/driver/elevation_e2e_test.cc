// The master and its elevated copy across a real user boundary: the built
// tavrix-lite-installer runs as an unprivileged user (setpriv, with the
// administrators' group "sudo" so it may ask for elevation), asks for
// elevation ("--silent --uac-enabled"), and the test launcher (installed
// set-user-id root, behaving like pkexec) starts the copy as root for that
// user. Against tavrix-dev-cdn, with tavrix-stub-setup as the PE runner.
//
// The stub records its runs under the local data folder of whoever runs
// it: as root (the copy) under root-data/ of the test, as the user (after
// a declined prompt) under the user's own data folder.
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "driver/elevation.h"
#include "pipeline/elevated_process_holder.h"
#include "pipeline/installer.h"
#include "pipeline/setup_launch.h"
#include "pipeline/shared_install_state.h"
#include "platform/elevation.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "platform/window_messages.h"
#include "support/registry_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/named_event_object.h"
#include "tests/support/test_support.h"

namespace {

constexpr uid_t kUser = 65534;   // nobody
constexpr uid_t kOther = 54321;  // a user with no business in nobody's objects

// Plants, in the object directory of the user in PKEXEC_UID (this child runs
// as root with PKEXEC_UID and the run's session set), the object args[1]
// ("block", "go", "cancel") owned by user kOther, and prints its path to
// the file args[0].
TAVRIX_TEST_CHILD(PlantForeignObject) {
  std::string object;
  bool fifo = true;
  if (args.at(1) == "block") {
    object = tavrix_test::SharedBlockObjectPath(kSharedInstallStateName);
    fifo = false;
  } else {
    object = tavrix_test::NamedEventObjectPath(args.at(1) == "go" ? kElevatedGoEventName : kElevatedCancelEventName);
  }
  if (object.empty()) return 1;
  unlink(object.c_str());
  if (fifo ? mkfifo(object.c_str(), 0600) != 0 : false) return 2;
  if (!fifo) {
    const int fd = open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(SharedInstallState)) != 0) return 3;
    close(fd);
  }
  if (chown(object.c_str(), kOther, kOther) != 0) return 4;
  return base::WriteFileAtomically(base::FilePath(args.at(0)), object) ? 0 : 5;
}

// A window of the user this child runs as: writes its handle to args[0],
// then records the first args[2] messages it receives ("message wparam
// lparam" lines) into args[1] (a minute at most).
TAVRIX_TEST_CHILD(RecordWindowMessages) {
  const size_t wanted = std::stoul(args.at(2));
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> lines;
  std::unique_ptr<platform::MessageWindow> window =
      platform::MessageWindow::Create("TavrixElevationTestWindow", [&](const platform::WindowMessage& message) {
        std::lock_guard held(mutex);
        lines.push_back(std::to_string(message.message) + " " + std::to_string(message.wparam) + " " +
                        std::to_string(message.lparam));
        arrived.notify_all();
        return int64_t{0};
      });
  if (!window || !base::WriteFileAtomically(base::FilePath(args.at(0)), std::to_string(window->handle()))) return 1;
  std::unique_lock held(mutex);
  arrived.wait_for(held, std::chrono::minutes(1), [&] { return lines.size() >= wanted; });
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return base::WriteFileAtomically(base::FilePath(args.at(1)), text) ? 0 : 2;
}

// The elevated copy's forwarder (this child runs as root for the user in
// PKEXEC_UID) posting progress to the window args[0].
TAVRIX_TEST_CHILD(ForwardProgress) {
  lite_installer::ElevatedDelegateForwarder forwarder(static_cast<uint32_t>(std::stoul(args.at(0))));
  if (forwarder.GetWindowHandle() != std::stoul(args.at(0))) return 1;
  forwarder.SetProgress(40);
  forwarder.OnTimeLeft(12, 1);
  forwarder.HideCancelButton();
  return 0;
}

// A process of the user posing as the master (this child runs as that
// user): it makes the pair's objects and starts the real copy the way the
// master does (the master's holder, the platform's launch and hand-over),
// then hands over the archive args[0] without verifying it and releases the
// copy with the go event. The copy (the installer args[3]) logs into
// args[2]; "<copy's exit code> <shared_error>" goes to the file args[1].
TAVRIX_TEST_CHILD(PoseAsMaster) {
  const base::FilePath archive(args.at(0));
  // As the master, which writes its hand-over values first: the user's
  // registry store exists (and is open) before the copy starts.
  if (!StoreProductValue(u"InstallerData", base::PathToUTF16(archive))) return 1;
  std::unique_ptr<Installer::ElevatedProcessHolder> holder = Installer::ElevatedProcessHolder::Create();
  if (!holder) return 2;
  platform::ElevationHandOver hand_over;
  hand_over.log_path = base::FilePath(args.at(2));
  hand_over.environment = platform::DevelopmentEnvironment();
  platform::ElevationOutcome outcome = platform::ElevationOutcome::kFailed;
  std::unique_ptr<platform::ElevatedProcess> copy =
      platform::ElevatedProcess::Start(base::FilePath(args.at(3)),
                                       {"--run-as-admin", "--parent-installer-process-id=" + std::to_string(getpid()),
                                        "--setup-cmd-line=fake_browser_arc --source=lite"},
                                       hand_over, &outcome);
  if (!copy) return 3;
  holder->Attach(std::move(copy), 0);
  DelayedParams params;
  params.browser_arc_path = base::PathToUTF16(archive);
  if (!holder->WriteDelayedParams(params)) return 4;
  std::unique_ptr<lite_installer::SealedSetupArchive> sealed = lite_installer::SealedSetupArchive::Seal(archive);
  if (!sealed || !holder->HandOverArchive(sealed->image())) return 5;
  holder->RunModule(nullptr);
  const std::string result = std::to_string(holder->exit_code()) + " " + std::to_string(holder->shared_error());
  return base::WriteFileAtomically(base::FilePath(args.at(1)), result) ? 0 : 6;
}

// True when every directory on the way to `path` lets others through and
// the file lets others read and run it: the test user can start it where
// it was built.
bool OthersCanRun(const base::FilePath& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return false;
  for (base::FilePath dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (dir == dir.parent_path()) break;
  }
  return true;
}

// `program` as the test user can start it: in place when the user can
// reach it, else a copy in `shared` (a build inside a private home, such as
// /root, is out of the user's reach).
base::FilePath RunnableByUser(const base::FilePath& program, const base::FilePath& shared) {
  if (OthersCanRun(program)) return program;
  const base::FilePath copy = shared / program.filename();
  std::error_code error;
  if (!std::filesystem::exists(copy, error)) {
    std::filesystem::create_directories(shared, error);
    chmod(shared.c_str(), 0755);
    std::filesystem::copy_file(program, copy, error);
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

void ChownTree(const base::FilePath& root, uid_t uid) {
  std::error_code error;
  lchown(root.c_str(), uid, uid);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    lchown(entry.path().c_str(), uid, uid);
  }
}

// Files under `dir` that belong to root.
std::vector<std::string> RootOwnedFiles(const base::FilePath& dir) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) == 0 && st.st_uid == 0) found.push_back(entry.path().string());
  }
  return found;
}

class ElevationEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "crossing the user boundary needs the tests to run as root";
    const group* admins = getgrnam("sudo");
    if (!admins) GTEST_SKIP() << "no \"sudo\" group to make the test user an administrator";
    admin_group_ = admins->gr_gid;
    ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error;
    env_ = std::make_unique<tavrix_test::InstallerEnvironment>("elevation-e2e");
    cdn_ = std::make_unique<tavrix_test::DevCdnProcess>(env_->dir());
  }

  void TearDown() override {
    for (const std::string& path : planted_) unlink(path.c_str());
  }

  base::FilePath dir() const { return env_->dir(); }
  // Where programs the user cannot reach where they were built are copied.
  base::FilePath SharedBin() const { return dir() / "bin"; }
  // The installer as the test user starts it (the copy, as root, runs the
  // same file).
  base::FilePath InstallerProgram() const {
    return RunnableByUser(tavrix_test::BuiltProgram("tavrix-lite-installer"), SharedBin());
  }
  base::FilePath root_data() const { return dir() / "root-data"; }

  // Starts the CDN and hands the run's folders to the user; the launcher
  // (set-user-id root) and the runner stay root's.
  void Prepare(const std::string& setup) {
    std::string error;
    ASSERT_TRUE(cdn_->Start({"--setup", setup}, &error)) << error;
    base::CreateDirectories(dir() / "home");
    base::CreateDirectories(env_->data_home());
    base::CreateDirectories(env_->config_home());
    base::CreateDirectories(env_->registry_root());
    ChownTree(dir(), kUser);
    chmod(dir().c_str(), 0755);

    launcher_ = dir() / "launcher";
    ASSERT_TRUE(std::filesystem::copy_file(tavrix_test::BuiltProgram("tavrix-elevation-launcher"), launcher_));
    ASSERT_EQ(chown(launcher_.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(launcher_.c_str(), 04755), 0);
    // The stub as root records under root-data/ and installs into a
    // registry of its own; as the user it keeps the user's folders.
    runner_ = dir() / "runner.sh";
    const std::string script =
        "#!/bin/sh\nif [ \"$(id -u)\" = 0 ]; then\n  export XDG_DATA_HOME='" + root_data().string() +
        "' TAVRIX_REGISTRY_ROOT='" + (dir() / "root-registry").string() + "'\nfi\nexec '" +
        RunnableByUser(tavrix_test::BuiltProgram("tavrix-stub-setup"), SharedBin()).string() + "' \"$@\"\n";
    ASSERT_TRUE(base::WriteFileAtomically(runner_, script));
    ASSERT_EQ(chmod(runner_.c_str(), 0755), 0);
  }

  std::map<std::string, std::string> MasterEnvironment(const std::string& outcome) const {
    std::map<std::string, std::string> env = env_->Environment();
    for (const auto& [name, value] : cdn_->environment()) env[name] = value;
    env["TAVRIX_DEV_PROCESSOR_ARCHITECTURE"] = "amd64";
    env["TAVRIX_PE_RUNNER"] = runner_.string();
    env["TAVRIX_DEV_ELEVATION_LAUNCHER"] = launcher_.string();
    env["HOME"] = (dir() / "home").string();
    if (!outcome.empty()) env["TAVRIX_TEST_ELEVATION_OUTCOME"] = outcome;
    return env;
  }

  std::vector<std::string> MasterArgv() const {
    return {"/usr/bin/setpriv",
            "--reuid=" + std::to_string(kUser),
            "--regid=" + std::to_string(kUser),
            "--groups=" + std::to_string(admin_group_),
            "--",
            InstallerProgram().string(),
            "--silent",
            "--uac-enabled"};
  }

  // Runs the master to its end: its exit status byte.
  int RunMaster(const std::string& setup, const std::string& outcome = "") {
    Prepare(setup);
    if (HasFatalFailure()) return -1000;
    tavrix_test::RunResult result = tavrix_test::RunProgram(MasterArgv(), MasterEnvironment(outcome));
    output_ = result.output;
    return result.exit_code;
  }

  std::string Log() const { return env_->Log(); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // Waits (a minute at most: a guard, not a measure) until the log has `text`.
  bool WaitForLogLine(const std::string& text) const {
    for (int i = 0; i < 600; ++i) {
      if (Logged(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The statistics targets, percent-decoded.
  std::string StatisticsText() const {
    std::string text;
    for (const base::Json& request : cdn_->RequestsUnder("/stats")) {
      const std::string target = request.value("target", "");
      std::string decoded;
      for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(target[i + 1]) && std::isxdigit(target[i + 2])) {
          decoded.push_back(static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          decoded.push_back(target[i]);
        }
      }
      text += decoded + "\n";
    }
    return text;
  }

  // The statistics request of `stage` (decoded), empty when none was made.
  std::string StageRequest(const std::string& stage) const {
    for (const std::string& line : base::SplitString(StatisticsText(), '\n')) {
      if (line.find("-stage=" + stage) != std::string::npos) return line;
    }
    return {};
  }

  // The user's folders stay the user's: the temp directory (where the log
  // is), the registry store, the data, config and home folders.
  void ExpectNoRootFileInUserFolders() const {
    for (const base::FilePath& folder :
         {env_->temp_dir(), env_->registry_root(), env_->data_home(), env_->config_home(), dir() / "home"}) {
      EXPECT_EQ(RootOwnedFiles(folder), std::vector<std::string>());
    }
  }

  std::string Plant(const std::string& kind) {
    const base::FilePath out = dir() / ("planted-" + kind);
    std::map<std::string, std::string> env = {{"PKEXEC_UID", std::to_string(kUser)},
                                              {"TAVRIX_DEV_SESSION", env_->Environment()["TAVRIX_DEV_SESSION"]}};
    platform::Process child = tavrix_test::StartChild("PlantForeignObject", {out.string(), kind}, env);
    EXPECT_EQ(child.WaitForExit(), 0);
    std::string path;
    base::ReadFileToString(out, &path);
    if (!path.empty()) planted_.push_back(path);
    return path;
  }

  gid_t admin_group_ = 0;
  std::unique_ptr<tavrix_test::InstallerEnvironment> env_;
  std::unique_ptr<tavrix_test::DevCdnProcess> cdn_;
  base::FilePath launcher_;
  base::FilePath runner_;
  std::string output_;
  std::vector<std::string> planted_;
};

TEST_F(ElevationEndToEndTest, GoRunsSetupAsRootFromTheVerifiedBytes) {
  ASSERT_EQ(RunMaster("success"), 0) << output_ << Log();
  tavrix_test::ExpectInOrder(Log(), {
                                        "Lite installer mode.",
                                        "Start installer as admin",
                                        "Verification succeeded: ",
                                        "Started waiting the elevated installer has finished its work.",
                                        "Run: ",
                                        "Setup process exit with code: SUCCESS_EXIT_CODE(0); error: 0",
                                        "RunModule results: success=1 error_code=0",
                                        "The elevated installer has finished, success=1",
                                        "Installer exit with code: 0",
                                    });
  EXPECT_FALSE(Logged("Declined running the installer as admin"));

  // Setup ran once, as root, from the bytes the master verified.
  const std::vector<base::Json> runs = tavrix_test::StubRuns(root_data());
  ASSERT_EQ(runs.size(), 1u) << Log();
  EXPECT_EQ(runs[0].value("archive_sha256", ""), tavrix_test::GetArchives().Sha256("success"));
  const base::Json& switches = runs[0]["switches"];
  EXPECT_EQ(switches.value("source", ""), "lite");
  EXPECT_TRUE(switches.contains("installerdata"));
  EXPECT_TRUE(switches.contains("histogram-download-time"));
  EXPECT_FALSE(switches.contains("disable-uac"));
  EXPECT_TRUE(tavrix_test::StubRuns(env_->data_home()).empty()) << "setup ran unelevated too";

  // Statistics: the elevated launch, and the master's unchanged code (400)
  // counted as setup's success: no error reported.
  EXPECT_NE(StageRequest("setup_exe_launched").find("-uac=1"), std::string::npos) << StatisticsText();
  const std::string exited = StageRequest("setup_exe_exited");
  EXPECT_FALSE(exited.empty()) << StatisticsText();
  EXPECT_EQ(exited.find("-error="), std::string::npos) << exited;
  ExpectNoRootFileInUserFolders();
}

// Setup's exit code 7 in the copy becomes the master's error 5 through
// the shared block; the master's own code stays "nothing done".
TEST_F(ElevationEndToEndTest, SetupErrorsComeBackThroughTheSharedBlock) {
  EXPECT_EQ(RunMaster("exit-7"), platform::ExitStatusByte(Installer::kExitCodeInitial)) << output_ << Log();
  tavrix_test::ExpectInOrder(
      Log(),
      {"Setup process exit with code: SUCCESS_EXIT_CODE(0); error: 7", "RunModule results: success=0 error_code=7",
       "The elevated installer has finished, success=0", "Installer exit with code: 400"});
  ASSERT_EQ(tavrix_test::StubRuns(root_data()).size(), 1u);
  ExpectNoRootFileInUserFolders();
}

// Any process of the user can pose as the master and hand the copy bytes
// of its choosing: the copy, running as root, verifies what it was handed
// and runs only an archive that verifies. A refused archive ends the copy
// with -1 and the general error in the shared block, before setup starts.
TEST_F(ElevationEndToEndTest, TheCopyRunsOnlyHandedOverArchivesThatVerify) {
  struct Case {
    const char* archive;
    bool runs;
  };
  for (const Case& c : {Case{"tampered", false}, Case{"second-cert", false}, Case{"success", true}}) {
    SCOPED_TRACE(c.archive);
    SetUp();
    Prepare("success");
    ASSERT_FALSE(HasFatalFailure());
    const base::FilePath archive = env_->temp_dir() / "qz-handed-over.tmp";
    ASSERT_TRUE(std::filesystem::copy_file(tavrix_test::GetArchives().Path(c.archive), archive));
    ASSERT_EQ(chown(archive.c_str(), kUser, kUser), 0);
    const base::FilePath result_file = dir() / "copy-result";

    platform::LaunchOptions options;
    options.argv = {"/usr/bin/setpriv",
                    "--reuid=" + std::to_string(kUser),
                    "--regid=" + std::to_string(kUser),
                    "--groups=" + std::to_string(admin_group_),
                    "--",
                    RunnableByUser(platform::GetOwnExecutablePath(), SharedBin()).string(),
                    "--tavrix-test-child=PoseAsMaster",
                    archive.string(),
                    result_file.string(),
                    (env_->temp_dir() / "lite_installer.log").string(),
                    InstallerProgram().string()};
    options.set_environment = MasterEnvironment("");
    platform::Process master = platform::LaunchProcess(options);
    ASSERT_TRUE(master.IsValid());
    ASSERT_EQ(master.WaitForExit(), 0) << Log();
    std::string result;
    ASSERT_TRUE(base::ReadFileToString(result_file, &result));
    const std::vector<std::string> fields = base::SplitString(result, ' ');
    ASSERT_EQ(fields.size(), 2u) << result;
    const int exit_code = std::stoi(fields[0]);
    const int shared_error = std::stoi(fields[1]);

    const std::string refused =
        "The browser archive handed over by the master failed verification: " + archive.string();
    const std::vector<base::Json> runs = tavrix_test::StubRuns(root_data());
    if (c.runs) {
      EXPECT_EQ(exit_code, 0) << Log();
      EXPECT_EQ(shared_error, 0);
      EXPECT_FALSE(Logged(refused)) << Log();
      tavrix_test::ExpectInOrder(
          Log(), {"Start installer as admin", "Verifying ", "Run: ", "RunModule results: success=1 error_code=0"});
      ASSERT_EQ(runs.size(), 1u) << Log();
      EXPECT_EQ(runs[0].value("archive_sha256", ""), tavrix_test::GetArchives().Sha256(c.archive));
    } else {
      EXPECT_TRUE(runs.empty()) << "setup ran as root from an archive that does not verify";
      EXPECT_TRUE(platform::SameExitCode(exit_code, -1)) << exit_code;
      EXPECT_EQ(shared_error, Installer::kErrorGeneral);
      EXPECT_FALSE(Logged("Run: "));
      EXPECT_FALSE(Logged("RunModule results:"));
      tavrix_test::ExpectInOrder(Log(), {"Start installer as admin", "Verifying ", refused});
    }
    EXPECT_TRUE(tavrix_test::StubRuns(env_->data_home()).empty());
    ExpectNoRootFileInUserFolders();
  }
}

TEST_F(ElevationEndToEndTest, AFailedDownloadWithdrawsTheWaitingCopy) {
  EXPECT_EQ(RunMaster("status=404"), platform::ExitStatusByte(Installer::kExitCodeModuleNotObtained))
      << output_ << Log();
  // The copy ends on the cancel event (index 1 of its wait) without setup.
  ASSERT_TRUE(WaitForLogLine("Installer started as admin has been unexpectedly synced, wr=1")) << Log();
  EXPECT_FALSE(Logged("RunModule results:"));
  EXPECT_TRUE(tavrix_test::StubRuns(root_data()).empty());
  ExpectNoRootFileInUserFolders();
}

TEST_F(ElevationEndToEndTest, TheCopyEndsWhenItsMasterIsKilled) {
  Prepare("success,bytes-per-second=200");
  ASSERT_FALSE(HasFatalFailure());
  platform::LaunchOptions options;
  options.argv = MasterArgv();
  options.set_environment = MasterEnvironment("");
  platform::Process master = platform::LaunchProcess(options);
  ASSERT_TRUE(master.IsValid());
  ASSERT_TRUE(WaitForLogLine("Start installer as admin")) << Log();
  ASSERT_TRUE(master.Terminate());
  master.WaitForExit();
  // The master's end is index 2 of the copy's wait.
  ASSERT_TRUE(WaitForLogLine("Installer started as admin has been unexpectedly synced, wr=2")) << Log();
  EXPECT_FALSE(Logged("RunModule results:"));
  EXPECT_TRUE(tavrix_test::StubRuns(root_data()).empty());
  ExpectNoRootFileInUserFolders();
}

// The launcher ends before the copy makes contact: 126 is a declined
// prompt (setup then gets "disable-uac"), anything else a failed start;
// either way the click "uac_declined" is reported and setup runs unelevated.
TEST_F(ElevationEndToEndTest, DeclinedAndFailedPromptsInstallUnelevated) {
  struct Case {
    const char* outcome;
    bool disable_uac;
  };
  for (const Case& c : {Case{"decline", true}, Case{"fail", false}}) {
    SCOPED_TRACE(c.outcome);
    SetUp();
    ASSERT_EQ(RunMaster("success", c.outcome), 0) << output_ << Log();
    EXPECT_TRUE(Logged("Declined running the installer as admin")) << Log();
    EXPECT_FALSE(Logged("Start installer as admin"));
    EXPECT_TRUE(tavrix_test::StubRuns(root_data()).empty());
    const std::vector<base::Json> runs = tavrix_test::StubRuns(env_->data_home());
    ASSERT_EQ(runs.size(), 1u) << Log();
    EXPECT_EQ(runs[0]["switches"].contains("disable-uac"), c.disable_uac);
    EXPECT_NE(StatisticsText().find("-clicked_button=uac_declined"), std::string::npos) << StatisticsText();
    EXPECT_NE(StageRequest("setup_exe_launched").find("-uac=0"), std::string::npos) << StatisticsText();
    ExpectNoRootFileInUserFolders();
  }
}

// An object of another user under a name the pair uses is never used: the
// master does not start the copy and installs unelevated; the object stays
// as it was.
TEST_F(ElevationEndToEndTest, ObjectsPlantedByAnotherUserAreRefused) {
  for (const char* kind : {"block", "go", "cancel"}) {
    SCOPED_TRACE(kind);
    SetUp();
    Prepare("success");
    ASSERT_FALSE(HasFatalFailure());
    const std::string planted = Plant(kind);
    ASSERT_FALSE(planted.empty());
    tavrix_test::RunResult result = tavrix_test::RunProgram(MasterArgv(), MasterEnvironment(""));
    EXPECT_EQ(result.exit_code, 0) << result.output << Log();
    EXPECT_TRUE(Logged("Cannot create the objects shared with the elevated installer.")) << Log();
    EXPECT_TRUE(Logged("Declined running the installer as admin"));
    EXPECT_FALSE(Logged("Start installer as admin"));
    EXPECT_TRUE(tavrix_test::StubRuns(root_data()).empty());
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    ExpectNoRootFileInUserFolders();
    unlink(planted.c_str());
  }
}

// Optional: the real pkexec instead of the test launcher. It needs pkexec,
// a running system D-Bus with polkitd, and a polkit rule that lets the
// test user run the installer without a password; the test only runs when
// TAVRIX_TEST_REAL_PKEXEC=1 says the machine is set up so.
TEST_F(ElevationEndToEndTest, RealPkexecOptional) {
  const char* wanted = getenv("TAVRIX_TEST_REAL_PKEXEC");
  if (access("/usr/bin/pkexec", X_OK) != 0) GTEST_SKIP() << "pkexec is not installed";
  if (access("/run/dbus/system_bus_socket", F_OK) != 0) GTEST_SKIP() << "no system D-Bus (and so no polkitd)";
  if (!wanted || std::string(wanted) != "1") {
    GTEST_SKIP() << "set TAVRIX_TEST_REAL_PKEXEC=1 once a polkit rule admits the test user";
  }
  Prepare("success");
  ASSERT_FALSE(HasFatalFailure());
  std::map<std::string, std::string> env = MasterEnvironment("");
  env["TAVRIX_DEV_ELEVATION_LAUNCHER"] = "";
  tavrix_test::RunResult result = tavrix_test::RunProgram(MasterArgv(), env);
  EXPECT_EQ(result.exit_code, 0) << result.output << Log();
  EXPECT_TRUE(Logged("RunModule results: success=1 error_code=0")) << Log();
  ExpectNoRootFileInUserFolders();
}

// The copy's progress reaches the master's window across the boundary:
// the window belongs to the user, the poster is root working for that user.
TEST(ElevatedDelegateForwarderTest, PostsReachTheMastersWindowAcrossTheUserBoundary) {
  if (geteuid() != 0) GTEST_SKIP() << "crossing the user boundary needs the tests to run as root";
  tavrix_test::ScopedTempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), kUser, kUser), 0);
  const base::FilePath handle_file = dir.path() / "handle";
  const base::FilePath record_file = dir.path() / "messages";
  const std::string session = tavrix_test::UniqueName("forwarder");

  platform::LaunchOptions options;
  options.argv = {"/usr/bin/setpriv",
                  "--reuid=" + std::to_string(kUser),
                  "--regid=" + std::to_string(kUser),
                  "--clear-groups",
                  "--",
                  platform::GetOwnExecutablePath().string(),
                  "--tavrix-test-child=RecordWindowMessages",
                  handle_file.string(),
                  record_file.string(),
                  "3"};
  options.set_environment = {{"TAVRIX_DEV_SESSION", session}, {"HOME", dir.path().string()}};
  platform::Process window = platform::LaunchProcess(options);
  ASSERT_TRUE(window.IsValid());
  ASSERT_TRUE(tavrix_test::WaitForFile(handle_file, window));
  std::string handle;
  base::ReadFileToString(handle_file, &handle);

  platform::Process poster = tavrix_test::StartChild(
      "ForwardProgress", {handle}, {{"PKEXEC_UID", std::to_string(kUser)}, {"TAVRIX_DEV_SESSION", session}});
  EXPECT_EQ(poster.WaitForExit(), 0);
  EXPECT_EQ(window.WaitForExit(), 0);
  std::string messages;
  base::ReadFileToString(record_file, &messages);
  // WM_APP+100 (percent), WM_APP+101 (seconds, mode), WM_APP+102 (control).
  EXPECT_EQ(messages, "32868 40 0\n32869 12 1\n32870 212 0\n");
}

}  // namespace
