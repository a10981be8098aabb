// On Linux:
//   kRoamingAppData  $XDG_CONFIG_HOME, default ~/.config
//   kLocalAppData    $XDG_DATA_HOME, default ~/.local/share
//   kProgramFiles    /opt
//
// An XDG variable that is unset, empty or not an absolute path is ignored,
// as the XDG base directory rules say. The home directory is $HOME when it
// is absolute, else the home directory of the user's account entry.

#include "platform/known_folders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

base::FilePath AbsoluteEnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return base::FilePath(value);
}

base::FilePath HomeDirectory() {
  base::FilePath home = AbsoluteEnvPath("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result);
  if (rc != 0 || !result || !result->pw_dir || result->pw_dir[0] != '/') {
    errno = rc != 0 ? rc : ENOENT;
    return {};
  }
  return base::FilePath(result->pw_dir);
}

// mkdir -p with `mode` for every directory it creates.
bool CreateDirectoryChain(const base::FilePath& path, mode_t mode) {
  base::FilePath partial;
  for (const auto& part : path) {
    partial /= part;
    if (mkdir(partial.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace

base::FilePath GetKnownFolderPath(KnownFolder folder, bool create) {
  base::FilePath path;
  mode_t mode = 0700;
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      path = AbsoluteEnvPath("XDG_CONFIG_HOME");
      if (path.empty()) {
        base::FilePath home = HomeDirectory();
        if (home.empty()) return {};
        path = home / ".config";
      }
      break;
    case KnownFolder::kLocalAppData:
      path = AbsoluteEnvPath("XDG_DATA_HOME");
      if (path.empty()) {
        base::FilePath home = HomeDirectory();
        if (home.empty()) return {};
        path = home / ".local" / "share";
      }
      break;
    case KnownFolder::kProgramFiles:
      path = "/opt";
      mode = 0755;
      break;
  }
  if (create && !CreateDirectoryChain(path, mode)) return {};
  return path;
}

}  // namespace platform
