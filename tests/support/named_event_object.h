// A named event as another program (a running browser) leaves it: the
// object behind the event created in the user's store of named objects,
// with the given permission bits, and removed on destruction.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/file_util.h"

namespace tavrix_test {

// The user's directory of named objects (mutexes, events, shared cells),
// where a planted object of another user would have to sit to be found.
base::FilePath UserObjectDirectory();

// The files behind the named event `name` and the shared block `name` of
// the user the installation is for (with the run's session): where an
// object of another user would have to be planted. Empty when the user has
// no object directory.
std::string NamedEventObjectPath(const std::string& name);
std::string SharedBlockObjectPath(const std::string& name);

class ScopedNamedEventObject {
 public:
  ScopedNamedEventObject(const std::string& name, mode_t mode);
  ~ScopedNamedEventObject();
  ScopedNamedEventObject(const ScopedNamedEventObject&) = delete;
  ScopedNamedEventObject& operator=(const ScopedNamedEventObject&) = delete;
  bool created() const { return created_; }

 private:
  std::string object_;
  bool created_ = false;
};

}  // namespace tavrix_test
