// The shared cell as a per-user object named after the executable's
// identity (device and inode of the file, so every path to the same file,
// links included, gives the same cell) and the cell's name. The object is
// created zero-filled, so the cell reads 0 until a store.
//
// Every executable leaves its cells behind, and each downloaded or
// relaunched copy of the installer is a new file: without clean-up the
// object directory would fill with cells of files long deleted. So each
// cell records the identity and the last path of its executable, every
// process keeps a shared flock() on the cells it has open, and opening a
// cell removes the cells whose executable is gone (no file at the recorded
// path, or another file) and that no process holds. A remover holds the
// exclusive lock while it unlinks, and an opener that finds its file
// unlinked once it has its shared lock starts again, so no one keeps using
// a removed cell.
#include "platform/shared_cell.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

constexpr size_t kCellObjectSize = 4096;
constexpr uint32_t kCellMagic = 0x54564331;  // "TVC1": the executable fields below are set
constexpr char kCellPrefix[] = "cell-";

struct CellBlock {
  uint32_t value;  // the cell itself, first so it never moves
  uint32_t magic;
  // The executable file: device, inode and modification time tell it from
  // a later file that reuses the inode of a deleted one.
  uint64_t device;
  uint64_t inode;
  int64_t modified_ns;
  char executable[kCellObjectSize - 32];  // its last path, NUL-terminated; empty when too long
};
static_assert(sizeof(CellBlock) == kCellObjectSize);

bool LockFile(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  int64_t modified_ns;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileIdentity RecordedIdentity(const CellBlock& block) { return {block.device, block.inode, block.modified_ns}; }

std::string RecordedPath(const CellBlock& block) {
  return std::string(block.executable, strnlen(block.executable, sizeof block.executable));
}

// True when the executable recorded in `block` is gone: its path names no
// file, or another file than the one the cell belongs to. A cell whose
// creator died before recording it counts as gone; one whose path was too
// long to record is kept.
bool ExecutableGone(const CellBlock& block) {
  if (block.magic != kCellMagic) return true;
  const std::string path = RecordedPath(block);
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return !(IdentityOf(st) == RecordedIdentity(block));
}

// Records the path this process reached the executable by.
void RecordPath(CellBlock* block, const base::FilePath& executable) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(executable, error).string();
  std::memset(block->executable, 0, sizeof block->executable);
  if (!error && path.size() < sizeof block->executable) std::memcpy(block->executable, path.data(), path.size());
}

// Removes the cells in `directory` whose executable is gone and that no
// process holds. `keep` (the caller's own cell) is skipped.
void RemoveStaleCells(const base::FilePath& directory, const std::string& keep) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  const uid_t owner = posix::ObjectOwner();
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kCellPrefix, 0) != 0 || name == keep || name.find('.') != std::string::npos) continue;
    const base::FilePath path = directory / name;
    posix::ScopedFd fd = posix::OpenObjectFile(path, owner, 0, /*create=*/false);
    // Held (shared lock of a live process) or unreadable: not ours to judge.
    if (!fd.is_valid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    CellBlock block{};
    if (pread(fd.get(), &block, sizeof block, 0) < 0) continue;
    if (ExecutableGone(block)) unlink(path.c_str());
  }
  closedir(dir);
}

class PosixSharedCell : public SharedCell {
 public:
  PosixSharedCell(posix::ScopedFd fd, posix::ScopedMapping mapping) : fd_(std::move(fd)), mapping_(std::move(mapping)) {}

  uint32_t Load() const override { return std::atomic_ref<uint32_t>(block()->value).load(std::memory_order_acquire); }
  void Store(uint32_t value_to_store) override {
    std::atomic_ref<uint32_t>(block()->value).store(value_to_store, std::memory_order_release);
  }

 private:
  CellBlock* block() const { return static_cast<CellBlock*>(mapping_.address()); }

  posix::ScopedFd fd_;  // holds the shared lock that keeps the cell from removal
  posix::ScopedMapping mapping_;
};

}  // namespace

std::unique_ptr<SharedCell> SharedCell::Open(const base::FilePath& executable, std::string_view name) {
  struct stat st;
  if (executable.empty() || stat(executable.c_str(), &st) != 0) return nullptr;
  const FileIdentity identity = IdentityOf(st);
  const std::string object_name = posix::SharedCellObjectName(identity.device, identity.inode, name);
  if (object_name.empty()) return nullptr;
  const base::FilePath object(object_name);

  // A remover may unlink the file between our open and our lock; then the
  // file we hold is no one's cell any more and the name is opened again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    posix::ScopedFd fd = posix::OpenPrivateSharedMemory(object_name, kCellObjectSize);
    if (!fd.is_valid() || !LockFile(fd.get(), LOCK_SH)) return nullptr;
    struct stat held;
    if (fstat(fd.get(), &held) != 0) return nullptr;
    if (held.st_nlink == 0) continue;
    posix::ScopedMapping mapping = posix::MapShared(fd.get(), kCellObjectSize);
    if (!mapping.is_valid()) return nullptr;
    auto* block = static_cast<CellBlock*>(mapping.address());
    if (block->magic != kCellMagic || !(RecordedIdentity(*block) == identity)) {
      // A new cell (all zero, the value left alone so that a first store
      // by a concurrent opener stays), or the cell of a deleted file whose
      // inode this file reuses: that one starts again at 0, as the data of
      // a new executable does.
      if (block->magic == kCellMagic) std::atomic_ref<uint32_t>(block->value).store(0, std::memory_order_relaxed);
      block->device = identity.device;
      block->inode = identity.inode;
      block->modified_ns = identity.modified_ns;
      RecordPath(block, executable);
      std::atomic_ref<uint32_t>(block->magic).store(kCellMagic, std::memory_order_release);
    } else if (ExecutableGone(*block)) {
      RecordPath(block, executable);  // moved: the cell stays with the file
    }
    RemoveStaleCells(object.parent_path(), object.filename().string());
    return std::make_unique<PosixSharedCell>(std::move(fd), std::move(mapping));
  }
  errno = EAGAIN;
  return nullptr;
}

}  // namespace platform
