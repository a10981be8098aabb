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

bool NamedEventExists(std::string_view name) {
  const std::string object = posix::NamedEventObjectName(name);
  if (object.empty()) {
    errno = EINVAL;
    return false;
  }
  // Opening never creates: the question is whether someone else made it.
  // Waiting needs the object writable, as waiters take the event's lock.
  // Only a regular file of the user closed to everyone else counts.
  posix::ScopedFd fd = posix::OpenObjectFile(base::FilePath(object), posix::ObjectOwner(), 0, /*create=*/false);
  if (!fd.is_valid()) return false;
  return true;
}

}  // namespace platform
