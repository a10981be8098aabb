// The user's temporary directory (the system's temp-path query).
#pragma once

#include <string>

#include "base/file_util.h"

namespace platform {

// The user's private temporary directory as UTF-8 text with a trailing '/':
// the first of $TMPDIR, $XDG_RUNTIME_DIR that names a private directory
// (below), else /tmp/tavrix-<uid>, created with mode 0700. A directory is
// private when it is a directory itself (not a symbolic link to one), owned
// by this user and writable by no one else (neither group nor others); a
// variable naming anything else (a shared sticky folder, a link, a missing
// folder) is passed over. A relative value is made absolute; an empty one
// counts as unset. Empty when no directory is usable or when the chosen
// one's text would need 260 units or more (the documented limit of the
// query).
std::string GetTempPathString();

// The rule for the fallback directory above: creates `path` (one level,
// mode 0700) when it is missing; true when `path` then is private as
// described above.
bool EnsurePrivateDirectory(const base::FilePath& path);

// Creates a new, empty private directory (mode 0700) inside `parent`
// (the temp directory when empty). Empty path on failure.
base::FilePath CreateUniqueTempDirectory(const base::FilePath& parent = {});

}  // namespace platform
