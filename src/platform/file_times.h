// Creation, last-access and last-write times of a file (GetFileTime), each a
// count of 100-ns units since 1601-01-01 UTC (a FILETIME value).
#pragma once

#include <cstdint>
#include <optional>

#include "base/file_util.h"

namespace platform {

struct FileTimes {
  uint64_t creation = 0;
  uint64_t last_access = 0;
  uint64_t last_write = 0;
};

// The birth time when the file system records it (statx), otherwise the
// earlier of the last-write and status-change times, the closest record of
// when the file came to be. Times before 1601 read as 0. nullopt when the
// file cannot be queried, with the last system error set.
std::optional<FileTimes> GetFileTimes(const base::FilePath& path);

}  // namespace platform
