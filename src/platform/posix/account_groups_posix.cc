// On Linux a process's token is its credentials: its user id and the groups
// it carries. The built-in Administrators group maps onto the groups that may
// administer a Linux machine: "sudo", "wheel" and "admin" (whichever exist);
// the superuser (uid 0) is an administrator whatever its groups.

#include "platform/account_groups.h"

#include <errno.h>
#include <grp.h>
#include <unistd.h>

#include <charconv>
#include <sstream>
#include <string>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/dev_override.h"

namespace platform {
namespace {

// The numbers of a "/proc/<pid>/status" field such as "Uid:\t0\t0\t0\t0".
bool ParseNumbers(std::string_view text, std::vector<uint32_t>* numbers) {
  std::istringstream stream{std::string(text)};
  std::string word;
  while (stream >> word) {
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    numbers->push_back(value);
  }
  return true;
}

}  // namespace

AccountQuery GetProcessAccount(uint32_t pid, ProcessAccount* account) {
  std::string status;
  base::FilePath path = base::FilePath("/proc") / std::to_string(pid) / "status";
  if (pid == 0 || !base::ReadFileToString(path, &status, 1 << 20)) {
    if (pid == 0) errno = ESRCH;
    return AccountQuery::kCannotOpen;
  }
  std::vector<uint32_t> uids, gids, groups;
  bool have_uid = false, have_gid = false, have_groups = false;
  for (const std::string& line : base::SplitString(status, '\n')) {
    if (base::StartsWith(line, "Uid:")) have_uid = ParseNumbers(std::string_view(line).substr(4), &uids);
    if (base::StartsWith(line, "Gid:")) have_gid = ParseNumbers(std::string_view(line).substr(4), &gids);
    if (base::StartsWith(line, "Groups:")) have_groups = ParseNumbers(std::string_view(line).substr(7), &groups);
  }
  // Real, effective, saved and file-system ids; the effective one decides.
  if (!have_uid || !have_gid || !have_groups || uids.size() < 2 || gids.size() < 2) {
    errno = EIO;
    return AccountQuery::kCannotRead;
  }
  account->uid = uids[1];
  account->group_ids = {gids[1]};
  account->group_ids.insert(account->group_ids.end(), groups.begin(), groups.end());
  return AccountQuery::kOk;
}

std::vector<uint32_t> GetAdministratorGroupIds() {
  std::vector<uint32_t> ids;
  for (const char* name : {"sudo", "wheel", "admin"}) {
    struct group entry;
    struct group* result = nullptr;
    std::vector<char> buffer(16384);
    while (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 2);
    }
    if (result) ids.push_back(static_cast<uint32_t>(result->gr_gid));
  }
  return ids;
}

uint32_t GetConsentPromptBehaviorAdmin() {
  if (std::optional<std::string> value = GetDevOverride("UAC_CONSENT_PROMPT")) {
    if (std::optional<int64_t> number = base::StringToInt64(*value); number && *number >= 0 && *number <= UINT32_MAX) {
      return static_cast<uint32_t>(*number);
    }
  }
  return 5;
}

}  // namespace platform
