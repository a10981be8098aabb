// Free space on a volume (GetDiskFreeSpaceExW).
#pragma once

#include <cstdint>
#include <optional>

#include "base/file_util.h"

namespace platform {

// Bytes available to the calling user on the volume that holds `path`
// (f_bavail * f_frsize). A folder that does not exist yet is measured on
// its nearest existing ancestor, the volume it would be created on.
// nullopt when the volume cannot be queried, with the last system error set.
std::optional<uint64_t> GetFreeDiskSpace(const base::FilePath& path);

}  // namespace platform
