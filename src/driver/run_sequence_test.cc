// End-to-end checks of the entry: the built installer runs as a real
// process with its own private temp folder and object namespace, and the
// test reads its exit code and log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "driver/run_sequence.h"
#include "platform/digest.h"
#include "platform/exit_code.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/shared_cell.h"
#include "support/file_logger.h"
#include "tests/support/child_process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/named_event_object.h"
#include "tests/support/test_support.h"
#include "ui/ui_strings.h"

namespace {

using tavrix_test::BuiltProgram;
using tavrix_test::RunProgram;
using tavrix_test::ScopedTempDir;

std::string ReadLog(const base::FilePath& temp_dir) {
  std::string text;
  base::ReadFileToString(temp_dir / "lite_installer.log", &text);
  return text;
}

// Environment of an isolated installer run: its own temp folder (log),
// registry root and named-object session, so tests may run side by side.
std::map<std::string, std::string> IsolatedEnv(const ScopedTempDir& dir, const std::string& session) {
  std::map<std::string, std::string> env = tavrix_test::IsolatedInstallerEnvironment(dir.path(), session);
  // A silent run fails its download at once, without pauses between
  // attempts.
  env["TAVRIX_DEV_ORIGIN_DOWNLOAD"] = tavrix_test::kUnreachableOrigin;
  return env;
}

// The exit code of a silent run that could not download the archive.
constexpr int kSilentExit = 401;

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

TEST(RunSequenceTest, SilentRunLogsEveryStepAndExitsWithTheInstallerCode) {
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "silent-run");
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env);
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << run.output;

  const std::string log = ReadLog(dir.path() / "tmp");
  ASSERT_FALSE(log.empty());
  const std::regex first_line(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d{2,}:\d{2,} INFO: -------------------------------------- Start install\. \(wWinMain:\d+\)\n)");
  EXPECT_TRUE(std::regex_search(log, first_line)) << log;

  // The lines of a silent run, in this order.
  const std::string expected[] = {
      "INFO: Runned in secure environment. (wWinMain:",
      "INFO: Lite installer mode. (wWinMain:",
      "INFO: Installer process id: ",
      "INFO: Temporary path is: " + (dir.path() / "tmp").string() + "/ (wWinMain:",
      "INFO: Installing in silent mode. (wWinMain:",
      "INFO: Installer exit with code: 401 (wWinMain:",
  };
  size_t pos = 0;
  for (const std::string& line : expected) {
    size_t found = log.find(line, pos);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    pos = found;
  }
}

TEST(RunSequenceTest, SilentSwitchIsRecognisedInEveryForm) {
  for (const char* arg : {"--silent", "-SILENT", "/Silent", "--silent=anything", "--semi-silent"}) {
    ScopedTempDir dir;
    auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), arg}, IsolatedEnv(dir, "silent-forms"));
    EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << arg;
    EXPECT_NE(ReadLog(dir.path() / "tmp").find("Installing in silent mode."), std::string::npos) << arg;
  }
}

TEST(RunSequenceTest, InteractiveRoleWithoutWindowEndsAsCancelled) {
  ScopedTempDir dir;
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string()}, IsolatedEnv(dir, "interactive"));
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(500)) << run.output;
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_NE(log.find("INFO: User cancelled installation. (wWinMain:"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Installer exit with code: 500"), std::string::npos) << log;
}

// A child of the test program plays the running master: it holds the
// single-instance mutex and publishes its id in the installer's cell.
TAVRIX_TEST_CHILD(HoldInstallerMutex) {
  setenv("TAVRIX_DEV_SESSION", (args.at(1) + "-" + std::to_string(getppid())).c_str(), 1);
  auto mutex = platform::NamedMutex::Create(kSingleInstanceMutexName);
  if (!mutex || mutex->Lock(0) == platform::LockResult::kNotLocked) return 2;
  auto cell = platform::SharedCell::Open(args.at(0), kMasterProcessIdCellName);
  if (!cell) return 3;
  cell->Store(platform::GetCurrentProcessId());
  std::ofstream(args.at(2)) << "ready";
  std::this_thread::sleep_for(std::chrono::seconds(30));  // killed by the test
  return 0;
}

TEST(RunSequenceTest, SecondInstanceExits600AndNamesTheMaster) {
  ScopedTempDir dir;
  const std::string session = "second-instance";
  const base::FilePath ready = dir.path() / "ready";
  platform::Process master = tavrix_test::StartChild(
      "HoldInstallerMutex", {BuiltProgram("tavrix-lite-installer").string(), session, ready.string()});
  ASSERT_TRUE(master.IsValid());
  for (int i = 0; i < 500 && !base::PathExists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(base::PathExists(ready));

  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, IsolatedEnv(dir, session));
  master.Terminate();
  master.WaitForExit();

  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(600)) << run.output;
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_NE(log.find("INFO: Another installer instance is already running. (wWinMain:"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Master installer process id: " + std::to_string(master.pid()) + " (wWinMain:"),
            std::string::npos)
      << log;
  // It changes nothing else: no closing line of a finished run.
  EXPECT_EQ(log.find("Installer exit with code"), std::string::npos) << log;
  EXPECT_EQ(log.find("Temporary path is"), std::string::npos) << log;
}

TEST(RunSequenceTest, MasterThatDiedLeavesTheMutexToTheNextRun) {
  ScopedTempDir dir;
  const std::string session = "abandoned-master";
  const base::FilePath ready = dir.path() / "ready";
  platform::Process master = tavrix_test::StartChild(
      "HoldInstallerMutex", {BuiltProgram("tavrix-lite-installer").string(), session, ready.string()});
  for (int i = 0; i < 500 && !base::PathExists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  master.Terminate();
  master.WaitForExit();

  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, IsolatedEnv(dir, session));
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << run.output;
}

TEST(RunSequenceTest, BringProcessWindowToTopWithIdZeroLogsItsError) {
  // The master id cell of a fresh session is 0: a second instance whose
  // mutex holder never published an id reports the wrong id.
  ScopedTempDir dir;
  const std::string session = "zero-master";
  auto mutex_holder = tavrix_test::StartChild("HoldMutexOnly", {session, (dir.path() / "ready").string()});
  for (int i = 0; i < 500 && !base::PathExists(dir.path() / "ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, IsolatedEnv(dir, session));
  mutex_holder.Terminate();
  mutex_holder.WaitForExit();
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(600));
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_NE(log.find("INFO: Master installer process id: 0 (wWinMain:"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(ERROR: Failed to bring process window to top: wrong process id - \d+, [^\n]*\(lite_installer::BringProcessWindowToTop:\d+\))")))
      << log;
}

TAVRIX_TEST_CHILD(HoldMutexOnly) {
  setenv("TAVRIX_DEV_SESSION", (args.at(0) + "-" + std::to_string(getppid())).c_str(), 1);
  auto mutex = platform::NamedMutex::Create(kSingleInstanceMutexName);
  if (!mutex || mutex->Lock(0) == platform::LockResult::kNotLocked) return 2;
  std::ofstream(args.at(1)) << "ready";
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return 0;
}

TEST(RunSequenceTest, CheckTheInterfaceAnswersBeforeAnythingElse) {
  for (const auto& [answer, code] : {std::pair{"unavailable", 701}, std::pair{"available", 700}}) {
    ScopedTempDir dir;
    auto env = IsolatedEnv(dir, "check-interface");
    env["TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE"] = answer;
    // A shared object beside the executable does not matter for this command.
    auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--check-the-interface"}, env);
    EXPECT_EQ(run.exit_code, platform::ExitStatusByte(code)) << run.output;
    const std::string log = ReadLog(dir.path() / "tmp");
    EXPECT_NE(log.find("INFO: Handled non install cmd line option by win10 default browser helper, ret code: " +
                       std::to_string(code) + " (wWinMain:"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Lite installer mode."), std::string::npos) << log;
  }
}

TEST(RunSequenceTest, ProcessorWithoutSse3Exits404WithoutMessageInSilentMode) {
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "cpu");
  env["TAVRIX_DEV_CPU_FEATURES"] = "sse2";
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env);
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(404));
  EXPECT_EQ(run.output, "");  // no message in silent mode
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(ERROR: CPU is not supported - \d+, [^\n]*\(wWinMain:\d+\)\n)"))) << log;
  EXPECT_EQ(log.find("Installer exit with code"), std::string::npos) << log;

  auto interactive = RunProgram({BuiltProgram("tavrix-lite-installer").string()}, env);
  EXPECT_EQ(interactive.exit_code, platform::ExitStatusByte(404));
  EXPECT_NE(interactive.output.find("SSE3"), std::string::npos) << interactive.output;
}

// The texts of the message boxes in the language of the locale, printed
// to standard error when no window toolkit can run (no display here).
std::string Utf8String(int id, uint16_t language) {
  const std::u16string text = lite_installer::LoadUiString(id, language);
  return base::UTF16ToUTF8(text);
}

struct LocaleCase {
  const char* locale;
  uint16_t language;
};
constexpr LocaleCase kLocales[] = {{"en_US.UTF-8", 1033}, {"ru_RU.UTF-8", 1049}, {"de_DE.UTF-8", 1031}};

std::map<std::string, std::string> HeadlessEnv(const ScopedTempDir& dir, const std::string& session,
                                               const char* locale) {
  auto env = IsolatedEnv(dir, session);
  env["LC_ALL"] = locale;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env[name] = "";
  return env;
}

TEST(RunSequenceTest, ProcessorMessageNamesTheMissingFeatureInTheLocalesLanguage) {
  for (const LocaleCase& c : kLocales) {
    ScopedTempDir dir;
    auto env = HeadlessEnv(dir, "cpu-text", c.locale);
    for (const auto& [features, reason] : {std::pair{"sse2", 484}, std::pair{"sse3", 483}, std::pair{"none", 484}}) {
      env["TAVRIX_DEV_CPU_FEATURES"] = features;
      auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string()}, env);
      EXPECT_EQ(run.exit_code, platform::ExitStatusByte(404)) << c.locale << " " << features;
      EXPECT_EQ(run.output, Utf8String(481, c.language) + "\n" + Utf8String(482, c.language) + "\n" +
                                Utf8String(reason, c.language) + "\n")
          << c.locale << " " << features;
    }
  }
}

// A file system of 1 MiB as the user's data folder: too little space.
class SmallDataFolder {
 public:
  explicit SmallDataFolder(const base::FilePath& path) : path_(path) {
    base::CreateDirectories(path_);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDataFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  base::FilePath path_;
  bool mounted_ = false;
};

TEST(RunSequenceTest, TooLittleDiskSpaceShowsTheNoticeInTheLocalesLanguageAndExits403) {
  for (const LocaleCase& c : kLocales) {
    ScopedTempDir dir;
    SmallDataFolder data(dir.path() / "data");
    if (!data.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    auto env = HeadlessEnv(dir, "disk-space", c.locale);
    auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string()}, env);
    EXPECT_EQ(run.exit_code, platform::ExitStatusByte(403)) << c.locale << run.output;
    EXPECT_EQ(run.output, Utf8String(471, c.language) + "\n" + Utf8String(472, c.language) + "\n") << c.locale;
    const std::string log = ReadLog(dir.path() / "tmp");
    EXPECT_NE(log.find("Installer exit with code: 403 (wWinMain:"), std::string::npos) << log;

    // The silent role does not look at the free space.
    auto silent = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env);
    EXPECT_EQ(silent.exit_code, platform::ExitStatusByte(kSilentExit)) << silent.output;
  }
}

TEST(RunSequenceTest, RedirectedLoaderRelaunchesAPrivateCopy) {
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "relaunch");
  env["LD_LIBRARY_PATH"] = (dir.path() / "planted").string();
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env);
  // The copy ran the silent role; this process exits with its code.
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << run.output;
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_EQ(Count(log, "Start install."), 2) << log;
  EXPECT_EQ(Count(log, "Runned in secure environment."), 1) << log;
  EXPECT_EQ(Count(log, "Installer exit with code: 401"), 1) << log;
  // The private copy and its folder are gone.
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "tmp"))
    if (entry.is_directory()) ++leftovers;
  EXPECT_EQ(leftovers, 0);
}

std::vector<std::string> RelaunchFolders(const base::FilePath& temp) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind("tavrix-relaunch-", 0) == 0) names.push_back(name);
  }
  return names;
}

// True once `pid` has ended (gone, or a zombie nobody has reaped yet).
bool Ended(int pid) {
  std::string stat;
  if (!base::ReadFileToString(base::FilePath("/proc/" + std::to_string(pid) + "/stat"), &stat)) return true;
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

TEST(RunSequenceTest, ARelaunchFolderWhoseProcessesDiedGoesAtTheNextStart) {
  ScopedTempDir dir;
  const base::FilePath temp = dir.path() / "tmp";
  auto env = IsolatedEnv(dir, "relaunch-orphan");
  env["TAVRIX_DEV_RETRY_DELAY_MS"] = "60000";  // the copy pauses after its first attempt
  env["LD_LIBRARY_PATH"] = (dir.path() / "planted").string();
  base::CreateDirectories(temp / "tavrix-unrelated");

  // The parent relaunches a copy, which then waits between two attempts.
  platform::LaunchOptions options;
  options.argv = {BuiltProgram("tavrix-lite-installer").string(), "--silent"};
  options.set_environment = env;
  platform::Process parent = platform::LaunchProcess(options);
  ASSERT_TRUE(parent.IsValid());
  std::smatch match;
  std::string log;
  const std::regex copy_id(R"(INFO: Installer process id: (\d+) )");
  for (int i = 0; i < 1000 && !std::regex_search(log = ReadLog(temp), match, copy_id); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(match.empty()) << log;
  const int copy_pid = std::stoi(match[1].str());
  ASSERT_EQ(RelaunchFolders(temp).size(), 1u);

  // The parent dies; the copy runs on, and a new start leaves its folder
  // alone (and exits 600: the copy holds the single-instance mutex).
  parent.Terminate();
  parent.WaitForExit();
  const auto clean_env = IsolatedEnv(dir, "relaunch-orphan");
  EXPECT_EQ(RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, clean_env).exit_code,
            platform::ExitStatusByte(600));
  EXPECT_EQ(RelaunchFolders(temp).size(), 1u);

  // Once the copy has ended too, the next start removes the folder, and
  // nothing else.
  kill(copy_pid, SIGKILL);
  for (int i = 0; i < 500 && !Ended(copy_pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Ended(copy_pid));
  EXPECT_EQ(RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, clean_env).exit_code,
            platform::ExitStatusByte(kSilentExit));
  EXPECT_TRUE(RelaunchFolders(temp).empty());
  EXPECT_TRUE(base::PathExists(temp / "tavrix-unrelated"));
}

TEST(RunSequenceTest, SharedObjectBesideACopyThatCannotRelaunchExitsMinus200) {
  struct Case {
    std::vector<std::string> switches;
    bool redirect_loader;
    int expected;
  } cases[] = {
      {{"--spawned_in_protected_dir", "--silent"}, false, -200},
      {{"--run-as-admin"}, true, -200},
      // An elevated copy with a clean loader is not checked.
      {{"--run-as-admin"}, false, -1},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const base::FilePath copy = dir.path() / "tavrix-lite-installer";
    ASSERT_TRUE(base::CopyFile(BuiltProgram("tavrix-lite-installer"), copy));
    std::ofstream(dir.path() / "libplanted.so") << "not a library";
    auto env = IsolatedEnv(dir, "dll-check");
    if (c.redirect_loader) env["LD_LIBRARY_PATH"] = (dir.path() / "planted").string();
    std::vector<std::string> argv{copy.string()};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    auto run = RunProgram(argv, env);
    EXPECT_EQ(run.exit_code, platform::ExitStatusByte(c.expected)) << c.switches[0] << "\n" << run.output;
    if (c.expected == -200) {
      EXPECT_NE(ReadLog(dir.path() / "tmp").find("INFO: Exiting, DLL files found in working directory (wWinMain:"),
                std::string::npos);
    }
  }
}

TEST(RunSequenceTest, HostileCommandLinesNeverCrash) {
  const std::vector<std::vector<std::string>> lines = {
      {"--silent", "\xff\xfe\x80garbage", "--=", "-", "/", "--", "--brand-name=\xc3\x28"},
      {"--silent", std::string(100000, 'a'), "--" + std::string(5000, 'x') + "=" + std::string(5000, '"')},
      {"--silent", "--lang", "--semi-silent=1", "--SILENT=\\\\\"\""},
  };
  for (const auto& extra : lines) {
    ScopedTempDir dir;
    std::vector<std::string> argv{BuiltProgram("tavrix-lite-installer").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto run = RunProgram(argv, IsolatedEnv(dir, "hostile"));
    EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << run.output;
  }
}

// With no usable temporary directory (here the only private one is too
// long for the query) the run goes on: the log is the bare file name in
// the current directory, as the logger's contract says, but nothing else
// is written there: the packages configure the run from memory, and with
// nowhere to put the archive the installer ends with 400.
TEST(RunSequenceTest, WithoutATemporaryDirectoryNothingButTheLogLandsInTheCurrentDirectory) {
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "no-temp");
  const base::FilePath too_long = dir.path() / std::string(200, 'd') / std::string(60, 'e');
  ASSERT_TRUE(base::CreateDirectories(too_long));
  env["TMPDIR"] = too_long.string() + "/";
  const base::FilePath cwd = dir.path() / "cwd";
  ASSERT_TRUE(base::CreateDirectories(cwd));
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent", "--distr-info-params=a=1"}, env,
                        cwd);
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(400)) << run.output;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(cwd)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"lite_installer.log"});
  EXPECT_TRUE(std::filesystem::is_empty(too_long));
  const std::string log = ReadLog(cwd);
  EXPECT_NE(log.find("INFO: Brand package path:  (BrandPackageInfo::GetInfo:"), std::string::npos) << log;
}

// A shared sticky folder in TMPDIR (one anybody can write) is passed over:
// files another user planted there under the installer's fixed names are
// neither used nor handed over, and the next private choice serves.
TEST(RunSequenceTest, SharedTmpdirWithPlantedFilesIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "shared-tmpdir");
  const base::FilePath shared = dir.path() / "shared";
  ASSERT_TRUE(base::CreateDirectories(shared));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::vector<std::string> names = {"BrandFile", "PartnerFile", "distrib_info", "lite_installer.log"};
  std::vector<std::string> planted;
  for (const std::string& name : names) planted.push_back((shared / name).string());
  platform::Process planter = tavrix_test::StartChild("SquatAsNobody", planted);
  ASSERT_EQ(planter.WaitForExit(), 4);  // planted, nothing asked inside
  env["TMPDIR"] = shared.string() + "/";
  env["XDG_RUNTIME_DIR"] = (dir.path() / "tmp").string();

  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent", "--distr-info-params=a=1"}, env);
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << run.output;
  const std::string temp = (dir.path() / "tmp").string() + "/";
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_NE(log.find("INFO: Temporary path is: " + temp + " (wWinMain:"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Brand package path: " + temp + "BrandFile ("), std::string::npos) << log;
  for (const std::string& name : {"BrandFile", "PartnerFile", "distrib_info"}) {
    EXPECT_TRUE(base::PathExists(dir.path() / "tmp" / name)) << name;
  }
  for (const std::string& path : planted) {
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, 65534u) << path;
    EXPECT_EQ(st.st_size, 4096) << path;  // untouched
  }
}

}  // namespace

namespace {

// args: paths to plant as another local user (nobody), then "--inside" and a
// path in this user's object directory. Exit 0 when every path was planted
// and the one inside was refused.
TAVRIX_TEST_CHILD(SquatAsNobody) {
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 1;
  const auto inside = std::find(args.begin(), args.end(), "--inside");
  for (auto it = args.begin(); it != inside; ++it) {
    const int fd = open(it->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
    close(fd);
  }
  if (inside == args.end() || inside + 1 == args.end()) return 4;
  const int fd = open((inside + 1)->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 && errno == EACCES ? 0 : 3;
}

// Another local user can create files under any name in the shared
// /dev/shm. Taking the names where the objects of this user's runs were
// kept (single-instance mutex, log mutex, master process id cell) and
// trying to add one to the user's own object directory must not stop a
// run, hold its log or feed it a master id.
TEST(RunSequenceTest, NamedObjectsCannotBeSquattedByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  ScopedTempDir dir;
  const std::string session_name = "squatted";
  auto env = IsolatedEnv(dir, session_name);
  const std::string session = env.at("TAVRIX_DEV_SESSION");
  const base::FilePath installer = BuiltProgram("tavrix-lite-installer");
  struct stat exe;
  ASSERT_EQ(stat(installer.c_str(), &exe), 0);
  const base::FilePath log_path = dir.path() / "tmp" / "lite_installer.log";
  // The names a predictable scheme in /dev/shm gives these objects.
  auto shm_name = [&](const std::string& kind, const std::string& key) {
    return "/dev/shm/tavrix-" + std::to_string(geteuid()) + "-" + kind + "-" +
           platform::SHA256HexDigest(session + '\0' + key).substr(0, 32);
  };
  const std::vector<std::string> planted = {
      shm_name("mutex", kSingleInstanceMutexName),
      shm_name("mutex", corupdater::FileLogger::MutexNameForPath(log_path)),
      shm_name("cell", std::to_string(exe.st_dev) + ":" + std::to_string(exe.st_ino) + ":" + kMasterProcessIdCellName),
  };
  const base::FilePath own = tavrix_test::UserObjectDirectory();
  ASSERT_FALSE(own.empty());
  std::vector<std::string> args = planted;
  args.push_back("--inside");
  args.push_back((own / "mutex-planted").string());
  platform::Process squatter = tavrix_test::StartChild("SquatAsNobody", args);
  const std::optional<int> squatted = squatter.WaitForExit();
  auto run = RunProgram({installer.string(), "--silent"}, env);
  for (const std::string& path : planted) unlink(path.c_str());
  ASSERT_EQ(squatted, 0);

  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(kSilentExit)) << run.output;
  const std::string log = ReadLog(dir.path() / "tmp");
  EXPECT_EQ(log.find("Another installer instance is already running."), std::string::npos) << log;
  EXPECT_EQ(log.find("LOGGING: Failed to lock log file"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Installer exit with code: " + std::to_string(kSilentExit)), std::string::npos) << log;
}

// A pipe where the user id or the log is read or written must not hold the
// run: the installer is a real process here and must end on its own.
TEST(RunSequenceTest, PipeAtTheUserIdOrLogPathDoesNotStallTheRun) {
  struct Case {
    const char* what;
    const char* relative_path;
    bool link;  // a symbolic link to a file of the user's instead of a pipe
  };
  for (const Case& c : {Case{"user id", "config/Tavrix/ui", false}, Case{"log", "tmp/lite_installer.log", false},
                        Case{"link at the log", "tmp/lite_installer.log", true}}) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    auto env = IsolatedEnv(dir, std::string("pipe-") + c.what);
    const base::FilePath fifo = dir.path() / c.relative_path;
    const base::FilePath victim = dir.path() / "victim";
    ASSERT_TRUE(base::CreateDirectories(fifo.parent_path()));
    if (c.link) {
      ASSERT_TRUE(base::WriteFileAtomically(victim, "precious"));
      ASSERT_EQ(symlink(victim.c_str(), fifo.c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }

    platform::LaunchOptions options;
    options.argv = {BuiltProgram("tavrix-lite-installer").string(), "--silent"};
    options.set_environment = env;
    platform::Process run = platform::LaunchProcess(options);
    ASSERT_TRUE(run.IsValid());
    // A minute guards against a hung test; the run takes well under a second.
    std::optional<int> code = run.WaitForExit(60000);
    if (!code) {
      run.Terminate();
      run.WaitForExit();
    }
    ASSERT_TRUE(code.has_value()) << "the installer waited on the pipe";
    EXPECT_EQ(*code, platform::ExitStatusByte(kSilentExit));

    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    if (c.link) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      std::string content;
      ASSERT_TRUE(base::ReadFileToString(victim, &content));
      EXPECT_EQ(content, "precious");  // the log did not follow the link
    } else if (std::string(c.what) == "user id") {
      // Refused as unreadable (before the log exists: the crash reporter
      // asks first); with no marker a new id replaces the pipe.
      EXPECT_TRUE(S_ISREG(st.st_mode));
    } else {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));  // nothing was written through it or in its place
    }
  }
}

TEST(RunSequenceTest, FirstRunCreatesTheUserIdAndLaterRunsReuseIt) {
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "user-id");
  const base::FilePath id_file = dir.path() / "config" / "Tavrix" / "ui";

  ASSERT_EQ(RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env).exit_code,
            platform::ExitStatusByte(kSilentExit));
  std::string first;
  ASSERT_TRUE(base::ReadFileToString(id_file, &first));
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << first;
  auto marker = RunProgram({"/usr/bin/sqlite3", "-readonly", (dir.path() / "registry" / "hkcu.sqlite").string(),
                            "SELECT key_path, value_name, type, data FROM registry WHERE value_name LIKE 'UICreated_%'"});
  EXPECT_NE(marker.output.find("Software\\AppDataLow\\Tavrix|UICreated_"), std::string::npos) << marker.output;
  EXPECT_NE(marker.output.find("|REG_DWORD|1"), std::string::npos) << marker.output;

  ASSERT_EQ(RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env).exit_code,
            platform::ExitStatusByte(kSilentExit));
  std::string second;
  ASSERT_TRUE(base::ReadFileToString(id_file, &second));
  EXPECT_EQ(first, second);
}

}  // namespace
