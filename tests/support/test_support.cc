#include "tests/support/test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/strings.h"

extern char** environ;

namespace tavrix_test {

ScopedTempDir::ScopedTempDir() : ScopedTempDir(std::filesystem::temp_directory_path()) {}

ScopedTempDir::ScopedTempDir(const base::FilePath& parent) {
  base::CreateDirectories(parent);
  std::string templ = (parent / "tavrix-test-XXXXXX").string();
  if (mkdtemp(templ.data())) path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) base::DeletePathRecursively(path_);
}

base::FilePath BuiltProgram(const std::string& name) { return base::FilePath(TAVRIX_BIN_DIR) / name; }

base::FilePath SourcePath(const std::string& relative) { return base::FilePath(TAVRIX_SOURCE_DIR) / relative; }

base::FilePath SharedTestDir() { return base::FilePath(TAVRIX_BIN_DIR).parent_path() / "test-tmp"; }

base::FilePath FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  for (const std::string& dir : base::SplitString(path ? path : "/usr/bin:/bin", ':')) {
    const base::FilePath candidate = base::FilePath(dir.empty() ? "." : dir) / name;
    if (base::PathExists(candidate)) return candidate;
  }
  return base::FilePath(name);
}

ScopedFileLock::ScopedFileLock(const base::FilePath& path) : lock_path_(path.string() + ".lock") {
  fd_ = open(lock_path_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

ScopedFileLock::~ScopedFileLock() {
  if (fd_ >= 0) close(fd_);
}

std::string ScopedFileLock::error() const { return "cannot lock " + lock_path_; }

RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const base::FilePath& working_directory) {
  RunResult result;
  // Everything the child needs is prepared before fork: only async-signal-
  // safe calls run between fork and exec.
  std::map<std::string, std::string> merged;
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
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (cwd && chdir(cwd) != 0) _exit(127);
    // Only 0, 1 and 2 reach the program (a test server's socket must not).
    close_range(3, ~0U, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  return result;
}

std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

std::string ReadExistingFile(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path;
  return contents;
}

bool WriteFile(const base::FilePath& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace tavrix_test
