// tavrix-trustlist authenticode as a process: its report of every signature
// against an independent reader (osslsigncode) on the project's own signed
// fixtures and on real-world signed PE files no one here made (Debian's
// signed EFI binaries, fetched at test time), its verdicts in the
// installer's terms against the build's roots or given ones, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "tests/support/verify_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using Fields = std::map<std::string, std::string>;

struct Report {
  int exit_code = -1;
  std::string output;
  std::map<int, Fields> signatures;  // by index: "digest algorithm" -> "SHA256", ...
};

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) text.pop_back();
  size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

Report ReportOf(const base::FilePath& module, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {tavrix_test::BuiltProgram("tavrix-trustlist").string(), "authenticode",
                                   module.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  tavrix_test::RunResult result = tavrix_test::RunProgram(argv);
  Report report{result.exit_code, result.output, {}};
  std::istringstream lines(result.output);
  std::string line;
  int index = -1;
  while (std::getline(lines, line)) {
    if (line.rfind("signature ", 0) == 0) {
      index = std::stoi(line.substr(10));
      report.signatures[index];
    } else if (index >= 0 && line.rfind("  ", 0) == 0 && line.find(':') != std::string::npos) {
      const size_t colon = line.find(':');
      report.signatures[index][Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
  }
  return report;
}

// osslsigncode's "Calculated message digest" of each signature it reads,
// by index (no trust anchors: the digests do not depend on them).
std::map<int, std::string> OsslsigncodeDigests(const base::FilePath& file, std::string* output) {
  tavrix_test::RunResult result =
      tavrix_test::RunProgram({tavrix_test::FindProgram("osslsigncode").string(), "verify", "-in", file.string()});
  *output = result.output;
  std::map<int, std::string> digests;
  std::istringstream lines(result.output);
  std::string line;
  int index = -1;
  while (std::getline(lines, line)) {
    if (line.rfind("Signature Index:", 0) == 0) {
      index = std::stoi(line.substr(16));
    } else if (index >= 0 && line.rfind("Calculated message digest", 0) == 0) {
      // The hex digest, then "MISMATCH!!!" when it differs from the signed one.
      std::istringstream value(line.substr(line.find(':') + 1));
      value >> digests[index];
    }
  }
  return digests;
}

// Every signature the tool reports carries the image digest osslsigncode
// calculates, and says whether it matches the signed one.
void ExpectDigestsAsOsslsigncode(const base::FilePath& file, const Report& report) {
  std::string ossl_output;
  const std::map<int, std::string> expected = OsslsigncodeDigests(file, &ossl_output);
  std::map<int, std::string> ours;
  for (const auto& [index, fields] : report.signatures) {
    auto digest = fields.find("image digest");
    if (digest != fields.end()) ours[index] = digest->second;
    if (digest != fields.end() && fields.count("signed digest")) {
      EXPECT_EQ(fields.at("image hash"), fields.at("signed digest") == digest->second ? "matches" : "differs");
    }
  }
  EXPECT_EQ(ours, expected) << file << "\n--- ours:\n" << report.output << "--- osslsigncode:\n" << ossl_output;
}

class AuthenticodeReportTest : public testing::Test {
 protected:
  void SetUp() override {
    const tavrix_test::VerifyFixtures& fixtures = tavrix_test::GetVerifyFixtures();
    ASSERT_TRUE(fixtures.ok) << fixtures.error;
    fixtures_ = &fixtures;
  }
  const tavrix_test::VerifyFixtures* fixtures_ = nullptr;
  tavrix_test::ScopedTempDir temp_;
};

TEST_F(AuthenticodeReportTest, EverySignatureOfTheFixtures) {
  struct Case {
    const char* fixture;
    std::vector<const char*> verdicts;  // by index, against the build's roots
    std::vector<const char*> algorithms;
    const char* image_hash;  // of every signature
    const char* timestamp;   // of the primary signature
    const char* signer;      // of the primary signature
    int exit_code;
  } cases[] = {
      {"sha256", {"ERROR_SUCCESS"}, {"SHA256"}, "matches", "none", "/CN=Tavrix Test Signer A", 0},
      {"nested-sha1-sha256",
       {"ERROR_SUCCESS", "ERROR_SUCCESS"},
       {"SHA1", "SHA256"},
       "matches",
       "none",
       "/CN=Tavrix Test Signer Legacy",
       0},
      {"intermediate", {"ERROR_SUCCESS"}, {"SHA256"}, "matches", "none", "/CN=Tavrix Test Signer C", 0},
      {"expired-timestamped",
       {"ERROR_SUCCESS"},
       {"SHA256"},
       "matches",
       "2020-06-01 00:00:00 UTC",
       "/CN=Tavrix Test Signer Expired",
       0},
      {"expired", {"CERT_E_EXPIRED"}, {"SHA256"}, "matches", "none", "/CN=Tavrix Test Signer Expired", 1},
      {"flipped-code", {"TRUST_E_BAD_DIGEST"}, {"SHA256"}, "differs", "none", "/CN=Tavrix Test Signer A", 1},
      {"unknown-root", {"CERT_E_UNTRUSTEDROOT"}, {"SHA256"}, "matches", "none", "/CN=Tavrix Test Signer U", 1},
      {"wrong-usage", {"CERT_E_WRONG_USAGE"}, {"SHA256"}, "matches", "none", "/CN=Tavrix Test Server", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const base::FilePath file = fixtures_->Path(c.fixture);
    const Report report = ReportOf(file);
    EXPECT_EQ(report.exit_code, c.exit_code) << report.output;
    ASSERT_EQ(report.signatures.size(), c.verdicts.size()) << report.output;
    for (size_t i = 0; i < c.verdicts.size(); ++i) {
      const Fields& fields = report.signatures.at(static_cast<int>(i));
      EXPECT_EQ(fields.at("verdict"), c.verdicts[i]) << i;
      EXPECT_EQ(fields.at("digest algorithm"), c.algorithms[i]) << i;
      EXPECT_EQ(fields.at("image hash"), c.image_hash) << i;
    }
    const Fields& primary = report.signatures.at(0);
    EXPECT_EQ(primary.at("timestamp"), c.timestamp);
    EXPECT_EQ(primary.at("signer"), c.signer);
    ExpectDigestsAsOsslsigncode(file, report);
  }
}

TEST_F(AuthenticodeReportTest, SerialIsTheCertificates) {
  const Report report = ReportOf(fixtures_->Path("sha256"));
  ASSERT_EQ(report.signatures.count(0), 1u) << report.output;
  // Signer A's serial has its high bit set: no sign byte in the number.
  EXPECT_EQ(report.signatures.at(0).at("serial"), "8F0102030405");
}

TEST_F(AuthenticodeReportTest, GivenRootsReplaceTheBuilds) {
  const std::string unknown_root = (fixtures_->dir / "certs" / "unknown-root.crt").string();
  struct Case {
    const char* fixture;
    std::string roots;
    const char* verdict;
  } cases[] = {
      {"unknown-root", unknown_root, "ERROR_SUCCESS"},
      {"sha256", unknown_root, "CERT_E_CHAINING"},  // its issuer is not among them
      {"sha256", fixtures_->Root().string(), "ERROR_SUCCESS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.roots);
    const Report report = ReportOf(fixtures_->Path(c.fixture), {"--roots", c.roots});
    ASSERT_EQ(report.signatures.count(0), 1u) << report.output;
    EXPECT_EQ(report.signatures.at(0).at("verdict"), c.verdict) << report.output;
  }
}

TEST_F(AuthenticodeReportTest, FilesWithoutSignaturesAndBadInput) {
  const Report unsigned_report = ReportOf(fixtures_->Path("unsigned"));
  EXPECT_EQ(unsigned_report.exit_code, 1);
  EXPECT_NE(unsigned_report.output.find("no signature: TRUST_E_NOSIGNATURE"), std::string::npos)
      << unsigned_report.output;
  EXPECT_TRUE(unsigned_report.signatures.empty());

  const base::FilePath not_pem = temp_.path() / "roots.txt";
  tavrix_test::WriteFile(not_pem, "no certificate here\n");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{(temp_.path() / "missing.exe").string()}, "no such file"},
      {{fixtures_->Path("sha256").string(), "--roots", not_pem.string()}, "holds no PEM certificate"},
      {{fixtures_->Path("sha256").string(), "--roots", (temp_.path() / "none.pem").string()}, "cannot read"},
      {{fixtures_->Path("sha256").string(), "--bogus"}, "unknown option --bogus"},
      {{}, "takes one module"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {tavrix_test::BuiltProgram("tavrix-trustlist").string(), "authenticode"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    tavrix_test::RunResult result = tavrix_test::RunProgram(argv);
    EXPECT_EQ(result.exit_code, 2) << c.says;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
}

// Debian's signed EFI binaries: PE files signed by a maker and with tools
// that have nothing to do with this project.
TEST_F(AuthenticodeReportTest, RealWorldSignedEfiBinariesAgreeWithOsslsigncode) {
  const base::FilePath download = temp_.path() / "debs";
  ASSERT_TRUE(base::CreateDirectories(download));
  tavrix_test::RunResult fetched =
      tavrix_test::RunProgram({"/bin/sh", "-c", "command -v apt-get >/dev/null && exec apt-get download \"$@\"", "sh",
                               "grub-efi-amd64-signed", "shim-signed"},
                              {}, download);
  std::vector<base::FilePath> debs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(download, ec)) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path());
  }
  if (fetched.exit_code != 0 || debs.empty()) {
    GTEST_SKIP() << "the Debian packages cannot be fetched here (apt-get download: " << fetched.exit_code << ")\n"
                 << fetched.output;
  }
  const base::FilePath unpacked = temp_.path() / "root";
  for (const base::FilePath& deb : debs) {
    tavrix_test::RunResult result = tavrix_test::RunProgram(
        {tavrix_test::FindProgram("dpkg-deb").string(), "-x", deb.string(), unpacked.string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
  }
  std::vector<base::FilePath> binaries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked, ec)) {
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(".efi.signed")) {
      binaries.push_back(entry.path());
    }
  }
  ASSERT_FALSE(binaries.empty()) << "no signed EFI binary in the packages";
  int compared = 0;
  for (const base::FilePath& binary : binaries) {
    SCOPED_TRACE(binary.string());
    const Report report = ReportOf(binary);
    std::string ossl_output;
    const std::map<int, std::string> digests = OsslsigncodeDigests(binary, &ossl_output);
    if (digests.empty()) {
      // osslsigncode cannot read this file's signatures at all (shim's
      // certificate table, for one); nothing to compare with.
      std::cout << "not compared (osslsigncode reads no signature): " << binary << "\n" << ossl_output;
      continue;
    }
    ExpectDigestsAsOsslsigncode(binary, report);
    for (const auto& [index, fields] : report.signatures) {
      // Signed by Debian, not under the build's roots.
      EXPECT_NE(fields.at("verdict"), "ERROR_SUCCESS") << index;
      EXPECT_FALSE(fields.at("signer").empty());
    }
    EXPECT_EQ(report.exit_code, 1);
    ++compared;
  }
  EXPECT_GT(compared, 0) << "no file both tools read";
}

}  // namespace
