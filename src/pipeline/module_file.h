// A setup module as the verifier sees it: the file its bytes are read from,
// and the name every log line gives it.
//
// The two differ for a sealed copy of the setup archive: its bytes are read
// through a descriptor path of this process ("/proc/self/fd/N"), which says
// nothing to whoever reads the log, while the lines name the archive the
// copy was taken from. For any other file both are the file's path.
#pragma once

#include <utility>

#include "base/file_util.h"

namespace install_util {

struct ModuleFile {
  // A module read and named by its own path.
  ModuleFile(const base::FilePath& path) : read_path(path), name(path) {}  // NOLINT(google-explicit-constructor)
  ModuleFile(base::FilePath read_from, base::FilePath named)
      : read_path(std::move(read_from)), name(std::move(named)) {}

  base::FilePath read_path;
  base::FilePath name;
};

}  // namespace install_util
