#include "platform/posix/object_directory_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::posix {
namespace {

constexpr mode_t kGroupOrOthers = S_IRWXG | S_IRWXO;

std::optional<uid_t> ParseUid(const char* text) {
  if (!text || *text < '0' || *text > '9') return std::nullopt;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value >= UINT32_MAX) return std::nullopt;  // (uid_t)-1 is no user
  }
  return static_cast<uid_t>(value);
}

// The account entry's home and group; nullopt when the account is unknown.
struct Account {
  std::string home;
  gid_t group;
};

std::optional<Account> LookUpAccount(uid_t owner) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found) return std::nullopt;
  return Account{found->pw_dir ? found->pw_dir : "", found->pw_gid};
}

gid_t GroupOf(uid_t owner) {
  std::optional<Account> account = LookUpAccount(owner);
  return account ? account->group : static_cast<gid_t>(-1);  // -1: leave the group as it is
}

bool IsPrivateDirectoryOf(const struct stat& st, uid_t owner) {
  return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & kGroupOrOthers) == 0;
}

// A directory on the way to the objects: the owner's (or the superuser's),
// and writable by no one else, so no one else can replace what is in it.
bool IsSafeParentOf(const base::FilePath& path, uid_t owner) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || (st.st_uid != owner && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Creates the directory `path` for `owner`. The superuser working for
// another user makes it under a temporary name, hands it over and only
// then renames it into place, so no one ever sees it owned by the
// superuser.
bool MakeDirectoryOf(const base::FilePath& path, uid_t owner) {
  if (geteuid() == owner) {
    if (mkdir(path.c_str(), S_IRWXU) != 0) return false;
    // A restrictive umask may have removed some of the owner's bits.
    chmod(path.c_str(), S_IRWXU);
    return true;
  }
  std::string temporary = path.string() + ".new-XXXXXX";
  if (!mkdtemp(temporary.data())) return false;
  if (chown(temporary.c_str(), owner, GroupOf(owner)) != 0 || chmod(temporary.c_str(), S_IRWXU) != 0 ||
      rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno == ENOTEMPTY ? EEXIST : errno;
    rmdir(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

// Creates `path` (one level) when missing; true when it then is a private
// directory of `owner` itself (not a link to one).
bool EnsurePrivateDirectoryOf(const base::FilePath& path, uid_t owner) {
  if (!MakeDirectoryOf(path, owner) && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!IsPrivateDirectoryOf(st, owner)) {
    errno = EACCES;
    return false;
  }
  return true;
}

base::FilePath InRuntimeDirectory(uid_t owner, const base::FilePath& runtime_parent) {
  const base::FilePath runtime = runtime_parent / std::to_string(owner);
  struct stat st;
  if (lstat(runtime.c_str(), &st) != 0) return {};
  if (!IsPrivateDirectoryOf(st, owner)) {
    errno = EACCES;
    return {};
  }
  const base::FilePath directory = runtime / "tavrix";
  return EnsurePrivateDirectoryOf(directory, owner) ? directory : base::FilePath();
}

base::FilePath InSharedMemory(uid_t owner, const base::FilePath& shm) {
  const base::FilePath directory = shm / ("tavrix-" + std::to_string(owner));
  return EnsurePrivateDirectoryOf(directory, owner) ? directory : base::FilePath();
}

base::FilePath HomeOf(uid_t owner) {
  if (geteuid() == owner) {
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return base::FilePath(home);
  }
  std::optional<Account> account = LookUpAccount(owner);
  if (!account || account->home.empty() || account->home[0] != '/') {
    errno = ENOENT;
    return {};
  }
  return base::FilePath(account->home);
}

base::FilePath InHome(uid_t owner, base::FilePath home) {
  if (home.empty()) home = HomeOf(owner);
  if (home.empty() || !IsSafeParentOf(home, owner)) return {};
  const base::FilePath cache = home / ".cache";
  if (!MakeDirectoryOf(cache, owner) && errno != EEXIST) return {};
  if (!IsSafeParentOf(cache, owner)) return {};
  const base::FilePath directory = cache / "tavrix-objects";
  return EnsurePrivateDirectoryOf(directory, owner) ? directory : base::FilePath();
}

}  // namespace

gid_t ObjectGroup(uid_t owner) { return GroupOf(owner); }

uid_t ObjectOwner() {
  const uid_t effective = geteuid();
  if (effective != 0) return effective;
  return ParseUid(getenv("PKEXEC_UID")).value_or(effective);
}

base::FilePath FindObjectDirectory(uid_t owner, const ObjectRoots& roots) {
  base::FilePath directory = InRuntimeDirectory(owner, roots.runtime_parent);
  if (directory.empty()) directory = InSharedMemory(owner, roots.shm);
  if (directory.empty()) directory = InHome(owner, roots.home);
  return directory;
}

const base::FilePath& ObjectDirectory() {
  static std::once_flag once;
  static base::FilePath* directory = nullptr;
  static int error = 0;
  std::call_once(once, [] {
    // Never destroyed: threads that still run while the process exits may
    // open objects.
    directory = new base::FilePath(FindObjectDirectory(ObjectOwner(), ObjectRoots{}));
    error = errno;
  });
  if (directory->empty()) errno = error;
  return *directory;
}

ScopedFd OpenObjectFile(const base::FilePath& path, uid_t owner, size_t size, bool create) {
  if (path.empty()) {
    errno = ENOENT;
    return ScopedFd();
  }
  // O_NONBLOCK: a pipe at the path is refused below rather than waited on.
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const bool as_owner = geteuid() == owner;
  ScopedFd fd(open(path.c_str(), kFlags | (create && as_owner ? O_CREAT : 0), S_IRUSR | S_IWUSR));
  if (!fd.is_valid() && errno == ENOENT && create && !as_owner) {
    // The superuser working for the user: a complete file of the user's is
    // linked into place, never one of its own.
    std::string temporary = path.string() + ".new-XXXXXX";
    ScopedFd made(mkostemp(temporary.data(), O_CLOEXEC));
    if (!made.is_valid()) return ScopedFd();
    const bool handed_over =
        fchown(made.get(), owner, GroupOf(owner)) == 0 && fchmod(made.get(), S_IRUSR | S_IWUSR) == 0;
    const bool linked = handed_over && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
    const int error = errno;
    unlink(temporary.c_str());
    if (!linked) {
      errno = error;
      return ScopedFd();
    }
    fd.reset(open(path.c_str(), kFlags));
  }
  if (!fd.is_valid()) return ScopedFd();
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return ScopedFd();
  if (!S_ISREG(st.st_mode) || st.st_uid != owner || (st.st_mode & kGroupOrOthers) != 0) {
    errno = EACCES;
    return ScopedFd();
  }
  // Growing is safe without coordination: every opener asks for the same
  // size, and extending never changes bytes that are already there.
  if (static_cast<uint64_t>(st.st_size) < size && ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    return ScopedFd();
  }
  return fd;
}

}  // namespace platform::posix
