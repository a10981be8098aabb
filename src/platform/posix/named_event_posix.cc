#include "platform/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/named_event_posix.h"
#include "platform/posix/shared_memory.h"

namespace platform {
namespace posix {

std::string NamedEventObjectName(std::string_view name) { return SharedMemoryName("event", name); }

}  // namespace posix

bool NamedEventExists(std::string_view name) {
  const std::string object = posix::NamedEventObjectName(name);
  if (object.empty()) {
    errno = EINVAL;
    return false;
  }
  // Opening never creates: the question is whether someone else made it.
  // Waiting needs the object writable, as waiters take the event's lock.
  posix::ScopedFd fd(shm_open(object.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd.is_valid()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace platform
