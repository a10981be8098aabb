#include "platform/secure_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

// Matched like the system's file patterns: without regard to letter case.
bool IsSharedObjectName(const char* name) {
  return fnmatch("*.so", name, FNM_CASEFOLD) == 0 || fnmatch("*.so.*", name, FNM_CASEFOLD) == 0;
}

class ScopedDir {
 public:
  explicit ScopedDir(DIR* dir) : dir_(dir) {}
  ~ScopedDir() {
    if (dir_) closedir(dir_);
  }
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

const std::vector<std::string>& LoaderVariableNames() {
  static const std::vector<std::string> names = {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"};
  return names;
}

std::vector<std::string> InsecureLoaderVariables() {
  std::vector<std::string> set;
  for (const std::string& name : LoaderVariableNames()) {
    const char* value = getenv(name.c_str());
    if (value && *value) set.push_back(name);
  }
  return set;
}

bool HasSharedObjectFiles(const base::FilePath& directory) {
  posix::ScopedFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_valid()) return false;
  int dir_fd = fd.get();
  ScopedDir dir(fdopendir(dir_fd));
  if (!dir.get()) return false;
  fd.release();  // now owned by `dir`
  while (dirent* entry = readdir(dir.get())) {
    if (!IsSharedObjectName(entry->d_name)) continue;
    // A link counts by what it points to: a link to a library is as good
    // as the library for the loader.
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

}  // namespace platform
