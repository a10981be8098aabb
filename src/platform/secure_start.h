// The loader facts behind the secure start.
//
// The system's DLL search hardening maps onto the dynamic loader: a start is
// secure when no variable redirects the loader (LD_PRELOAD, LD_LIBRARY_PATH,
// LD_AUDIT); shared objects lying beside the executable stand for DLLs
// planted beside it.
#pragma once

#include <string>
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

}  // namespace platform
