#include "support/url_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using installer::EscapeUrlSegment;

TEST(EscapeUrlSegmentTest, Table) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"-_.~", "-_.~"},
      // Segment-only: the separators are escaped too.
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"test/t%e<s t.asp", "test%2Ft%e%3Cs%20t.asp"},
      // The unsafe characters.
      {"^&`{}|][\"<>\\", "%5E%26%60%7B%7D%7C%5D%5B%22%3C%3E%5C"},
      {" ", "%20"},
      // Kept: '%' (no URL_ESCAPE_PERCENT) and the other printable ASCII.
      {"100%", "100%"},
      {"=+,;:@!$'()*", "=+,;:@!$'()*"},
      // Control characters and DEL.
      {std::string("\x01\t\n\x1f\x7f", 5), "%01%09%0A%1F%7F"},
      {std::string("a\0b", 3), "a%00b"},
      // Non-ASCII as UTF-8 bytes.
      {"\xc3\xa9", "%C3%A9"},
      {"\xd0\xbf\xd1\x80", "%D0%BF%D1%80"},
      {"\xf0\x9f\x98\x80", "%F0%9F%98%80"},
      // Invalid UTF-8 becomes U+FFFD.
      {"\xff", "%EF%BF%BD"},
      // The statistics key/value shape.
      {"brand_id", "brand_id"},
      {"C:\\Users\\me", "C:%5CUsers%5Cme"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeUrlSegment(std::string_view(c.input)), c.expected) << c.input;
  }
}

TEST(EscapeUrlSegmentTest, WideText) {
  EXPECT_EQ(EscapeUrlSegment(std::u16string_view(u"a b/\u00e9")), u"a%20b%2F%C3%A9");
  EXPECT_EQ(EscapeUrlSegment(std::u16string_view(u"")), u"");
  // An unpaired surrogate is escaped as U+FFFD.
  const char16_t lone[] = {u'x', 0xD800, 0};
  EXPECT_EQ(EscapeUrlSegment(std::u16string_view(lone)), u"x%EF%BF%BD");
}

TEST(EscapeUrlSegmentTest, ResultMustFitTheBuffer) {
  // 2,083 characters plus the NUL fill the 2,084-character buffer.
  EXPECT_EQ(EscapeUrlSegment(std::string(2083, 'a')).size(), 2083u);
  EXPECT_EQ(EscapeUrlSegment(std::string(2084, 'a')), "");
  // 694 escapes are 2,082 characters; one more plain character fits, two do not.
  EXPECT_EQ(EscapeUrlSegment(std::string(694, '/') + "a").size(), 2083u);
  EXPECT_EQ(EscapeUrlSegment(std::string(694, '/') + "ab"), "");
  EXPECT_EQ(EscapeUrlSegment(std::string(695, '/')), "");
  EXPECT_EQ(EscapeUrlSegment(std::u16string(5000, u'x')), u"");
}

}  // namespace
