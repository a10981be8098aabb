// UAC and administrator-group tests, and the owner window of an elevation
// request.
//
// On Linux (platform/account_groups.h): a process is in the administrators'
// group when its effective user is root or it carries one of the groups
// "sudo", "wheel" or "admin" (the groups of its token, whatever their use,
// as a UAC-filtered administrator counts on Windows). UAC notifications
// follow the consent policy the platform reports (on by default: the
// elevation launcher always asks).
#pragma once

#include <cstdint>
#include <vector>

class InstallUACUtil {
 public:
  // True when process `pid` runs as an administrator as described above.
  // Logs ERROR "OpenProcessToken fail" (no such process, or not ours to
  // inspect) or "GetTokenInformation failed" (credentials unreadable), each
  // with the system error text, and answers false.
  static bool IsUserAnAdminGroup(uint32_t pid);

  // Logs INFO "Read HKEY_LOCAL_MACHINE\<policy key>\ConsentPromptBehaviorAdmin
  // which is "<n>"" (the key SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System)
  // and answers whether n is non-zero.
  static bool AreUACNotificationsEnabled();

  // The decision alone: uid 0, or any of `groups` among `admin_groups`.
  static bool IsAdministratorAccount(uint32_t uid, const std::vector<uint32_t>& groups,
                                     const std::vector<uint32_t>& admin_groups);
};

// The owner window of an elevation request. The elevation launcher here
// (pkexec or a replacement) shows its own prompt and takes no owner window,
// so there is none: the result is 0, the "no window" handle, which callers
// already accept when creation fails.
uint32_t CreatePromptAnchorWindow(bool topmost);
