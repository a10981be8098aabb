#include "base/guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace base {
namespace {

const Guid kSample = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(GuidTest, TextForm) {
  EXPECT_EQ(GuidToString(kSample), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
  EXPECT_EQ(GuidToString(Guid{}), "{00000000-0000-0000-0000-000000000000}");
  const Guid all_ones = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  EXPECT_EQ(GuidToString(all_ones), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
}

TEST(GuidTest, ParsesEitherCase) {
  EXPECT_EQ(ParseGuid("{01234567-89AB-CDEF-FEDC-BA9876543210}"), kSample);
  EXPECT_EQ(ParseGuid("{01234567-89ab-cdef-fedc-ba9876543210}"), kSample);
  EXPECT_EQ(ParseGuid("{01234567-89aB-CdEf-FeDc-bA9876543210}"), kSample);
}

TEST(GuidTest, RejectsOtherShapes) {
  const char* cases[] = {
      "",
      "01234567-89AB-CDEF-FEDC-BA9876543210",     // no braces
      "{01234567-89AB-CDEF-FEDC-BA9876543210",    // one brace
      "01234567-89AB-CDEF-FEDC-BA9876543210}",
      "(01234567-89AB-CDEF-FEDC-BA9876543210)",
      "{01234567-89AB-CDEF-FEDC-BA98765432100}",  // too long
      "{01234567-89AB-CDEF-FEDC-BA987654321}",    // too short
      "{0123456789AB-CDEF-FEDC-BA9876543210-}",   // hyphens moved
      "{01234567-89ABC-DEF-FEDC-BA9876543210}",
      "{0123456789ABCDEFFEDCBA9876543210}",
      "{01234567-89AB-CDEF-FEDC-BA987654321G}",   // not hex
      "{0123456 -89AB-CDEF-FEDC-BA9876543210}",
      "{+1234567-89AB-CDEF-FEDC-BA9876543210}",
      "{0x234567-89AB-CDEF-FEDC-BA9876543210}",
      "{01234567-89AB-CDEF-FEDC-BA9876543210} ",
      " {01234567-89AB-CDEF-FEDC-BA98765432}",
  };
  for (const char* text : cases) EXPECT_EQ(ParseGuid(text), std::nullopt) << text;
  EXPECT_EQ(ParseGuid(std::string_view("{01234567-89AB-CDEF-FEDC-BA98765432\0}", 38)), std::nullopt);
}

TEST(GuidTest, GeneratedGuidsAreVersion4AndUnique) {
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::optional<Guid> guid = GenerateGuid();
    ASSERT_TRUE(guid.has_value());
    EXPECT_EQ(guid->data3 >> 12, 4);
    EXPECT_EQ(guid->data4[0] >> 6, 2);
    const std::string text = GuidToString(*guid);
    ASSERT_TRUE(std::regex_match(text, shape)) << text;
    EXPECT_EQ(ParseGuid(text), guid);
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}

}  // namespace
}  // namespace base
