#include "tests/support/named_event_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/named_event_posix.h"

namespace tavrix_test {

ScopedNamedEventObject::ScopedNamedEventObject(const std::string& name, mode_t mode)
    : object_(platform::posix::NamedEventObjectName(name)) {
  const int fd = shm_open(object_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return;
  fchmod(fd, mode);
  created_ = ftruncate(fd, 4096) == 0;
  close(fd);
}

ScopedNamedEventObject::~ScopedNamedEventObject() { shm_unlink(object_.c_str()); }

}  // namespace tavrix_test
