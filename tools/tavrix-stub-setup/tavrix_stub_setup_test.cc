// tavrix-stub-setup as a process: usage, bad input, and its record of
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::BuiltProgram;
using tavrix_test::RunProgram;

TEST(StubSetupToolTest, UsageAndBadInput) {
  tavrix_test::ScopedTempDir dir;
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
                                                  {"TAVRIX_REGISTRY_ROOT", (dir.path() / "registry").string()}};
  const std::string stub = BuiltProgram("tavrix-stub-setup").string();

  tavrix_test::RunResult help = RunProgram({stub, "--help"}, env);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("STUB_BEHAVIOUR"), std::string::npos);
  EXPECT_EQ(RunProgram({stub}, env).exit_code, 2);

  const base::FilePath not_pe = dir.path() / "not-pe.arc";
  ASSERT_TRUE(base::WriteFileAtomically(not_pe, "not a PE file"));
  struct Case {
    base::FilePath archive;
    const char* message;
  } cases[] = {
      {dir.path() / "missing.arc", "tavrix-stub-setup: cannot read the archive"},
      {not_pe, "tavrix-stub-setup: the archive is not a PE file"},
  };
  for (const Case& c : cases) {
    tavrix_test::RunResult result = RunProgram({stub, c.archive.string(), "--brand-name=x"}, env);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output.rfind(c.message, 0), 0u) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
  // Failed runs are recorded too, and install nothing.
  std::vector<base::Json> runs = tavrix_test::StubRuns(dir.path() / "data");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1]["switches"]["brand-name"], "x");
  EXPECT_FALSE(runs[1].contains("installed"));
  EXPECT_FALSE(base::PathExists(dir.path() / "data" / "Tavrix" / "TavrixBrowser"));
}

}  // namespace
