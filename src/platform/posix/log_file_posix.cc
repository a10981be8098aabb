#include "platform/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

FileError FileErrorFromSystemError(int code) {
  switch (code) {
    case 0:
      return kFileOk;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kFileErrorAccessDenied;
    case EBUSY:
    case ETXTBSY:
      return kFileErrorInUse;
    case EEXIST:
    case ENOTEMPTY:
      return kFileErrorExists;
    case ENOENT:
    case ENOTDIR:
      return kFileErrorNotFound;
    case EMFILE:
    case ENFILE:
      return kFileErrorTooManyOpened;
    case ENOMEM:
      return kFileErrorNoMemory;
    case ENOSPC:
    case EDQUOT:
      return kFileErrorNoSpace;
    case EINVAL:
    case EXDEV:
      return kFileErrorInvalidOperation;
    case EIO:
      return kFileErrorIO;
    default:
      return kFileErrorFailed;
  }
}

AppendFile AppendFile::Open(const base::FilePath& path) {
  // O_NOFOLLOW: a symbolic link at the path (planted to make the log
  // append to some other file) is refused. O_NONBLOCK: a pipe at the path
  // neither waits for a reader here nor takes the log; O_NOCTTY: a terminal
  // is not made the controlling one. Only a regular file is written.
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return AppendFile();
  struct stat st;
  const int error = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EACCES);
  if (error != 0) {
    close(fd);
    errno = error;
    return AppendFile();
  }
  return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AppendFile::~AppendFile() { Close(); }

std::optional<uint64_t> AppendFile::Length() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool AppendFile::Write(std::string_view data) {
  if (fd_ < 0) return false;
  while (!data.empty()) {
    ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void AppendFile::Close() {
  if (fd_ >= 0) {
    // The descriptor is gone after close() whatever it returns; retrying
    // on EINTR could close a descriptor another thread just opened.
    int saved = errno;
    close(fd_);
    errno = saved;
    fd_ = -1;
  }
}

FileError ReplaceFile(const base::FilePath& from, const base::FilePath& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return kFileOk;
  return FileErrorFromSystemError(errno);
}

}  // namespace platform
