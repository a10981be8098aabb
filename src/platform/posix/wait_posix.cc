/*
 * Waits on process exits and flags through file descriptors. Each Waitable exposes one descriptor
 * that becomes readable when it is signalled, and WaitForMultipleObjects polls them all and
 * reports a ready one by its index. A process waitable holds a pidfd. A flag holds a nonblocking
 * eventfd counter that Set adds to.
 */
#include "platform/wait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

class ProcessWaitable : public Waitable {
 public:
  explicit ProcessWaitable(posix::ScopedFd pidfd) : pidfd_(std::move(pidfd)) {}
  int WaitDescriptor() const override { return pidfd_.get(); }

 private:
  posix::ScopedFd pidfd_;  // readable once the process has ended
};

}  // namespace

std::unique_ptr<Waitable> OpenProcessForWait(uint32_t pid) {
  // Zero, and anything above INT32_MAX, cannot name a process as a pid_t, so these are refused
  // with ESRCH before the system call.
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) {
    errno = ESRCH;
    return nullptr;
  }
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return nullptr;
  // pidfd_open gives no close-on-exec choice; set it so no child inherits it.
  posix::ScopedFd pidfd(fd);
  // On failure, the ScopedFd closes the pidfd as it goes out of scope.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return nullptr;
  return std::make_unique<ProcessWaitable>(std::move(pidfd));
}

// Returns the index of a ready object, kWaitTimeout, or kWaitFailed with errno set. When several
// objects are ready, the lowest index wins.
uint32_t WaitForMultipleObjects(const std::vector<Waitable*>& objects, int64_t timeout_ms) {
  std::vector<pollfd> entries;
  for (Waitable* object : objects) {
    if (!object || object->WaitDescriptor() < 0) {
      errno = EBADF;
      return kWaitFailed;
    }
    entries.push_back({object->WaitDescriptor(), POLLIN, 0});
  }
  if (entries.empty()) {
    errno = EINVAL;
    return kWaitFailed;
  }
  // A negative timeout means wait forever: poll then gets -1 and the deadline goes unused.
  // Otherwise the time left is recomputed on every round, so EINTR retries never stretch the wait,
  // and it is capped at INT32_MAX.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)) : 0;
    }
    const int ready = poll(entries.data(), entries.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kWaitFailed;
    }
    if (ready == 0) return kWaitTimeout;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].revents & POLLNVAL) {
        errno = EBADF;
        return kWaitFailed;
      }
      // A hang-up or error counts as signalled too. Only the chosen object gets OnWaitSatisfied.
      if (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        objects[i]->OnWaitSatisfied();
        return static_cast<uint32_t>(i);
      }
    }
  }
}

}  // namespace platform

#include <sys/eventfd.h>

namespace platform {
namespace {

class EventFdFlag : public WaitableFlag {
 public:
  explicit EventFdFlag(posix::ScopedFd fd) : fd_(std::move(fd)) {}
  // Nothing here reads the counter back, so once set it stays nonzero and the descriptor stays
  // readable.
  void Set() override {
    const uint64_t one = 1;
    while (write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  int WaitDescriptor() const override { return fd_.get(); }

 private:
  posix::ScopedFd fd_;  // stays readable once set (manual reset)
};

}  // namespace

std::unique_ptr<WaitableFlag> CreateWaitableFlag() {
  posix::ScopedFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.is_valid()) return nullptr;
  return std::make_unique<EventFdFlag>(std::move(fd));
}

}  // namespace platform
