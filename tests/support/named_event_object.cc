/*
 * Forwards to the platform's own object naming, so tests address the very files the code under
 * test uses. It also plants an event object file with exact permission bits, which is unlinked on
 * destruction.
 */
#include "tests/support/named_event_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/named_event_posix.h"
#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"

namespace tavrix_test {

base::FilePath UserObjectDirectory() { return platform::posix::ObjectDirectory(); }

std::string NamedEventObjectPath(const std::string& name) { return platform::posix::NamedEventObjectName(name); }

std::string SharedBlockObjectPath(const std::string& name) { return platform::posix::SharedMemoryName("block", name); }

ScopedNamedEventObject::ScopedNamedEventObject(const std::string& name, mode_t mode)
    : object_(platform::posix::NamedEventObjectName(name)) {
  // O_EXCL makes open fail when the file already exists, which leaves created_ false; O_CLOEXEC
  // keeps the descriptor out of child processes.
  const int fd = open(object_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return;
  // The mode given to open is reduced by the umask, so fchmod sets the requested bits exactly.
  fchmod(fd, mode);
  // created() is true only when the object is sized to 4096 bytes.
  created_ = ftruncate(fd, 4096) == 0;
  close(fd);
}

ScopedNamedEventObject::~ScopedNamedEventObject() { unlink(object_.c_str()); }

}  // namespace tavrix_test
