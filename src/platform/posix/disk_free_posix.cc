// On Linux free space is measured with statvfs.

#include "platform/disk_free.h"

#include <errno.h>
#include <sys/statvfs.h>

#include <limits>

namespace platform {

std::optional<uint64_t> GetFreeDiskSpace(const base::FilePath& path) {
  if (path.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  base::FilePath probe = path.lexically_normal();
  while (true) {
    struct statvfs info;
    if (statvfs(probe.c_str(), &info) == 0) {
      unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
      if (bytes > std::numeric_limits<uint64_t>::max()) return std::numeric_limits<uint64_t>::max();
      return static_cast<uint64_t>(bytes);
    }
    // Only a missing component moves the probe up; a denied or broken
    // volume is a failure to measure.
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    base::FilePath parent = probe.parent_path();
    if (parent.empty() || parent == probe) return std::nullopt;
    probe = parent;
  }
}

}  // namespace platform
