// The object behind a named event on this platform: a file in the user's
// object directory, named like the named mutex and the shared cell (see
// shared_memory.h) with the kind "event". Whatever creates named events
// uses this name, so that NamedEventExists finds them.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

std::string NamedEventObjectName(std::string_view name);

}  // namespace platform::posix
