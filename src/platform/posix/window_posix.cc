/*
 * Asks each window of a process to come to the front by posting it the registered bring-to-front
 * message, succeeding when at least one post went through.
 */
#include "platform/window.h"

#include <errno.h>

#include "platform/posix/window_messages_posix.h"
#include "platform/window_messages.h"

namespace platform {

bool BringProcessWindowToFront(uint32_t pid) {
  if (pid == 0) {
    errno = EINVAL;
    return false;
  }
  const uint32_t message = RegisterWindowMessage(kBringToFrontMessage);
  bool asked = false;
  int error = ENOENT;
  for (WindowHandle window : posix::WindowsOfProcess(pid)) {
    if (PostWindowMessage(window, message, 0, 0)) {
      asked = true;
    } else {
      error = errno;
    }
  }
  // With no windows, errno stays ENOENT; otherwise it holds the last failed post's error.
  if (!asked) errno = error;
  return asked;
}

}  // namespace platform
