// The Windows release ordinal: the whole table at every boundary, and the
// release this port reports (default and override) in fresh processes,
// since the ordinal is computed once per process.
#include "support/windows_version.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exit_code.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

TEST(WindowsVersionIndexTest, WholeTable) {
  struct Case {
    uint32_t major, minor, build;
    int index;
  } cases[] = {
      {0, 0, 0, 0},         {4, 10, 1998, 0},     {5, 0, 2195, 0},      {5, 1, 2600, 1},
      {5, 2, 3790, 2},      {5, 3, 0, 2},         {6, 0, 6002, 3},      {6, 1, 7601, 4},
      {6, 2, 9200, 5},      {6, 3, 9600, 6},      {6, 4, 9841, 6},      {6, 99, 0, 6},
      {10, 0, 0, 7},        {10, 0, 10240, 7},    {10, 0, 10585, 7},    {10, 0, 10586, 8},
      {10, 0, 14392, 8},    {10, 0, 14393, 9},    {10, 0, 15062, 9},    {10, 0, 15063, 10},
      {10, 0, 16298, 10},   {10, 0, 16299, 11},   {10, 0, 17133, 11},   {10, 0, 17134, 12},
      {10, 0, 17762, 12},   {10, 0, 17763, 13},   {10, 0, 18361, 13},   {10, 0, 18362, 14},
      {10, 0, 18363, 15},   {10, 0, 19040, 15},   {10, 0, 19041, 16},   {10, 0, 19042, 17},
      {10, 0, 19043, 18},   {10, 0, 19044, 19},   {10, 0, 19045, 20},   {10, 0, 20347, 20},
      {10, 0, 20348, 21},   {10, 0, 21999, 21},   {10, 0, 22000, 22},   {10, 0, 22620, 22},
      {10, 0, 22621, 23},   {10, 0, 22630, 23},   {10, 0, 22631, 24},   {10, 0, 26100, 24},
      {10, 0, 0xFFFFFFFF, 24}, {10, 5, 19041, 16}, {11, 0, 0, 22},      {11, 3, 26100, 22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsVersionIndexFor(c.major, c.minor, c.build), c.index)
        << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(WindowsVersionIndexTest, UnknownMajorVersionIsAnInternalError) {
  std::vector<tavrix_test::CapturedLine> records;
  {
    tavrix_test::LogCapture log;
    for (uint32_t major : {7u, 8u, 9u, 12u, 0xFFFFFFFFu}) {
      EXPECT_EQ(WindowsVersionIndexFor(major, 0, 1000), kWindowsVersionIndexUnknown) << major;
    }
    records = log.lines();
  }
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].severity, corupdater::LOG_ERROR);
  EXPECT_EQ(records[0].text, "Unknown Windows version: 7.0.1000");
}

TEST(WindowsReleaseTest, ParsesTheOverrideText) {
  EXPECT_EQ(platform::ParseWindowsRelease("6.3.9600"), (platform::WindowsRelease{6, 3, 9600, 0}));
  EXPECT_EQ(platform::ParseWindowsRelease("10.0.17134.319"), (platform::WindowsRelease{10, 0, 17134, 319}));
  for (const char* bad : {"", "10", "10.0", "10.0.1.2.3", "10..0", "10.0.x", "-1.0.0", "10.0.99999999999", " 10.0.1"}) {
    EXPECT_FALSE(platform::ParseWindowsRelease(bad)) << bad;
  }
}

// Prints nothing; answers with the ordinal of the release it runs on.
TAVRIX_TEST_CHILD(ReportWindowsVersionIndex) { return WindowsVersionIndex(); }

TEST(WindowsReleaseTest, TheProcessOrdinalFollowsTheReportedRelease) {
  struct Case {
    std::optional<std::string> override_value;
    int index;
  } cases[] = {
      {std::nullopt, 20},  // the documented default, 10.0.19045
      {"6.3.9600", 6},
      {"6.2.9200", 5},
      {"10.0.17134.319", 12},
      {"11.0.22000", 22},
      {"not a version", 20},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.override_value) env["TAVRIX_DEV_WINDOWS_VERSION"] = *c.override_value;
    platform::Process child = tavrix_test::StartChild("ReportWindowsVersionIndex", {}, env);
    ASSERT_TRUE(child.IsValid());
    EXPECT_EQ(child.WaitForExit(), c.index) << c.override_value.value_or("(default)");
  }
  EXPECT_EQ(platform::kDefaultWindowsRelease, (platform::WindowsRelease{10, 0, 19045, 5247}));
}

}  // namespace
