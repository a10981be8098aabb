// Windows as datagram sockets of the user's object directory (see
// window_messages_posix.h for the names and window_message_packet.h for the
// bytes of a message).
//
// Receiving: the kernel stamps each datagram with its sender's user
// (SO_PASSCRED), so the check of who posted never trusts the bytes. A
// receiving thread moves accepted messages into the window's queue; a
// dispatching thread calls the handler, so a slow handler never stops the
// socket from being drained until the queue is full. A sent message
// carries one end of a private socket pair, on which the result goes back.
//
// Posting: the entry must be a socket of the user closed to everyone else
// before anything is written to it. The datagram queue of a socket is
// short (net.unix.max_dgram_qlen), so a poster that finds it full waits a
// little for the receiving thread to drain it; that thread only stops when
// the window's own queue is full.
#include "platform/posix/window_messages_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"
#include "platform/random.h"
#include "platform/window_message_packet.h"

namespace platform {
namespace {

using posix::ScopedFd;

constexpr size_t kClassNameLimit = 64;
constexpr uint32_t kRegisteredIdCount = 0x10000 - kFirstRegisteredMessage;
// How long a post waits for room in the socket's datagram queue.
constexpr int kPostRoomWaitMs = 1000;
// At most this many descriptors are taken from one datagram; a sent
// message carries exactly one.
constexpr size_t kMaxDescriptors = 4;

// ---------------------------------------------------------------------------
// Registered messages of this process.

struct MessageNames {
  std::mutex mutex;
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<std::string> names;  // index = id - kFirstRegisteredMessage
};

MessageNames& Names() {
  static MessageNames* names = new MessageNames;  // used by threads until exit
  return *names;
}

std::optional<uint32_t> RegisteredId(const std::string& name) {
  MessageNames& names = Names();
  std::lock_guard<std::mutex> lock(names.mutex);
  auto found = names.ids.find(name);
  if (found == names.ids.end()) return std::nullopt;
  return found->second;
}

// ---------------------------------------------------------------------------
// Entries of the object directory.

std::string HandleHex(WindowHandle handle) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", handle);
  return text;
}

std::optional<WindowHandle> ParseHandleHex(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  WindowHandle value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<WindowHandle>(digit);
  }
  if (value == 0) return std::nullopt;
  return value;
}

// "<dir>/class-<32 hex>-": the entries of windows of `class_name`.
std::string ClassEntryPrefix(std::string_view class_name) {
  std::string prefix = posix::SharedMemoryName("class", class_name);
  if (!prefix.empty()) prefix += '-';
  return prefix;
}

bool IsValidClassName(std::string_view class_name) {
  if (class_name.empty() || class_name.size() > kClassNameLimit) return false;
  for (char c : class_name) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// A window entry the user may write to: a socket of the user the
// installation is for, closed to everyone else.
bool IsOwnSocket(const struct stat& st) {
  return S_ISSOCK(st.st_mode) && st.st_uid == posix::ObjectOwner() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A socket address for `path`. A path too long for sun_path is reached
// through the descriptor `via` (of the path's directory, then `name` is
// appended, or of the entry itself) in /proc.
bool MakeAddress(const std::string& path, int via, std::string_view name, sockaddr_un* address, socklen_t* size) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string text = path;
  if (text.size() >= sizeof address->sun_path && via >= 0) {
    text = "/proc/self/fd/" + std::to_string(via);
    if (!name.empty()) text += "/" + std::string(name);
  }
  if (text.size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address->sun_path, text.data(), text.size());
  *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
  return true;
}

// Removes `path` when it still is the dead socket `st` describes. Only the
// user's own processes can add to the directory, and a name is reused only
// after it is gone, so the entry cannot have become a live window unless
// another cleaner removed it and a new window drew the same random handle
// in between.
void RemoveDeadEntry(const std::string& path, const struct stat& st) {
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) unlink(path.c_str());
}

// Opens the entry `path` for a connection: its descriptor (O_PATH, never
// following a link) when it is a socket of the user closed to everyone
// else. Invalid, errno ENOENT when missing, EACCES when refused.
ScopedFd OpenOwnSocket(const std::string& path, struct stat* st) {
  ScopedFd entry(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.is_valid()) return ScopedFd();
  if (fstat(entry.get(), st) != 0) return ScopedFd();
  if (!IsOwnSocket(*st)) {
    errno = EACCES;
    return ScopedFd();
  }
  return entry;
}

// A datagram socket connected to the window entry `path`. Invalid (errno
// set) when the entry is refused or missing; a dead socket (ECONNREFUSED)
// is removed.
ScopedFd ConnectToEntry(const std::string& path) {
  struct stat st;
  ScopedFd entry = OpenOwnSocket(path, &st);
  if (!entry.is_valid()) return ScopedFd();
  sockaddr_un address;
  socklen_t size = 0;
  if (!MakeAddress(path, entry.get(), {}, &address, &size)) return ScopedFd();
  ScopedFd socket_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_fd.is_valid()) return ScopedFd();
  if (connect(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0) {
    if (errno == ECONNREFUSED) {
      RemoveDeadEntry(path, st);
      errno = ECONNREFUSED;
    }
    return ScopedFd();
  }
  return socket_fd;
}

int64_t MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left.count() : 0;
}

// Sends `bytes` (with `descriptor` attached when valid) on the connected
// `socket_fd`, waiting until `deadline` for room in the receiver's queue.
bool SendDatagram(int socket_fd, const std::string& bytes, int descriptor,
                  std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    iovec vector{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      cmsghdr* message = CMSG_FIRSTHDR(&header);
      message->cmsg_level = SOL_SOCKET;
      message->cmsg_type = SCM_RIGHTS;
      message->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(message), &descriptor, sizeof(int));
    }
    if (sendmsg(socket_fd, &header, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int64_t left = MillisecondsLeft(deadline);
    if (left == 0) {
      errno = EAGAIN;
      return false;
    }
    pollfd wait{socket_fd, POLLOUT, 0};
    if (poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
}

// The datagram of `message` for another process; empty (errno EINVAL) for
// a number of a registered message this process does not know.
std::string PacketFor(uint32_t message, uint64_t wparam, int64_t lparam, bool sent) {
  WindowMessagePacket packet;
  if (message >= kFirstRegisteredMessage) {
    std::optional<std::string> name = RegisteredMessageName(message);
    if (!name) {
      errno = EINVAL;
      return std::string();
    }
    packet.name = std::move(*name);
  } else {
    packet.number = message;
  }
  packet.wparam = wparam;
  packet.lparam = lparam;
  packet.sent = sent;
  return EncodeWindowMessagePacket(packet);
}

// Delivers one message to `window`, with `reply` attached when valid.
bool Deliver(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam, int reply,
             std::chrono::steady_clock::time_point deadline) {
  const std::string bytes = PacketFor(message, wparam, lparam, reply >= 0);
  if (bytes.empty()) return false;
  if (window == 0) {
    errno = ENOENT;
    return false;
  }
  const base::FilePath path = posix::WindowSocketPath(window);
  if (path.empty()) return false;
  ScopedFd socket_fd = ConnectToEntry(path.string());
  if (!socket_fd.is_valid()) return false;
  return SendDatagram(socket_fd.get(), bytes, reply, deadline);
}

// ---------------------------------------------------------------------------
// The window.

struct QueuedMessage {
  WindowMessage message;
  ScopedFd reply;  // sent messages: where the result goes
};

void Answer(const ScopedFd& reply, int64_t result) {
  if (!reply.is_valid()) return;
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>((static_cast<uint64_t>(result) >> (8 * i)) & 0xFF);
  // The sender may have given up: no signal, no wait.
  send(reply.get(), bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// What the window's threads share; it outlives the window object when the
// handler destroys its own window.
struct WindowState {
  MessageWindow::Handler handler;
  uid_t owner = 0;
  WindowHandle handle = 0;
  ScopedFd socket_fd;
  ScopedFd wake_read;
  ScopedFd wake_write;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<QueuedMessage> queue;
  bool stopping = false;
  std::thread::id dispatcher_id;

  // Reads every waiting datagram while the queue has room.
  void Drain();
  // The message a datagram holds when it is one to accept.
  std::optional<QueuedMessage> Accept(std::string_view bytes, const ucred* sender, std::vector<ScopedFd>* descriptors);
  void Receive();
  void Dispatch();
};

std::optional<QueuedMessage> WindowState::Accept(std::string_view bytes, const ucred* sender,
                                                 std::vector<ScopedFd>* descriptors) {
  // The window's user, or the superuser (which works for that user: it
  // reached a directory only the user and the superuser can use).
  if (!sender || (sender->uid != owner && sender->uid != 0)) return std::nullopt;
  std::optional<WindowMessagePacket> packet = DecodeWindowMessagePacket(bytes);
  if (!packet) return std::nullopt;
  QueuedMessage queued;
  if (packet->sent) {
    struct stat st;
    if (descriptors->size() != 1 || fstat((*descriptors)[0].get(), &st) != 0 || !S_ISSOCK(st.st_mode))
      return std::nullopt;
    queued.reply = std::move((*descriptors)[0]);
  } else if (!descriptors->empty()) {
    return std::nullopt;
  }
  if (!packet->name.empty()) {
    // A name this process never registered has no handler here.
    std::optional<uint32_t> id = RegisteredId(packet->name);
    if (!id) return std::nullopt;
    queued.message.message = *id;
  } else {
    queued.message.message = packet->number;
  }
  queued.message.wparam = packet->wparam;
  queued.message.lparam = packet->lparam;
  queued.message.sent = packet->sent;
  return queued;
}

void WindowState::Drain() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping || queue.size() >= MessageWindow::kMessageQueueLimit) return;
    }
    char buffer[kWindowMessagePacketHeaderSize + kWindowMessageNameLimit + 1];
    iovec vector{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(socket_fd.get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waits
    }
    const ucred* sender = nullptr;
    ucred credentials;
    std::vector<ScopedFd> descriptors;  // every one received is closed unless taken
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
      if (item->cmsg_level != SOL_SOCKET) continue;
      if (item->cmsg_type == SCM_CREDENTIALS && item->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        std::memcpy(&credentials, CMSG_DATA(item), sizeof credentials);
        sender = &credentials;
      } else if (item->cmsg_type == SCM_RIGHTS) {
        const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int fd;
          std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
          descriptors.emplace_back(fd);
        }
      }
    }
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) continue;
    std::optional<QueuedMessage> accepted =
        Accept(std::string_view(buffer, static_cast<size_t>(size)), sender, &descriptors);
    if (!accepted) continue;
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(*accepted));
    changed.notify_all();
  }
}

void WindowState::Receive() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stopping || queue.size() < MessageWindow::kMessageQueueLimit; });
      if (stopping) return;
    }
    pollfd waits[2] = {{socket_fd.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // cannot happen with valid descriptors
    }
    if (waits[1].revents != 0) {
      char sink[64];
      while (read(wake_read.get(), sink, sizeof sink) > 0) {
      }
      continue;
    }
    if (waits[0].revents != 0) Drain();
  }
}

void WindowState::Dispatch() {
  for (;;) {
    QueuedMessage next;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      next = std::move(queue.front());
      queue.pop_front();
      // The receiving thread may be waiting for room.
      changed.notify_all();
    }
    Answer(next.reply, handler(next.message));
  }
}

// The windows of this process, for a send from a window's own handler.
struct LocalWindows {
  std::mutex mutex;
  std::map<WindowHandle, std::weak_ptr<WindowState>> windows;
};

LocalWindows& Local() {
  static LocalWindows* local = new LocalWindows;  // used by threads until exit
  return *local;
}

class PosixMessageWindow : public MessageWindow {
 public:
  PosixMessageWindow(std::shared_ptr<WindowState> state, std::string window_entry, std::string class_entry)
      : state_(std::move(state)), window_entry_(std::move(window_entry)), class_entry_(std::move(class_entry)) {
    {
      std::lock_guard<std::mutex> lock(Local().mutex);
      Local().windows[state_->handle] = state_;
    }
    dispatcher_ = std::thread([state = state_] { state->Dispatch(); });
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->dispatcher_id = dispatcher_.get_id();
    }
    receiver_ = std::thread([state = state_] { state->Receive(); });
  }

  ~PosixMessageWindow() override {
    {
      std::lock_guard<std::mutex> lock(Local().mutex);
      Local().windows.erase(state_->handle);
    }
    // No one finds or reaches the window from here on.
    unlink(class_entry_.c_str());
    unlink(window_entry_.c_str());
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->stopping = true;
      state_->changed.notify_all();
    }
    const char wake = 1;
    while (write(state_->wake_write.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    receiver_.join();
    // The handler destroying its own window: its thread ends once the
    // handler returns, holding the state until then.
    if (std::this_thread::get_id() == dispatcher_.get_id()) {
      dispatcher_.detach();
    } else {
      dispatcher_.join();
    }
  }

  WindowHandle handle() const override { return state_->handle; }

 private:
  std::shared_ptr<WindowState> state_;
  std::string window_entry_;
  std::string class_entry_;
  std::thread receiver_;
  std::thread dispatcher_;
};

// Binds `socket_fd` to a fresh temporary entry of `directory`, made the
// owner's with mode 0600. Its path, or empty (errno set).
std::string BindTemporaryEntry(int socket_fd, const base::FilePath& directory, uid_t owner) {
  ScopedFd directory_fd(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory_fd.is_valid()) return std::string();
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t random = 0;
    if (!RandomBytes(&random, sizeof random)) {
      errno = EIO;
      return std::string();
    }
    char name[40];
    std::snprintf(name, sizeof name, "window.new-%016llx", static_cast<unsigned long long>(random));
    const std::string path = (directory / name).string();
    sockaddr_un address;
    socklen_t size = 0;
    if (!MakeAddress(path, directory_fd.get(), name, &address, &size)) return std::string();
    if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
      if (errno == EADDRINUSE) continue;
      return std::string();
    }
    // bind honours the umask; the superuser working for a user hands the
    // entry over before anyone can find it.
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 ||
        (geteuid() != owner && chown(path.c_str(), owner, posix::ObjectGroup(owner)) != 0)) {
      const int error = errno;
      unlink(path.c_str());
      errno = error;
      return std::string();
    }
    return path;
  }
  errno = EEXIST;
  return std::string();
}

}  // namespace

namespace posix {

base::FilePath WindowSocketPath(WindowHandle handle) {
  const base::FilePath& directory = ObjectDirectory();
  if (directory.empty()) return base::FilePath();
  return directory / ("window-" + HandleHex(handle));
}

base::FilePath WindowClassEntryPath(std::string_view class_name, WindowHandle handle) {
  std::string prefix = ClassEntryPrefix(class_name);
  if (prefix.empty()) return base::FilePath();
  return base::FilePath(prefix + HandleHex(handle));
}

}  // namespace posix

uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty() || name.size() > kWindowMessageNameLimit) {
    errno = EINVAL;
    return 0;
  }
  MessageNames& names = Names();
  std::lock_guard<std::mutex> lock(names.mutex);
  auto found = names.ids.find(std::string(name));
  if (found != names.ids.end()) return found->second;
  if (names.names.size() >= kRegisteredIdCount) {
    errno = ENOSPC;
    return 0;
  }
  const uint32_t id = kFirstRegisteredMessage + static_cast<uint32_t>(names.names.size());
  names.names.emplace_back(name);
  names.ids.emplace(std::string(name), id);
  return id;
}

std::optional<std::string> RegisteredMessageName(uint32_t id) {
  if (id < kFirstRegisteredMessage) return std::nullopt;
  MessageNames& names = Names();
  std::lock_guard<std::mutex> lock(names.mutex);
  const size_t index = id - kFirstRegisteredMessage;
  if (index >= names.names.size()) return std::nullopt;
  return names.names[index];
}

std::unique_ptr<MessageWindow> MessageWindow::Create(std::string_view class_name, Handler handler) {
  if (!IsValidClassName(class_name) || !handler) {
    errno = EINVAL;
    return nullptr;
  }
  const base::FilePath& directory = posix::ObjectDirectory();
  if (directory.empty()) return nullptr;
  const std::string class_prefix = ClassEntryPrefix(class_name);
  if (class_prefix.empty()) return nullptr;

  auto state = std::make_shared<WindowState>();
  state->handler = std::move(handler);
  state->owner = posix::ObjectOwner();
  state->socket_fd.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!state->socket_fd.is_valid()) return nullptr;
  const int on = 1;
  if (setsockopt(state->socket_fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return nullptr;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  state->wake_read.reset(wake[0]);
  state->wake_write.reset(wake[1]);

  // The socket is complete before it gets its public names, which are
  // links to it: a name either is missing or reaches a live window.
  const std::string temporary = BindTemporaryEntry(state->socket_fd.get(), directory, state->owner);
  if (temporary.empty()) return nullptr;
  std::string window_entry;
  std::string class_entry;
  int error = EEXIST;
  for (int attempt = 0; attempt < 64 && window_entry.empty(); ++attempt) {
    WindowHandle handle = 0;
    if (!RandomBytes(&handle, sizeof handle)) {
      error = EIO;
      break;
    }
    if (handle == 0) continue;
    const std::string candidate = posix::WindowSocketPath(handle).string();
    // A failed link leaves nothing; EEXIST means the handle is taken (by
    // a live window, or by what a dead one left, which the finder removes).
    if (link(temporary.c_str(), candidate.c_str()) != 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    class_entry = class_prefix + HandleHex(handle);
    if (link(temporary.c_str(), class_entry.c_str()) != 0) {
      error = errno;
      unlink(candidate.c_str());
      class_entry.clear();
      break;
    }
    state->handle = handle;
    window_entry = candidate;
  }
  unlink(temporary.c_str());
  if (window_entry.empty()) {
    errno = error;
    return nullptr;
  }
  return std::make_unique<PosixMessageWindow>(std::move(state), std::move(window_entry), std::move(class_entry));
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  return Deliver(window, message, wparam, lparam, -1,
                 std::chrono::steady_clock::now() + std::chrono::milliseconds(kPostRoomWaitMs));
}

std::optional<int64_t> SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                                         int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  // A send from the window's own handler thread cannot wait for that
  // thread: the handler is called directly.
  std::shared_ptr<WindowState> local;
  {
    std::lock_guard<std::mutex> lock(Local().mutex);
    auto found = Local().windows.find(window);
    if (found != Local().windows.end()) local = found->second.lock();
  }
  if (local) {
    std::thread::id dispatcher;
    {
      std::lock_guard<std::mutex> lock(local->mutex);
      dispatcher = local->dispatcher_id;
    }
    if (dispatcher == std::this_thread::get_id()) {
      if (message >= kFirstRegisteredMessage && !RegisteredMessageName(message)) {
        errno = EINVAL;
        return std::nullopt;
      }
      return local->handler(WindowMessage{message, wparam, lparam, true});
    }
    // Held no longer: a window destroyed during the wait must be able to
    // drop the message, which releases this sender.
    local.reset();
  }

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  ScopedFd mine(pair[0]);
  ScopedFd theirs(pair[1]);
  if (!Deliver(window, message, wparam, lparam, theirs.get(), deadline)) return std::nullopt;
  theirs.reset();  // the window holds the only other end now
  for (;;) {
    pollfd wait{mine.get(), POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(MillisecondsLeft(deadline)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::nullopt;
    if (ready == 0) {
      errno = ETIMEDOUT;
      return std::nullopt;
    }
    unsigned char bytes[8];
    const ssize_t size = recv(mine.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (size < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (size != static_cast<ssize_t>(sizeof bytes)) {
      // The window closed its end without an answer.
      errno = ECONNRESET;
      return std::nullopt;
    }
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return static_cast<int64_t>(value);
  }
}

bool FindWindowOfClass(std::string_view class_name) {
  if (!IsValidClassName(class_name)) return false;
  const std::string prefix = ClassEntryPrefix(class_name);
  if (prefix.empty()) return false;
  const size_t slash = prefix.rfind('/');
  const std::string directory = prefix.substr(0, slash);
  const std::string name_prefix = prefix.substr(slash + 1);
  DIR* listing = opendir(directory.c_str());
  if (!listing) return false;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, name_prefix.size()) == name_prefix && ParseHandleHex(name.substr(name_prefix.size())))
      candidates.emplace_back(name);
  }
  closedir(listing);
  for (const std::string& name : candidates) {
    const std::string path = directory + "/" + name;
    // A class entry is a link to the window's socket: when it is dead, its
    // window entry (the same socket) goes too.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !IsOwnSocket(st)) continue;
    if (ConnectToEntry(path).is_valid()) return true;
    if (errno == ECONNREFUSED) {
      std::optional<WindowHandle> handle = ParseHandleHex(std::string_view(name).substr(name_prefix.size()));
      RemoveDeadEntry(posix::WindowSocketPath(*handle).string(), st);
    }
  }
  errno = ENOENT;
  return false;
}

}  // namespace platform
