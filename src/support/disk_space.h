// Free disk space before installing.
//
// The folder measured is the machine-wide program folder for a system-level
// install (/opt) and the user's local data folder otherwise
// ($XDG_DATA_HOME, default ~/.local/share); a folder that does not exist yet
// is measured on its nearest existing ancestor. The check fails open: when
// the folder or its free space cannot be determined it logs why and answers
// true, so only a real measurement below the requirement blocks installing.
#pragma once

#include <cstdint>

namespace installer {

// True when the folder the browser installs into (machine-wide or per-user,
// as `system_level` says) has at least `required_bytes` free. Logs INFO
// "SHGetFolderPath failed" / "GetDiskFreeSpaceEx failed" (and answers true)
// when it cannot measure, "There is not enough disk space to install
// browser" when the space is short.
bool HasEnoughDiskSpace(bool system_level, uint64_t required_bytes);

// The final comparison of a measurement, with its log line.
bool HasEnoughFreeBytes(uint64_t free_bytes, uint64_t required_bytes);

}  // namespace installer
