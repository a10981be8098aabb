// Test support shared by every test program: private temporary folders,
// paths of the source tree and of the built programs, running a program to
// its end, and small file helpers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/file_util.h"

namespace tavrix_test {

// A fresh private directory, removed with its contents on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
  // A fresh directory inside `parent` (created when missing).
  explicit ScopedTempDir(const base::FilePath& parent);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const base::FilePath& path() const { return path_; }

 private:
  base::FilePath path_;
};

// Path of a program built by this project (build/<preset>/bin/<name>).
base::FilePath BuiltProgram(const std::string& name);
// Path of a file in the source tree.
base::FilePath SourcePath(const std::string& relative);
// The build-tree directory for files that test processes share (fixtures
// built once per run); not under $TMPDIR, which tests point at their own
// short-lived directories.
base::FilePath SharedTestDir();
// The first `name` on PATH; `name` itself when there is none.
base::FilePath FindProgram(const std::string& name);

// Holds an exclusive lock on "<path>.lock" (created when missing) while it
// lives: test processes that build a shared fixture under `path` wait for
// the one that builds it.
class ScopedFileLock {
 public:
  explicit ScopedFileLock(const base::FilePath& path);
  ~ScopedFileLock();
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;
  bool locked() const { return fd_ >= 0; }
  // "cannot lock <lock file>", for a failure message.
  std::string error() const;

 private:
  std::string lock_path_;
  int fd_ = -1;
};

struct RunResult {
  int exit_code = -1;  // status byte, or minus the signal number
  std::string output;  // stdout and stderr together
};
// Runs a program to its end with extra environment variables; output collected.
RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     const base::FilePath& working_directory = {});

// The whole file; empty when it cannot be read.
std::string ReadFile(const base::FilePath& path);
// The same for a file the test expects: one that cannot be read fails the test.
std::string ReadExistingFile(const base::FilePath& path);
// Creates or truncates the file with these bytes; false when it cannot.
bool WriteFile(const base::FilePath& path, const std::string& contents);

}  // namespace tavrix_test
