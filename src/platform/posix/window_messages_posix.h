// Where the windows of window_messages.h live on Linux, for the tests that
// plant, inspect or leave behind window sockets.
//
// Each window is one datagram socket with two names (hard links) in the
// user's object directory:
//
//   window-<handle, 8 hex digits>            posts and sends go here
//   class-<32 hex digits>-<handle>           found by FindWindowOfClass
//
// The class digits are those of SharedMemoryName("class", class name), so
// development sessions (see dev_override.h) keep their windows apart.
#pragma once

#include <string>
#include <string_view>

#include "base/file_util.h"
#include "platform/window_messages.h"

namespace platform::posix {

// The handle's entry; empty (errno set) when the user has no object
// directory.
base::FilePath WindowSocketPath(WindowHandle handle);

// The class entry of a window of `class_name` with `handle`; empty (errno
// set) when the user has no object directory.
base::FilePath WindowClassEntryPath(std::string_view class_name, WindowHandle handle);

}  // namespace platform::posix
