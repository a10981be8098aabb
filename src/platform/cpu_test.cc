#include "platform/cpu.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dev_override.h"
#include "tests/support/scoped_environment.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

TEST(CpuTest, MachineReportsSse2) {
  ScopedEnvironment none("TAVRIX_DEV_CPU_FEATURES", std::nullopt);
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2.
  EXPECT_TRUE(IsProcessorFeaturePresent(ProcessorFeature::kSSE2));
#else
  GTEST_SKIP() << "not an x86-64 build";
#endif
}

TEST(CpuTest, OverrideReplacesTheProcessor) {
  if (!DevOverridesEnabled()) GTEST_SKIP() << "development overrides are off in this build";
  struct Case {
    const char* list;
    bool sse2;
    bool sse3;
  };
  const Case cases[] = {
      {"sse2,sse3", true, true}, {"sse2", true, false}, {"sse3", false, true},
      {"none", false, false},    {"", false, false},    {" SSE3 , Sse2 ", true, true},
      {"sse2,avx", true, false}, {"sse", false, false}, {"sse23", false, false},
  };
  for (const Case& c : cases) {
    ScopedEnvironment features("TAVRIX_DEV_CPU_FEATURES", c.list);
    EXPECT_EQ(IsProcessorFeaturePresent(ProcessorFeature::kSSE2), c.sse2) << "'" << c.list << "'";
    EXPECT_EQ(IsProcessorFeaturePresent(ProcessorFeature::kSSE3), c.sse3) << "'" << c.list << "'";
  }
}

TEST(DevOverrideTest, ReadsPrefixedVariables) {
  ScopedEnvironment set("TAVRIX_DEV_PLATFORM_TEST_VALUE", "some value");
  ScopedEnvironment empty("TAVRIX_DEV_PLATFORM_TEST_EMPTY", "");
  ScopedEnvironment unset("TAVRIX_DEV_PLATFORM_TEST_UNSET", std::nullopt);
  ScopedEnvironment unprefixed("PLATFORM_TEST_VALUE", "not this");
  if (DevOverridesEnabled()) {
    EXPECT_EQ(GetDevOverride("PLATFORM_TEST_VALUE"), "some value");
    EXPECT_EQ(GetDevOverride("PLATFORM_TEST_EMPTY"), "");
  } else {
    EXPECT_EQ(GetDevOverride("PLATFORM_TEST_VALUE"), std::nullopt);
  }
  EXPECT_EQ(GetDevOverride("PLATFORM_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace platform
