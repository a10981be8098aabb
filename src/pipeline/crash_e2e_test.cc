// The installer crashing on purpose (TAVRIX_DEV_SIMULATE_CRASH) against the
// local CDN: the run ends with the crash's signal, the CDN receives and
// stores the report, and lldb reads the stored dump with the backtrace of
// the function that crashed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/dev_cdn_process.h"
#include "tests/support/test_support.h"

namespace {

class CrashEndToEndTest : public ::testing::Test {
 protected:
  // The archives are built or reused first. The CDN is then started with its setup answering
  // success, and Start returns only once the CDN listens.
  void SetUp() override {
    ASSERT_TRUE(tavrix_test::GetArchives().ok) << tavrix_test::GetArchives().error;
    cdn_ = std::make_unique<tavrix_test::DevCdnProcess>(dir_.path());
    std::string error;
    ASSERT_TRUE(cdn_->Start({"--setup", "success"}, &error)) << error;
  }

  // Runs the installer silently with every per-user location moved under the test directory;
  // returns its exit code, which is minus the signal number when a signal ended it.
  int Install(const std::string& crash) {
    std::map<std::string, std::string> env = cdn_->environment();
    env["TMPDIR"] = temp_dir().string() + "/";
    env["TAVRIX_REGISTRY_ROOT"] = (dir_.path() / "registry").string();
    env["XDG_CONFIG_HOME"] = (dir_.path() / "config").string();
    env["XDG_DATA_HOME"] = (dir_.path() / "data").string();
    // Including the process id makes sessions from different test processes distinct.
    env["TAVRIX_DEV_SESSION"] = "crash-e2e-" + std::to_string(platform::GetCurrentProcessId());
    env["TAVRIX_DEV_RETRY_DELAY_MS"] = "0";
    env["TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE"] = "unavailable";
    env["TAVRIX_DEV_SIMULATE_CRASH"] = crash;
    // Created beforehand because the test later reads the installer's log from this directory and
    // looks for dumps there.
    base::CreateDirectories(temp_dir());
    tavrix_test::RunResult result =
        tavrix_test::RunProgram({tavrix_test::BuiltProgram("tavrix-lite-installer").string(), "--silent"}, env);
    output_ = result.output;
    return result.exit_code;
  }

  base::FilePath temp_dir() const { return dir_.path() / "tmp"; }
  // Non-recursive; errors are ignored, so a missing directory yields an empty list.
  std::vector<base::FilePath> DumpsIn(const base::FilePath& dir) const {
    std::vector<base::FilePath> dumps;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    return dumps;
  }

  tavrix_test::ScopedTempDir dir_;
  std::unique_ptr<tavrix_test::DevCdnProcess> cdn_;
  std::string output_;
};

TEST_F(CrashEndToEndTest, SimulatedCrashesReachTheLocalCdn) {
  struct Case {
    const char* kind;
    int signal;
  } cases[] = {{"segv", 11}, {"abort", 6}, {"fpe", 8}, {"thread", 11}};
  for (const Case& c : cases) EXPECT_EQ(Install(c.kind), -c.signal) << c.kind << "\n" << output_;

  // One submission per crash case, four in all.
  EXPECT_EQ(cdn_->RequestsUnder("/crash/submit").size(), 4u);
  EXPECT_TRUE(DumpsIn(temp_dir()).empty()) << "sent dumps are deleted";
  std::string log;
  ASSERT_TRUE(base::ReadFileToString(temp_dir() / "lite_installer.log", &log));
  EXPECT_NE(log.find("Simulating a crash: thread"), std::string::npos);

  // Stopped before its output is read so the summary line is complete.
  EXPECT_EQ(cdn_->Stop(), 0);
  const std::string summary = cdn_->output();
  EXPECT_NE(summary.find("4 crash report(s) received"), std::string::npos) << summary;
  EXPECT_TRUE(std::regex_search(summary, std::regex("brand_id=\\S+ .*ptype=installer .*ver=[0-9.]+"))) << summary;

  // The first report (the null write) as lldb reads it from the CDN's copy.
  std::vector<base::FilePath> stored = DumpsIn(dir_.path() / "cdn" / "crash-reports");
  ASSERT_EQ(stored.size(), 4u);
  bool found_null_write = false;
  for (const base::FilePath& dump : stored) {
    tavrix_test::RunResult lldb = tavrix_test::RunProgram(
        {"/usr/bin/lldb-14", "--batch", "-o", "target create --core " + dump.string(), "-o", "bt"});
    EXPECT_NE(lldb.output.find("stop reason = signal SIG"), std::string::npos) << lldb.output;
    // Only one of the four dumps must show CrashWithNullWrite as frame 0 with wWinMain further up
    // the stack.
    found_null_write |= std::regex_search(lldb.output, std::regex("frame #0: .*CrashWithNullWrite")) &&
                        lldb.output.find("wWinMain") != std::string::npos;
  }
  EXPECT_TRUE(found_null_write);
}

// An unrecognized kind lets the install finish normally, and nothing is sent under /crash/.
TEST_F(CrashEndToEndTest, UnknownCrashKindIsIgnored) {
  EXPECT_EQ(Install("bogus"), 0) << output_;
  EXPECT_TRUE(cdn_->RequestsUnder("/crash/").empty());
}

}  // namespace
