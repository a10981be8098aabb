// Whether this session has a desktop a window can be shown on.
//
//   DisplayServerReachable   on Windows always true in an interactive
//                            session (the window station is there)
//
// The window toolkit ends the process when the display it is told to use
// cannot be reached, so the installer asks first and, when there is none,
// ends the interactive role with a log line instead of an abort.
#pragma once

namespace platform {

// True when the display server named by the environment accepts a
// connection: the X server of DISPLAY (":N", "unix:N", "host:N", with an
// optional ".screen"), or the Wayland compositor's socket of
// WAYLAND_DISPLAY. A QT_QPA_PLATFORM other than xcb/wayland (offscreen,
// for instance) needs no server. False (errno set) when none is named or
// none answers.
bool DisplayServerReachable();

}  // namespace platform
