#include "config/endpoints.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "tests/support/scoped_environment.h"

namespace {

using lite_installer::ApplyOriginOverrides;
using lite_installer::Endpoint;
using ScopedEnv = tavrix_test::ScopedEnvironment;

TEST(EndpointsTest, BuildOriginsApplyUntilOverridden) {
  ScopedEnv none("TAVRIX_DEV_ORIGIN_DOWNLOAD", std::nullopt);
  EXPECT_EQ(lite_installer::GetOrigin(Endpoint::kDownload), TAVRIX_ORIGIN_DOWNLOAD);
  EXPECT_EQ(ApplyOriginOverrides(TAVRIX_ORIGIN_DOWNLOAD "/browser/x"), TAVRIX_ORIGIN_DOWNLOAD "/browser/x");
  ScopedEnv empty("TAVRIX_DEV_ORIGIN_DOWNLOAD", "");
  EXPECT_EQ(lite_installer::GetOrigin(Endpoint::kDownload), TAVRIX_ORIGIN_DOWNLOAD);
}

TEST(EndpointsTest, OverrideReplacesOnlyAWholeLeadingOrigin) {
  ScopedEnv download("TAVRIX_DEV_ORIGIN_DOWNLOAD", "https://127.0.0.1:4443");
  ScopedEnv stats("TAVRIX_DEV_ORIGIN_STATS", std::nullopt);
  EXPECT_EQ(lite_installer::GetOrigin(Endpoint::kDownload), "https://127.0.0.1:4443");
  const struct {
    std::string url;
    std::string expected;
  } cases[] = {
      {TAVRIX_ORIGIN_DOWNLOAD "/browser/tavrix/browser-setup.arc?from_installer=true",
       "https://127.0.0.1:4443/browser/tavrix/browser-setup.arc?from_installer=true"},
      {TAVRIX_ORIGIN_DOWNLOAD, "https://127.0.0.1:4443"},
      {TAVRIX_ORIGIN_DOWNLOAD "?a=1", "https://127.0.0.1:4443?a=1"},
      // A longer host that merely begins like the origin is another host.
      {TAVRIX_ORIGIN_DOWNLOAD ".evil.example/x", TAVRIX_ORIGIN_DOWNLOAD ".evil.example/x"},
      {TAVRIX_ORIGIN_DOWNLOAD ":8443/x", TAVRIX_ORIGIN_DOWNLOAD ":8443/x"},
      {"https://elsewhere.example/" TAVRIX_ORIGIN_DOWNLOAD, "https://elsewhere.example/" TAVRIX_ORIGIN_DOWNLOAD},
      {TAVRIX_ORIGIN_STATS "/installstats", TAVRIX_ORIGIN_STATS "/installstats"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyOriginOverrides(c.url), c.expected) << c.url;
}

TEST(EndpointsTest, EachApiOriginHasItsOwnOverride) {
  // The side data come from both API origins; each override moves its own.
  ScopedEnv api("TAVRIX_DEV_ORIGIN_API", "https://127.0.0.1:4443/global");
  ScopedEnv regional("TAVRIX_DEV_ORIGIN_API_REGIONAL", "https://127.0.0.1:4443/regional");
  EXPECT_EQ(ApplyOriginOverrides(TAVRIX_ORIGIN_API "/content/get/experiments/browser.proto"),
            "https://127.0.0.1:4443/global/content/get/experiments/browser.proto");
  EXPECT_EQ(ApplyOriginOverrides(TAVRIX_ORIGIN_API_REGIONAL "/ab/get"), "https://127.0.0.1:4443/regional/ab/get");
  EXPECT_EQ(lite_installer::GetOrigin(Endpoint::kApiRegional), "https://127.0.0.1:4443/regional");
}

}  // namespace
