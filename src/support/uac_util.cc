#include "support/uac_util.h"

#include <algorithm>

#include "platform/account_groups.h"
#include "support/logging.h"

namespace {

constexpr char kPolicyKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr char kConsentValue[] = "ConsentPromptBehaviorAdmin";

// The process's credentials, the token of this platform. Logs its failure.
bool GetProcessToken(uint32_t pid, platform::ProcessAccount* account) {
  switch (platform::GetProcessAccount(pid, account)) {
    case platform::AccountQuery::kOk:
      return true;
    case platform::AccountQuery::kCannotOpen:
      TPLOG(ERROR, "(anonymous namespace)::GetProcessToken") << "OpenProcessToken fail";
      return false;
    case platform::AccountQuery::kCannotRead:
      TPLOG(ERROR, "(anonymous namespace)::GetTokenInfo") << "GetTokenInformation failed";
      return false;
  }
  return false;
}

}  // namespace

bool InstallUACUtil::IsAdministratorAccount(uint32_t uid, const std::vector<uint32_t>& groups,
                                            const std::vector<uint32_t>& admin_groups) {
  if (uid == 0) return true;
  return std::any_of(groups.begin(), groups.end(), [&](uint32_t group) {
    return std::find(admin_groups.begin(), admin_groups.end(), group) != admin_groups.end();
  });
}

bool InstallUACUtil::IsUserAnAdminGroup(uint32_t pid) {
  platform::ProcessAccount account;
  if (!GetProcessToken(pid, &account)) return false;
  return IsAdministratorAccount(account.uid, account.group_ids, platform::GetAdministratorGroupIds());
}

bool InstallUACUtil::AreUACNotificationsEnabled() {
  uint32_t value = platform::GetConsentPromptBehaviorAdmin();
  TLOG(INFO, "static InstallUACUtil::AreUACNotificationsEnabled")
      << "Read HKEY_LOCAL_MACHINE\\" << kPolicyKey << "\\" << kConsentValue << " which is \"" << value << "\"";
  return value != 0;
}

uint32_t CreatePromptAnchorWindow(bool /*topmost*/) { return 0; }
