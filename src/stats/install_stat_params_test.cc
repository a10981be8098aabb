#include "stats/install_stat_params.h"

#include <gtest/gtest.h>

#include <string>

namespace installer {
namespace {

TEST(InstallStatParamsTest, SerializesKeyAndValueLinesInKeyOrder) {
  const StatParams params = {{"ui", u"{ABC}"}, {"brand_id", u"br"}, {"old_ver", u""}, {"testids", u"1,0,5%3B2,1,7"}};
  EXPECT_EQ(SerializeInstallStatParams(params), u"brand_id\nbr\nold_ver\n\ntestids\n1,0,5%3B2,1,7\nui\n{ABC}\n");
  EXPECT_EQ(SerializeInstallStatParams({}), u"");
}

TEST(InstallStatParamsTest, ParsesAlternatingLines) {
  struct Case {
    const char* name;
    std::u16string text;
    StatParams expected;
  } cases[] = {
      {"empty", u"", {}},
      {"one pair", u"a\n1\n", {{"a", u"1"}}},
      {"no final line feed", u"a\n1\nb\n2", {{"a", u"1"}, {"b", u"2"}}},
      {"odd line count drops the last key", u"a\n1\nb\n", {{"a", u"1"}}},
      {"odd line count without final line feed", u"a\n1\nb", {{"a", u"1"}}},
      {"empty value", u"a\n\nb\n2\n", {{"a", u""}, {"b", u"2"}}},
      {"empty key", u"\nv\n", {{"", u"v"}}},
      {"later pair wins", u"a\n1\na\n2\n", {{"a", u"2"}}},
      {"carriage returns are kept", u"a\r\n1\r\n", {{"a\r", u"1\r"}}},
      {"lone line feed", u"\n", {}},
      {"two line feeds", u"\n\n", {{"", u""}}},
      {"non-ASCII", u"cl\u00e9\n\u65e5\u672c\n", {{"cl\xC3\xA9", u"\u65e5\u672c"}}},
      {"unpaired surrogate in a key", std::u16string(u"k\xD800\nv\n"), {{"k\xEF\xBF\xBD", u"v"}}},
      {"NUL characters", std::u16string(u"a\0b\nc\0d\n", 8), {{std::string("a\0b", 3), std::u16string(u"c\0d", 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseInstallStatParams(c.text), c.expected);
  }
}

// What was written reads back the same, hostile text included; a value
// holding a line feed cannot be written without shifting every later pair,
// so that pair alone is left out.
TEST(InstallStatParamsTest, RoundTripKeepsEveryWritablePair) {
  const StatParams params = {
      {"banner_id", u"a b/c?d#e&f"},
      {"brand_id", u"\u00e9\u65e5\U0001F600"},
      {"control", std::u16string(u"\x01\t\r\x7f\0z", 6)},
      {"empty", u""},
      {"partner_id", u"-=,"},
  };
  EXPECT_EQ(ParseInstallStatParams(SerializeInstallStatParams(params)), params);

  StatParams with_line_feed = params;
  with_line_feed["distr_tavrix_uid"] = u"evil\nui\nforged";
  with_line_feed["a\nb"] = u"x";
  EXPECT_EQ(ParseInstallStatParams(SerializeInstallStatParams(with_line_feed)), params);
}

}  // namespace
}  // namespace installer
