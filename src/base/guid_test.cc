#include "base/guid.h"

#include <gtest/gtest.h>

#include <array>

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

TEST(GuidTest, RandomBytesGiveVersion4WithTheRestKept) {
  struct Case {
    uint8_t fill;
    const char* text;
  } cases[] = {
      {0x00, "{00000000-0000-4000-8000-000000000000}"},
      {0xFF, "{FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF}"},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 16> bytes;
    bytes.fill(c.fill);
    EXPECT_EQ(GuidToString(GuidFromRandomBytes(bytes)), c.text);
  }
  std::array<uint8_t, 16> counting;
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(GuidToString(GuidFromRandomBytes(counting)), "{00010203-0405-4607-8809-0A0B0C0D0E0F}");
}

}  // namespace
}  // namespace base
