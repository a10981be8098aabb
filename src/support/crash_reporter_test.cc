#include "support/crash_reporter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "build_config.h"
#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"

namespace upload_file_minicrashpad {
namespace {

using tavrix_test::LogCapture;
using tavrix_test::ScopedUserEnvironment;

TEST(CrashReporterTest, ConstructionSetsTheReportParameters) {
  ScopedUserEnvironment env;
  ScopedCrashReporter reporter;
  const auto& params = reporter.params();
  // The user id was created on first use; the client id is that id.
  std::string id_text;
  ASSERT_TRUE(base::ReadFileToString(env.dir() / "config" / "Tavrix" / "ui", &id_text));
  EXPECT_EQ("{" + params.at("uid") + "}", id_text);
  EXPECT_EQ(params.at("report_id").size(), 36u);
  EXPECT_NE(params.at("report_id"), params.at("uid"));
  EXPECT_EQ(params.at("ver"), TAVRIX_PRODUCT_VERSION);
  EXPECT_EQ(params.at("plat"), "Win32");
  EXPECT_EQ(params.at("prod"), "Tavrix");
  EXPECT_EQ(params.at("gzip_enabled"), "true");
  EXPECT_EQ(ScopedCrashReporter::Get(), &reporter);
}

TEST(CrashReporterTest, UnusableUserIdGivesZeroClientIdAndAWarning) {
  ScopedUserEnvironment env;
  base::CreateDirectories(env.dir() / "config" / "Tavrix");
  // An id file whose text is not a GUID is still the user's id; the report
  // then carries the all-zero client id.
  std::ofstream(env.dir() / "config" / "Tavrix" / "ui") << "not-a-guid";
  LogCapture log;
  ScopedCrashReporter reporter;
  EXPECT_EQ(reporter.params().at("uid"), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(reporter.client_id(), base::Guid());
  bool warned = false;
  for (const auto& line : log.lines())
    warned |= line.text == "uid not found, use empty" && line.function == "crashpad::ScopedCrashReporter::Impl::Impl" &&
              line.severity == corupdater::LOG_WARNING;
  EXPECT_TRUE(warned);
}

TEST(CrashReporterTest, SetParamIgnoresEmptyKeysAndValuesAndReplaces) {
  ScopedUserEnvironment env;
  ScopedCrashReporter reporter;
  reporter.SetParam("", "x");
  reporter.SetParam("brand_id", "");
  EXPECT_EQ(reporter.params().count(""), 0u);
  EXPECT_EQ(reporter.params().count("brand_id"), 0u);
  reporter.SetParam("ptype", "installer");
  reporter.SetParam("ptype", "other");
  EXPECT_EQ(reporter.params().at("ptype"), "other");
}

TEST(CrashReporterTest, ScopeEndsWithTheObject) {
  ScopedUserEnvironment env;
  { ScopedCrashReporter reporter; }
  EXPECT_EQ(ScopedCrashReporter::Get(), nullptr);
}

}  // namespace
}  // namespace upload_file_minicrashpad
