// Module verification end to end on setup-like modules built and signed at
// test time (tests/data/verify/make_fixtures.sh): the trust list and its
// signature, every Authenticode signature, the trust-list match, and the
// log lines that tell a maker why a module was refused.
#include "pipeline/module_verifier.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/pe_image.h"
#include "pipeline/signature_verifier.h"
#include "pipeline/trust_verifier.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/verify_fixtures.h"
#include "verification_keys.h"

namespace install_util {
namespace {

using tavrix_test::ReadFile;
using tavrix_test::WriteFile;

const tavrix_test::VerifyFixtures& Fixtures() { return tavrix_test::CheckedVerifyFixtures(); }

using Line = tavrix_test::CapturedLine;
using tavrix_test::LogCapture;

constexpr char kImpl[] = "install_util::TavrixTrustVerifier::VerifyModuleImpl";
constexpr char kGetJson[] = "static install_util::TavrixTrustVerifier::GetTrustJsonFromModule";

// ---- whole modules -----------------------------------------------------------

struct ModuleCase {
  const char* fixture;
  bool verified;
  // Lines (text prefixes) that must appear, and how often; 0 = never.
  std::vector<std::pair<std::string, size_t>> lines;
};

const ModuleCase kModules[] = {
    {"sha1", true, {{"File successfully verified. ", 1}, {"Certificate's serial number: 01A2", 1}}},
    {"sha256",
     true,
     {{"File successfully verified with sha256. ", 1},
      {"Certificate's serial number: 008F0102030405", 1},
      {"Verifying ", 1},
      {"KNOWN_ERROR_untrusted_certificate", 0}}},
    {"sha256-pe32plus", true, {{"File successfully verified with sha256. ", 1}}},
    {"nested-sha1-sha256",
     true,
     {{"Certificate's serial number: 01A2", 1},
      {"Certificate's serial number: 008F0102030405", 1},
      {"File successfully verified with sha256. ", 1}}},
    // The SHA-256 signature comes first and settles it: one round only.
    {"nested-sha256-sha1",
     true,
     {{"Certificate's serial number: ", 1}, {"File successfully verified with sha256. ", 1}}},
    {"intermediate", true, {{"Certificate's serial number: 0C0C", 1}}},
    {"expired-timestamped", true, {{"File successfully verified with sha256. ", 1}}},
    {"no-pub-key", true, {{"File successfully verified with sha256. ", 1}}},
    {"not-listed",
     false,
     {{"Can not find sertificate in trusted list. ", 1},
      {"SHA256 verification failed. ", 1},
      {"KNOWN_ERROR_untrusted_certificate", 1},
      {"Can not find any trusted certificates. ", 1},
      {"Trusted JSON serial number: ", 6},
      {"Trusted JSON serial number: 008F0102030405", 1},
      {"Trusted JSON public key: ", 6}}},
    // A failed Authenticode check ends the round before any certificate
    // is looked at.
    {"expired", false, {{"Certificate's serial number: ", 0}, {"KNOWN_ERROR_untrusted_certificate", 1}}},
    {"unknown-root", false, {{"Certificate's serial number: ", 0}}},
    {"unknown-root-no-pub-key", false, {{"Certificate's serial number: ", 0}}},
    {"wrong-usage", false, {{"Certificate's serial number: ", 0}}},
    {"unsigned", false, {{"Certificate's serial number: ", 0}}},
    {"flipped-code", false, {{"Certificate's serial number: ", 0}}},
    // SHA-1 listed, SHA-256 not: the SHA-256 failure clears the success.
    {"unlisted-sha256-nested",
     false,
     {{"Certificate's serial number: ", 2}, {"SHA256 verification failed. ", 1}, {"File successfully", 0}}},
    // SHA-256 first and not listed: the SHA-1 round is ignored.
    {"unlisted-sha256-primary",
     false,
     {{"Certificate's serial number: ", 1}, {"SHA256 verification failed. ", 1}, {"File successfully", 0}}},
    {"pub-key-mismatch", false, {{"Public key is not match. ", 1}, {"SHA256 verification failed. ", 1}}},
    // An empty list: no verification round, no failure report either.
    {"empty-list", false, {{"Verifying ", 1}, {"Certificate's serial number: ", 0}, {"KNOWN_ERROR", 0}}},
    {"json-flipped", false, {{"Verify error", 1}, {"Verifying ", 1}, {"Certificate's serial number: ", 0}}},
    {"key-index-10", false, {{"Cannot find key", 1}}},
    {"wrong-key", false, {{"Verify error", 1}}},
    {"signature-2-bytes", false, {{"Cannot find resource SIGNATURE_DAT", 1}}},
    {"no-signature-resource", false, {{"Cannot find resource SIGNATURE_DAT", 1}}},
    {"no-trust-list-resource", false, {{"Cannot find resource TRUSTED_JSON", 1}}},
};

TEST(ModuleVerifierTest, EveryFixtureGetsItsAnswerAndItsLogLines) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  for (const ModuleCase& c : kModules) {
    SCOPED_TRACE(c.fixture);
    ASSERT_EQ(fixtures.signature_counts.count(c.fixture), 1u);
    LogCapture log;
    EXPECT_EQ(VerifyModuleFile(fixtures.Path(c.fixture)), c.verified) << log.Dump();
    for (const auto& [prefix, count] : c.lines) EXPECT_EQ(log.Count(prefix), count) << prefix << "\n" << log.Dump();
    // Every round names the module in its result lines.
    if (const std::optional<Line> line =
            log.Find(c.verified ? "File successfully" : "Can not find any trusted certificates. ")) {
      EXPECT_NE(line->text.find(fixtures.Path(c.fixture).string()), std::string::npos);
      EXPECT_EQ(line->function, kImpl);
    }
  }
}

// Every fixture is covered by the table above.
TEST(ModuleVerifierTest, TheTableCoversEveryFixture) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  for (const auto& [name, count] : fixtures.signature_counts) {
    bool found = false;
    for (const ModuleCase& c : kModules) found = found || name == c.fixture;
    EXPECT_TRUE(found) << name;
  }
}

TEST(ModuleVerifierTest, OfflineVerificationGivesTheSameAnswers) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  for (const ModuleCase& c : kModules) {
    TavrixTrustVerifier verifier(TavrixTrustVerifier::GetTrustJsonFromModule(fixtures.Path(c.fixture)));
    EXPECT_EQ(verifier.VerifyModule(fixtures.Path(c.fixture), /*is_prevents_net_usage=*/true), c.verified) << c.fixture;
  }
}

TEST(ModuleVerifierTest, EveryFlippedByteOfTheSignedRegionIsRefused) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  const std::string original = ReadFile(fixtures.Path("nested-sha1-sha256"));
  std::optional<installer::PeImage> image = installer::PeImage::Parse(original);
  ASSERT_TRUE(image);
  const size_t checksum = image->checksum_offset();
  const size_t entry = *image->data_directory_offset(installer::kDirectoryCertificate);
  const size_t table = image->GetDataDirectory(installer::kDirectoryCertificate)->address;
  tavrix_test::ScopedTempDir temp;
  const base::FilePath path = temp.path() / "module.exe";
  std::mt19937 random(7);
  size_t tried = 0;
  while (tried < 150) {
    size_t at = random() % table;
    if ((at >= checksum && at < checksum + 4) || (at >= entry && at < entry + 8)) continue;
    ++tried;
    std::string copy = original;
    copy[at] = static_cast<char>(copy[at] ^ (1 << (random() % 8)));
    WriteFile(path, copy);
    LogCapture log;
    ASSERT_FALSE(VerifyModuleFile(path)) << "byte " << at;
  }
}

// ---- the trust list ----------------------------------------------------------

TEST(ModuleVerifierTest, TrustJsonNeedsAnAbsolutePathAndAModule) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  tavrix_test::ScopedTempDir temp;
  WriteFile(temp.path() / "text.exe", "not a module");
  struct Case {
    base::FilePath path;
    const char* line;
  };
  const Case cases[] = {
      {"sha256.exe", "Attempting to GetTrustJsonFromModule at an invalid path: sha256.exe"},
      {temp.path() / "missing.exe", "Failed to load module for GetTrustJsonFromModule: "},
      {temp.path() / "text.exe", "Failed to load module for GetTrustJsonFromModule: "},
      {temp.path(), "Failed to load module for GetTrustJsonFromModule: "},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(TavrixTrustVerifier::GetTrustJsonFromModule(c.path), "");
    const std::optional<Line> line = log.Find(c.line);
    ASSERT_TRUE(line) << c.path << "\n" << log.Dump();
    EXPECT_EQ(line->function, kGetJson);
    EXPECT_EQ(line->severity, corupdater::LOG_ERROR);
  }
  // The authenticated list is the resource's exact bytes.
  std::string json = TavrixTrustVerifier::GetTrustJsonFromModule(fixtures.Path("sha256"));
  EXPECT_EQ(json.rfind("// Certificates the maker signs setup modules with.\n", 0), 0u) << json;
}

TEST(ModuleVerifierTest, TrustedFilesFollowTheListRules) {
  const std::string a = base::Base64Encode(std::string("\x00\x8F\x01", 3));
  const std::string b = base::Base64Encode("\x0B\x0B");
  const std::string digest_hex(64, 'a');
  const std::string digest(32, '\xAA');
  struct Case {
    const char* what;
    std::string json;
    bool ok;
    std::map<std::string, std::string> want;
    const char* line;
  };
  const Case cases[] = {
      {"not JSON", "{", false, {}, "Failed to read json : [json.exception.parse_error"},
      {"trailing comma", "{\"trusted_info\": {\"certificates\": [],}}", false, {}, "Failed to read json : "},
      {"empty text", "", false, {}, "Failed to read json : "},
      {"root not an object", "[]", false, {}, "Incorrect format of json"},
      {"no trusted_info", "{}", false, {}, "Incorrect format of json"},
      {"trusted_info not an object", "{\"trusted_info\": []}", false, {}, "Incorrect format of json"},
      {"certificates not an array",
       "{\"trusted_info\": {\"certificates\": {}}}",
       false,
       {},
       "Incorrect format of json"},
      {"empty list", "{\"trusted_info\": {\"certificates\": []}}", true, {}, nullptr},
      {"comments and other members",
       "// list\n{\"v\": 1, \"trusted_info\": {/* x */ \"certificates\": [{\"id\": \"" + a + "\", \"pub_key\": \"" +
           digest_hex + "\", \"note\": 5}]}}",
       true,
       {{std::string("\x00\x8F\x01", 3), digest}},
       nullptr},
      {"upper-case digest",
       "{\"trusted_info\": {\"certificates\": [{\"id\": \"" + b + "\", \"pub_key\": \"" + std::string(64, 'A') +
           "\"}]}}",
       true,
       {{"\x0B\x0B", digest}},
       nullptr},
      {"skipped elements",
       "{\"trusted_info\": {\"certificates\": [1, \"x\", [], {}, {\"id\": 5}, {\"id\": \"***\"}, {\"id\": \"QQ\"}, "
       "{\"id\": \"" +
           b + "\"}]}}",
       true,
       {{"\x0B\x0B", ""}},
       nullptr},
      {"digest not 64 hex digits",
       "{\"trusted_info\": {\"certificates\": [{\"id\": \"" + a + "\", \"pub_key\": \"" + std::string(63, 'a') +
           "\"}, {\"id\": \"" + b + "\", \"pub_key\": \"" + std::string(63, 'a') + "g\"}]}}",
       true,
       {{std::string("\x00\x8F\x01", 3), ""}, {"\x0B\x0B", ""}},
       nullptr},
      {"digest not a string",
       "{\"trusted_info\": {\"certificates\": [{\"id\": \"" + b + "\", \"pub_key\": 7}]}}",
       true,
       {{"\x0B\x0B", ""}},
       nullptr},
      {"first serial wins",
       "{\"trusted_info\": {\"certificates\": [{\"id\": \"" + b + "\"}, {\"id\": \"" + b + "\", \"pub_key\": \"" +
           digest_hex + "\"}]}}",
       true,
       {{"\x0B\x0B", ""}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    std::map<std::string, std::string> trusted = {{"stale", ""}};
    EXPECT_EQ(TavrixTrustVerifierBase::GetTrustedFiles(c.json, &trusted), c.ok);
    EXPECT_EQ(trusted, c.want);
    if (c.line) {
      const std::optional<Line> line = log.Find(c.line);
      ASSERT_TRUE(line) << log.Dump();
      EXPECT_EQ(line->function, "static install_util::TavrixTrustVerifierBase::GetTrustedFiles");
      EXPECT_EQ(line->severity, corupdater::LOG_ERROR);
    } else {
      EXPECT_TRUE(log.lines().empty()) << log.Dump();
    }
  }
}

TEST(ModuleVerifierTest, TheKeyTableHoldsTenRsaKeys) {
  for (size_t index = 0; index < kTrustListKeyCount; ++index) {
    std::optional<std::string> key = GetTrustListKey(index);
    ASSERT_TRUE(key) << index;
    // RSA-1024 SubjectPublicKeyInfo: 162 bytes, 216 Base64 characters.
    EXPECT_EQ(key->size(), 162u) << index;
    EXPECT_EQ(std::string(verification_keys::kTrustListKeys[index]).size(), 216u);
    if (verification_keys::kTestMaterial) {
      tavrix_test::RunResult public_key = tavrix_test::RunProgram(
          {"/bin/sh", "-c",
           "openssl pkey -in '" +
               tavrix_test::SourcePath("resources/keys/TEST-ONLY-trustlist-key-" + std::to_string(index) + ".pem")
                   .string() +
               "' -pubout -outform DER | base64 -w0"});
      EXPECT_EQ(base::Base64Encode(*key), public_key.output) << index;
    }
  }
  EXPECT_FALSE(GetTrustListKey(kTrustListKeyCount));
  EXPECT_FALSE(GetTrustListKey(65535));
}

// ---- the list's signature ----------------------------------------------------

TEST(ModuleVerifierTest, SignatureVerifierStepsAndTheirLines) {
  if (!verification_keys::kTestMaterial) GTEST_SKIP() << "needs the TEST-ONLY trust-list keys";
  tavrix_test::ScopedTempDir temp;
  const base::FilePath data = temp.path() / "data";
  WriteFile(data, "{\"trusted_info\": {\"certificates\": []}}\n");
  tavrix_test::RunResult signed_data = tavrix_test::RunProgram(
      {"/bin/sh", "-c",
       "openssl dgst -sha1 -sign '" + tavrix_test::SourcePath("resources/keys/TEST-ONLY-trustlist-key-4.pem").string() +
           "' '" + data.string() + "' | base64 -w0"});
  std::optional<std::string> signature = base::Base64Decode(signed_data.output);
  ASSERT_TRUE(signature && signature->size() == 128) << signed_data.output;
  const std::string key = *GetTrustListKey(4);
  const std::string text = ReadFile(data);

  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    std::string data;
    bool ok;
    const char* function;
    const char* line;
  };
  std::string flipped = *signature;
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  std::string reversed(signature->rbegin(), signature->rend());
  tavrix_test::RunResult ec_key =
      tavrix_test::RunProgram({"/bin/sh", "-c",
                               "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null | openssl "
                               "pkey -pubout -outform DER | "
                               "base64 -w0"});
  const Case cases[] = {
      {"valid", *signature, key, text, true, nullptr, nullptr},
      {"other data", *signature, key, text + " ", false, "SignatureVerifier::VerifySignature",
       "Failed to verify signature, error: "},
      {"flipped signature", flipped, key, text, false, "SignatureVerifier::VerifySignature",
       "Failed to verify signature, error: "},
      // Stored most significant byte first; the reverse is not accepted.
      {"reversed signature", reversed, key, text, false, "SignatureVerifier::VerifySignature",
       "Failed to verify signature, error: "},
      {"other key", *signature, *GetTrustListKey(5), text, false, "SignatureVerifier::VerifySignature",
       "Failed to verify signature, error: "},
      {"not a key", *signature, "garbage", text, false, "SignatureVerifier::ImportPublicKey",
       "Failed to convert decode public key, error: "},
      {"key with trailing bytes", *signature, key + "x", text, false, "SignatureVerifier::ImportPublicKey",
       "Failed to convert decode public key, error: "},
      {"not an RSA key", *signature, *base::Base64Decode(ec_key.output), text, false,
       "SignatureVerifier::ImportPublicKey", "Failed to import crypt key, error: "},
      {"empty signature", "", key, text, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    SignatureVerifier verifier;
    EXPECT_EQ(verifier.Verify(c.signature, c.key, c.data), c.ok);
    if (c.line) {
      ASSERT_EQ(log.lines().size(), 1u) << log.Dump();
      EXPECT_EQ(log.lines()[0].function, c.function);
      EXPECT_EQ(log.lines()[0].text.rfind(c.line, 0), 0u) << log.lines()[0].text;
      EXPECT_EQ(log.lines()[0].severity, corupdater::LOG_ERROR);
    } else {
      EXPECT_TRUE(log.lines().empty()) << log.Dump();
    }
  }
  // A verifier can be used again after a failure.
  SignatureVerifier verifier;
  EXPECT_FALSE(verifier.Verify(flipped, key, text));
  EXPECT_TRUE(verifier.Verify(*signature, key, text));
}

// ---- signer check ------------------------------------------------------------

TEST(ModuleVerifierTest, VerifyFileSignerCodes) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  tavrix_test::ScopedTempDir temp;
  WriteFile(temp.path() / "empty.exe", "");
  std::string tampered = ReadFile(fixtures.Path("sha256"));
  size_t at = tampered.rfind(std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 11));  // signingTime
  ASSERT_NE(at, std::string::npos);
  tampered[at + 15] = static_cast<char>(tampered[at + 15] ^ 1);
  WriteFile(temp.path() / "tampered.exe", tampered);
  struct Case {
    base::FilePath path;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {fixtures.Path("sha256"), 0, nullptr},
      {fixtures.Path("nested-sha1-sha256"), 0, nullptr},
      // The signer is checked, not the image hash or the chain.
      {fixtures.Path("flipped-code"), 0, nullptr},
      {fixtures.Path("unknown-root"), 0, nullptr},
      {temp.path() / "missing.exe", 1, nullptr},
      {temp.path() / "empty.exe", 2, nullptr},
      {fixtures.Path("unsigned"), 3, "Failed to CryptQueryObject, gle=2148081673 filepath="},
      {temp.path() / "tampered.exe", 4, "Failed to CryptMsgGetAndVerifySigner, gle=2148073478 filepath="},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(VerifyFileSigner(c.path), c.code) << c.path;
    if (c.line) {
      const std::optional<Line> line = log.Find(c.line);
      ASSERT_TRUE(line) << log.Dump();
      EXPECT_EQ(line->function, "install_util::VerifyFileSigner");
      EXPECT_NE(line->text.find(c.path.string()), std::string::npos);
    } else {
      EXPECT_TRUE(log.lines().empty()) << log.Dump();
    }
  }
}

// ---- the extended check ------------------------------------------------------

Win7UpdateFeature Feature(bool enabled, std::string win7_version, std::string crypt_version) {
  Win7UpdateFeature feature;
  feature.enabled = enabled;
  feature.win7_version = std::move(win7_version);
  feature.crypt_version = std::move(crypt_version);
  return feature;
}

TEST(ModuleVerifierTest, ExtendedCheckDecision) {
  const platform::WindowsRelease win7{6, 1, 7601, 24544};
  struct Case {
    const char* what;
    int index;
    Win7UpdateFeature feature;
    std::optional<std::string> crypt32;
    bool want;
  };
  const Case cases[] = {
      {"Windows 10", 7, {}, std::nullopt, false},
      {"Windows 11", 22, {}, std::nullopt, false},
      {"Windows 7, defaults", 4, {}, std::nullopt, true},
      {"Windows 8.1, defaults", 6, {}, std::nullopt, true},
      {"feature off", 4, Feature(false, "", ""), std::nullopt, false},
      {"win7-version above", 4, Feature(true, "6.1.7601.24545", ""), std::nullopt, false},
      {"win7-version equal", 4, Feature(true, "6.1.7601.24544", ""), std::nullopt, false},
      {"win7-version short, above", 4, Feature(true, "6.2", ""), std::nullopt, false},
      {"win7-version below", 4, Feature(true, "6.1.7601.24543", ""), std::nullopt, true},
      {"win7-version not a version", 4, Feature(true, "six", ""), std::nullopt, true},
      {"crypt32 above", 4, Feature(true, "", "6.1.7601.23769"), "6.1.7601.24000", true},
      {"crypt32 equal", 4, Feature(true, "", "6.1.7601.24000"), "6.1.7601.24000", false},
      {"crypt32 below", 4, Feature(true, "", "6.1.7601.24001"), "6.1.7601.24000", false},
      {"crypt32 unreadable", 4, Feature(true, "", "6.1"), std::nullopt, false},
      {"crypt-version not a version", 4, Feature(true, "", "x.1"), std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldRunExtendedCheckFor(c.feature, c.index, win7, c.crypt32), c.want) << c.what;
  }
  // The release this port reports is Windows 10: no extended check.
  EXPECT_FALSE(ShouldRunExtendedCheck());
}

// A child that verifies a module on the release and field-trial settings of
// its environment and writes the answer and its log lines to a file.
TAVRIX_TEST_CHILD(VerifyModuleChild) {
  LogCapture log;
  bool verified = VerifyModuleFile(base::FilePath(args.at(0)));
  std::ofstream out(args.at(1));
  out << (verified ? "verified" : "refused") << "\n";
  for (const Line& line : log.lines()) out << corupdater::SeverityName(line.severity) << "|" << line.text << "\n";
  return 0;
}

struct ChildRun {
  bool verified = false;
  std::string log;
};
ChildRun VerifyInChild(const base::FilePath& module, const std::map<std::string, std::string>& env) {
  tavrix_test::ScopedTempDir temp;
  const base::FilePath out = temp.path() / "out.txt";
  platform::Process child = tavrix_test::StartChild("VerifyModuleChild", {module.string(), out.string()}, env);
  EXPECT_EQ(child.WaitForExit(), 0);
  std::string text = ReadFile(out);
  return ChildRun{text.rfind("verified\n", 0) == 0, text};
}

TEST(ModuleVerifierTest, OnWindows7AFailedChainIsRetriedOnTheHashAlone) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  const std::map<std::string, std::string> win7 = {{"TAVRIX_DEV_WINDOWS_VERSION", "6.1.7601.24544"}};
  // The signer has expired, but the hash and the listed key verify.
  ChildRun expired = VerifyInChild(fixtures.Path("expired"), win7);
  EXPECT_TRUE(expired.verified) << expired.log;
  EXPECT_NE(expired.log.find("WARNING|Start additional sha256 verification. " + fixtures.Path("expired").string() +
                             " Error code: -2146762495"),
            std::string::npos)
      << expired.log;
  EXPECT_NE(expired.log.find("INFO|Extended verification success. "), std::string::npos) << expired.log;
  EXPECT_EQ(expired.log.find("Trying to verify the signer"), std::string::npos);

  // A changed file fails the hash-only check too.
  ChildRun flipped = VerifyInChild(fixtures.Path("flipped-code"), win7);
  EXPECT_FALSE(flipped.verified);
  EXPECT_NE(flipped.log.find("INFO|Extended verification failed. "), std::string::npos) << flipped.log;

  // Without a trusted chain a serial number alone proves nothing: the
  // listed entry must name the key.
  ChildRun serial_only = VerifyInChild(fixtures.Path("unknown-root-no-pub-key"), win7);
  EXPECT_FALSE(serial_only.verified) << serial_only.log;
  EXPECT_NE(serial_only.log.find("ERROR|Public key is required without a verified chain. "), std::string::npos)
      << serial_only.log;
  ChildRun keyed = VerifyInChild(fixtures.Path("unknown-root"), win7);
  EXPECT_TRUE(keyed.verified) << keyed.log;

  // The field trial asks for the signer check.
  std::map<std::string, std::string> verify_signer = win7;
  verify_signer["TAVRIX_DEV_WIN7UPDATE"] = "{\"verify_signer\": true}";
  ChildRun signer = VerifyInChild(fixtures.Path("sha256"), verify_signer);
  EXPECT_TRUE(signer.verified) << signer.log;
  EXPECT_NE(signer.log.find("INFO|Trying to verify the signer of file "), std::string::npos) << signer.log;
  EXPECT_NE(signer.log.find("INFO|Signer verified"), std::string::npos) << signer.log;

  // A crypt32.dll version bound: met only by a version that can be read.
  std::map<std::string, std::string> crypt = win7;
  crypt["TAVRIX_DEV_WIN7UPDATE"] = "{\"crypt-version\": \"6.1.7601.23000\"}";
  ChildRun unreadable = VerifyInChild(fixtures.Path("expired"), crypt);
  EXPECT_FALSE(unreadable.verified);
  EXPECT_NE(unreadable.log.find("ERROR|crypt32.dll CreateFileVersionInfo error"), std::string::npos) << unreadable.log;
  crypt["TAVRIX_DEV_CRYPT32_VERSION"] = "6.1.7601.24000";
  ChildRun newer = VerifyInChild(fixtures.Path("expired"), crypt);
  EXPECT_TRUE(newer.verified) << newer.log;

  // On the release the port reports (Windows 10) there is no retry.
  ChildRun win10 = VerifyInChild(fixtures.Path("expired"), {});
  EXPECT_FALSE(win10.verified);
  EXPECT_EQ(win10.log.find("Start additional"), std::string::npos) << win10.log;
}

}  // namespace
}  // namespace install_util
