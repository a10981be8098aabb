#include "base/json.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ParseJsonTest, AcceptsCommentsAndWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    Json expected;
  };
  const Case cases[] = {
      {"signature_line", "//c2lnbmF0dXJl\n{\"brand\": \"tavrix\"}", Json{{"brand", "tavrix"}}},
      {"block_comment", "{/* x */\"a\": /* y */ 1}", Json{{"a", 1}}},
      {"comment_after_value", "[1, 2] // end", Json{1, 2}},
      {"comment_at_end_without_newline", "true//", Json(true)},
      {"scalar", " \t\r\n42\n", Json(42)},
      {"string", "\"\\u00e9\xC3\xA9\"", Json("\xC3\xA9\xC3\xA9")},
      {"unsigned_max", "18446744073709551615", Json(18446744073709551615ULL)},
      {"int_min", "-9223372036854775808", Json(INT64_MIN)},
      {"surrogate_pair_escape", "\"\\ud83d\\ude00\"", Json("\xF0\x9F\x98\x80")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Json> parsed = ParseJson(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(ParseJsonTest, RejectsMalformedText) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"only_white_space", "  \n"},
      {"only_comment", "// nothing\n"},
      {"trailing_comma_object", "{\"a\": 1,}"},
      {"trailing_comma_array", "[1, 2,]"},
      {"trailing_comma_nested", "{\"a\": [1,], \"b\": 2}"},
      {"trailing_comma_before_comment", "[1, // c\n]"},
      {"unclosed_object", "{\"a\": 1"},
      {"missing_comma", "[1 2]"},
      {"single_quotes", "{'a': 1}"},
      {"unquoted_key", "{a: 1}"},
      {"nan", "NaN"},
      {"leading_zero", "01"},
      {"two_values", "{} {}"},
      {"trailing_garbage", "{\"a\": 1} x"},
      {"unterminated_block_comment", "{} /* open"},
      {"hash_comment", "# not a comment\n{}"},
      {"invalid_utf8_in_string", "\"a\xFF\""},
      {"raw_control_character", "\"a\tb\""},
      {"lone_surrogate_escape", "\"\\ud800\""},
      {"nul_after_value", std::string("{}\0", 3)},
      {"nul_before_garbage", std::string("{}\0garbage", 10)},
      {"nul_inside_string", std::string("\"a\0b\"", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(ParseJson(c.text, &message), std::nullopt);
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
    EXPECT_EQ(ParseJson(c.text), std::nullopt);
  }
}

TEST(ParseJsonTest, ErrorMessageLocatesTheFault) {
  std::string message;
  ASSERT_EQ(ParseJson("{\n  \"a\": 1,\n}", &message), std::nullopt);
  EXPECT_NE(message.find("line 3"), std::string::npos) << message;
}

TEST(ParseJsonTest, NestingDepthIsLimited) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::optional<Json> deepest = ParseJson(nested(kMaxJsonDepth));
  ASSERT_TRUE(deepest.has_value());
  EXPECT_EQ(WriteJson(*deepest), nested(kMaxJsonDepth));

  std::string message;
  EXPECT_EQ(ParseJson(nested(kMaxJsonDepth + 1), &message), std::nullopt);
  EXPECT_NE(message.find("nesting"), std::string::npos) << message;
  // Far beyond the limit, objects and arrays mixed, unbalanced: no crash.
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += i % 2 ? "[" : "{\"k\":";
  EXPECT_EQ(ParseJson(hostile), std::nullopt);
  // Depth counts nesting, not the number of containers.
  std::string wide = "[";
  for (int i = 0; i < 10000; ++i) wide += i ? ",[]" : "[]";
  wide += "]";
  EXPECT_TRUE(ParseJson(wide).has_value());
}

TEST(WriteJsonTest, KeysAreSorted) {
  const std::optional<Json> value =
      ParseJson("{\"b\": 1, \"a\": [true, null], \"c\": {\"z\": \"x\", \"y\": 2.5}, \"B\": 0}");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(WriteJson(*value), "{\"B\":0,\"a\":[true,null],\"b\":1,\"c\":{\"y\":2.5,\"z\":\"x\"}}");
  EXPECT_EQ(WriteJsonPretty(*value),
            "{\n"
            "  \"B\": 0,\n"
            "  \"a\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"b\": 1,\n"
            "  \"c\": {\n"
            "    \"y\": 2.5,\n"
            "    \"z\": \"x\"\n"
            "  }\n"
            "}");
  // Insertion order does not matter either.
  Json built;
  built["zeta"] = 1;
  built["alpha"] = 2;
  EXPECT_EQ(WriteJson(built), "{\"alpha\":2,\"zeta\":1}");
}

TEST(WriteJsonTest, InvalidUTF8IsReplacedNotThrown) {
  Json value;
  value[std::string("k\xC3")] = std::string("a\xFF" "b\xED\xA0\x80");
  EXPECT_EQ(WriteJson(value), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  EXPECT_NO_THROW(WriteJsonPretty(value));
  // The replaced text reads back.
  EXPECT_TRUE(ParseJson(WriteJson(value)).has_value());
}

TEST(WriteJsonTest, TextStaysUTF8AndRoundTrips) {
  const Json value = {{"name", "\xD0\x9B\xD0\xB8\xD1\x82\xD0\xB5 \xF0\x9F\x98\x80"},
                      {"quote", "\"\\/\n\x01"},
                      {"numbers", {0, -1, 18446744073709551615ULL, 0.5}}};
  const std::string compact = WriteJson(value);
  EXPECT_NE(compact.find("\xD0\x9B\xD0\xB8"), std::string::npos) << compact;
  EXPECT_NE(compact.find("\\u0001"), std::string::npos) << compact;
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(ParseJson(compact), value);
  EXPECT_EQ(ParseJson(WriteJsonPretty(value)), value);
}

}  // namespace
}  // namespace base
