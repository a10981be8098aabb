#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

TAVRIX_TEST_CHILD(ExitWith) { return std::stoi(args.at(0)); }

TAVRIX_TEST_CHILD(RaiseSignal) {
  raise(std::stoi(args.at(0)));
  return 99;
}

TAVRIX_TEST_CHILD(SleepLong) {
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}

// Writes its arguments as GetOwnArguments() reads them, NUL-terminated.
TAVRIX_TEST_CHILD(ReportArguments) {
  std::string text;
  for (const std::string& argument : GetOwnArguments()) {
    text += argument;
    text.push_back('\0');
  }
  return base::WriteFileAtomically(args.at(0), text) ? 0 : 1;
}

// Writes "NAME=value" or "NAME unset" for each named variable, one a line.
TAVRIX_TEST_CHILD(ReportEnvironment) {
  std::string text;
  for (size_t i = 1; i < args.size(); ++i) {
    const char* value = getenv(args[i].c_str());
    text += value ? args[i] + "=" + value : args[i] + " unset";
    text += "\n";
  }
  return base::WriteFileAtomically(args.at(0), text) ? 0 : 1;
}

TAVRIX_TEST_CHILD(ReportWorkingDirectory) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return 1;
  return base::WriteFileAtomically(args.at(0), buffer) ? 0 : 1;
}

// Exit 0 when every descriptor named in args is closed, else the first
// open one; 3 open standard streams are expected.
TAVRIX_TEST_CHILD(CheckDescriptorsClosed) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) return 100 + fd;
  }
  for (const std::string& arg : args) {
    int fd = std::stoi(arg);
    if (fcntl(fd, F_GETFD) >= 0) return fd;
  }
  return 0;
}

// Exit 0 when SIGPIPE is at its default action and SIGUSR1 is not blocked.
TAVRIX_TEST_CHILD(CheckSignalState) {
  struct sigaction action;
  if (sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) return 1;
  sigset_t mask;
  if (sigprocmask(SIG_BLOCK, nullptr, &mask) != 0 || sigismember(&mask, SIGUSR1)) return 2;
  return 0;
}

LaunchOptions ChildOptions(const std::string& name, const std::vector<std::string>& args) {
  LaunchOptions options;
  options.argv = {GetOwnExecutablePath().string(), "--tavrix-test-child=" + name};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return options;
}

std::string ReadFile(const base::FilePath& path) {
  std::string text;
  EXPECT_TRUE(base::ReadFileToString(path, &text)) << path;
  return text;
}

TEST(ProcessTest, ExitCodeIsStatusByteOrMinusSignal) {
  struct Case {
    const char* child;
    std::string arg;
    int expected;
  };
  const Case cases[] = {
      {"ExitWith", "0", 0},
      {"ExitWith", "7", 7},
      {"ExitWith", "255", 255},
      {"ExitWith", "600", 600 & 0xFF},  // only the low byte crosses
      {"ExitWith", "-1", 255},
      {"RaiseSignal", std::to_string(SIGKILL), -SIGKILL},
      {"RaiseSignal", std::to_string(SIGTERM), -SIGTERM},
  };
  for (const Case& c : cases) {
    Process child = tavrix_test::StartChild(c.child, {c.arg});
    ASSERT_TRUE(child.IsValid()) << c.child << " " << c.arg;
    EXPECT_EQ(child.WaitForExit(), c.expected) << c.child << " " << c.arg;
  }
}

TEST(ProcessTest, WaitTimesOutThenTerminateEndsTheChild) {
  Process child = tavrix_test::StartChild("SleepLong", {});
  ASSERT_TRUE(child.IsValid());
  errno = 0;
  EXPECT_EQ(child.WaitForExit(20), std::nullopt);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(child.WaitForExit(0), std::nullopt);
  EXPECT_TRUE(ProcessExists(static_cast<uint32_t>(child.pid())));

  EXPECT_TRUE(child.Terminate());
  EXPECT_EQ(child.WaitForExit(), -SIGKILL);
  // The code stays readable; the id is no longer ours to signal.
  EXPECT_EQ(child.WaitForExit(0), -SIGKILL);
  EXPECT_FALSE(child.Terminate());
}

// A Process without a pidfd (an older kernel) waits by polling.
TEST(ProcessTest, WaitWithoutPidfdPolls) {
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char byte;
    _exit(read(go[0], &byte, 1) == 1 ? 42 : 1);
  }
  close(go[0]);
  Process child(pid, -1);
  EXPECT_EQ(child.WaitForExit(10), std::nullopt);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  EXPECT_EQ(child.WaitForExit(60000), 42);
  EXPECT_EQ(child.WaitForExit(), 42);
}

// Waiting and reading the exit code are two steps (WaitForSingleObject,
// GetExitCodeProcess): a running child has no code yet, an ended one keeps
// its code, and one the system reaped on its own (this process ignoring
// SIGCHLD) ends the wait but leaves no code to read.
TEST(ProcessTest, WaitAndExitCodeAreTwoSteps) {
  struct Case {
    const char* name;
    bool pidfd;
    bool ignore_sigchld;
  } cases[] = {
      {"pidfd", true, false},
      {"polling", false, false},
      {"reaped by the system", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (c.ignore_sigchld) ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char byte;
      _exit(read(go[0], &byte, 1) == 1 ? 42 : 1);
    }
    close(go[0]);
    Process child(pid, c.pidfd ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1);
    errno = 0;
    EXPECT_EQ(child.GetExitCode(), std::nullopt);
    EXPECT_EQ(errno, EAGAIN) << "still running";
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    EXPECT_TRUE(child.Wait(60000));
    if (c.ignore_sigchld) {
      errno = 0;
      EXPECT_EQ(child.GetExitCode(), std::nullopt);
      EXPECT_EQ(errno, ECHILD);
      sigaction(SIGCHLD, &previous, nullptr);
    } else {
      EXPECT_EQ(child.GetExitCode(), 42);
      EXPECT_EQ(child.GetExitCode(), 42) << "kept";
      EXPECT_TRUE(child.Wait(0));
    }
  }
}

TEST(ProcessTest, MovedProcessKeepsTheChild) {
  Process child = tavrix_test::StartChild("ExitWith", {"3"});
  Process moved(std::move(child));
  EXPECT_FALSE(child.IsValid());
  EXPECT_EQ(child.WaitForExit(0), std::nullopt);
  Process assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.WaitForExit(), 3);
}

TEST(ProcessTest, ArgumentsReachTheChildIntact) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath out = dir.path() / "args";
  const std::vector<std::string> args = {
      out.string(), "", "two words", "quote\"and\\slash", "\xD0\xB4\xD0\xB0", "--switch=value", "trailing "};
  Process child = tavrix_test::StartChild("ReportArguments", args);
  ASSERT_TRUE(child.IsValid());
  ASSERT_EQ(child.WaitForExit(), 0);

  std::string expected = GetOwnExecutablePath().string() + '\0' + "--tavrix-test-child=ReportArguments" + '\0';
  for (const std::string& arg : args) expected += arg + '\0';
  EXPECT_EQ(ReadFile(out), expected);
}

TEST(ProcessTest, EnvironmentEditsReachTheChild) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath out = dir.path() / "env";
  ScopedEnvironment kept("TAVRIX_TEST_KEPT", "kept value");
  ScopedEnvironment removed("TAVRIX_TEST_REMOVED", "should vanish");
  ScopedEnvironment replaced("TAVRIX_TEST_REPLACED", "old");
  ScopedEnvironment absent("TAVRIX_TEST_ADDED", std::nullopt);

  LaunchOptions options = ChildOptions("ReportEnvironment", {out.string(), "TAVRIX_TEST_KEPT", "TAVRIX_TEST_REMOVED",
                                                             "TAVRIX_TEST_REPLACED", "TAVRIX_TEST_ADDED"});
  options.unset_environment = {"TAVRIX_TEST_REMOVED"};
  options.set_environment = {{"TAVRIX_TEST_REPLACED", "new"}, {"TAVRIX_TEST_ADDED", "a=b c"}};
  Process child = LaunchProcess(options);
  ASSERT_TRUE(child.IsValid());
  ASSERT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(out),
            "TAVRIX_TEST_KEPT=kept value\n"
            "TAVRIX_TEST_REMOVED unset\n"
            "TAVRIX_TEST_REPLACED=new\n"
            "TAVRIX_TEST_ADDED=a=b c\n");
  // Our own environment is untouched.
  EXPECT_STREQ(getenv("TAVRIX_TEST_REMOVED"), "should vanish");
  EXPECT_STREQ(getenv("TAVRIX_TEST_REPLACED"), "old");
}

TEST(ProcessTest, WorkingDirectoryAndRelativeProgram) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath work = dir.path() / "work dir";
  ASSERT_TRUE(base::CreateDirectories(work));
  const base::FilePath out = dir.path() / "cwd";

  // The program named relative to our directory still starts although the
  // child changes to another one first.
  LaunchOptions options = ChildOptions("ReportWorkingDirectory", {out.string()});
  options.argv[0] = std::filesystem::relative(GetOwnExecutablePath()).string();
  ASSERT_NE(options.argv[0].front(), '/');
  options.working_directory = work;
  Process child = LaunchProcess(options);
  ASSERT_TRUE(child.IsValid()) << std::strerror(errno);
  ASSERT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(base::FilePath(ReadFile(out)), std::filesystem::canonical(work));
}

TEST(ProcessTest, ChildInheritsOnlyStandardDescriptors) {
  // Descriptors opened without close-on-exec, as a careless library would.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int file_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(file_fd, 0);
  int high_fd = fcntl(file_fd, F_DUPFD, 200);
  ASSERT_GE(high_fd, 200);

  Process child = tavrix_test::StartChild(
      "CheckDescriptorsClosed",
      {std::to_string(pipe_fds[0]), std::to_string(pipe_fds[1]), std::to_string(file_fd), std::to_string(high_fd)});
  ASSERT_TRUE(child.IsValid());
  EXPECT_EQ(child.WaitForExit(), 0);
  for (int fd : {pipe_fds[0], pipe_fds[1], file_fd, high_fd}) close(fd);
}

TEST(ProcessTest, ChildStartsWithDefaultSignals) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_action;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_action), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

  Process child = tavrix_test::StartChild("CheckSignalState", {});

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_action, nullptr);
  ASSERT_TRUE(child.IsValid());
  EXPECT_EQ(child.WaitForExit(), 0);
}

TEST(ProcessTest, LaunchFailuresAreReported) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath not_executable = dir.path() / "data.txt";
  ASSERT_TRUE(base::WriteFileAtomically(not_executable, "#!/bin/sh\nexit 0\n"));
  chmod(not_executable.c_str(), 0600);

  struct Case {
    const char* what;
    LaunchOptions options;
    int expected_errno;
  };
  std::vector<Case> cases;
  cases.push_back({"no argv", LaunchOptions{}, EINVAL});
  cases.push_back({"missing program", ChildOptions("ExitWith", {"0"}), ENOENT});
  cases.back().options.argv[0] = (dir.path() / "missing").string();
  cases.push_back({"not executable", ChildOptions("ExitWith", {"0"}), EACCES});
  cases.back().options.argv[0] = not_executable.string();
  cases.push_back({"missing working directory", ChildOptions("ExitWith", {"0"}), ENOENT});
  cases.back().options.working_directory = dir.path() / "missing";
  cases.push_back({"bad variable name", ChildOptions("ExitWith", {"0"}), EINVAL});
  cases.back().options.set_environment = {{"A=B", "c"}};
  for (Case& c : cases) {
    errno = 0;
    Process child = LaunchProcess(c.options);
    EXPECT_FALSE(child.IsValid()) << c.what;
    EXPECT_EQ(errno, c.expected_errno) << c.what;
  }
}

TEST(ProcessTest, ProcessExists) {
  EXPECT_TRUE(ProcessExists(GetCurrentProcessId()));
  EXPECT_TRUE(ProcessExists(1));  // another user's process still exists
  // 0 and ids that read as negative would address process groups.
  EXPECT_FALSE(ProcessExists(0));
  EXPECT_FALSE(ProcessExists(0x80000000u));
  EXPECT_FALSE(ProcessExists(UINT32_MAX));

  Process child = tavrix_test::StartChild("ExitWith", {"0"});
  ASSERT_TRUE(child.IsValid());
  const uint32_t pid = static_cast<uint32_t>(child.pid());
  ASSERT_EQ(child.WaitForExit(), 0);
  EXPECT_FALSE(ProcessExists(pid));
}

TEST(ProcessTest, ThreadIdsDifferPerThread) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
  uint32_t other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(ProcessTest, SystemErrors) {
  SetLastSystemError(ENOENT);
  EXPECT_EQ(GetLastSystemError(), ENOENT);
  EXPECT_EQ(SystemErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorMessage(EACCES), "Permission denied");
  // Codes the system has no message for.
  EXPECT_EQ(SystemErrorMessage(100000), "");
  EXPECT_EQ(SystemErrorMessage(UINT32_MAX), "");
  // Looking up a message leaves the error as it was.
  SetLastSystemError(EPERM);
  SystemErrorMessage(ENOENT);
  EXPECT_EQ(GetLastSystemError(), EPERM);
}

}  // namespace
}  // namespace platform
