#include "platform/secure_start.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/posix/shared_memory.h"
#include "platform/temp_dir.h"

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

constexpr std::string_view kRelaunchPrefix = "tavrix-relaunch-";

int OpenDirectory(int at, const char* path) {
  return openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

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

// Holding is a shared flock(2) on the folder; removal needs the exclusive
// lock, which no holder allows. The lock belongs to the open descriptor, so
// it ends with the process that took it, however that process ends.
RelaunchDirectory RelaunchDirectory::Create() {
  const std::string temp = GetTempPathString();
  if (temp.empty()) {
    errno = ENOENT;
    return RelaunchDirectory();
  }
  // A remover that found the new folder before it was held may have taken
  // it away (it is empty then): make another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string path = temp + std::string(kRelaunchPrefix) + "XXXXXX";
    if (!mkdtemp(path.data())) return RelaunchDirectory();
    posix::ScopedFd fd(OpenDirectory(AT_FDCWD, path.c_str()));
    if (!fd.is_valid()) return RelaunchDirectory();
    int rc;
    do {
      rc = flock(fd.get(), LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return RelaunchDirectory();
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return RelaunchDirectory();
    if (st.st_nlink > 0) return RelaunchDirectory(fd.release(), base::FilePath(path));
  }
  errno = EAGAIN;
  return RelaunchDirectory();
}

RelaunchDirectory::RelaunchDirectory(RelaunchDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

RelaunchDirectory& RelaunchDirectory::operator=(RelaunchDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

RelaunchDirectory::~RelaunchDirectory() {
  if (fd_ >= 0) close(fd_);
}

void RelaunchDirectory::RemoveAndRelease() {
  if (fd_ < 0) return;
  base::DeletePathRecursively(path_);
  close(std::exchange(fd_, -1));
}

bool HoldDirectoryUntilExit(const base::FilePath& directory) {
  const int fd = OpenDirectory(AT_FDCWD, directory.c_str());
  if (fd < 0) return false;
  if (flock(fd, LOCK_SH) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open (close-on-exec) until the end
}

void RemoveAbandonedRelaunchDirectories() {
  const std::string temp = GetTempPathString();
  if (temp.empty()) return;
  posix::ScopedFd fd(OpenDirectory(AT_FDCWD, temp.c_str()));
  if (!fd.is_valid()) return;
  const int dir_fd = fd.get();
  ScopedDir dir(fdopendir(dir_fd));
  if (!dir.get()) return;
  fd.release();  // now owned by `dir`
  while (dirent* entry = readdir(dir.get())) {
    if (!std::string_view(entry->d_name).starts_with(kRelaunchPrefix)) continue;
    posix::ScopedFd folder(OpenDirectory(dir_fd, entry->d_name));
    if (!folder.is_valid()) continue;
    struct stat st;
    if (fstat(folder.get(), &st) != 0 || st.st_uid != geteuid()) continue;
    if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;  // in use
    base::DeletePathRecursively(base::FilePath(temp) / entry->d_name);
  }
}

}  // namespace platform
