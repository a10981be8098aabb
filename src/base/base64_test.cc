#include "base/base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Base64Test, RFC4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::string part = bytes.substr(bytes.size() - length);
    const std::string text = Base64Encode(part);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(text), part) << text;
  }
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF", 2)), "+/8=");
}

TEST(Base64Test, SignatureLineLength) {
  // A 128-byte signature is 172 characters of text.
  EXPECT_EQ(Base64Encode(std::string(128, '\x5A')).size(), 172u);
}

TEST(Base64Test, MalformedTextIsRejected) {
  const std::pair<const char*, std::string> cases[] = {
      {"length_not_multiple_of_4", "Zg="},
      {"unpadded", "Zg"},
      {"unpadded_after_group", "Zm9vYg"},
      {"three_padding", "Z==="},
      {"only_padding", "===="},
      {"padding_in_middle", "Zg==Zm9v"},
      {"padding_then_data", "Z=g="},
      {"padding_first", "=Zg="},
      {"data_after_padding", "Zg=A"},
      {"line_feed", "Zm9v\nZm9v"},
      {"trailing_line_feed", "Zm9vYmE=\n"},
      {"space_inside", "Zm 9"},
      {"url_safe_alphabet", "Zm-_"},
      {"non_ascii", "Zm9\xC3"},
      {"nul", std::string("Zm9\0", 4)},
      {"nonzero_bits_before_double_padding", "Zh=="},
      {"nonzero_bits_before_single_padding", "Zm9="},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(Base64Decode(text), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace base
