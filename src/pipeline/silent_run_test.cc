// The built installer in the silent role, as a new user would run it,
// pointed at a loopback HTTPS server through the development overrides.
#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::Content;
using tavrix_test::ExpectInOrder;

class SilentRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // A fresh user: own temp folder, registry, folders and object namespace.
  tavrix_test::RunResult Run(const std::string& architecture) {
    return env_.Run({"--silent"}, {
                                      {"TAVRIX_DEV_ORIGIN_DOWNLOAD", server_.origin()},
                                      {"TAVRIX_DEV_CA_FILE", server_.ca_file().string()},
                                      {"TAVRIX_DEV_PROCESSOR_ARCHITECTURE", architecture},
                                  });
  }

  std::string Log() const { return env_.Log(); }

  tavrix_test::InstallerEnvironment env_{"silent-download"};
  tavrix_test::TestHttpsServer server_;
};

TEST_F(SilentRunTest, DownloadsTheBrandsArchiveAndStopsAtVerification) {
  // The default brand's setup URL (x86: the only entry).
  const std::string path = "/browser/tavrix/browser-setup.arc";
  server_.Serve(path, Content::Pattern(3 << 20));
  auto run = Run("x86");
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(402)) << run.output;
  const std::string url = server_.Url(path + "?from_installer=true");
  const std::string log = Log();
  ExpectInOrder(log, {
                         "INFO: Installing in silent mode.",
                         "INFO: Install Browser. (Installer::InstallBrowser:",
                         "INFO: Selected download urls: (virtual Installer::DownloadModule:",
                         "INFO: " + url + " (virtual Installer::DownloadModule:",
                         "INFO: Connection established: " + url + " (virtual installer::Downloader::OpenDownload:",
                         "INFO: Module downloaded: ",
                         "ERROR: Module verification failed: ",
                         "INFO: Installer exit with code: 402 (wWinMain:",
                     });
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, path + "?from_installer=true");
  EXPECT_EQ(server_.requests()[0].Header("User-Agent"), "Tavrix.Browser lite installer");
  // The archive is gone; the installer-data files stay for a later run.
  for (const auto& entry : std::filesystem::directory_iterator(env_.temp_dir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("qz")) << entry.path();
  EXPECT_TRUE(base::PathExists(env_.temp_dir() / "master_preferences"));
}

TEST_F(SilentRunTest, EveryUrlAnswering404EndsWith401AfterTheDocumentedAttempts) {
  // x64: the 64-bit URL and then the setup URL, three attempts each.
  const std::string x64 = "/browser/tavrix/x64/browser-setup.arc", setup = "/browser/tavrix/browser-setup.arc";
  server_.ServeStatus(x64, 404);
  server_.ServeStatus(setup, 404);
  auto run = Run("amd64");
  EXPECT_EQ(run.exit_code, platform::ExitStatusByte(401)) << run.output;
  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.target);
  const std::string a = x64 + "?from_installer=true", b = setup + "?from_installer=true";
  EXPECT_EQ(targets, (std::vector<std::string>{a, a, a, b, b, b}));
  const std::string log = Log();
  ExpectInOrder(log, {
                         "WARNING: Unsuccessful download: " + server_.Url(a),
                         "WARNING: Unsuccessful download: " + server_.Url(b),
                         "ERROR: Max download attempts failed",
                         "ERROR: Module was not downloaded: ",
                         "INFO: Installer exit with code: 401 (wWinMain:",
                     });
}

}  // namespace
