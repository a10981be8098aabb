#include "base/strings.h"

#include <gtest/gtest.h>

#include <set>

namespace base {
namespace {

constexpr char16_t kFFFD = 0xFFFD;

struct ValidCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Each boundary of the UTF-8 length classes and of the surrogate gap, and
// characters of the supplementary planes.
const ValidCase kValid[] = {
    {"empty", "", u""},
    {"ascii", "lite_installer", u"lite_installer"},
    {"embedded_nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"two_byte_first", "\xC2\x80", u"\u0080"},
    {"two_byte_last", "\xDF\xBF", u"\u07FF"},
    {"three_byte_first", "\xE0\xA0\x80", u"\u0800"},
    {"before_surrogates", "\xED\x9F\xBF", u"\uD7FF"},
    {"after_surrogates", "\xEE\x80\x80", u"\uE000"},
    {"bmp_last", "\xEF\xBF\xBF", u"\uFFFF"},
    {"bom", "\xEF\xBB\xBF", u"\uFEFF"},
    {"plane1_first", "\xF0\x90\x80\x80", u"\U00010000"},
    {"plane1_clef", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
    {"plane1_emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"plane2_cjk", "\xF0\xA0\x80\x8B", u"\U0002000B"},
    {"plane16_last", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"mixed", "\xD0\xBB\xD0\xBE\xD0\xB3 \xE2\x82\xAC \xF0\x9F\x98\x80!",
     u"\u043B\u043E\u0433 \u20AC \U0001F600!"},
};

TEST(UTFConversionTest, ValidTextConvertsBothWays) {
  for (const auto& c : kValid) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16);
    EXPECT_EQ(UTF16ToUTF8(c.utf16), c.utf8);
  }
}

TEST(UTFConversionTest, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string utf16;
    if (cp < 0x10000) {
      utf16.push_back(static_cast<char16_t>(cp));
    } else {
      utf16.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    const std::string utf8 = UTF16ToUTF8(utf16);
    const size_t expected_length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(utf8.size(), expected_length) << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(UTF8ToUTF16(utf8), utf16) << std::hex << static_cast<uint32_t>(cp);
  }
}

struct InvalidUTF8Case {
  const char* name;
  std::string utf8;
  std::u16string expected;
};

// One U+FFFD per maximal ill-formed subpart; the following text survives.
const InvalidUTF8Case kInvalidUTF8[] = {
    {"lone_continuation", "\x80", {kFFFD}},
    {"continuation_between_ascii", "a\xBF" "b", {u'a', kFFFD, u'b'}},
    {"overlong_c0", "\xC0\xAF", {kFFFD, kFFFD}},
    {"overlong_c1", "\xC1\xBF", {kFFFD, kFFFD}},
    {"overlong_three_byte", "\xE0\x80\xAF", {kFFFD, kFFFD, kFFFD}},
    {"overlong_three_byte_nul", "\xE0\x9F\xBF", {kFFFD, kFFFD, kFFFD}},
    {"overlong_four_byte", "\xF0\x80\x80\xAF", {kFFFD, kFFFD, kFFFD, kFFFD}},
    {"overlong_four_byte_bmp", "\xF0\x8F\xBF\xBF", {kFFFD, kFFFD, kFFFD, kFFFD}},
    {"high_surrogate", "\xED\xA0\x80", {kFFFD, kFFFD, kFFFD}},
    {"low_surrogate", "\xED\xBF\xBF", {kFFFD, kFFFD, kFFFD}},
    {"surrogate_pair_cesu", "\xED\xA0\xBD\xED\xB8\x80", std::u16string(6, kFFFD)},
    {"above_10ffff", "\xF4\x90\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},
    {"lead_f5", "\xF5\x80\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},
    {"lead_ff", "\xFF", {kFFFD}},
    {"lead_fe", "x\xFE", {u'x', kFFFD}},
    {"five_byte_form", "\xF8\x88\x80\x80\x80", std::u16string(5, kFFFD)},
    {"truncated_two_byte_at_end", "ab\xC3", {u'a', u'b', kFFFD}},
    {"truncated_three_byte", "\xE2\x82", {kFFFD}},
    {"truncated_three_byte_then_ascii", "\xE2\x82" "a", {kFFFD, u'a'}},
    {"truncated_four_byte", "\xF0\x9F\x98", {kFFFD}},
    {"truncated_then_valid", "\xF0\x9F\x98\xC3\xA9", {kFFFD, u'\u00E9'}},
    {"lead_then_lead", "\xC3\xC3\xA9", {kFFFD, u'\u00E9'}},
};

TEST(UTFConversionTest, InvalidUTF8BecomesReplacementCharacters) {
  for (const auto& c : kInvalidUTF8) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.expected);
  }
}

struct InvalidUTF16Case {
  const char* name;
  std::u16string utf16;
  std::string expected;
};

const InvalidUTF16Case kInvalidUTF16[] = {
    {"lone_high", {0xD800}, "\xEF\xBF\xBD"},
    {"lone_low", {0xDC00}, "\xEF\xBF\xBD"},
    {"high_at_end", {u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
    {"high_then_ascii", {0xD800, u'A'}, "\xEF\xBF\xBD" "A"},
    {"reversed_pair", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"high_high_low", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    {"low_low", {0xDFFF, 0xDFFF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(UTFConversionTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  for (const auto& c : kInvalidUTF16) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UTF16ToUTF8(c.utf16), c.expected);
  }
}

TEST(ByteWideningTest, NarrowKeepsLowByteAndWidenDoesNotSignExtend) {
  EXPECT_EQ(NarrowLowByte(u"Ab-1"), "Ab-1");
  EXPECT_EQ(NarrowLowByte(u"\u00E9\u0416\u0131"), "\xE9\x16\x31");
  EXPECT_EQ(WidenBytes("Ab-1"), u"Ab-1");
  EXPECT_EQ(WidenBytes("\xE9\xFF"), u"\u00E9\u00FF");
  EXPECT_EQ(NarrowLowByte(WidenBytes(std::string("\x00\x80\xFF", 3))), std::string("\x00\x80\xFF", 3));
}

TEST(ASCIICaseTest, OnlyASCIILettersChange) {
  EXPECT_EQ(ToLowerASCII("MiXeD-09_Z@["), "mixed-09_z@[");
  EXPECT_EQ(ToUpperASCII("mixed-09_z`{"), "MIXED-09_Z`{");
  EXPECT_EQ(ToLowerASCII("\xC3\x80" "A"), "\xC3\x80" "a");
  EXPECT_EQ(ToLowerASCII(u"\u00C0\u0130Z"), u"\u00C0\u0130z");
  EXPECT_EQ(ToUpperASCII(u"\u00E0\u0131z"), u"\u00E0\u0131Z");
}

TEST(ASCIICaseTest, EqualsCaseInsensitive) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},          {"Silent", "sILENT", true}, {"abc", "abd", false},
      {"abc", "abcd", false},  {"@", "`", false},          {"[", "{", false},
      {"\xC3\xA9", "\xC3\x89", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(EqualsCaseInsensitiveASCII(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsCaseInsensitiveASCII(WidenBytes(c.a), WidenBytes(c.b)), c.equal);
  }
  EXPECT_FALSE(EqualsCaseInsensitiveASCII(u"\u0131", u"I"));
}

TEST(WhitespaceTest, ExactlyTheWhiteSpaceSet) {
  const std::set<char16_t> expected = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    EXPECT_EQ(IsUnicodeWhitespace(static_cast<char16_t>(c)), expected.count(static_cast<char16_t>(c)) == 1)
        << std::hex << c;
  }
}

TEST(WhitespaceTest, Trim) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"", u""},
      {u" \t\r\n", u""},
      {u"  --silent  ", u"--silent"},
      {u"\u3000\u00A0a b\u2029\u0085", u"a b"},
      {u"a \u2003 b", u"a \u2003 b"},
      {u"\uFEFFa\uFEFF", u"\uFEFFa\uFEFF"},  // BOM is not white space
      {u"\u200Bx", u"\u200Bx"},              // nor is ZERO WIDTH SPACE
  };
  for (const auto& c : cases) EXPECT_EQ(TrimWhitespace(c.in), c.out) << UTF16ToUTF8(c.in);

  EXPECT_EQ(TrimWhitespaceASCII(" \t\v\f\r\nx y\n"), "x y");
  EXPECT_EQ(TrimWhitespaceASCII("\xC2\xA0x"), "\xC2\xA0x");
  EXPECT_EQ(TrimWhitespaceASCII("   "), "");
}

TEST(StringToInt64Test, Table) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+5", 5},
      {"007", 7},
      {"-42", -42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"+9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"1-", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // FULLWIDTH DIGIT ONE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(StringToInt64(c.text), c.value);
    EXPECT_EQ(StringToInt64(std::u16string_view(UTF8ToUTF16(c.text))), c.value);
  }
  // A unit whose low byte is a digit is still not a digit.
  EXPECT_EQ(StringToInt64(std::u16string_view(u"1\u0131")), std::nullopt);
  EXPECT_EQ(StringToInt64(std::u16string_view(u"\u012B")), std::nullopt);
}

TEST(SplitStringTest, KeepsEveryPiece) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {",", {"", ""}},
      {"a,b", {"a", "b"}},
      {"a,,b,", {"a", "", "b", ""}},
      {" a , b ", {" a ", " b "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, ','), c.pieces) << c.text;
}

TEST(DottedVersionTest, ParseAndCompare) {
  EXPECT_EQ(ParseDottedVersion("6.1.7601.24000"), (std::vector<uint32_t>{6, 1, 7601, 24000}));
  EXPECT_EQ(ParseDottedVersion("10"), (std::vector<uint32_t>{10}));
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "a", "1.-2", "4294967296", " 1"}) {
    EXPECT_FALSE(ParseDottedVersion(bad)) << bad;
  }
  EXPECT_EQ(CompareDottedVersions({6, 1}, {6, 1, 0, 0}), 0);
  EXPECT_LT(CompareDottedVersions({6, 1}, {6, 1, 0, 1}), 0);
  EXPECT_GT(CompareDottedVersions({10}, {6, 3, 9600}), 0);
}

TEST(AffixTest, StartsAndEndsWith) {
  EXPECT_TRUE(StartsWith("--silent", "--"));
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_FALSE(StartsWith("-", "--"));
  EXPECT_FALSE(StartsWith("Abc", "a"));
  EXPECT_TRUE(EndsWith("setup.exe", ".exe"));
  EXPECT_TRUE(EndsWith("", ""));
  EXPECT_FALSE(EndsWith("exe", ".exe"));
  EXPECT_FALSE(EndsWith("setup.EXE", ".exe"));
}

TEST(LowerHexTest, TwoDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(LowerHex(bytes, sizeof(bytes)), "000fa0ff");
  EXPECT_EQ(LowerHex(bytes, 0), "");
}

}  // namespace
}  // namespace base
