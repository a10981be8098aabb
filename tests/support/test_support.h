// Test support shared by every test program.
//
// Child processes: a test program can start copies of itself that run a
// named child routine instead of the tests (real processes for cross-process
// behaviour):
//
//   TAVRIX_TEST_CHILD(LogWriter) { ...; return 0; }   // argv holds the extra args
//   auto p = tavrix_test::StartChild("LogWriter", {"path", "5000"});
//   EXPECT_EQ(p.WaitForExit(), 0);
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/process.h"

namespace tavrix_test {

using ChildMain = int (*)(const std::vector<std::string>& args);
bool RegisterChild(const char* name, ChildMain main);

platform::Process StartChild(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {});

// A fresh private directory, removed with its contents on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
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

struct RunResult {
  int exit_code = -1;  // status byte, or minus the signal number
  std::string output;  // stdout and stderr together
};
// Runs a program to its end with extra environment variables; output collected.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {},
                     const base::FilePath& working_directory = {});

}  // namespace tavrix_test

#define TAVRIX_TEST_CHILD(name)                                                          \
  static int TavrixChild_##name(const std::vector<std::string>& args);                  \
  static const bool tavrix_child_registered_##name =                                    \
      ::tavrix_test::RegisterChild(#name, &TavrixChild_##name);                          \
  static int TavrixChild_##name(const std::vector<std::string>& args)
