// A 32-bit cell shared by every process that runs the same executable file
// for the same user (the shared data section of the executable). It reads 0
// until some process stores a value and keeps the last value stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/file_util.h"

namespace platform {

class SharedCell {
 public:
  virtual ~SharedCell() = default;
  // `executable` identifies the file (by device and inode); `name` tells
  // cells of one executable apart. nullptr when it cannot be mapped.
  static std::unique_ptr<SharedCell> Open(const base::FilePath& executable, std::string_view name);

  virtual uint32_t Load() const = 0;
  virtual void Store(uint32_t value) = 0;
};

}  // namespace platform
