// The loader facts behind the secure start.
//
// The system's DLL search hardening maps onto the dynamic loader: a start is
// secure when no variable redirects the loader (LD_PRELOAD, LD_LIBRARY_PATH,
// LD_AUDIT); shared objects lying beside the executable stand for DLLs
// planted beside it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/file_util.h"

namespace platform {

// Loader variables that make a start insecure, as they are set now.
std::vector<std::string> InsecureLoaderVariables();
// The environment variables a protected relaunch removes.
const std::vector<std::string>& LoaderVariableNames();
// True when `directory` holds at least one regular file named *.so or
// *.so.* (not recursively).
bool HasSharedObjectFiles(const base::FilePath& directory);

// The folders a protected relaunch runs from: "tavrix-relaunch-XXXXXX" in
// the user's temporary directory, private to the user. Each holds a copy of
// the executable (tens of MB), so none may outlive its use. A folder is in
// use while a process holds it: the starting process from creation until it
// has removed the folder, the relaunched copy from its start to its end.
// A folder nobody holds was left by a process that died before removing it;
// RemoveAbandonedRelaunchDirectories takes it away.
class RelaunchDirectory {
 public:
  RelaunchDirectory() = default;
  // Creates a new, empty folder and holds it. Invalid (errno set) when
  // there is no temporary directory or the folder cannot be made.
  static RelaunchDirectory Create();

  RelaunchDirectory(RelaunchDirectory&& other) noexcept;
  RelaunchDirectory& operator=(RelaunchDirectory&& other) noexcept;
  // Releases the hold; the folder itself stays (see RemoveAndRelease).
  ~RelaunchDirectory();
  RelaunchDirectory(const RelaunchDirectory&) = delete;
  RelaunchDirectory& operator=(const RelaunchDirectory&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  const base::FilePath& path() const { return path_; }
  // Removes the folder with its content, then releases it.
  void RemoveAndRelease();

 private:
  RelaunchDirectory(int fd, base::FilePath path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  base::FilePath path_;
};

// Holds `directory` until this process ends (the relaunched copy, its own
// folder). False when the folder cannot be opened.
bool HoldDirectoryUntilExit(const base::FilePath& directory);

// Removes every relaunch folder of the user's temporary directory that no
// process holds. Folders in use and everything else are left alone.
void RemoveAbandonedRelaunchDirectories();

}  // namespace platform
