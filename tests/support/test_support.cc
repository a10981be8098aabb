/*
 * Runs helper routines of the test executable as child processes, makes private temporary
 * directories, resolves built-program and source paths, and runs an external program to its end
 * while capturing its output. StartChild relaunches the running executable with a flag naming a
 * routine registered through RegisterChild, and main dispatches that flag before any test runs.
 * RunProgram merges the environment, forks, and reads the child's stdout and stderr through one
 * pipe until end of file before it reaps the child.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;
#include <cstring>
#include <gtest/gtest.h>

#include "platform/temp_dir.h"
#include "support/crash_reporter.h"

namespace tavrix_test {
namespace {

// The child's routine name follows this prefix in argv[1], e.g. "--tavrix-test-child=sleeper".
constexpr char kChildFlag[] = "--tavrix-test-child=";

// A function-local static, so registrations made during static initialization in other translation
// units find the map already constructed.
std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}

}  // namespace

// A later registration under the same name replaces the earlier one; the result is always true.
bool RegisterChild(const char* name, ChildMain main) {
  Children()[name] = main;
  return true;
}

// For name "sleeper" and args {"5"}, the new process gets argv {own executable,
// "--tavrix-test-child=sleeper", "5"}, which main dispatches to the registered routine.
platform::Process StartChild(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  platform::LaunchOptions options;
  options.argv.push_back(platform::GetOwnExecutablePath().string());
  options.argv.push_back(kChildFlag + name);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.set_environment = env;
  return platform::LaunchProcess(options);
}

// mkdtemp replaces the X's in place; when it fails, path_ stays empty and the destructor deletes
// nothing.
ScopedTempDir::ScopedTempDir() {
  base::FilePath root = std::filesystem::temp_directory_path();
  std::string templ = (root / "tavrix-test-XXXXXX").string();
  if (mkdtemp(templ.data())) path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) base::DeletePathRecursively(path_);
}

base::FilePath BuiltProgram(const std::string& name) { return base::FilePath(TAVRIX_BIN_DIR) / name; }

base::FilePath SourcePath(const std::string& relative) { return base::FilePath(TAVRIX_SOURCE_DIR) / relative; }

RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const base::FilePath& working_directory) {
  RunResult result;
  // Everything the child needs is prepared before fork: only async-signal-
  // safe calls run between fork and exec.
  std::map<std::string, std::string> merged;
  // Entries without '=' are dropped, and the caller's env overrides inherited variables of the
  // same name.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* cwd = working_directory.empty() ? nullptr : working_directory.c_str();

  int fds[2];
  // On pipe failure, the result keeps exit_code -1 and empty output.
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on descriptors 1 and 2, so only these copies of the pipe survive
    // exec, and stdout and stderr interleave in arrival order.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (cwd && chdir(cwd) != 0) _exit(127);
    // Only 0, 1 and 2 reach the program (a test server's socket must not).
    close_range(3, ~0U, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent's write end must close, or read would never see end of file; draining before
  // waitpid keeps the child from blocking on a full pipe.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // A failed fork leaves exit_code -1. A child killed by SIGKILL gives -9.
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  return result;
}

}  // namespace tavrix_test

int main(int argc, char** argv) {
  // A test process with a crash reporter starts its own executable as the
  // crash helper, as the installer does.
  if (argc == 2 && std::strcmp(argv[1], upload_file_minicrashpad::kCrashHelperSwitch) == 0)
    return upload_file_minicrashpad::RunCrashHelper();
  if (argc >= 2 && std::strncmp(argv[1], tavrix_test::kChildFlag, std::strlen(tavrix_test::kChildFlag)) == 0) {
    std::string name = argv[1] + std::strlen(tavrix_test::kChildFlag);
    auto it = tavrix_test::Children().find(name);
    // An unregistered routine name exits with 127, the same code RunProgram's child uses when
    // chdir or exec fails.
    if (it == tavrix_test::Children().end()) return 127;
    return it->second(std::vector<std::string>(argv + 2, argv + argc));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
