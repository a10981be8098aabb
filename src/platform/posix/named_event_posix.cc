#include "platform/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/named_event_posix.h"
#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"

namespace platform {
namespace posix {

std::string NamedEventObjectName(std::string_view name) { return SharedMemoryName("event", name); }

}  // namespace posix

namespace {

constexpr mode_t kGroupOrOthers = S_IRWXG | S_IRWXO;

// Opens the event object at `object` without creating it: a FIFO (an event
// of this installer) or a regular file (another program's announcement) of
// the owner, closed to everyone else. O_RDWR on a FIFO never blocks and
// keeps the FIFO's contents alive while it is open; O_NONBLOCK keeps reads
// from waiting. Anything else: EACCES.
posix::ScopedFd OpenEventObject(const std::string& object, bool fifo_only) {
  posix::ScopedFd fd(open(object.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.is_valid()) return fd;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return posix::ScopedFd();
  const bool kind_ok = S_ISFIFO(st.st_mode) || (!fifo_only && S_ISREG(st.st_mode));
  if (!kind_ok || st.st_uid != posix::ObjectOwner() || (st.st_mode & kGroupOrOthers) != 0) {
    errno = EACCES;
    return posix::ScopedFd();
  }
  return fd;
}

// An auto-reset event: a FIFO in the user's object directory. Signalled
// means "holds at least one byte"; a wait that ends on it drains it.
class FifoEvent : public NamedEvent {
 public:
  explicit FifoEvent(posix::ScopedFd fd) : fd_(std::move(fd)) {}

  bool Signal() override {
    const char byte = 1;
    for (;;) {
      if (write(fd_.get(), &byte, 1) == 1) return true;
      if (errno == EINTR) continue;
      return errno == EAGAIN;  // full: signalled already
    }
  }
  int WaitDescriptor() const override { return fd_.get(); }
  void OnWaitSatisfied() override { Drain(); }

  void Drain() {
    char buffer[256];
    while (read(fd_.get(), buffer, sizeof buffer) > 0) {
    }
  }

 private:
  posix::ScopedFd fd_;
};

}  // namespace

bool NamedEventExists(std::string_view name) {
  const std::string object = posix::NamedEventObjectName(name);
  if (object.empty()) {
    errno = EINVAL;
    return false;
  }
  // Opening never creates: the question is whether someone else made it.
  return OpenEventObject(object, /*fifo_only=*/false).is_valid();
}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name) {
  const std::string object = posix::NamedEventObjectName(name);
  if (object.empty()) return nullptr;
  // Only the user makes the user's events (the object directory admits no
  // one else); the superuser working for the user only opens them.
  if (geteuid() != posix::ObjectOwner()) {
    errno = EPERM;
    return nullptr;
  }
  if (mkfifo(object.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != EEXIST) return nullptr;
  posix::ScopedFd fd = OpenEventObject(object, /*fifo_only=*/true);
  if (!fd.is_valid()) return nullptr;
  // A restrictive umask may have removed bits; the mode was checked above.
  auto event = std::make_unique<FifoEvent>(std::move(fd));
  event->Drain();
  return event;
}

void NamedEvent::Remove(std::string_view name) {
  const std::string object = posix::NamedEventObjectName(name);
  if (!object.empty() && OpenEventObject(object, /*fifo_only=*/true).is_valid()) unlink(object.c_str());
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  const std::string object = posix::NamedEventObjectName(name);
  if (object.empty()) return nullptr;
  posix::ScopedFd fd = OpenEventObject(object, /*fifo_only=*/true);
  if (!fd.is_valid()) return nullptr;
  return std::make_unique<FifoEvent>(std::move(fd));
}

}  // namespace platform
