#include "platform/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ChildWaitForFile;
using tavrix_test::TouchFile;
using tavrix_test::WaitForFile;

// args: mutex name, ready file, then "exit" (end without unlocking) or
// "wait" (hold until killed).
TAVRIX_TEST_CHILD(LockAndAbandon) {
  auto mutex = NamedMutex::Create(args.at(0));
  if (!mutex || mutex->Lock(0) != LockResult::kLocked) return 1;
  if (!TouchFile(args.at(1))) return 2;
  if (args.at(2) == "wait") std::this_thread::sleep_for(std::chrono::minutes(1));
  _exit(0);
}

// args: mutex name, ready file, release file. Holds the mutex from "ready"
// until the release file appears.
TAVRIX_TEST_CHILD(HoldUntilReleased) {
  auto mutex = NamedMutex::Create(args.at(0));
  if (!mutex || mutex->Lock(0) != LockResult::kLocked) return 1;
  if (!TouchFile(args.at(1))) return 2;
  if (!ChildWaitForFile(args.at(2))) return 3;
  mutex->Unlock();
  return 0;
}

// Adds 1 to the decimal number in `counter` under the mutex, with a plain
// read-modify-write that loses updates unless the mutex excludes others.
bool IncrementUnderMutex(NamedMutex& mutex, const base::FilePath& counter) {
  if (mutex.Lock(NamedMutex::kWaitForever) != LockResult::kLocked) return false;
  bool ok = false;
  int fd = open(counter.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[32] = {};
    ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    if (n >= 0) {
      std::string next = std::to_string(std::atoi(buffer) + 1);
      ok = pwrite(fd, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
    }
    close(fd);
  }
  mutex.Unlock();
  return ok;
}

// args: mutex name, counter file, iterations.
TAVRIX_TEST_CHILD(CountUnderMutex) {
  auto mutex = NamedMutex::Create(args.at(0));
  if (!mutex) return 1;
  for (int i = std::stoi(args.at(2)); i > 0; --i) {
    if (!IncrementUnderMutex(*mutex, args.at(1))) return 2;
  }
  return 0;
}

class NamedMutexTest : public testing::Test {
 protected:
  // A fresh name with blanks and a backslash, as the installer's names have;
  // its object is removed after the test.
  std::string NewName() {
    std::string name = tavrix_test::UniqueName("Local\\Tavrix Test Mutex");
    names_.push_back(name);
    return name;
  }

  void TearDown() override {
    for (const std::string& name : names_) NamedMutex::RemoveForTesting(name);
  }

  tavrix_test::ScopedTempDir dir_;
  std::vector<std::string> names_;
};

TEST_F(NamedMutexTest, HolderThatDiesLeavesAnAbandonedMutex) {
  for (const char* way : {"exit", "wait"}) {
    SCOPED_TRACE(way);
    const std::string name = NewName();
    const base::FilePath ready = dir_.path() / (std::string("ready-") + way);
    Process child = tavrix_test::StartChild("LockAndAbandon", {name, ready.string(), way});
    ASSERT_TRUE(child.IsValid());
    ASSERT_TRUE(WaitForFile(ready, child));
    if (std::string(way) == "wait") {
      EXPECT_TRUE(child.Terminate());
    }
    child.WaitForExit();

    auto mutex = NamedMutex::Create(name);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(mutex->Lock(0), LockResult::kAbandonedRecovered);
    mutex->Unlock();
    // Recovered for good: the next locker sees a plain mutex.
    EXPECT_EQ(mutex->Lock(0), LockResult::kLocked);
    mutex->Unlock();
  }
}

TEST_F(NamedMutexTest, MutexHeldByAnotherProcess) {
  const std::string name = NewName();
  const base::FilePath ready = dir_.path() / "ready";
  const base::FilePath release = dir_.path() / "release";
  Process child = tavrix_test::StartChild("HoldUntilReleased", {name, ready.string(), release.string()});
  ASSERT_TRUE(child.IsValid());
  ASSERT_TRUE(WaitForFile(ready, child));

  auto mutex = NamedMutex::Create(name);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->Lock(0), LockResult::kNotLocked);
  EXPECT_EQ(mutex->Lock(100), LockResult::kNotLocked);

  // Another name is another mutex, free while this one is held.
  names_.push_back(name + " ");
  auto other = NamedMutex::Create(names_.back());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Lock(0), LockResult::kLocked);
  other->Unlock();

  // A waiter gets the mutex once the holder releases it.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = static_cast<int>(mutex->Lock(60000)); });
  ASSERT_TRUE(TouchFile(release));
  waiter.join();
  EXPECT_EQ(result, static_cast<int>(LockResult::kLocked));
  EXPECT_EQ(child.WaitForExit(), 0);
}

TEST_F(NamedMutexTest, ProcessesAndThreadsExcludeEachOther) {
  const std::string name = NewName();
  const base::FilePath counter = dir_.path() / "counter";
  ASSERT_TRUE(base::WriteFileAtomically(counter, "0"));
  constexpr int kChildren = 3;
  constexpr int kThreads = 2;
  constexpr int kIterations = 200;

  std::vector<Process> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(
        tavrix_test::StartChild("CountUnderMutex", {name, counter.string(), std::to_string(kIterations)}));
    ASSERT_TRUE(children.back().IsValid());
  }
  // Threads of this process, each through its own object of the same name.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      auto mutex = NamedMutex::Create(name);
      for (int j = 0; j < kIterations; ++j) {
        if (!mutex || !IncrementUnderMutex(*mutex, counter)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Process& child : children) EXPECT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(failures, 0);

  std::string total;
  ASSERT_TRUE(base::ReadFileToString(counter, &total));
  EXPECT_EQ(total, std::to_string((kChildren + kThreads) * kIterations));
}

TEST_F(NamedMutexTest, OwnedByAThreadLikeTheSystemsMutex) {
  const std::string name = NewName();
  auto mutex = NamedMutex::Create(name);
  ASSERT_TRUE(mutex);

  // The holder may lock again (recursive) and must unlock as often.
  ASSERT_EQ(mutex->Lock(0), LockResult::kLocked);
  ASSERT_EQ(mutex->Lock(0), LockResult::kLocked);
  auto other_thread_lock = [&] {
    LockResult result = LockResult::kLocked;
    std::thread([&] {
      auto own = NamedMutex::Create(name);
      result = own ? own->Lock(0) : LockResult::kNotLocked;
      if (result != LockResult::kNotLocked) own->Unlock();
    }).join();
    return result;
  };
  EXPECT_EQ(other_thread_lock(), LockResult::kNotLocked);
  mutex->Unlock();
  EXPECT_EQ(other_thread_lock(), LockResult::kNotLocked);
  mutex->Unlock();
  EXPECT_EQ(other_thread_lock(), LockResult::kLocked);

  // A thread that ends holding it (its object long destroyed) abandons it.
  std::thread([&] {
    auto own = NamedMutex::Create(name);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Lock(0), LockResult::kLocked);
  }).join();
  EXPECT_EQ(mutex->Lock(0), LockResult::kAbandonedRecovered);
  mutex->Unlock();
}

TEST_F(NamedMutexTest, UnlockByANonOwnerChangesNothing) {
  const std::string name = NewName();
  auto mutex = NamedMutex::Create(name);
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->Lock(0), LockResult::kLocked);
  std::thread([&] {
    auto own = NamedMutex::Create(name);
    own->Unlock();
    EXPECT_EQ(own->Lock(0), LockResult::kNotLocked);
  }).join();
  mutex->Unlock();
}

// Objects that someone else could reach are refused, not used.
TEST_F(NamedMutexTest, RefusesForeignOrSharedObjects) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // -1: ours
  };
  std::vector<Case> cases = {{"readable by group", 0640, static_cast<uid_t>(-1)},
                             {"writable by others", 0602, static_cast<uid_t>(-1)}};
  if (geteuid() == 0) cases.push_back({"owned by another user", 0600, 65534});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = NewName();
    const std::string object = posix::NamedMutexObjectName(name);
    int fd = open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.owner != static_cast<uid_t>(-1)) {
      ASSERT_EQ(fchown(fd, c.owner, static_cast<gid_t>(-1)), 0);
    }
    close(fd);
    errno = 0;
    EXPECT_EQ(NamedMutex::Create(name), nullptr);
    EXPECT_EQ(errno, EACCES);
  }
}

// A creator that died before it finished leaves an object without a ready
// mutex; the next opener completes it.
TEST_F(NamedMutexTest, CompletesAnObjectWhoseCreatorDied) {
  for (off_t size : {off_t{0}, off_t{4096}}) {
    const std::string name = NewName();
    int fd = open(posix::NamedMutexObjectName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    auto mutex = NamedMutex::Create(name);
    ASSERT_TRUE(mutex) << size;
    EXPECT_EQ(mutex->Lock(0), LockResult::kLocked);
    mutex->Unlock();
  }
}

TEST(SharedMemoryNameTest, NamesAreSafeAndDistinct) {
  const std::string a = posix::NamedMutexObjectName("Local\\Some Name");
  const std::string b = posix::NamedMutexObjectName("Local\\Some Name ");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, posix::NamedMutexObjectName("Local\\Some Name"));
  // A file of the user's object directory; the key never reaches the name.
  const std::string prefix = posix::ObjectDirectory().string() + "/mutex-";
  EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
  EXPECT_EQ(a.find_first_of("\\ /", prefix.size()), std::string::npos) << a;
  EXPECT_NE(posix::SharedCellObjectName(1, 2, "x"), posix::SharedCellObjectName(1, 3, "x"));
  EXPECT_NE(posix::SharedCellObjectName(1, 2, "x"), posix::SharedCellObjectName(1, 2, "y"));
}

}  // namespace
}  // namespace platform
