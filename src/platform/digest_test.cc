#include "platform/digest.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace platform {
namespace {

TEST(DigestTest, KnownVectors) {
  struct Case {
    std::string data;
    const char* md5;
    const char* sha1;
    const char* sha256;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(MD5HexDigest(c.data), c.md5);
    EXPECT_EQ(SHA1HexDigest(c.data), c.sha1);
    EXPECT_EQ(SHA256HexDigest(c.data), c.sha256);
  }
}

TEST(DigestTest, RawDigestsMatchTheirHex) {
  const std::string data("a\0b", 3);  // embedded NUL is hashed too
  const std::string md5 = MD5Digest(data), sha1 = SHA1Digest(data), sha256 = SHA256Digest(data);
  ASSERT_EQ(md5.size(), 16u);
  ASSERT_EQ(sha1.size(), 20u);
  ASSERT_EQ(sha256.size(), 32u);
  EXPECT_EQ(base::LowerHex(md5.data(), md5.size()), MD5HexDigest(data));
  EXPECT_EQ(base::LowerHex(sha1.data(), sha1.size()), SHA1HexDigest(data));
  EXPECT_EQ(base::LowerHex(sha256.data(), sha256.size()), SHA256HexDigest(data));
  EXPECT_NE(MD5Digest("a"), md5);
}

}  // namespace
}  // namespace platform
