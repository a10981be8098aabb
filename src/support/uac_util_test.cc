// The administrator-group and UAC answers against the real process table
// and group database.
#include "support/uac_util.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/account_groups.h"
#include "platform/posix/platform_test_util.h"
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/test_support.h"

namespace {

class RecordingLogger : public corupdater::Logger {
 public:
  explicit RecordingLogger(std::vector<corupdater::LogRecord>* records) : records_(records) {}
  void Emit(const corupdater::LogRecord& record) override { records_->push_back(record); }
  std::vector<corupdater::LogRecord>* records_;
};

class UacUtilTest : public testing::Test {
 protected:
  void SetUp() override { corupdater::SetLogger(std::make_unique<RecordingLogger>(&records_)); }
  void TearDown() override { corupdater::SetLogger(nullptr); }
  std::vector<corupdater::LogRecord> records_;
};

TEST_F(UacUtilTest, AdministratorDecision) {
  const std::vector<uint32_t> admin = {27, 10};
  EXPECT_TRUE(InstallUACUtil::IsAdministratorAccount(0, {}, {}));
  EXPECT_TRUE(InstallUACUtil::IsAdministratorAccount(1000, {1000, 10}, admin));
  EXPECT_TRUE(InstallUACUtil::IsAdministratorAccount(1000, {27}, admin));
  EXPECT_FALSE(InstallUACUtil::IsAdministratorAccount(1000, {1000, 100}, admin));
  EXPECT_FALSE(InstallUACUtil::IsAdministratorAccount(1000, {1000}, {}));
}

TEST_F(UacUtilTest, CurrentProcessMatchesItsCredentials) {
  std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  ASSERT_EQ(getgroups(static_cast<int>(groups.size()), groups.data()), static_cast<int>(groups.size()));
  groups.push_back(getegid());
  std::vector<uint32_t> admin_groups;
  for (const char* name : {"sudo", "wheel", "admin"}) {
    if (struct group* entry = getgrnam(name)) admin_groups.push_back(entry->gr_gid);
  }
  EXPECT_EQ(platform::GetAdministratorGroupIds(), admin_groups);
  bool expected = geteuid() == 0 || std::any_of(groups.begin(), groups.end(), [&](gid_t g) {
                    return std::find(admin_groups.begin(), admin_groups.end(), g) != admin_groups.end();
                  });
  EXPECT_EQ(InstallUACUtil::IsUserAnAdminGroup(platform::GetCurrentProcessId()), expected);
  EXPECT_TRUE(records_.empty());
}

TAVRIX_TEST_CHILD(ExitAtOnce) { return 0; }

TEST_F(UacUtilTest, ProcessThatIsGoneIsNotAnAdministrator) {
  platform::Process child = tavrix_test::StartChild("ExitAtOnce", {});
  ASSERT_TRUE(child.IsValid());
  const uint32_t pid = static_cast<uint32_t>(child.pid());
  ASSERT_EQ(child.WaitForExit(), 0);  // reaped: the id names no process now
  EXPECT_FALSE(InstallUACUtil::IsUserAnAdminGroup(pid));
  EXPECT_FALSE(InstallUACUtil::IsUserAnAdminGroup(0));
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].severity, corupdater::LOG_ERROR);
  EXPECT_STREQ(records_[0].function, "(anonymous namespace)::GetProcessToken");
  EXPECT_EQ(records_[0].text.rfind("OpenProcessToken fail - ", 0), 0u) << records_[0].text;
}

TEST_F(UacUtilTest, NotificationsFollowTheConsentPolicy) {
  const std::string line =
      "Read HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\"
      "ConsentPromptBehaviorAdmin which is \"";
  {
    platform_test::ScopedEnvironment unset("TAVRIX_DEV_UAC_CONSENT_PROMPT", std::nullopt);
    EXPECT_TRUE(InstallUACUtil::AreUACNotificationsEnabled());
  }
  {
    platform_test::ScopedEnvironment off("TAVRIX_DEV_UAC_CONSENT_PROMPT", "0");
    EXPECT_FALSE(InstallUACUtil::AreUACNotificationsEnabled());
  }
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].text, line + "5\"");
  EXPECT_EQ(records_[1].text, line + "0\"");
  EXPECT_STREQ(records_[0].function, "static InstallUACUtil::AreUACNotificationsEnabled");
  EXPECT_EQ(records_[0].severity, corupdater::LOG_INFO);
}

TEST_F(UacUtilTest, NoPromptAnchorWindowHere) {
  EXPECT_EQ(CreatePromptAnchorWindow(true), 0u);
  EXPECT_EQ(CreatePromptAnchorWindow(false), 0u);
}

}  // namespace
