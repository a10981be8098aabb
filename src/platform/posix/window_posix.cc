#include "platform/window.h"

#include <errno.h>

namespace platform {

// This port has no windows of other processes to reach yet: the installer's
// own window comes with the window subsystem, which will also provide the
// way to bring another instance's window forward. Until then no process has
// a reachable window.
bool BringProcessWindowToFront(uint32_t pid) {
  errno = pid == 0 ? EINVAL : ENOENT;
  return false;
}

}  // namespace platform
