/*
 * Looks up the effective user's entry in the password database and returns its name as UTF-16, or
 * nullopt with errno set.
 */
#include "platform/user_info.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "base/strings.h"

namespace platform {

std::optional<std::u16string> GetCurrentUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  int rc;
  // The buffer starts at the sysconf hint, or 16384 bytes when there is none, and doubles on each
  // ERANGE until it reaches 1 MiB (16384 to 1048576 takes six doublings).
  while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // No entry gives rc 0 with a null result; it is reported as ENOENT, and so is an empty name.
  if (rc != 0 || !result || !result->pw_name || !result->pw_name[0]) {
    errno = rc != 0 ? rc : ENOENT;
    return std::nullopt;
  }
  return base::UTF8ToUTF16(result->pw_name);
}

}  // namespace platform
