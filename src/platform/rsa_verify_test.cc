#include "platform/rsa_verify.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// A key pair of the TEST-ONLY material and a signature made by the openssl
// program, an independent signer.
class RsaSha1VerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string key = tavrix_test::SourcePath("resources/keys/TEST-ONLY-trustlist-key-4.pem").string();
    const base::FilePath data = temp_.path() / "data";
    ASSERT_TRUE(base::WriteFileAtomically(data, kData));
    public_key_ = Base64Output("openssl pkey -in '" + key + "' -pubout -outform DER");
    signature_ = Base64Output("openssl dgst -sha1 -sign '" + key + "' '" + data.string() + "'");
    ASSERT_EQ(signature_.size(), 128u);
    ASSERT_FALSE(public_key_.empty());
  }

  std::string Base64Output(const std::string& command) {
    tavrix_test::RunResult result = tavrix_test::RunProgram({"/bin/sh", "-c", command + " | base64 -w0"});
    return base::Base64Decode(result.output).value_or(std::string());
  }

  // Every step in order; true when the check passes.
  static bool CheckAll(RsaSha1Verifier& verifier, std::string_view key, std::string_view data,
                       std::string_view signature) {
    return verifier.AcquireContext().ok && verifier.CreateHash().ok && verifier.HashData(data).ok &&
           verifier.DecodePublicKey(key).ok && verifier.ImportPublicKey().ok && verifier.VerifySignature(signature).ok;
  }

  static constexpr char kData[] = "{\"trusted_info\": {\"certificates\": []}}\n";
  tavrix_test::ScopedTempDir temp_;
  std::string public_key_;
  std::string signature_;
};

TEST_F(RsaSha1VerifierTest, ChecksTheSignatureOverTheHashedData) {
  std::string flipped = signature_;
  flipped[7] = static_cast<char>(flipped[7] ^ 0x10);
  const std::string reversed(signature_.rbegin(), signature_.rend());
  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    bool ok;
  } cases[] = {
      {"as signed", kData, signature_, true},
      {"other data", std::string(kData) + " ", signature_, false},
      {"flipped bit", kData, flipped, false},
      {"least significant byte first", kData, reversed, false},
      {"empty signature", kData, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RsaSha1Verifier verifier;
    EXPECT_EQ(CheckAll(verifier, public_key_, c.data, c.signature), c.ok);
  }
  // Data hashed in pieces is the same data.
  RsaSha1Verifier verifier;
  ASSERT_TRUE(verifier.AcquireContext().ok && verifier.CreateHash().ok);
  const std::string_view data(kData);
  ASSERT_TRUE(verifier.HashData(data.substr(0, 5)).ok && verifier.HashData(data.substr(5)).ok);
  ASSERT_TRUE(verifier.DecodePublicKey(public_key_).ok && verifier.ImportPublicKey().ok);
  EXPECT_TRUE(verifier.VerifySignature(signature_).ok);
}

TEST_F(RsaSha1VerifierTest, KeysThatAreNotWholeRsaPublicKeysAreRefused) {
  RsaSha1Verifier verifier;
  ASSERT_TRUE(verifier.AcquireContext().ok);
  EXPECT_FALSE(verifier.DecodePublicKey("garbage").ok);
  EXPECT_FALSE(verifier.ImportPublicKey().ok) << "nothing decoded";
  EXPECT_FALSE(verifier.DecodePublicKey(public_key_ + "x").ok) << "trailing bytes";
  const std::string ec_key = Base64Output(
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null | openssl pkey -pubout "
      "-outform DER");
  ASSERT_FALSE(ec_key.empty());
  EXPECT_TRUE(verifier.DecodePublicKey(ec_key).ok);
  const CryptoStatus status = verifier.ImportPublicKey();
  EXPECT_FALSE(status.ok) << "an EC key verifies no PKCS#1 signature";
}

TEST_F(RsaSha1VerifierTest, StepsOutOfOrderFailAndReleaseStartsOver) {
  RsaSha1Verifier verifier;
  EXPECT_FALSE(verifier.CreateHash().ok) << "no context";
  ASSERT_TRUE(verifier.AcquireContext().ok);
  EXPECT_FALSE(verifier.HashData(kData).ok) << "no hash object";
  ASSERT_TRUE(verifier.CreateHash().ok && verifier.HashData(kData).ok);
  EXPECT_FALSE(verifier.VerifySignature(signature_).ok) << "no key";
  // That check finished the hash object: the next one needs a new hash.
  ASSERT_TRUE(verifier.DecodePublicKey(public_key_).ok && verifier.ImportPublicKey().ok);
  EXPECT_FALSE(verifier.VerifySignature(signature_).ok);
  ASSERT_TRUE(verifier.CreateHash().ok && verifier.HashData(kData).ok);
  EXPECT_TRUE(verifier.VerifySignature(signature_).ok);
  // Release drops the context, the hash and the key.
  verifier.Release();
  EXPECT_FALSE(verifier.CreateHash().ok);
  EXPECT_FALSE(verifier.ImportPublicKey().ok);
  EXPECT_TRUE(CheckAll(verifier, public_key_, kData, signature_));
}

}  // namespace
}  // namespace platform
