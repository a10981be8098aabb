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
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

std::string GetTempPathString() {
  std::string directory = EnvironmentValue("TMPDIR");
  if (directory.empty()) directory = EnvironmentValue("XDG_RUNTIME_DIR");
  if (directory.empty()) {
    // A fixed name in the shared /tmp: usable only when it is ours alone,
    // or files with fixed names in it could be planted or redirected.
    std::string fallback = "/tmp/tavrix-" + std::to_string(geteuid());
    if (!EnsurePrivateDirectory(fallback)) return std::string();
    directory = fallback;
  } else if (directory.front() != '/') {
    std::error_code error;
    base::FilePath absolute = std::filesystem::absolute(directory, error);
    if (error) return std::string();
    directory = absolute.string();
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
