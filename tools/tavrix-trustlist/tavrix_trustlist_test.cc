// The tavrix-trustlist tool as a process: its lists and signatures equal
// the ones made independently with the openssl command line, a module built
// from its output passes the installer's verification once signed, and bad
// input ends with one line and exit code 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/pe_image.h"
#include "pipeline/trust_verifier.h"
#include "tests/support/test_support.h"
#include "tests/support/verify_fixtures.h"
#include "verification_keys.h"

namespace install_util {
namespace {

using tavrix_test::ReadFile;
using tavrix_test::WriteFile;

// Runs the built tool as a separate process, so exit codes and standard error are checked as a
// user would see them.
tavrix_test::RunResult Tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {tavrix_test::BuiltProgram("tavrix-trustlist").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return tavrix_test::RunProgram(argv);
}

// Path of the TEST-ONLY private key for a trust-list index; Key(3) names the file ending in
// "-key-3.pem".
std::string Key(int index) {
  return tavrix_test::SourcePath("resources/keys/TEST-ONLY-trustlist-key-" + std::to_string(index) + ".pem").string();
}

// A resource of a module file.
std::string Resource(const base::FilePath& module, const char16_t* type, const char16_t* name) {
  // Returns an empty string when the file is not a PE image or lacks the resource, so comparisons
  // against it fail instead of crashing.
  std::string bytes = ReadFile(module);
  std::optional<installer::PeImage> image = installer::PeImage::Parse(bytes);
  if (!image) return {};
  std::optional<std::string_view> data = image->FindResource(installer::ResourceId(type), installer::ResourceId(name));
  return data ? std::string(*data) : std::string();
}

class TrustlistToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // Signatures made with the key files verify only against the TEST-ONLY key table, so other
    // builds skip these tests.
    if (!verification_keys::kTestMaterial) GTEST_SKIP() << "needs the TEST-ONLY trust-list keys";
    const tavrix_test::VerifyFixtures& fixtures = tavrix_test::GetVerifyFixtures();
    ASSERT_TRUE(fixtures.ok) << fixtures.error;
    fixtures_ = &fixtures;
  }
  std::string Cert(const char* name) const { return fixtures_->Cert(name).string(); }

  const tavrix_test::VerifyFixtures* fixtures_ = nullptr;
  tavrix_test::ScopedTempDir temp_;
};

TEST_F(TrustlistToolTest, ListsMatchTheOnesMadeWithOpenssl) {
  // The fixture module's embedded list is the reference. A list made from these six certificates
  // must parse to the same map.
  const base::FilePath module = fixtures_->Path("sha256");
  std::map<std::string, std::string> want;
  ASSERT_TRUE(TavrixTrustVerifierBase::GetTrustedFiles(Resource(module, u"TRUSTED_JSON", u"TRUSTED.JSON"), &want));
  const std::string out = (temp_.path() / "list.json").string();
  tavrix_test::RunResult made = Tool({"make", "--out", out, Cert("signer-legacy"), Cert("signer-a"), Cert("signer-c"),
                                      Cert("signer-u"), Cert("signer-expired"), Cert("signer-server")});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::map<std::string, std::string> got;
  ASSERT_TRUE(TavrixTrustVerifierBase::GetTrustedFiles(ReadFile(out), &got));
  // Comparing maps makes entry order and JSON formatting irrelevant. Only the serial-to-digest
  // pairs count.
  EXPECT_EQ(got, want);
  // The serial key includes its leading sign byte, as produced by SerialContent.
  EXPECT_EQ(got.count(std::string("\x00\x8F\x01\x02\x03\x04\x05", 7)), 1u);

  // Without keys: the serials alone.
  made = Tool({"make", "--no-pub-key", "--out", out, Cert("signer-a")});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_TRUE(TavrixTrustVerifierBase::GetTrustedFiles(ReadFile(out), &got));
  // With --no-pub-key, the parsed digest for the serial is empty.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{std::string("\x00\x8F\x01\x02\x03\x04\x05", 7), ""}}));
}

TEST_F(TrustlistToolTest, SignatureEqualsTheOneMadeWithOpenssl) {
  // The fixture's list was signed by `openssl dgst -sha1 -sign` with key 3.
  const base::FilePath module = fixtures_->Path("sha256");
  const base::FilePath list = temp_.path() / "TRUSTED.JSON";
  WriteFile(list, Resource(module, u"TRUSTED_JSON", u"TRUSTED.JSON"));
  const std::string out = (temp_.path() / "SIGNATURE.DAT").string();
  // RSA PKCS#1 v1.5 signatures are deterministic, so signing the same bytes with key 3 must
  // reproduce the fixture's SIGNATURE.DAT byte for byte.
  tavrix_test::RunResult signed_list = Tool({"sign", "--key", Key(3), "--index", "3", "--out", out, list.string()});
  ASSERT_EQ(signed_list.exit_code, 0) << signed_list.output;
  // Key 3 matches this build's key at index 3, so no warning is printed.
  EXPECT_EQ(signed_list.output, "");
  EXPECT_EQ(ReadFile(out), Resource(module, u"SIGNATURE_DAT", u"SIGNATURE.DAT"));

  // A key that is not this build's key N is named in a warning.
  signed_list = Tool({"sign", "--key", Key(3), "--index", "4", "--out", out, list.string()});
  EXPECT_EQ(signed_list.exit_code, 0);
  EXPECT_NE(signed_list.output.find("warning: "), std::string::npos) << signed_list.output;
  // The first two bytes follow --index, not the key that actually signed.
  EXPECT_EQ(ReadFile(out).substr(0, 2), std::string("\x04\x00", 2));
}

TEST_F(TrustlistToolTest, AModuleBuiltFromItsOutputPasses) {
  const base::FilePath dir = temp_.path();
  // Builds a list and signature with the tool alone; setup.rc is expected to embed them from these
  // file names in dir.
  ASSERT_EQ(Tool({"make", "--out", (dir / "trusted.json").string(), Cert("signer-a")}).exit_code, 0);
  ASSERT_EQ(Tool({"sign", "--key", Key(7), "--index", "7", "--out", (dir / "signature.dat").string(),
                  (dir / "trusted.json").string()})
                .exit_code,
            0);
  base::CopyFile(tavrix_test::SourcePath("tests/data/verify/setup.rc"), dir / "setup.rc");
  // A minimal entry point, so the linked image contains little more than the resources.
  WriteFile(dir / "entry.s", ".text\n.globl _start\n_start:\n  ret\n");
  // Runs each external program in dir. A non-zero exit fails the test with that program's output.
  auto run = [&](const std::vector<std::string>& argv) {
    std::vector<std::string> resolved = argv;
    resolved[0] = tavrix_test::FindProgram(argv[0]).string();
    tavrix_test::RunResult result = tavrix_test::RunProgram(resolved, {}, dir);
    EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.output;
    return result.exit_code == 0;
  };
  ASSERT_TRUE(run({"x86_64-w64-mingw32-windres", "--preprocessor=cpp", "setup.rc", "-O", "coff", "-o", "res.o"}));
  ASSERT_TRUE(run({"x86_64-w64-mingw32-as", "entry.s", "-o", "entry.o"}));
  ASSERT_TRUE(run(
      {"x86_64-w64-mingw32-ld", "-e", "_start", "--subsystem", "windows", "entry.o", "res.o", "-o", "unsigned.exe"}));
  ASSERT_TRUE(
      run({"osslsigncode", "sign", "-certs", Cert("signer-a"), "-key", fixtures_->dir.string() + "/certs/signer-a.key",
           "-h", "sha256", "-in", "unsigned.exe", "-out", "signed.exe"}));

  // check reads only the trust list, so the module without an Authenticode signature still passes
  // it.
  tavrix_test::RunResult checked = Tool({"check", (dir / "unsigned.exe").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  // The first line starts with the hex form of signer-a's serial followed by a space.
  EXPECT_EQ(checked.output.rfind("008F0102030405 ", 0), 0u) << checked.output;

  tavrix_test::RunResult verified = Tool({"verify", (dir / "signed.exe").string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
  EXPECT_EQ(verified.output, "verified\n");
  // verify also requires the Authenticode signature, so the same module that check accepted is
  // refused with code 1.
  tavrix_test::RunResult refused = Tool({"verify", (dir / "unsigned.exe").string()});
  EXPECT_EQ(refused.exit_code, 1) << refused.output;
}

TEST_F(TrustlistToolTest, RefusedModulesAreToldInOneLine) {
  struct Case {
    const char* command;
    const char* fixture;
    const char* line;
  };
  // Each expected text is matched as a prefix. Entries without a trailing newline are followed by
  // further detail on the same line.
  const Case cases[] = {
      {"check", "key-index-10", "tavrix-trustlist: Cannot find key\n"},
      {"check", "json-flipped", "tavrix-trustlist: Failed to verify signature, error: "},
      {"check", "signature-2-bytes", "tavrix-trustlist: Cannot find resource SIGNATURE_DAT\n"},
      {"verify", "pub-key-mismatch", "tavrix-trustlist: Public key is not match. "},
      {"verify", "expired", "tavrix-trustlist: KNOWN_ERROR_untrusted_certificate\n"},
  };
  for (const Case& c : cases) {
    tavrix_test::RunResult result = Tool({c.command, fixtures_->Path(c.fixture).string()});
    EXPECT_EQ(result.exit_code, 1) << c.fixture;
    EXPECT_EQ(result.output.rfind(c.line, 0), 0u) << c.fixture << ": " << result.output;
    // Exactly one line is written, whatever the refusal reason.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
}

TEST_F(TrustlistToolTest, BadInputEndsWithOneLineAndCode2) {
  const std::string list = (temp_.path() / "list.json").string();
  // "{}" is valid JSON but neither a PEM nor a DER certificate, so make refuses it.
  WriteFile(list, "{}");
  const std::string out = (temp_.path() / "out").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"make", "--out", out},
      {"make", Cert("signer-a")},
      {"make", "--out", out, list},
      {"make", "--out", out, (temp_.path() / "missing.crt").string()},
      {"make", "--bogus", "--out", out, Cert("signer-a")},
      {"sign", "--key", Key(0), "--index", "10", "--out", out, list},
      {"sign", "--key", Key(0), "--index", "x", "--out", out, list},
      {"sign", "--key", Cert("signer-a"), "--index", "0", "--out", out, list},
      {"sign", "--key", Key(0), "--index", "0", list},
      {"sign", "--key", Key(0), "--index", "0", "--out", out, list, list},
      {"check"},
      {"check", (temp_.path() / "missing.exe").string()},
      {"verify", "a", "b"},
  };
  // Each case must exit with 2 and print one line that starts with the tool's prefix.
  for (const auto& args : cases) {
    tavrix_test::RunResult result = Tool(args);
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    EXPECT_EQ(result.exit_code, 2) << joined << result.output;
    EXPECT_EQ(result.output.rfind("tavrix-trustlist: ", 0), 0u) << joined << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << joined << result.output;
  }
  // No failing case created the output file, so every failure happens before anything is written.
  EXPECT_FALSE(base::PathExists(out));
  // --help is the one argument-only call that exits 0.
  tavrix_test::RunResult help = Tool({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("usage: tavrix-trustlist make"), std::string::npos);
}

}  // namespace
}  // namespace install_util
