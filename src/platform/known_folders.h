// The user's and the machine's well-known folders (SHGetFolderPath).
//
//   kRoamingAppData  (CSIDL_APPDATA)
//   kLocalAppData    (CSIDL_LOCAL_APPDATA)
//   kProgramFiles    (CSIDL_PROGRAM_FILES)
#pragma once

#include "base/file_util.h"

namespace platform {

enum class KnownFolder { kRoamingAppData, kLocalAppData, kProgramFiles };

// The folder's path. With `create` (CSIDL_FLAG_CREATE) the folder and every
// missing parent are created (per-user folders with mode 0700); without it
// the path is returned whether or not the folder exists yet. Empty on
// failure, with the thread's last system error set.
base::FilePath GetKnownFolderPath(KnownFolder folder, bool create);

}  // namespace platform
