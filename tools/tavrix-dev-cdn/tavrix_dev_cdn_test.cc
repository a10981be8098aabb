// tavrix-dev-cdn as a process: answering real HTTPS requests (curl) as its
// options say, recording them and summing them up when it stops.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/digest.h"
#include "tests/support/dev_cdn_process.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::BuiltProgram;
using tavrix_test::RunProgram;

TEST(DevCdnToolTest, UsageAndBadInput) {
  const std::string cdn = BuiltProgram("tavrix-dev-cdn").string();
  tavrix_test::RunResult help = RunProgram({cdn, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* text : {"TAVRIX_DEV_CA_FILE", "tampered", "status=N", "--env-file"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text;

  tavrix_test::ScopedTempDir dir;
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--port", "70000"}, {"--route", "nopath"}, {"--setup"}, {"--slides", "/nonexistent"}}) {
    std::vector<std::string> argv = {cdn, "--work-dir", dir.path().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tavrix_test::RunResult result = RunProgram(argv);
    EXPECT_EQ(result.exit_code, 2) << arguments[0];
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
  ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error;
  tavrix_test::RunResult unknown = RunProgram({cdn, "--work-dir", dir.path().string(), "--archives",
                                               tavrix_test::GetArchives().dir.string(), "--setup", "no-such-archive"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.output.find("no archive \"no-such-archive\""), std::string::npos) << unknown.output;
  // Padding is for a built-in archive, and never zero.
  for (const auto& [spec, message] : std::vector<std::pair<std::string, std::string>>{
           {"success,padding=0", "bad padding"}, {"/etc/hosts,padding=16", "pads a built-in archive"}}) {
    tavrix_test::RunResult bad = RunProgram({cdn, "--work-dir", dir.path().string(), "--archives",
                                             tavrix_test::GetArchives().dir.string(), "--setup", spec});
    EXPECT_EQ(bad.exit_code, 2) << spec;
    EXPECT_NE(bad.output.find(message), std::string::npos) << bad.output;
  }
}

TEST(DevCdnToolTest, AnswersRecordsAndSumsUp) {
  tavrix_test::ScopedTempDir dir;
  tavrix_test::DevCdnProcess cdn(dir.path());
  std::string error;
  ASSERT_TRUE(cdn.Start({"--route", "/download/broken=status=503", "--route", "/download/cut=success,drop-after=100",
                         "--route", "/download/slow=exit-7,bytes-per-second=20000"},
                        &error))
      << error;
  const std::map<std::string, std::string>& env = cdn.environment();
  const std::string origin = env.at("TAVRIX_DEV_ORIGIN_DOWNLOAD");
  EXPECT_EQ(origin.rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(env.at("TAVRIX_DEV_ORIGIN_STATS"), origin.substr(0, origin.size() - 9) + "/stats");
  EXPECT_EQ(env.at("TAVRIX_PE_RUNNER"), BuiltProgram("tavrix-stub-setup").string());

  // curl trusts the server through its CA file alone.
  const std::string curl = tavrix_test::FindProgram("curl").string();
  auto fetch = [&](const std::string& url, const base::FilePath& out) {
    return RunProgram({curl, "--silent", "--show-error", "--cacert", env.at("TAVRIX_DEV_CA_FILE"), "--output",
                       out.string(), "--write-out", "%{http_code}", url});
  };
  const base::FilePath body = dir.path() / "body";
  tavrix_test::RunResult archive = fetch(origin + "/browser/tavrix/x64/browser-setup.arc?from_installer=true", body);
  EXPECT_EQ(archive.output, "200");
  std::string bytes;
  ASSERT_TRUE(base::ReadFileToString(body, &bytes));
  EXPECT_EQ(platform::SHA256HexDigest(bytes), tavrix_test::GetArchives().Sha256("success"));

  const std::string stats = env.at("TAVRIX_DEV_ORIGIN_STATS");
  EXPECT_EQ(fetch(stats + "/installer/event?action=installer_started&x=1", body).output, "200");
  EXPECT_EQ(fetch(origin + "/broken", body).output, "503");
  EXPECT_EQ(fetch(origin.substr(0, origin.size() - 9) + "/nowhere", body).output, "404");
  tavrix_test::RunResult cut = fetch(origin + "/cut", body);
  EXPECT_NE(cut.exit_code, 0) << "a cut body is an error for the client";
  tavrix_test::RunResult slow = fetch(origin + "/slow", body);
  EXPECT_EQ(slow.output, "200");
  ASSERT_TRUE(base::ReadFileToString(body, &bytes));
  EXPECT_EQ(platform::SHA256HexDigest(bytes), tavrix_test::GetArchives().Sha256("exit-7"));

  std::vector<base::Json> requests = cdn.requests();
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[1]["endpoint"], "stats");
  EXPECT_EQ(requests[1]["target"], "/stats/installer/event?action=installer_started&x=1");
  EXPECT_EQ(requests[2]["status"], 503);
  EXPECT_EQ(requests[3]["status"], 404);

  EXPECT_EQ(cdn.Stop(), 0);
  const std::string output = cdn.output();
  EXPECT_NE(output.find("request(s) received"), std::string::npos) << output;
  EXPECT_NE(output.find("/stats/installer/event?action=installer_started&x=1"), std::string::npos) << output;
}

// The width and height in a PNG file's header; 0 x 0 for anything else.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be32 = [&](size_t at) {
    int value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {be32(16), be32(20)};
}

TEST(DevCdnToolTest, ServesTheBackgroundSlidesInLightAndDark) {
  tavrix_test::ScopedTempDir dir;
  tavrix_test::DevCdnProcess cdn(dir.path());
  std::string error;
  ASSERT_TRUE(cdn.Start({}, &error)) << error;
  const std::string origin = cdn.environment().at("TAVRIX_DEV_ORIGIN_DOWNLOAD");
  EXPECT_NE(cdn.output().find("background slides from "), std::string::npos) << cdn.output();
  const std::string curl = tavrix_test::FindProgram("curl").string();
  const base::FilePath body = dir.path() / "slide";

  struct Case {
    const char* folder;  // the installer's slide folder under the download origin
    const char* name;
    const char* expected;  // "light", "dark" or "404"
  };
  const Case cases[] = {
      {"/browser/installer/new-identity/en/", "02.png", "light"},
      {"/browser/installer/new-identity/kk/", "04.png", "light"},
      {"/browser/installer/dark/de/", "03.png", "dark"},
      {"/browser/installer/ua/ru/", "02.png", "light"},
      {"/browser/installer/new-identity/en/", "05.png", "404"},  // no more pictures
      {"/browser/installer/new-identity/en/", "02.jpg", "404"},
      {"/browser/installer/new-identity/en/", "x.png", "404"},
  };
  std::string first_light;
  for (const Case& c : cases) {
    const std::string url = origin + c.folder + "x2/" + c.name;
    tavrix_test::RunResult result =
        RunProgram({curl, "--silent", "--show-error", "--cacert", cdn.environment().at("TAVRIX_DEV_CA_FILE"),
                    "--output", body.string(), "--write-out", "%{http_code} %{content_type}", url});
    if (std::string(c.expected) == "404") {
      EXPECT_EQ(result.output.substr(0, 3), "404") << url;
      continue;
    }
    EXPECT_EQ(result.output, "200 image/png") << url;
    std::string bytes;
    ASSERT_TRUE(base::ReadFileToString(body, &bytes));
    // The 2x picture of the window's 802 x 430 design size.
    EXPECT_EQ(PngSize(bytes), std::make_pair(1604, 860)) << url;
    std::string committed;
    ASSERT_TRUE(base::ReadFileToString(
        tavrix_test::SourcePath("tools/tavrix-dev-cdn/slides") / c.expected / "x2" / c.name, &committed));
    EXPECT_TRUE(bytes == committed) << url;
  }
  EXPECT_EQ(cdn.Stop(), 0);
}

}  // namespace
