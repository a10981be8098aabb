#include "support/disk_space.h"

#include "platform/disk_free.h"
#include "platform/known_folders.h"
#include "support/logging.h"

namespace installer {

bool HasEnoughFreeBytes(uint64_t free_bytes, uint64_t required_bytes) {
  if (free_bytes >= required_bytes) return true;
  TLOG(INFO, "installer::HasEnoughDiskSpace") << "There is not enough disk space to install browser";
  return false;
}

bool HasEnoughDiskSpace(bool system_level, uint64_t required_bytes) {
  base::FilePath folder = platform::GetKnownFolderPath(
      system_level ? platform::KnownFolder::kProgramFiles : platform::KnownFolder::kLocalAppData, false);
  if (folder.empty()) {
    TLOG(INFO, "installer::HasEnoughDiskSpace") << "SHGetFolderPath failed";
    return true;
  }
  std::optional<uint64_t> free_bytes = platform::GetFreeDiskSpace(folder);
  if (!free_bytes) {
    TLOG(INFO, "installer::HasEnoughDiskSpace") << "GetDiskFreeSpaceEx failed";
    return true;
  }
  return HasEnoughFreeBytes(*free_bytes, required_bytes);
}

}  // namespace installer
