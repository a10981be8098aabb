// The account facts behind the UAC helpers.
//
// A process's token: who it runs as and whether it carries the built-in
// Administrators group.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct ProcessAccount {
  uint32_t uid = 0;                  // effective user id
  std::vector<uint32_t> group_ids;   // effective group id and supplementary groups
};

enum class AccountQuery {
  kOk,
  kCannotOpen,  // no such process, or not ours to inspect (OpenProcessToken)
  kCannotRead,  // its credentials could not be read (GetTokenInformation)
};

// The credentials of process `pid`; the last system error tells why a query
// failed.
AccountQuery GetProcessAccount(uint32_t pid, ProcessAccount* account);

// Ids of the administrator groups that exist in the group database.
std::vector<uint32_t> GetAdministratorGroupIds();

// The policy value ConsentPromptBehaviorAdmin: whether and how an
// administrator is asked before elevation. The elevation launcher here
// always asks, so the value is 5 (ask for consent), the system's default;
// the development override TAVRIX_DEV_UAC_CONSENT_PROMPT (a decimal number)
// replaces it.
uint32_t GetConsentPromptBehaviorAdmin();

}  // namespace platform
