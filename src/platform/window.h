// Top-level windows of other processes.
#pragma once

#include <cstdint>

namespace platform {

// The registered message (window_messages.h) that asks a window to come to
// the front. The installation window handles it by raising and activating
// itself; other windows ignore it.
inline constexpr char kBringToFrontMessage[] = "tavrix.lite.bring_to_front";

// Brings the windows of process `pid` to the front. On Linux a process
// cannot raise another's window itself (the window system decides), so each
// message window of that process is asked to raise itself
// (kBringToFrontMessage, posted). True when some window of the process took
// the request; false (errno set: EINVAL for pid 0, ENOENT when the process
// has no window this user can reach) otherwise.
bool BringProcessWindowToFront(uint32_t pid);

}  // namespace platform
