// Top-level windows of other processes.
#pragma once

#include <cstdint>

namespace platform {

// Brings the first top-level window owned by `pid` to the front. False when
// that process has no window this session can reach (on Linux, for now,
// always: windows of other processes are not reachable yet).
bool BringProcessWindowToFront(uint32_t pid);

}  // namespace platform
