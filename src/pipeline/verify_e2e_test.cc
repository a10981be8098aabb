// Module verification inside a whole silent run of the built installer: a
// loopback HTTPS server serves one of the signed fixtures of
// tests/data/verify/make_fixtures.sh as the setup archive. A valid, signed,
// trust-listed module passes verification and reaches setup launch (run by
// tavrix-stub-setup as the PE runner); every bad one is refused before
// anything runs, with the log line, the "verification" error event and exit
// code 402.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "tests/support/installer_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"
#include "tests/support/verify_fixtures.h"

namespace {

using tavrix_test::BuiltProgram;
using tavrix_test::Content;

std::string FixtureName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The default brand's setup URL for an x86 machine (its only entry).
constexpr char kSetupPath[] = "/browser/tavrix/browser-setup.arc";

class VerifyEndToEndTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const tavrix_test::VerifyFixtures& fixtures = tavrix_test::GetVerifyFixtures();
    ASSERT_TRUE(fixtures.ok) << fixtures.error;
    fixtures_ = &fixtures;
  }

  // Serves `fixture` as the setup archive and runs the installer silently
  // as a new user; the exit status byte.
  int Install(const std::string& fixture) {
    server_.Serve(kSetupPath, Content::Bytes(tavrix_test::ReadFile(fixtures_->Path(fixture))));
    EXPECT_TRUE(server_.Start());
    tavrix_test::InstallerEnvironment env("verify-e2e-" + fixture);
    tavrix_test::RunResult result =
        env.Run({"--silent"}, {
                                  {"TAVRIX_DEV_ORIGIN_DOWNLOAD", server_.origin()},
                                  {"TAVRIX_DEV_ORIGIN_STATS", server_.origin()},
                                  {"TAVRIX_DEV_CA_FILE", server_.ca_file().string()},
                                  {"TAVRIX_DEV_PROCESSOR_ARCHITECTURE", "x86"},
                                  {"TAVRIX_PE_RUNNER", BuiltProgram("tavrix-stub-setup").string()},
                              });
    log_ = env.Log();
    output_ = result.output;
    return result.exit_code;
  }

  std::string Log() const { return log_; }

  const tavrix_test::VerifyFixtures* fixtures_ = nullptr;
  tavrix_test::TestHttpsServer server_;
  std::string output_;
  std::string log_;
};

class ValidModule : public VerifyEndToEndTest {};
class RefusedModule : public VerifyEndToEndTest {};

TEST_P(ValidModule, PassesVerificationAndReachesSetupLaunch) {
  const int status = Install(GetParam());
  const std::string log = Log();
  tavrix_test::ExpectInOrder(log, {
                                      "INFO: Module downloaded: ",
                                      "INFO: Verifying ",
                                      "INFO: File successfully verified",
                                      "INFO: Verification succeeded: ",
                                      "INFO: Run: ",
                                  });
  EXPECT_EQ(log.find("Module verification failed: "), std::string::npos) << log;
  EXPECT_FALSE(platform::SameExitCode(status, 402)) << output_ << log;
  // The statistics event that reports the launch was made.
  tavrix_test::ExpectInOrder(log, {"INFO: Verification succeeded: ", "INFO: stage=setup_exe_launched"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ValidModule,
                         testing::Values("sha256", "sha1", "nested-sha1-sha256", "nested-sha256-sha1", "intermediate",
                                         "expired-timestamped", "no-pub-key"),
                         FixtureName);

TEST_P(RefusedModule, ExitsWith402BeforeAnythingRuns) {
  const int status = Install(GetParam());
  const std::string log = Log();
  EXPECT_TRUE(platform::SameExitCode(status, 402)) << status << "\n" << output_ << log;
  tavrix_test::ExpectInOrder(log, {
                                      "INFO: Module downloaded: ",
                                      "ERROR: Module verification failed: ",
                                      "INFO: Installer exit with code: 402",
                                  });
  EXPECT_EQ(log.find("Verification succeeded: "), std::string::npos) << log;
  EXPECT_EQ(log.find("INFO: Run: "), std::string::npos) << log;
  // The statistics event that reports the error was made (its request is
  // fire-and-forget: the process may end before it is written).
  tavrix_test::ExpectInOrder(log,
                             {"ERROR: Module verification failed: ", "INFO: action=verification", "INFO: stage=error"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedModule,
                         testing::Values("not-listed", "expired", "unknown-root", "unknown-root-no-pub-key",
                                         "wrong-usage", "unsigned", "flipped-code", "unlisted-sha256-nested",
                                         "unlisted-sha256-primary", "pub-key-mismatch", "empty-list", "json-flipped",
                                         "key-index-10", "wrong-key", "signature-2-bytes", "no-signature-resource",
                                         "no-trust-list-resource"),
                         FixtureName);

}  // namespace
