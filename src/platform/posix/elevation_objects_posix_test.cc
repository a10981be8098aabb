// The objects of the master/elevated pair: auto-reset named events, the
// one wait over events and processes, and the refusal of objects that are
// not the user's own.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/elevation.h"
#include "platform/named_event.h"
#include "platform/posix/named_event_posix.h"
#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"
#include "platform/process.h"
#include "platform/shared_block.h"
#include "platform/wait.h"
#include "tests/support/child_process.h"

namespace platform {
namespace {

TEST(NamedEventTest, AWaitTakesTheEventOnceHoweverOftenItWasSignalled) {
  const std::string name = tavrix_test::UniqueName("Tavrix Test Event");
  std::unique_ptr<NamedEvent> created = NamedEvent::Create(name);
  ASSERT_TRUE(created);
  std::unique_ptr<NamedEvent> opened = NamedEvent::Open(name);
  ASSERT_TRUE(opened);
  EXPECT_EQ(WaitForMultipleObjects({created.get()}, 0), kWaitTimeout);  // made not signalled
  ASSERT_TRUE(opened->Signal());
  ASSERT_TRUE(opened->Signal());
  EXPECT_EQ(WaitForMultipleObjects({created.get()}, 0), 0u);
  EXPECT_EQ(WaitForMultipleObjects({created.get()}, 0), kWaitTimeout);

  // A signal left from an earlier run does not survive a new Create.
  ASSERT_TRUE(opened->Signal());
  std::unique_ptr<NamedEvent> again = NamedEvent::Create(name);
  ASSERT_TRUE(again);
  EXPECT_EQ(WaitForMultipleObjects({again.get()}, 0), kWaitTimeout);
  NamedEvent::Remove(name);
  EXPECT_FALSE(NamedEvent::Open(name));
}

TEST(WaitForMultipleObjectsTest, EventsAndProcessesInOneWait) {
  const std::string name = tavrix_test::UniqueName("Tavrix Test Event");
  std::unique_ptr<NamedEvent> event = NamedEvent::Create(name);
  ASSERT_TRUE(event);
  LaunchOptions options;
  options.argv = {"/bin/sh", "-c", "exit 3"};
  Process child = LaunchProcess(options);
  ASSERT_TRUE(child.IsValid());
  std::unique_ptr<Waitable> process = OpenProcessForWait(static_cast<uint32_t>(child.pid()));
  ASSERT_TRUE(process);
  EXPECT_EQ(WaitForMultipleObjects({event.get(), process.get()}, -1), 1u);
  EXPECT_EQ(child.WaitForExit(), 3);
  // The lowest index wins when several are signalled.
  event->Signal();
  EXPECT_EQ(WaitForMultipleObjects({event.get(), process.get()}, 0), 0u);
  // A missing object fails the wait at once.
  EXPECT_EQ(WaitForMultipleObjects({event.get(), nullptr}, -1), kWaitFailed);
  EXPECT_FALSE(OpenProcessForWait(0));
  NamedEvent::Remove(name);
}

// Objects under the pair's names that another user made, or that others
// may use, are refused by the creator and by the opener alike.
TEST(PairObjectsTest, ObjectsNotTheUsersOwnAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's object needs root";
  constexpr uid_t kOther = 54321;
  struct Case {
    const char* name;
    bool fifo;
    uid_t owner;
    mode_t mode;
  };
  const uid_t self = geteuid();
  const Case cases[] = {
      {"event of another user", true, kOther, 0600},     {"event open to others", true, self, 0666},
      {"event that is a plain file", false, self, 0600}, {"block of another user", false, kOther, 0600},
      {"block open to others", false, self, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = tavrix_test::UniqueName("Tavrix Planted");
    const bool is_block = std::string(c.name).rfind("block", 0) == 0;
    const std::string object = is_block ? posix::SharedMemoryName("block", name) : posix::NamedEventObjectName(name);
    ASSERT_FALSE(object.empty());
    if (c.fifo) {
      ASSERT_EQ(mkfifo(object.c_str(), 0600), 0);
    } else {
      const int fd = open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, 4096), 0);
      close(fd);
    }
    ASSERT_EQ(chown(object.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(object.c_str(), c.mode), 0);
    if (is_block) {
      EXPECT_FALSE(SharedBlock::Open(name, 4096));
      EXPECT_FALSE(SharedBlock::Create(name, 4096));
    } else {
      EXPECT_FALSE(NamedEvent::Open(name));
      EXPECT_FALSE(NamedEvent::Create(name));
    }
    EXPECT_EQ(errno, EACCES);
    struct stat st;
    ASSERT_EQ(lstat(object.c_str(), &st), 0);  // left as it was
    EXPECT_EQ(st.st_uid, c.owner);
    unlink(object.c_str());
  }
}

TEST(SharedBlockTest, TheCreatorZeroesTheBlockAndOpenersShareIt) {
  const std::string name = tavrix_test::UniqueName("Tavrix Test Block");
  std::unique_ptr<SharedBlock> first = SharedBlock::Create(name, 3796);
  ASSERT_TRUE(first);
  static_cast<char*>(first->data())[100] = 7;
  std::unique_ptr<SharedBlock> opened = SharedBlock::Open(name, 3796);
  ASSERT_TRUE(opened);
  EXPECT_EQ(static_cast<char*>(opened->data())[100], 7);
  std::unique_ptr<SharedBlock> fresh = SharedBlock::Create(name, 3796);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(static_cast<char*>(opened->data())[100], 0);
  EXPECT_FALSE(SharedBlock::Open(name, 8192));  // not the block asked for
  SharedBlock::Remove(name);
  EXPECT_FALSE(SharedBlock::Open(name, 3796));
}

// The copy trusts only its master: a socket under the master's name whose
// listener is some other process, or that another user made, is refused.
TEST(MasterLinkTest, OnlyTheMastersOwnSocketIsTrusted) {
  const uint32_t posed = static_cast<uint32_t>(getppid());  // the process this listener poses as
  const base::FilePath path = posix::ObjectDirectory() / ("elevation-" + std::to_string(posed));
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) GTEST_SKIP() << "a master of that process id is running";
  posix::ScopedFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.is_valid());
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  memcpy(address.sun_path, path.c_str(), path.string().size());
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.get(), 4), 0);

  EXPECT_FALSE(MasterLink::Connect(posed));
  EXPECT_EQ(errno, EACCES);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 54321, 54321), 0);
    EXPECT_FALSE(MasterLink::Connect(posed));
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_FALSE(MasterLink::Connect(0));
  unlink(path.c_str());
}

}  // namespace
}  // namespace platform
