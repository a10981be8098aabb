// Windows that other processes of the same user can post messages to.
//
//   RegisterWindowMessage   RegisterWindowMessageW
//   MessageWindow           a window of the process (the installation window,
//                           the browser's message-only window) with its
//                           window procedure
//   MessageWindow::handle   the HWND, as written into "progress-window"
//   PostWindowMessage       PostMessageW
//   SendWindowMessage       SendMessageTimeoutW (SMTO_ABORTIFHUNG)
//   FindWindowOfClass       FindWindowW(class_name, nullptr) != nullptr
//
// Who may post: the processes of the window's user, and the superuser
// working for that user (the elevated copy of the installer, started for
// the user by the system's elevation prompt); the system's message filter
// admits these and nobody else. A message from anyone else is dropped
// before the handler sees it. A poster reaches only windows of its own
// user (or, as the superuser working for a user, that user's windows):
// a window another user could have created is never written to.
//
// Messages carry a message id, wParam and lParam. Registered messages are
// named: RegisterWindowMessage gives every name one id in this process
// (0xC000..0xFFFF), and a registered message crosses processes by its
// name, so the receiver sees its own id for the same name. Private
// messages (below 0xC000, e.g. WM_APP+100) cross as their number.
//
// Posting never blocks on the receiver and works from any thread. Sending
// waits for the handler's result up to the timeout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A window as other processes name it: a non-zero number, written in
// decimal on command lines ("progress-window"). 0 is "no window".
using WindowHandle = uint32_t;

inline constexpr uint32_t kWmApp = 0x8000;

// The id of the registered message `name` in this process: equal names give
// equal ids, different names different ones, from 0xC000 up. 0 when the
// name is empty or longer than 255 bytes.
uint32_t RegisterWindowMessage(std::string_view name);
// The name of a registered message id of this process; nullopt for other ids.
std::optional<std::string> RegisteredMessageName(uint32_t id);

struct WindowMessage {
  uint32_t message = 0;  // the receiver's id (registered names mapped)
  uint64_t wparam = 0;
  int64_t lparam = 0;
  bool sent = false;  // the sender waits for the handler's result
};

// A window of this process that other processes can reach by its handle,
// and find by its class name, while the object lives.
class MessageWindow {
 public:
  // Called on a receiving thread of the window, one message at a time, in
  // the order each sender posted them; never after the window is
  // destroyed. It returns the message result (used by sent messages). A
  // handler that needs the UI thread hands the message over to it.
  using Handler = std::function<int64_t(const WindowMessage&)>;

  // Creates the window of `class_name` (printable ASCII, up to 64 bytes).
  // Null (errno set, logged by the caller) when it cannot be created.
  static std::unique_ptr<MessageWindow> Create(std::string_view class_name, Handler handler);

  virtual ~MessageWindow() = default;
  virtual WindowHandle handle() const = 0;
};

// Queues the message for `window` and returns at once. False (errno set)
// when no reachable window has that handle, or it cannot take the message.
bool PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);

// Delivers the message and waits up to `timeout_ms` for the handler's
// result; nullopt (errno set) when the window is unreachable or did not
// answer in time.
std::optional<int64_t> SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                                         int timeout_ms);

// True while some process of the user (as above) has a live window of
// `class_name`.
bool FindWindowOfClass(std::string_view class_name);

}  // namespace platform
