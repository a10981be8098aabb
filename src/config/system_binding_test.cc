// The rule for a missing system library: the installer is bound completely
// when it starts (the system's loader refuses to start it otherwise), so it
// never runs with part of its libraries or functions missing, and a
// silent run never shows anything. Checked on the built program's dynamic
// section, with binutils' readelf as the independent reader.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/package_fixtures.h"
#include "tests/support/test_support.h"

namespace {

TEST(SystemBindingTest, TheInstallerIsBoundCompletelyAtStart) {
  const tavrix_test::RunResult run =
      tavrix_test::RunProgram({tavrix_test::FindProgram("readelf").string(), "--dynamic", "--wide",
                               tavrix_test::BuiltProgram("tavrix-lite-installer").string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Either DT_BIND_NOW or DF_BIND_NOW / DF_1_NOW in the flags.
  const std::regex bind_now(R"(\(BIND_NOW\)|\(FLAGS\)[^\n]*BIND_NOW|\(FLAGS_1\)[^\n]*\bNOW\b)");
  EXPECT_TRUE(std::regex_search(run.output, bind_now)) << run.output;
  // The cabinet decoder is one of the libraries bound that way.
  EXPECT_NE(run.output.find("libmspack.so"), std::string::npos) << run.output;
}

}  // namespace
