// End-to-end checks of the entry: the built installer runs as a real
// process with its own private temp folder and object namespace, and the
// test reads its exit code and log file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "base/file_util.h"
#include "driver/run_sequence.h"
#include "platform/exit_code.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/shared_cell.h"
#include "tests/support/test_support.h"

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
  base::CreateDirectories(dir.path() / "tmp");
  return {
      {"TMPDIR", (dir.path() / "tmp").string() + "/"},
      {"TAVRIX_REGISTRY_ROOT", (dir.path() / "registry").string()},
      {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
      {"XDG_DATA_HOME", (dir.path() / "data").string()},
      {"TAVRIX_DEV_SESSION", session + "-" + std::to_string(platform::GetCurrentProcessId())},
      {"TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE", "unavailable"},
      // The setup archive's origin is a closed loopback port: a silent run
      // fails its download at once, without pauses between attempts.
      {"TAVRIX_DEV_ORIGIN_DOWNLOAD", "https://127.0.0.1:1"},
      {"TAVRIX_DEV_RETRY_DELAY_MS", "0"},
  };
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

TEST(RunSequenceTest, UnusableLogFolderLosesTheLogButNotTheRun) {
  ScopedTempDir dir;
  auto env = IsolatedEnv(dir, "no-log");
  std::ofstream(dir.path() / "a-file") << "x";
  env["TMPDIR"] = (dir.path() / "a-file" / "sub").string() + "/";
  auto run = RunProgram({BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env);
  // Without a temporary directory there is no archive file: code 400.
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(400)) << run.output;
}

}  // namespace

namespace {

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
