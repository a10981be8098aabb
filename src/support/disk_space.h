// Free disk space before installing.
#pragma once

#include <cstdint>

namespace installer {

// True when the folder the browser installs into (machine-wide or per-user,
// as `system_level` says) has at least `required_bytes` free.
bool HasEnoughDiskSpace(bool system_level, uint64_t required_bytes);

}  // namespace installer
