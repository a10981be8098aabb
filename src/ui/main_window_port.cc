/*
 * Builds the window's endpoint for messages from other threads and processes.
 * CreateMessageWindowPort registers every message name the window admits and wraps the MainWindow
 * reference in a handler. It then asks the platform for a message window of class kWindowClass and
 * wraps that in MessageWindowPort, which owns the platform window and only forwards its handle.
 * The handler decides per message: private and hide-control numbers and posted registered messages
 * are queued on the window, while a sent registered message returns the window's own answer. The
 * window is captured by reference, so it must outlive the port.
 */
#include "ui/main_window_port.h"

#include <cerrno>
#include <string>

#include "platform/window_messages.h"
#include "support/logging.h"
#include "ui/main_window.h"

namespace lite_installer {

namespace {

// Function tag passed to TPLOG so the failure line names its origin.
constexpr char kFn[] = "lite_installer::CreateMessageWindowPort";
constexpr char kWindowClass[] = "TavrixLiteInstallerWindow";

// Owns the platform message window for as long as the port lives; dropping the port releases it
// and with it the handle other processes post to.
class MessageWindowPort : public MainWindowPort {
 public:
  explicit MessageWindowPort(std::unique_ptr<platform::MessageWindow> window) : window_(std::move(window)) {}
  uint32_t handle() const override { return window_->handle(); }

 private:
  std::unique_ptr<platform::MessageWindow> window_;
};

}  // namespace

std::unique_ptr<MainWindowPort> CreateMessageWindowPort(MainWindow& window) {
  // Every name is registered before the message window exists, so no admitted message can arrive
  // ahead of its registration.
  for (const char* name : kRegisteredWindowMessages) platform::RegisterWindowMessage(name);
  platform::RegisterWindowMessage(kBringToFrontMessage);
  // The lambda holds `window` by reference, which is why the header requires the window to outlive
  // the port.
  auto handler = [&window](const platform::WindowMessage& message) -> int64_t {
    // These two fixed numbers skip the name lookup and are always queued, answering 0 at once even
    // to a sender that waits.
    if (message.message == kProgressMessage || message.message == kHideControlMessage) {
      window.PostMessageToSelf(message.message, message.wparam, message.lparam);
      return 0;
    }
    const std::optional<std::string> name = platform::RegisteredMessageName(message.message);
    // Numbers that map to no registered name are answered with 0 and go no further.
    if (!name) return 0;  // WM_APP+101 and anything else: not this window's
    // Only a sent message gets the window's result back; a posted one is queued and its sender
    // sees 0.
    if (message.sent) return window.SendRegisteredMessageToSelf(*name, message.wparam, message.lparam);
    window.PostRegisteredMessageToSelf(*name, message.wparam, message.lparam);
    return 0;
  };
  std::unique_ptr<platform::MessageWindow> message_window = platform::MessageWindow::Create(kWindowClass, handler);
  // On failure the caller gets null, after one error line in the log.
  if (!message_window) {
    TPLOG(ERROR, kFn) << "Cannot create the window's message endpoint";
    return nullptr;
  }
  return std::make_unique<MessageWindowPort>(std::move(message_window));
}

}  // namespace lite_installer
