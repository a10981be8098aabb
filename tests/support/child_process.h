// Real processes of the test program itself: a test program can start
// copies of itself that run a named child routine instead of the tests,
// and the two sides can wait for each other through signal files.
//
//   TAVRIX_TEST_CHILD(LogWriter) { ...; return 0; }   // argv holds the extra args
//   auto p = tavrix_test::StartChild("LogWriter", {"path", "5000"});
//   EXPECT_EQ(p.WaitForExit(), 0);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/process.h"

namespace tavrix_test {

using ChildMain = int (*)(const std::vector<std::string>& args);
bool RegisterChild(const char* name, ChildMain main);
// The child routine `argv` asks for ("--tavrix-test-child=<name>" first),
// run to its exit code; nullopt when `argv` asks for none. Called by main().
std::optional<int> RunChildIfAsked(int argc, char** argv);

platform::Process StartChild(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {});

// A name no concurrent test run shares: `prefix`, our pid and a random part.
std::string UniqueName(const std::string& prefix);

// Waits until `path` exists. False when `child` ended first, or after a
// minute, a guard against a hung test rather than a measure of speed.
bool WaitForFile(const base::FilePath& path, platform::Process& child);
// Waits, inside a child, until `path` exists; false after a minute.
bool ChildWaitForFile(const base::FilePath& path);
// Creates `path` (a signal file for the other side).
bool TouchFile(const base::FilePath& path);

// In a child: gives up the capabilities that let the superuser ignore file
// permissions (DAC override and read search, owner checks), so a test of
// permissions means the same when it runs as root. False when they cannot
// be dropped.
bool DropPermissionOverrides();

}  // namespace tavrix_test

#define TAVRIX_TEST_CHILD(name)                                                                                \
  static int TavrixChild_##name(const std::vector<std::string>& args);                                         \
  static const bool tavrix_child_registered_##name = ::tavrix_test::RegisterChild(#name, &TavrixChild_##name); \
  static int TavrixChild_##name(const std::vector<std::string>& args)
