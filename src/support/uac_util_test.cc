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
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

class UacUtilTest : public testing::Test {
 protected:
  // The log lines so far.
  std::vector<tavrix_test::CapturedLine> records() const { return log_.lines(); }

  tavrix_test::LogCapture log_;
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
  EXPECT_TRUE(records().empty());
}

TAVRIX_TEST_CHILD(ExitAtOnce) { return 0; }

TEST_F(UacUtilTest, ProcessThatIsGoneIsNotAnAdministrator) {
  platform::Process child = tavrix_test::StartChild("ExitAtOnce", {});
  ASSERT_TRUE(child.IsValid());
  const uint32_t pid = static_cast<uint32_t>(child.pid());
  ASSERT_EQ(child.WaitForExit(), 0);  // reaped: the id names no process now
  EXPECT_FALSE(InstallUACUtil::IsUserAnAdminGroup(pid));
  EXPECT_FALSE(InstallUACUtil::IsUserAnAdminGroup(0));
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].severity, corupdater::LOG_ERROR);
  EXPECT_EQ(records()[0].function, "(anonymous namespace)::GetProcessToken");
  EXPECT_EQ(records()[0].text.rfind("OpenProcessToken fail - ", 0), 0u) << records()[0].text;
}

TEST_F(UacUtilTest, NotificationsFollowTheConsentPolicy) {
  const std::string line =
      "Read HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\"
      "ConsentPromptBehaviorAdmin which is \"";
  {
    tavrix_test::ScopedEnvironment unset("TAVRIX_DEV_UAC_CONSENT_PROMPT", std::nullopt);
    EXPECT_TRUE(InstallUACUtil::AreUACNotificationsEnabled());
  }
  {
    tavrix_test::ScopedEnvironment off("TAVRIX_DEV_UAC_CONSENT_PROMPT", "0");
    EXPECT_FALSE(InstallUACUtil::AreUACNotificationsEnabled());
  }
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].text, line + "5\"");
  EXPECT_EQ(records()[1].text, line + "0\"");
  EXPECT_EQ(records()[0].function, "static InstallUACUtil::AreUACNotificationsEnabled");
  EXPECT_EQ(records()[0].severity, corupdater::LOG_INFO);
}

TEST_F(UacUtilTest, NoPromptAnchorWindowHere) {
  EXPECT_EQ(CreatePromptAnchorWindow(true), 0u);
  EXPECT_EQ(CreatePromptAnchorWindow(false), 0u);
}

}  // namespace
