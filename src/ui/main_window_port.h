// The installation window's endpoint for other processes of the user: the
// window handle that "progress-window" names to the setup program, through
// which setup, the browser and the elevated copy post their messages.
//
// A message arrives on a receiving thread and is handed to the window's
// thread: private messages (WM_APP+100) and posted registered messages are
// queued; a sent registered message waits there for the window's answer
// (0 when the window goes away first).
#pragma once

#include <cstdint>
#include <memory>

namespace lite_installer {

class MainWindow;

class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;
  // The handle other processes post to; never 0.
  virtual uint32_t handle() const = 0;
};

// Creates the port of `window` (which must outlive it); null when none can
// be created (logged).
using MainWindowPortFactory = std::unique_ptr<MainWindowPort> (*)(MainWindow& window);

// The factory in use: CreateMessageWindowPort unless replaced (null: a
// window has no handle, 0, and hears nothing from other processes).
void SetMainWindowPortFactory(MainWindowPortFactory factory);
std::unique_ptr<MainWindowPort> CreateMainWindowPort(MainWindow& window);

// The port over the system's message windows (platform/window_messages.h),
// class "TavrixLiteInstallerWindow", admitting the window's seven
// registered messages, "tavrix.lite.bring_to_front" and WM_APP+100.
std::unique_ptr<MainWindowPort> CreateMessageWindowPort(MainWindow& window);

}  // namespace lite_installer
