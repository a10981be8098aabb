// On Linux the temporary directory is $TMPDIR when set, else
// $XDG_RUNTIME_DIR, else /tmp/tavrix-<uid>, created with mode 0700 and
// refused unless it is a directory owned by this user and not writable by
// others. A relative $TMPDIR or $XDG_RUNTIME_DIR is made absolute; an empty
// one counts as unset. Neither is checked further (the system's query does
// not check its variables either).

#include "platform/temp_dir.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The query reports failure for a path that needs the whole 260-unit buffer.
constexpr size_t kMaxTempPathLength = 259;

std::string EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

// The directory itself (not a symbolic link to one), owned by this user
// and writable by no one else. Trailing separators are dropped first: with
// them the system would look through a link at the last component.
bool IsPrivateDirectory(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace

bool EnsurePrivateDirectory(const base::FilePath& path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  if (mkdir(path.c_str(), S_IRWXU) == 0) {
    // A restrictive umask may have removed some of our own bits; no one
    // else can have replaced the entry we just made in a sticky directory.
    chmod(path.c_str(), S_IRWXU);
  } else if (errno != EEXIST) {
    return false;
  }
  return IsPrivateDirectory(path.string());
}

std::string GetTempPathString() {
  // Fixed file names (BrandFile, distrib_info, the log) go into this
  // directory: one that others can write would let them plant those files
  // or links in their place. So a variable naming such a directory is
  // passed over like an unset one.
  std::string directory;
  for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    std::string value = EnvironmentValue(variable);
    if (value.empty()) continue;
    if (value.front() != '/') {
      std::error_code error;
      base::FilePath absolute = std::filesystem::absolute(value, error);
      if (error) continue;
      value = absolute.string();
    }
    if (IsPrivateDirectory(value)) {
      directory = value;
      break;
    }
  }
  if (directory.empty()) {
    // A fixed name in the shared /tmp: usable only when it is ours alone.
    std::string fallback = "/tmp/tavrix-" + std::to_string(geteuid());
    if (!EnsurePrivateDirectory(fallback)) return std::string();
    directory = fallback;
  }
  if (directory.back() != '/') directory.push_back('/');
  if (directory.size() > kMaxTempPathLength) return std::string();
  return directory;
}

base::FilePath CreateUniqueTempDirectory(const base::FilePath& parent) {
  base::FilePath base_directory = parent.empty() ? base::FilePath(GetTempPathString()) : parent;
  if (base_directory.empty()) {
    errno = ENOENT;
    return base::FilePath();
  }
  std::string pattern = (base_directory / "tavrix-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return base::FilePath();
  return base::FilePath(pattern);
}

}  // namespace platform
