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
// name, so the receiver sees its own id for the same name. A receiver that
// never registered the name cannot handle it: such a message is dropped
// (its sender gets no answer). Private messages (below 0xC000, e.g.
// WM_APP+100) cross as their number. Names compare byte for byte.
//
// Posting never waits for the handler and works from any thread. Sending
// waits for the handler's result up to the timeout.
//
// On Linux a window is a datagram socket in the user's object directory
// (platform/posix/object_directory_posix.h), which only that user (and the
// superuser) can add to. The kernel stamps every datagram with its
// sender's user, so the receiver checks who posted without trusting the
// bytes; the poster checks that the socket is the user's own and closed to
// everyone else before it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A window as other processes name it: a non-zero number, written in
// decimal on command lines ("progress-window"), unique among the live
// windows of the user. 0 is "no window".
using WindowHandle = uint32_t;

inline constexpr uint32_t kWmApp = 0x8000;

// The id of the registered message `name` in this process: equal names give
// equal ids, different names different ones, from 0xC000 up. 0 when the
// name is empty or longer than 255 bytes (errno EINVAL), or when all 16384
// ids are taken (ENOSPC). Safe from any thread.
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
  // destroyed (the destructor waits for a running call, unless the handler
  // itself destroys the window). It returns the message result (used by
  // sent messages). A handler that needs the UI thread hands the message
  // over to it.
  //
  // Messages wait in the window's queue while the handler runs; at most
  // kMessageQueueLimit of them. When the queue is full, posts to the window
  // fail (EAGAIN) and sends get no answer, until the handler catches up.
  using Handler = std::function<int64_t(const WindowMessage&)>;

  static constexpr size_t kMessageQueueLimit = 10000;

  // Creates the window of `class_name` (printable ASCII, up to 64 bytes).
  // Null (errno set, logged by the caller) when it cannot be created
  // (EINVAL for a bad class name or a null handler).
  static std::unique_ptr<MessageWindow> Create(std::string_view class_name, Handler handler);

  virtual ~MessageWindow() = default;
  virtual WindowHandle handle() const = 0;
};

// Queues the message for `window` and returns without waiting for the
// handler. False (errno set) when no reachable window has that handle
// (ENOENT; ECONNREFUSED for what a dead process left behind, which is then
// removed), when the socket under the handle is not the user's own or is
// open to others (EACCES: nothing is written to it), when `message` is a
// number of 0xC000 or more that is not a registered id of this process
// (EINVAL), or when the window's queue stays full for a second (EAGAIN:
// the message is not delivered).
bool PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);

// Delivers the message and waits up to `timeout_ms` for the handler's
// result; nullopt (errno set) when the window is unreachable (as for
// posting), did not answer in time (ETIMEDOUT), or dropped the message
// unanswered (ECONNRESET: it was destroyed, its queue was full, or it does
// not know the message's name). A send from a window's own handler to that
// same window calls the handler directly, as the system does for a window
// of the calling thread.
std::optional<int64_t> SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                                         int timeout_ms);

// True while some process of the user (as above) has a live window of
// `class_name`. What dead processes left behind is ignored and removed;
// sockets that are not the user's own or are open to others are ignored.
bool FindWindowOfClass(std::string_view class_name);

}  // namespace platform
