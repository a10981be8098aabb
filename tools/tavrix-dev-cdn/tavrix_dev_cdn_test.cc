// tavrix-dev-cdn as a process: answering real HTTPS requests (curl) as its
// options say, recording them and summing them up when it stops.
#include <gtest/gtest.h>

#include <string>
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
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"--port", "70000"}, {"--route", "nopath"}, {"--setup"}}) {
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

}  // namespace
