// The account the process runs as.
#pragma once

#include <optional>
#include <string>

namespace platform {

// GetUserNameW: the login name of the process's effective user (its account
// entry), as UTF-16. nullopt when the account has no entry, with the
// thread's last system error set.
std::optional<std::u16string> GetCurrentUserName();

}  // namespace platform
