// The one development override: TAVRIX_DEV_* environment variables that
// tests and the demo use to point the installer at a loopback setup and to
// stand in for facts of the machine. A build with TAVRIX_DEV_OVERRIDE off
// ignores them all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool DevOverridesEnabled();
// The value of TAVRIX_DEV_<name>, or nullopt when unset or disabled.
std::optional<std::string> GetDevOverride(std::string_view name);

}  // namespace platform
