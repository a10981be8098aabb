// The setup archive while "setup_arc_permanent_lock" is in force: created
// for writing with no other writer allowed, and later turned into a handle
// for reading and execution without a moment in between at which a writer
// could open it (platform/file.h says how sharing is kept on this
// platform).
#pragma once

#include <memory>

#include "base/file_util.h"
#include "platform/file.h"

class LockedArchiveFile {
 public:
  // Creates (or truncates) `path` for writing; readers allowed, writers not.
  // nullptr when it cannot be created.
  static std::unique_ptr<LockedArchiveFile> Create(const base::FilePath& path);

  // The handle to write the download through (valid until Relock).
  platform::File* file() { return &file_; }

  // Replaces the write handle by one for reading and execution that still
  // allows readers only. The new handle is open before the old one closes,
  // so writers stay out throughout. False when it cannot be opened (the
  // write handle is kept then).
  bool Relock();

 private:
  LockedArchiveFile(base::FilePath path, platform::File file) : path_(std::move(path)), file_(std::move(file)) {}
  base::FilePath path_;
  platform::File file_;
};
