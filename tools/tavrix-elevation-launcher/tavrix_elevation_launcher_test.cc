// tavrix-elevation-launcher behaves as pkexec does for the program it runs,
// and ends as pkexec does when asked to.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using tavrix_test::BuiltProgram;
using tavrix_test::RunProgram;

std::vector<std::string> Launch(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {BuiltProgram("tavrix-elevation-launcher").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

TEST(ElevationLauncherTest, EndsAsPkexecWithoutRunningTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    int exit_code;
  };
  const Case cases[] = {
      {"declined", {"/bin/sh", "-c", "echo ran"}, {{"TAVRIX_TEST_ELEVATION_OUTCOME", "decline"}}, 126},
      {"failed", {"/bin/sh", "-c", "echo ran"}, {{"TAVRIX_TEST_ELEVATION_OUTCOME", "fail"}}, 127},
      {"relative program", {"sh", "-c", "echo ran"}, {}, 127},
      {"no program", {}, {}, 127},
      {"missing program", {"/nonexistent/program"}, {}, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tavrix_test::RunResult result = RunProgram(Launch(c.arguments), c.env);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_EQ(result.output.find("ran"), std::string::npos);
  }
}

TEST(ElevationLauncherTest, HelpExitsZero) {
  const tavrix_test::RunResult result = RunProgram(Launch({"--help"}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("usage: tavrix-elevation-launcher"), std::string::npos);
}

// Run by root (as the tests are), the program starts in place with the
// environment pkexec leaves, in /root, with descriptors 0-2 only.
TEST(ElevationLauncherTest, RunsTheProgramAsPkexecWould) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming root needs root or a set-user-id copy";
  // A descriptor the caller leaves open to its children must not reach
  // the program.
  const int inherited = open("/etc/passwd", O_RDONLY);
  ASSERT_GE(inherited, 0);
  const std::string script =
      "echo \"uid=$(id -u) pkexec_uid=$PKEXEC_UID home=$HOME secret=${SECRET-unset} lang=$LANG\"; pwd; "
      "ls -l /proc/$$/fd";
  const tavrix_test::RunResult result =
      RunProgram(Launch({"/bin/sh", "-c", script}), {{"SECRET", "x"}, {"LANG", "C.UTF-8"}});
  close(inherited);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("uid=0 pkexec_uid=0 home=/root secret=unset lang=C.UTF-8"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(access("/root", F_OK) == 0 ? "/root\n" : "/\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("/etc/passwd"), std::string::npos) << result.output;
}

}  // namespace
