// A named block of memory shared by the processes of one user (on Windows:
// the shared, writable data section of the executable image, or a named
// file mapping).
//
//   SharedBlock::Create  CreateFileMappingW(INVALID_HANDLE_VALUE, ..., name)
//                        + MapViewOfFile, the block zeroed by its creator
//   SharedBlock::Open    OpenFileMappingW + MapViewOfFile
//
// The object lives in the user's object directory (the user the
// installation is for: the superuser working for a user through pkexec
// opens that user's block). A block that is not a regular file of that user
// closed to everyone else is refused (errno EACCES): another user's block
// is never read or written. Callers order their accesses themselves (an
// event, a process end); the block has no lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace platform {

class SharedBlock {
 public:
  virtual ~SharedBlock() = default;
  // Creates (or takes over) the block `name` of `size` bytes and zeroes it.
  static std::unique_ptr<SharedBlock> Create(std::string_view name, size_t size);
  // Opens the existing block `name`; it must hold at least `size` bytes.
  static std::unique_ptr<SharedBlock> Open(std::string_view name, size_t size);

  // Removes the block `name` (as the system does once the last view is
  // closed): for the creator, when every user of the block has ended.
  // Objects not the user's own are left alone.
  static void Remove(std::string_view name);

  virtual void* data() const = 0;
  virtual size_t size() const = 0;
};

}  // namespace platform
