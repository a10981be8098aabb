// tavrix-package, the maker's tool for brand and partner packages, checked
// with independent readers: gcab for the cabinet, openssl for the signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/file_util.h"
#include "platform/cabinet.h"
#include "tests/support/package_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::ReadExistingFile;
using tavrix_test::RunProgram;
using tavrix_test::RunResult;
using tavrix_test::ScopedTempDir;
using tavrix_test::TestPrivateKey;
using tavrix_test::TestPublicKey;

std::string Tool() { return tavrix_test::BuiltProgram("tavrix-package").string(); }

class TavrixPackageTest : public testing::Test {
 protected:
  base::FilePath Path(const std::string& name) const { return dir_.path() / name; }
  std::string Write(const std::string& name, const std::string& content) {
    EXPECT_TRUE(base::WriteFileAtomically(Path(name), content));
    return Path(name).string();
  }
  RunResult Build(const std::string& type, const std::string& in, const std::string& out,
                  const std::string& key = TestPrivateKey()) {
    return RunProgram({Tool(), "build", "--type=" + type, "--key=" + key, "--in=" + in, "--out=" + out});
  }
  // A fresh RSA key of `bits` made by openssl; the private key's path.
  std::string NewKey(const std::string& name, int bits) {
    const RunResult run =
        RunProgram({tavrix_test::FindProgram("openssl").string(), "genpkey", "-algorithm", "RSA", "-pkeyopt",
                    "rsa_keygen_bits:" + std::to_string(bits), "-out", Path(name).string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return Path(name).string();
  }

  ScopedTempDir dir_;
};

TEST_F(TavrixPackageTest, BuildsAPackageThatIndependentToolsRead) {
  const std::string json = "{\n  \"brand_id\": \"tavrix\",\n  \"install\": {\"setup_url\": \"https://cdn/a.arc\"}\n}\n";
  const RunResult build = Build("brand", Write("brand.json", json), Path("package.cab").string());
  ASSERT_EQ(build.exit_code, 0) << build.output;
  EXPECT_EQ(build.output, "");

  const RunResult list = RunProgram({tavrix_test::FindProgram("gcab").string(), "-l", Path("package.cab").string()});
  ASSERT_EQ(list.exit_code, 0) << list.output;
  EXPECT_TRUE(list.output.starts_with("brand_config ")) << list.output;
  EXPECT_EQ(list.output.find('\n'), list.output.size() - 1) << "one file only:\n" << list.output;

  base::CreateDirectories(Path("out"));
  const RunResult extract = RunProgram(
      {tavrix_test::FindProgram("gcab").string(), "-x", "-C", Path("out").string(), Path("package.cab").string()});
  ASSERT_EQ(extract.exit_code, 0) << extract.output;
  const std::string document = ReadExistingFile(Path("out") / "brand_config");

  // "//" + Base64 of 128 bytes (174 characters), a line feed, the JSON as given.
  const size_t line_end = document.find('\n');
  ASSERT_EQ(line_end, 174u) << document;
  EXPECT_TRUE(document.starts_with("//"));
  EXPECT_EQ(document.substr(line_end + 1), json);
  const std::optional<std::string> signature = base::Base64Decode(document.substr(2, 172));
  ASSERT_TRUE(signature.has_value());
  ASSERT_EQ(signature->size(), 128u);

  // openssl agrees: RSA PKCS#1 v1.5 over SHA-256 of the JSON text.
  const RunResult verify =
      RunProgram({tavrix_test::FindProgram("openssl").string(), "dgst", "-sha256", "-verify", TestPublicKey(),
                  "-signature", Write("signature.bin", *signature), Write("signed.json", json)});
  EXPECT_EQ(verify.exit_code, 0) << verify.output;
  EXPECT_NE(verify.output.find("Verified OK"), std::string::npos) << verify.output;

  const RunResult inspect =
      RunProgram({Tool(), "inspect", "--public-key=" + TestPublicKey(), Path("package.cab").string()});
  EXPECT_EQ(inspect.exit_code, 0) << inspect.output;
  EXPECT_NE(inspect.output.find("brand_config\n--- brand_config\n" + document), std::string::npos) << inspect.output;
  EXPECT_NE(inspect.output.find("Signature: valid"), std::string::npos) << inspect.output;
}

TEST_F(TavrixPackageTest, ALargePartnerDocumentSpansSeveralBlocks) {
  std::string json = "{\"partner_id\": \"p\", \"forced_testids\": [";
  for (int i = 0; i < 20000; ++i)
    json += (i ? ",\"" : "\"") + std::to_string(i * 7919 % 100003) + "/" + std::to_string(i) + "\"";
  json += "]}";
  ASSERT_GT(json.size(), 3u * 32768);
  ASSERT_EQ(Build("partner", Write("partner.json", json), Path("partner.cab").string()).exit_code, 0);

  base::CreateDirectories(Path("out"));
  ASSERT_EQ(RunProgram({tavrix_test::FindProgram("gcab").string(), "-x", "-C", Path("out").string(),
                        Path("partner.cab").string()})
                .exit_code,
            0);
  const std::string document = ReadExistingFile(Path("out") / "partner_config");
  EXPECT_EQ(document.substr(document.find('\n') + 1), json);

  platform::CabinetFiles files;
  EXPECT_TRUE(platform::ExtractCabinetFile(ReadExistingFile(Path("partner.cab")), "partner_config", &files));
  EXPECT_EQ(files["partner_config"], document);
}

TEST_F(TavrixPackageTest, InspectRejectsAForeignKeyOrAnAlteredDocument) {
  const std::string json = R"({"brand_id": "tavrix"})";
  ASSERT_EQ(Build("brand", Write("brand.json", json), Path("package.cab").string()).exit_code, 0);

  const std::string other = NewKey("other.pem", 1024);
  const RunResult foreign = RunProgram({Tool(), "inspect", "--public-key=" + other, Path("package.cab").string()});
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_NE(foreign.output.find("tavrix-package: the signature does not match " + other + "\n"), std::string::npos)
      << foreign.output;

  // The same signature line over other JSON, in a cabinet written by gcab.
  platform::CabinetFiles files;
  ASSERT_TRUE(platform::ExtractCabinetFile(ReadExistingFile(Path("package.cab")), "", &files));
  std::string altered = files["brand_config"];
  altered.replace(altered.find("tavrix"), 6, "forged");
  const std::string cabinet = tavrix_test::GcabCabinet({{"brand_config", altered}});
  const RunResult tampered =
      RunProgram({Tool(), "inspect", "--public-key=" + TestPublicKey(), Write("tampered.cab", cabinet)});
  EXPECT_EQ(tampered.exit_code, 1);
  EXPECT_NE(tampered.output.find("the signature does not match"), std::string::npos) << tampered.output;

  // Without a key the document is only shown.
  EXPECT_EQ(RunProgram({Tool(), "inspect", Path("tampered.cab").string()}).exit_code, 0);
}

TEST_F(TavrixPackageTest, BadInputEndsWithOneClearLine) {
  const std::string json = Write("ok.json", R"({"brand_id": "x"})");
  const std::string out = Path("out.cab").string();
  const std::string big_key = NewKey("rsa2048.pem", 2048);
  const std::string no_cabinet = Write("not.cab", "MSCF and nothing else");
  const std::string other_cabinet = Write("other.cab", tavrix_test::GcabCabinet({{"readme", "text"}}));
  const std::string bad_signature =
      Write("bad.cab", tavrix_test::GcabCabinet({{"brand_config", "//not base64!\n{}"}}));
  const std::string no_signature = Write("nosig.cab", tavrix_test::GcabCabinet({{"partner_config", "{}"}}));
  // A byte-order mark is fine at the start of a JSON file, but in a package
  // it follows the signature line, where the installer cannot read it.
  const std::string kBom = "\xEF\xBB\xBF";
  const std::string bom_json = Write("bom.json", kBom + R"({"brand_id": "x"})");
  const std::string bom_package =
      Write("bom.cab", tavrix_test::GcabCabinet({{"brand_config", "//" + base::Base64Encode(std::string(128, 's')) +
                                                                       "\n" + kBom + R"({"brand_id": "x"})"}}));
  struct Case {
    std::vector<std::string> args;
    const char* message;  // part of the one line
  };
  const std::vector<Case> cases = {
      {{}, "missing command"},
      {{"pack"}, "unknown command \"pack\""},
      {{"build", "--type=brand", "--in=" + json, "--out=" + out}, "build needs --key="},
      {{"build", "--type=theme", "--key=" + TestPrivateKey(), "--in=" + json, "--out=" + out},
       "--type must be brand or partner"},
      {{"build", "--type=brand", "--key", "--in=" + json, "--out=" + out}, "option --key needs a value"},
      {{"build", "--type=brand", "--color=red", "--key=" + TestPrivateKey(), "--in=" + json, "--out=" + out},
       "unknown option --color"},
      {{"build", "--type=brand", "--key=" + Path("missing.pem").string(), "--in=" + json, "--out=" + out},
       "cannot read key file"},
      {{"build", "--type=brand", "--key=" + json, "--in=" + json, "--out=" + out}, "holds no PEM private key"},
      {{"build", "--type=brand", "--key=" + TestPublicKey(), "--in=" + json, "--out=" + out},
       "holds no PEM private key"},
      {{"build", "--type=brand", "--key=" + big_key, "--in=" + json, "--out=" + out},
       "is a 2048-bit key; packages need a 1024-bit key"},
      {{"build", "--type=brand", "--key=" + TestPrivateKey(), "--in=" + Path("none.json").string(), "--out=" + out},
       "cannot read"},
      {{"build", "--type=brand", "--key=" + TestPrivateKey(), "--in=" + Write("bad.json", "{\"a\": 1,}"),
        "--out=" + out},
       "is not valid JSON: "},
      {{"build", "--type=brand", "--key=" + TestPrivateKey(), "--in=" + Write("list.json", "[1]"), "--out=" + out},
       "does not hold a JSON object"},
      {{"build", "--type=brand", "--key=" + TestPrivateKey(), "--in=" + json, "--out=" + Path("no/dir/x.cab").string()},
       "cannot write"},
      {{"inspect"}, "inspect takes one package file"},
      {{"inspect", Path("missing.cab").string()}, "cannot read"},
      {{"inspect", no_cabinet}, "is not a readable single cabinet"},
      {{"inspect", other_cabinet}, "holds neither brand_config nor partner_config"},
      {{"inspect", bad_signature}, "brand_config: the first line is not the Base64 text of a 128-byte signature"},
      {{"inspect", no_signature}, "partner_config does not start with a \"//\" signature line"},
      {{"build", "--type=brand", "--key=" + TestPrivateKey(), "--in=" + bom_json, "--out=" + out},
       "bom.json starts with a UTF-8 byte-order mark, which the installer cannot read"},
      {{"inspect", bom_package}, "brand_config starts with a UTF-8 byte-order mark, which the installer cannot read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Tool()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunProgram(argv);
    EXPECT_EQ(run.exit_code, 1);
    // The error is the last line; inspect may list files before it.
    const size_t last = run.output.rfind('\n', run.output.size() - 2);
    const std::string line = run.output.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_TRUE(line.starts_with("tavrix-package: ")) << run.output;
    EXPECT_NE(line.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << run.output;
  }
  EXPECT_FALSE(base::PathExists(out));
}

TEST_F(TavrixPackageTest, HelpDescribesBothCommands) {
  const RunResult help = RunProgram({Tool(), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("tavrix-package build --type=brand|partner"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("tavrix-package inspect"), std::string::npos) << help.output;
}

}  // namespace
