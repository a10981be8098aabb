#include "platform/window_messages.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/posix/window_messages_posix.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/window_message_packet.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ChildWaitForFile;
using tavrix_test::TouchFile;
using tavrix_test::WaitForFile;

constexpr uid_t kNobody = 65534;
constexpr char kDouble[] = "tavrix.test.double";  // answers wParam * 2
constexpr char kSleep[] = "tavrix.test.sleep";    // sleeps wParam ms, answers 1
constexpr char kStep[] = "tavrix.test.step";

// A guard against a hung test, not a measure of speed.
constexpr auto kGuard = std::chrono::seconds(60);

// What a window's handler saw, for the test to wait on.
class Recorder {
 public:
  int64_t Record(const WindowMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
    return 0;
  }
  // False when fewer than `count` messages came within the guard time.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return messages_.size() >= count; });
  }
  std::vector<WindowMessage> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WindowMessage> messages_;
};

std::string ReadTrimmed(const base::FilePath& path) {
  std::string text;
  base::ReadFileToString(path, &text);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// args: handle, output file, then operations "post|send,<name>|#<number>,
// wparam,lparam[,timeout ms]". Writes one line per operation: "ok", the
// sent message's result, or "fail <errno>".
TAVRIX_TEST_CHILD(Deliver) {
  const WindowHandle window = static_cast<WindowHandle>(std::stoul(args.at(0)));
  std::ostringstream out;
  for (size_t i = 2; i < args.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream op(args[i]);
    for (std::string field; std::getline(op, field, ',');) fields.push_back(field);
    const uint32_t message = fields.at(1)[0] == '#' ? static_cast<uint32_t>(std::stoul(fields[1].substr(1)))
                                                    : RegisterWindowMessage(fields[1]);
    const uint64_t wparam = std::stoull(fields.at(2));
    const int64_t lparam = std::stoll(fields.at(3));
    if (fields[0] == "post") {
      if (PostWindowMessage(window, message, wparam, lparam)) {
        out << "ok\n";
      } else {
        out << "fail " << errno << "\n";
      }
    } else {
      std::optional<int64_t> result = SendWindowMessage(window, message, wparam, lparam, std::stoi(fields.at(4)));
      if (result) {
        out << *result << "\n";
      } else {
        out << "fail " << errno << "\n";
      }
    }
  }
  return base::WriteFileAtomically(args.at(1), out.str()) ? 0 : 1;
}

// args: class, handle file, then "release <file>" (destroy the window once
// the file exists) or "hold" (keep it until killed). The window answers
// kDouble and kSleep.
TAVRIX_TEST_CHILD(OwnWindow) {
  const uint32_t double_id = RegisterWindowMessage(kDouble);
  const uint32_t sleep_id = RegisterWindowMessage(kSleep);
  auto window = MessageWindow::Create(args.at(0), [&](const WindowMessage& message) -> int64_t {
    if (message.message == double_id) return static_cast<int64_t>(message.wparam) * 2;
    if (message.message == sleep_id) {
      std::this_thread::sleep_for(std::chrono::milliseconds(message.wparam));
      return 1;
    }
    return -1;
  });
  if (!window) return 1;
  if (!base::WriteFileAtomically(args.at(1), std::to_string(window->handle()))) return 2;
  if (args.at(2) == "hold") {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 3;
  }
  if (!ChildWaitForFile(args.at(3))) return 4;
  window.reset();
  return 0;
}

// Leaves the superuser for `uid` but keeps the right to pass any file
// permission check: a process of another user that reaches the window's
// socket anyway (only the kernel's stamp of its user then stands in the
// way).
bool BecomeUserKeepingFileAccess(uid_t uid) {
  if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_DAC_OVERRIDE / 32].effective |= 1u << (CAP_DAC_OVERRIDE % 32);
  return syscall(SYS_capset, &header, data) == 0;
}

// args: socket path, private message number. Exit 0 when the datagram was
// accepted by the kernel, 1 when the user could not be changed, 2 when the
// send failed.
TAVRIX_TEST_CHILD(ForeignSender) {
  if (!BecomeUserKeepingFileAccess(kNobody) || geteuid() != kNobody) return 1;
  WindowMessagePacket packet;
  packet.number = static_cast<uint32_t>(std::stoul(args.at(1)));
  const std::string bytes = EncodeWindowMessagePacket(packet);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, args.at(0).c_str(), sizeof address.sun_path - 1);
  const bool sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
                    static_cast<ssize_t>(bytes.size());
  close(fd);
  return sent ? 0 : 2;
}

class WindowMessagesTest : public testing::Test {
 protected:
  // A class no other test run shares.
  std::string NewClass() { return tavrix_test::UniqueName("TavrixTest_Window"); }

  // Runs the Deliver child against `window`; its output lines.
  std::vector<std::string> RunDeliver(WindowHandle window, const std::vector<std::string>& ops) {
    const base::FilePath out = dir_.path() / tavrix_test::UniqueName("deliver");
    std::vector<std::string> args = {std::to_string(window), out.string()};
    args.insert(args.end(), ops.begin(), ops.end());
    Process child = tavrix_test::StartChild("Deliver", args);
    EXPECT_EQ(child.WaitForExit(), 0);
    std::vector<std::string> lines;
    std::stringstream text(ReadTrimmed(out));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // Starts OwnWindow; the handle it reports, 0 when it reported none.
  WindowHandle StartOwnWindow(Process* child, const std::string& window_class, const std::string& mode) {
    const base::FilePath handle_file = dir_.path() / tavrix_test::UniqueName("handle");
    std::vector<std::string> args = {window_class, handle_file.string(), mode};
    if (mode == "release") args.push_back(release_.string());
    *child = tavrix_test::StartChild("OwnWindow", args);
    if (!WaitForFile(handle_file, *child)) return 0;
    return static_cast<WindowHandle>(std::stoul(ReadTrimmed(handle_file)));
  }

  tavrix_test::ScopedTempDir dir_;
  base::FilePath release_ = dir_.path() / "release";
};

TEST_F(WindowMessagesTest, RegisteredNamesHaveOneIdEach) {
  const uint32_t a = RegisterWindowMessage("tavrix.test.a");
  const uint32_t b = RegisterWindowMessage("tavrix.test.b");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage("tavrix.test.a"), a);
  EXPECT_EQ(RegisteredMessageName(a), "tavrix.test.a");
  EXPECT_EQ(RegisteredMessageName(kWmApp + 100), std::nullopt);
  EXPECT_EQ(RegisteredMessageName(0xFFFF), std::nullopt);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(std::string(256, 'x')), 0u);
  EXPECT_NE(RegisterWindowMessage(std::string(255, 'x')), 0u);
}

TEST_F(WindowMessagesTest, RefusesBadClassNamesAndHandlers) {
  for (const std::string& bad : {std::string(), std::string(65, 'C'), std::string("Tab\tClass")}) {
    errno = 0;
    EXPECT_EQ(MessageWindow::Create(bad, [](const WindowMessage&) { return int64_t{0}; }), nullptr) << bad;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(MessageWindow::Create("TavrixTest", nullptr), nullptr);
}

// Another process posts to this process's window: registered messages
// arrive by name under this process's ids, private ones by number, all in
// the order posted.
TEST_F(WindowMessagesTest, ChildPostsInOrderToTheParentsWindow) {
  const uint32_t step = RegisterWindowMessage(kStep);
  Recorder recorder;
  auto window = MessageWindow::Create(NewClass(), [&](const WindowMessage& m) { return recorder.Record(m); });
  ASSERT_TRUE(window);
  ASSERT_NE(window->handle(), 0u);

  std::vector<std::string> ops;
  constexpr int kCount = 60;
  for (int i = 0; i < kCount; ++i) {
    // The child registers other names first, so its ids differ from ours.
    if (i == 0) ops.push_back("post,tavrix.test.child-only,0,0");
    ops.push_back(i % 3 == 2 ? "post,#" + std::to_string(kWmApp + 100) + "," + std::to_string(i) + ",-5"
                             : std::string("post,") + kStep + "," + std::to_string(i) + "," + std::to_string(-i));
  }
  const std::vector<std::string> results = RunDeliver(window->handle(), ops);
  ASSERT_EQ(results.size(), ops.size());
  for (const std::string& line : results) EXPECT_EQ(line, "ok");

  // The name this process never registered is dropped.
  ASSERT_TRUE(recorder.WaitFor(kCount));
  const std::vector<WindowMessage> got = recorder.messages();
  ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].wparam, static_cast<uint64_t>(i));
    EXPECT_FALSE(got[i].sent);
    if (i % 3 == 2) {
      EXPECT_EQ(got[i].message, kWmApp + 100);
      EXPECT_EQ(got[i].lparam, -5);
    } else {
      EXPECT_EQ(got[i].message, step);
      EXPECT_EQ(got[i].lparam, -i);
    }
  }
}

TEST_F(WindowMessagesTest, SendWaitsForTheResultOrTimesOut) {
  Process child;
  const WindowHandle window = StartOwnWindow(&child, NewClass(), "release");
  ASSERT_NE(window, 0u);
  const uint32_t double_id = RegisterWindowMessage(kDouble);
  const uint32_t sleep_id = RegisterWindowMessage(kSleep);

  EXPECT_EQ(SendWindowMessage(window, double_id, 21, 0, 60000), 42);
  EXPECT_EQ(SendWindowMessage(window, double_id, uint64_t{1} << 40, 0, 60000), int64_t{1} << 41);
  // An answer that comes after the timeout is not waited for.
  errno = 0;
  EXPECT_EQ(SendWindowMessage(window, sleep_id, 1000, 0, 100), std::nullopt);
  EXPECT_EQ(errno, ETIMEDOUT);
  // A message the window does not handle still gets the handler's answer,
  // and a name it never registered gets none at once.
  EXPECT_EQ(SendWindowMessage(window, kWmApp + 1, 0, 0, 60000), -1);
  errno = 0;
  EXPECT_EQ(SendWindowMessage(window, RegisterWindowMessage("tavrix.test.unknown-to-child"), 0, 0, 60000),
            std::nullopt);
  EXPECT_EQ(errno, ECONNRESET);
  // Posting works alongside.
  EXPECT_TRUE(PostWindowMessage(window, double_id, 1, 0));

  ASSERT_TRUE(TouchFile(release_));
  EXPECT_EQ(child.WaitForExit(), 0);
  // Gone with its process's object.
  errno = 0;
  EXPECT_FALSE(PostWindowMessage(window, double_id, 1, 0));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(SendWindowMessage(window, double_id, 1, 0, 1000), std::nullopt);
}

TEST_F(WindowMessagesTest, UnreachableTargetsAndUnknownIds) {
  errno = 0;
  EXPECT_FALSE(PostWindowMessage(0, kWmApp, 0, 0));
  EXPECT_EQ(errno, ENOENT);
  auto window = MessageWindow::Create(NewClass(), [](const WindowMessage&) { return int64_t{7}; });
  ASSERT_TRUE(window);
  // A number in the registered range that is no registered id here.
  errno = 0;
  EXPECT_FALSE(PostWindowMessage(window->handle(), 0xFFFF, 0, 0));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(SendWindowMessage(window->handle(), kWmApp, 0, 0, 60000), 7);
}

// Windows of a class are found while they live; what a killed process
// left behind is neither found nor reachable, and is removed.
TEST_F(WindowMessagesTest, FindsLiveWindowsAndRemovesWhatDeadOnesLeft) {
  const std::string window_class = NewClass();
  EXPECT_FALSE(FindWindowOfClass(window_class));
  Process child;
  const WindowHandle window = StartOwnWindow(&child, window_class, "hold");
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(FindWindowOfClass(window_class));
  EXPECT_FALSE(FindWindowOfClass(window_class + "2"));

  ASSERT_TRUE(child.Terminate());
  child.WaitForExit();
  const base::FilePath socket_path = posix::WindowSocketPath(window);
  const base::FilePath class_path = posix::WindowClassEntryPath(window_class, window);
  struct stat st;
  ASSERT_EQ(lstat(class_path.c_str(), &st), 0) << "a killed process leaves its socket";
  EXPECT_FALSE(FindWindowOfClass(window_class));
  EXPECT_NE(lstat(class_path.c_str(), &st), 0);
  EXPECT_NE(lstat(socket_path.c_str(), &st), 0);

  // A post to a dead window fails and clears its entry.
  Process second;
  const WindowHandle other = StartOwnWindow(&second, window_class, "hold");
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(second.Terminate());
  second.WaitForExit();
  errno = 0;
  EXPECT_FALSE(PostWindowMessage(other, kWmApp, 0, 0));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_NE(lstat(posix::WindowSocketPath(other).c_str(), &st), 0);
  EXPECT_FALSE(FindWindowOfClass(window_class));

  // A window destroyed normally leaves nothing.
  auto own = MessageWindow::Create(window_class, [](const WindowMessage&) { return int64_t{0}; });
  ASSERT_TRUE(own);
  EXPECT_TRUE(FindWindowOfClass(window_class));
  const base::FilePath own_path = posix::WindowSocketPath(own->handle());
  own.reset();
  EXPECT_FALSE(FindWindowOfClass(window_class));
  EXPECT_NE(lstat(own_path.c_str(), &st), 0);
}

// Binds a datagram socket at `path` (a stand-in planted by someone else),
// with `mode` and `owner`.
int PlantSocket(const base::FilePath& path, mode_t mode, uid_t owner) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), mode) != 0 || chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// A socket under a window's name that another user could have made, or
// that others may use, is never written to nor counted as a window.
TEST_F(WindowMessagesTest, PosterRefusesSocketsNotTheUsersOwn) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
  };
  std::vector<Case> cases = {{"open to others", 0666, geteuid()}, {"readable by the group", 0640, geteuid()}};
  if (geteuid() == 0) cases.push_back({"owned by another user", 0600, kNobody});
  const std::string window_class = NewClass();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowHandle handle = 0;
    while (handle == 0) ASSERT_TRUE(RandomBytes(&handle, sizeof handle));
    const base::FilePath socket_path = posix::WindowSocketPath(handle);
    const base::FilePath class_path = posix::WindowClassEntryPath(window_class, handle);
    unlink(socket_path.c_str());
    unlink(class_path.c_str());
    const int planted = PlantSocket(socket_path, c.mode, c.owner);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(link(socket_path.c_str(), class_path.c_str()), 0);

    errno = 0;
    EXPECT_FALSE(PostWindowMessage(handle, kWmApp, 1, 2));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(SendWindowMessage(handle, kWmApp, 1, 2, 1000), std::nullopt);
    EXPECT_FALSE(FindWindowOfClass(window_class));
    char byte;
    EXPECT_LT(recv(planted, &byte, 1, MSG_DONTWAIT), 0) << "nothing reached the planted socket";
    // Not ours to remove: it may be someone's live socket.
    struct stat st;
    EXPECT_EQ(lstat(class_path.c_str(), &st), 0);
    close(planted);
    unlink(socket_path.c_str());
    unlink(class_path.c_str());
  }
}

// The other way round: a process of another user that reaches the window's
// socket is stamped with its user by the kernel, and its messages never
// reach the handler.
TEST_F(WindowMessagesTest, WindowDropsMessagesOfOtherUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  Recorder recorder;
  auto window = MessageWindow::Create(NewClass(), [&](const WindowMessage& m) { return recorder.Record(m); });
  ASSERT_TRUE(window);
  const base::FilePath socket_path = posix::WindowSocketPath(window->handle());
  ASSERT_LT(socket_path.string().size(), sizeof(sockaddr_un::sun_path));

  Process foreign = tavrix_test::StartChild("ForeignSender", {socket_path.string(), std::to_string(kWmApp + 1)});
  ASSERT_EQ(foreign.WaitForExit(), 0) << "the other user's datagram was accepted by the kernel";
  // The user's own message, posted after it, is the only one handled.
  ASSERT_EQ(RunDeliver(window->handle(), {"post,#" + std::to_string(kWmApp + 2) + ",0,0"}),
            std::vector<std::string>{"ok"});
  ASSERT_TRUE(recorder.WaitFor(1));
  const std::vector<WindowMessage> got = recorder.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, kWmApp + 2);
}

// Destroying a window while messages arrive: the handler is never called
// after the destructor returns, senders waiting on a dropped message are
// released, and posters then see no window.
TEST_F(WindowMessagesTest, DestroyedWhileMessagesArrive) {
  std::atomic<bool> destroyed{false};
  std::atomic<int> calls_after{0};
  std::atomic<int> handled{0};
  auto window = MessageWindow::Create(NewClass(), [&](const WindowMessage&) -> int64_t {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (destroyed) ++calls_after;
    ++handled;
    return 0;
  });
  ASSERT_TRUE(window);
  const WindowHandle handle = window->handle();
  // A stream of posts from another process, and sends from this one.
  std::vector<std::string> ops(200, "post,#" + std::to_string(kWmApp) + ",0,0");
  const base::FilePath out = dir_.path() / "deliver";
  std::vector<std::string> args = {std::to_string(handle), out.string()};
  args.insert(args.end(), ops.begin(), ops.end());
  Process poster = tavrix_test::StartChild("Deliver", args);
  std::atomic<int> send_errno{0};
  std::thread sender([&] {
    while (handled == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    errno = 0;
    if (!SendWindowMessage(handle, kWmApp, 0, 0, 60000)) send_errno = errno;
  });
  while (handled < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  window.reset();
  destroyed = true;
  sender.join();
  EXPECT_EQ(poster.WaitForExit(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls_after, 0);
  // The send was either answered before the end or released by it.
  EXPECT_TRUE(send_errno == 0 || send_errno == ECONNRESET || send_errno == ENOENT) << send_errno;
  errno = 0;
  EXPECT_FALSE(PostWindowMessage(handle, kWmApp, 0, 0));
  EXPECT_EQ(errno, ENOENT);
}

// A handler may destroy its own window, and may send to it (the handler is
// then called directly, as for a window of the calling thread).
TEST_F(WindowMessagesTest, HandlerSendsToAndDestroysItsOwnWindow) {
  std::unique_ptr<MessageWindow> window;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int64_t inner = 0;
  window = MessageWindow::Create(NewClass(), [&](const WindowMessage& m) -> int64_t {
    if (m.message == kWmApp + 1) return 99;
    std::optional<int64_t> answer = SendWindowMessage(window->handle(), kWmApp + 1, 0, 0, 60000);
    std::lock_guard<std::mutex> lock(mutex);
    inner = answer.value_or(-1);
    window.reset();
    finished = true;
    done.notify_all();
    return 0;
  });
  ASSERT_TRUE(window);
  ASSERT_TRUE(PostWindowMessage(window->handle(), kWmApp, 0, 0));
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, kGuard, [&] { return finished; }));
  EXPECT_EQ(inner, 99);
  EXPECT_EQ(window, nullptr);
}

// The queue is bounded: with the handler stuck, posts fail once it is full
// and the queued ones are all handled once it returns.
TEST_F(WindowMessagesTest, FullQueueFailsPostsUntilTheHandlerCatchesUp) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  size_t handled = 0;
  auto window = MessageWindow::Create(NewClass(), [&](const WindowMessage&) -> int64_t {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return release; });
    ++handled;
    changed.notify_all();
    return 0;
  });
  ASSERT_TRUE(window);
  size_t posted = 0;
  int error = 0;
  while (posted < MessageWindow::kMessageQueueLimit + 1000) {
    if (!PostWindowMessage(window->handle(), kWmApp, posted, 0)) {
      error = errno;
      break;
    }
    ++posted;
  }
  EXPECT_EQ(error, EAGAIN);
  EXPECT_GE(posted, MessageWindow::kMessageQueueLimit);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, kGuard, [&] { return handled == posted; })) << handled << " of " << posted;
  lock.unlock();
  EXPECT_TRUE(PostWindowMessage(window->handle(), kWmApp, 0, 0));
}

TEST(WindowMessagePacketTest, RoundTripsAndRejectsMalformedBytes) {
  WindowMessagePacket named;
  named.name = "tavrix.lite.set_import_progress";
  named.wparam = 100;
  named.lparam = -1;
  named.sent = true;
  WindowMessagePacket numbered;
  numbered.number = kWmApp + 100;
  numbered.wparam = ~uint64_t{0};
  for (const WindowMessagePacket& packet : {named, numbered}) {
    const std::string bytes = EncodeWindowMessagePacket(packet);
    ASSERT_EQ(bytes.size(), kWindowMessagePacketHeaderSize + packet.name.size());
    std::optional<WindowMessagePacket> back = DecodeWindowMessagePacket(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, packet.name);
    EXPECT_EQ(back->number, packet.number);
    EXPECT_EQ(back->wparam, packet.wparam);
    EXPECT_EQ(back->lparam, packet.lparam);
    EXPECT_EQ(back->sent, packet.sent);
  }
  WindowMessagePacket too_long;
  too_long.name = std::string(256, 'n');
  EXPECT_EQ(EncodeWindowMessagePacket(too_long), "");
  WindowMessagePacket registered_number;
  registered_number.number = 0xC000;
  EXPECT_EQ(EncodeWindowMessagePacket(registered_number), "");

  const std::string good = EncodeWindowMessagePacket(named);
  struct Case {
    const char* what;
    size_t at;
    char value;
  };
  for (const Case& c : {Case{"magic", 0, 'X'}, Case{"version", 4, 2}, Case{"unknown flag", 5, 7},
                        Case{"name length", 6, 1}, Case{"number beside a name", 8, 1}}) {
    std::string bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(DecodeWindowMessagePacket(bad), std::nullopt) << c.what;
  }
  EXPECT_EQ(DecodeWindowMessagePacket(good + "x"), std::nullopt);
  EXPECT_EQ(DecodeWindowMessagePacket(good.substr(0, 27)), std::nullopt);
  std::string unnamed_with_name = EncodeWindowMessagePacket(numbered) + "x";
  unnamed_with_name[6] = 1;
  EXPECT_EQ(DecodeWindowMessagePacket(unnamed_with_name), std::nullopt);
}

}  // namespace
}  // namespace platform
