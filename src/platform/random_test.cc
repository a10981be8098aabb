#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>
#include <string>

namespace platform {
namespace {

TEST(RandomTest, GeneratedGuidsAreVersion4AndUnique) {
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::optional<base::Guid> guid = GenerateGuid();
    ASSERT_TRUE(guid.has_value());
    EXPECT_EQ(guid->data3 >> 12, 4);
    EXPECT_EQ(guid->data4[0] >> 6, 2);
    const std::string text = base::GuidToString(*guid);
    ASSERT_TRUE(std::regex_match(text, shape)) << text;
    EXPECT_EQ(base::ParseGuid(text), guid);
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}

TEST(RandomTest, FillsBuffersOfAnySize) {
  EXPECT_TRUE(RandomBytes(nullptr, 0));
  // Two 64-byte draws that agree, or a draw that leaves a zeroed buffer
  // zero, would mean the buffer was not filled.
  std::array<unsigned char, 64> first{}, second{};
  ASSERT_TRUE(RandomBytes(first.data(), first.size()));
  ASSERT_TRUE(RandomBytes(second.data(), second.size()));
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<unsigned char, 64>{}));
}

}  // namespace
}  // namespace platform
