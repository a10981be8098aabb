#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDeltaSeconds = 11644473600LL;

uint64_t ToFileTime(int64_t seconds, uint32_t nanoseconds) {
  if (seconds < -kEpochDeltaSeconds) return 0;
  unsigned __int128 ticks = static_cast<unsigned __int128>(seconds + kEpochDeltaSeconds) * 10000000u + nanoseconds / 100;
  return ticks > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ticks);
}

uint64_t ToFileTime(const struct statx_timestamp& t) { return ToFileTime(t.tv_sec, t.tv_nsec); }

}  // namespace

std::optional<FileTimes> GetFileTimes(const base::FilePath& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
  FileTimes times;
  times.last_access = ToFileTime(info.stx_atime);
  times.last_write = ToFileTime(info.stx_mtime);
  if (info.stx_mask & STATX_BTIME) {
    times.creation = ToFileTime(info.stx_btime);
  } else {
    times.creation = std::min(times.last_write, ToFileTime(info.stx_ctime));
  }
  return times;
}

}  // namespace platform
