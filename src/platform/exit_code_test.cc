#include "platform/exit_code.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// Every exit code the installer documents.
constexpr int kDocumentedCodes[] = {700, 701, -200, 600, 404, 403, 500, 400, 401, 402, 0, -1};

TAVRIX_TEST_CHILD(ReturnCode) { return std::stoi(args.at(0)); }

TEST(ExitCodeTest, DocumentedCodesKeepDistinctLowBytes) {
  std::set<int> bytes;
  for (int code : kDocumentedCodes) {
    EXPECT_TRUE(bytes.insert(ExitStatusByte(code)).second) << code << " shares its low byte";
    EXPECT_GE(ExitStatusByte(code), 0);
    EXPECT_LE(ExitStatusByte(code), 255);
  }
  for (int a : kDocumentedCodes) {
    for (int b : kDocumentedCodes) EXPECT_EQ(SameExitCode(a, b), a == b) << a << " " << b;
  }
}

// What a parent reads from a child compares equal to the documented code.
TEST(ExitCodeTest, CodesSurviveTheTripThroughAProcess) {
  for (int code : kDocumentedCodes) {
    Process child = tavrix_test::StartChild("ReturnCode", {std::to_string(code)});
    ASSERT_TRUE(child.IsValid());
    std::optional<int> seen = child.WaitForExit();
    ASSERT_TRUE(seen.has_value()) << code;
    EXPECT_EQ(*seen, ExitStatusByte(code)) << code;
    EXPECT_TRUE(SameExitCode(*seen, code)) << code;
  }
}

}  // namespace
}  // namespace platform
