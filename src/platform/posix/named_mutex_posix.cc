// The named mutex as a robust, process-shared, recursive pthread mutex in a
// per-user shared memory object (a mapped file in the user's object
// directory).
//
// Robustness gives the abandoned state: when the holding thread ends (or its
// process dies, even by SIGKILL) the kernel marks the mutex, and the next
// locker gets EOWNERDEAD, makes the mutex consistent again and owns it.
//
// Initialisation: the first opener initialises the mutex while it holds an
// exclusive flock() on the object and then publishes a "ready" word with
// release order; every opener takes the same flock before it looks at that
// word. So no one ever uses a half-initialised mutex, and an opener that
// dies half-way (the kernel drops its flock) leaves the word unset for the
// next opener to finish, instead of a mutex that no one can ever open.
//
// Each process maps an object once and keeps the mapping for its lifetime:
// the robust list that the C library keeps for a holding thread points into
// the mapping, so unmapping a mutex that some thread still holds (the system
// lets a handle be closed while its mutex is owned) would leave that list
// pointing at nothing.
#include "platform/named_mutex.h"

#include <errno.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

using posix::ScopedFd;
using posix::ScopedMapping;

constexpr uint32_t kReady = 0x54564d31;  // "TVM1": layout of MutexBlock, initialised
constexpr size_t kBlockSize = 4096;

struct MutexBlock {
  uint32_t ready;
  uint32_t reserved;
  pthread_mutex_t mutex;
};
static_assert(sizeof(MutexBlock) <= kBlockSize);

bool InitialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (int rc = pthread_mutexattr_init(&attr); rc != 0) {
    errno = rc;
    return false;
  }
  int rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) errno = rc;
  return rc == 0;
}

bool LockFile(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

MutexBlock* MapMutexBlock(const std::string& object_name) {
  ScopedFd fd = posix::OpenPrivateSharedMemory(object_name, kBlockSize);
  if (!fd.is_valid() || !LockFile(fd.get(), LOCK_EX)) return nullptr;
  // Closing `fd` on any return below also drops the flock.
  ScopedMapping mapping = posix::MapShared(fd.get(), kBlockSize);
  if (!mapping.is_valid()) return nullptr;
  auto* block = static_cast<MutexBlock*>(mapping.address());
  std::atomic_ref<uint32_t> ready(block->ready);
  if (ready.load(std::memory_order_acquire) != kReady) {
    if (!InitialiseMutex(&block->mutex)) return nullptr;
    ready.store(kReady, std::memory_order_release);
  }
  LockFile(fd.get(), LOCK_UN);
  return static_cast<MutexBlock*>(mapping.release());
}

// The blocks this process has mapped, by object name. Never destroyed, so a
// thread that still runs while the process exits finds it intact.
class MappedBlocks {
 public:
  static MappedBlocks& Get() {
    alignas(MappedBlocks) static unsigned char storage[sizeof(MappedBlocks)];
    static MappedBlocks* instance = ::new (storage) MappedBlocks();
    return *instance;
  }

  MutexBlock* Find(const std::string& object_name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = blocks_.find(object_name);
    if (it != blocks_.end()) return it->second;
    MutexBlock* block = MapMutexBlock(object_name);
    if (block) blocks_.emplace(object_name, block);
    return block;
  }

 private:
  std::mutex lock_;
  std::map<std::string, MutexBlock*> blocks_;
};

class PosixNamedMutex : public NamedMutex {
 public:
  explicit PosixNamedMutex(MutexBlock* block) : block_(block) {}

  LockResult Lock(uint32_t timeout_ms) override {
    pthread_mutex_t* mutex = &block_->mutex;
    int rc;
    if (timeout_ms == 0) {
      rc = pthread_mutex_trylock(mutex);
    } else if (timeout_ms == kWaitForever) {
      rc = pthread_mutex_lock(mutex);
    } else {
      // A monotonic deadline: a change of the wall clock neither shortens
      // nor stretches the wait.
      timespec deadline;
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += timeout_ms / 1000;
      deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
      case 0:
        return LockResult::kLocked;
      case EOWNERDEAD:
        // Cannot fail for a robust mutex in the owner-died state. Without
        // it, the next unlock would leave the mutex unusable for good.
        pthread_mutex_consistent(mutex);
        return LockResult::kAbandonedRecovered;
      default:  // EBUSY, ETIMEDOUT, ENOTRECOVERABLE, EAGAIN (recursion limit)
        errno = rc;
        return LockResult::kNotLocked;
    }
  }

  void Unlock() override {
    // A thread that does not hold the mutex gets EPERM and changes nothing,
    // as releasing someone else's mutex fails on the system.
    if (int rc = pthread_mutex_unlock(&block_->mutex); rc != 0) errno = rc;
  }

 private:
  MutexBlock* block_;  // mapped for the life of the process
};

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name) {
  MutexBlock* block = MappedBlocks::Get().Find(posix::NamedMutexObjectName(name));
  if (!block) return nullptr;
  return std::make_unique<PosixNamedMutex>(block);
}

void NamedMutex::RemoveForTesting(std::string_view name) {
  const std::string object = posix::NamedMutexObjectName(name);
  if (!object.empty()) unlink(object.c_str());
}

}  // namespace platform
