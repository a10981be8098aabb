// Sharing on Linux. The system's share modes say what other openers
// may do while a handle is open; POSIX has no such rule, so it is carried by
// the file's permission bits, which every later open is checked against.
// While handles of this process are open on a file, its mode grants the
// owner read permission only if every open handle shares reading, write
// permission only if every one shares writing, and execute permission while
// a handle opened for execution is open; group and others get nothing. When
// the last handle closes, the mode the file had before is restored. So a
// file created with kShareRead cannot be opened for writing by any process
// (of any user but the superuser, who is not bound by permissions) from the
// moment it exists until its handle closes, and a file opened with
// kShareNone cannot be opened at all. The handles themselves keep the access
// they were opened with. Only the owner of a file can open it with a
// sharing rule (the mode cannot be set otherwise); such an open fails with
// EPERM. The rule binds opens that happen after the mode is set: a writer
// that had the file open before keeps its access, which the installer
// excludes by creating its files itself in the user's private temporary
// directory.

#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The open handles of this process per file, and the mode each file had
// before the first of them: the permission bits stand for the sharing rule
// of all of them together (see the header).
struct OpenHandle {
  int fd;  // unique among the open handles
  FileShare share;
  bool execute;
};
struct SharedFile {
  mode_t original_mode = 0;
  std::vector<OpenHandle> handles;
};
using FileKey = std::pair<uint64_t, uint64_t>;

std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::map<FileKey, SharedFile>& Registry() {
  static auto* registry = new std::map<FileKey, SharedFile>();
  return *registry;
}

mode_t ModeFor(const SharedFile& file) {
  bool read = true, write = true, execute = false;
  for (const OpenHandle& h : file.handles) {
    read = read && (static_cast<uint8_t>(h.share) & static_cast<uint8_t>(FileShare::kRead));
    write = write && (static_cast<uint8_t>(h.share) & static_cast<uint8_t>(FileShare::kWrite));
    execute = execute || h.execute;
  }
  return (read ? S_IRUSR : 0) | (write ? S_IWUSR : 0) | (execute ? S_IXUSR : 0);
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// Registers a new handle on the file open as `fd` and applies the sharing
// rule. False (errno set) when the mode cannot be changed.
bool Register(int fd, FileShare share, bool execute, FileKey* key) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return false;
  }
  *key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::lock_guard held(RegistryMutex());
  auto [it, inserted] = Registry().try_emplace(*key);
  if (inserted) it->second.original_mode = st.st_mode & 07777;
  it->second.handles.push_back({fd, share, execute});
  if (fchmod(fd, ModeFor(it->second)) != 0) {
    it->second.handles.pop_back();
    if (it->second.handles.empty()) Registry().erase(it);
    return false;
  }
  return true;
}

void Unregister(int fd, const FileKey& key) {
  std::lock_guard held(RegistryMutex());
  auto it = Registry().find(key);
  if (it == Registry().end()) return;
  auto& handles = it->second.handles;
  for (auto h = handles.begin(); h != handles.end(); ++h) {
    if (h->fd == fd) {
      handles.erase(h);
      break;
    }
  }
  int saved = errno;
  fchmod(fd, handles.empty() ? it->second.original_mode : ModeFor(it->second));
  errno = saved;
  if (handles.empty()) Registry().erase(it);
}

}  // namespace

base::FilePath CreateUniqueTempFile(const base::FilePath& dir, std::string_view prefix) {
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX.tmp")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkostemps(buffer.data(), 4, O_CLOEXEC);
  if (fd < 0) return {};
  if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    CloseKeepingErrno(fd);
    unlink(buffer.data());
    return {};
  }
  close(fd);
  return base::FilePath(buffer.data());
}

File File::CreateForWriting(const base::FilePath& path, FileShare share) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return File();
  FileKey key;
  if (!Register(fd, share, /*execute=*/false, &key)) {
    CloseKeepingErrno(fd);
    return File();
  }
  return File(fd, key.first, key.second);
}

File File::OpenForReadingAndExecution(const base::FilePath& path, FileShare share) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return File();
  FileKey key;
  if (!Register(fd, share, /*execute=*/true, &key)) {
    CloseKeepingErrno(fd);
    return File();
  }
  return File(fd, key.first, key.second);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

File::~File() { Close(); }

bool File::Write(const void* data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::Truncate(uint64_t length) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (length > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  const off_t offset = static_cast<off_t>(length);
  return ftruncate(fd_, offset) == 0 && lseek(fd_, offset, SEEK_SET) == offset;
}

bool File::GetLength(uint64_t* length) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    if (fd_ < 0) errno = EBADF;
    return false;
  }
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

void File::Close() {
  if (fd_ < 0) return;
  Unregister(fd_, {device_, inode_});
  close(fd_);
  fd_ = -1;
}

bool MoveFileReplacing(const base::FilePath& from, const base::FilePath& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy beside the target, then rename over it, so
  // the target is either the old file or the whole new one.
  base::FilePath staging = to;
  staging += ".partial";
  if (!base::CopyFile(from, staging)) {
    int saved = errno;
    unlink(staging.c_str());
    errno = saved;
    return false;
  }
  if (rename(staging.c_str(), to.c_str()) != 0) {
    int saved = errno;
    unlink(staging.c_str());
    errno = saved;
    return false;
  }
  unlink(from.c_str());
  return true;
}

}  // namespace platform
