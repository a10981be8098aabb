/*
 * Changes the environment for the length of a scope. ScopedEnvironment records a variable's prior
 * value at construction and reapplies it on destruction, removing the variable when it had none.
 * ScopedUserEnvironment combines three of these, pointed at subdirectories of its own temporary
 * directory. Member order matters there: the directory and paths are built before the guards that
 * read them, and the guards are destroyed first, so the variables are restored before the
 * directory goes away.
 */
#include "tests/support/scoped_environment.h"

#include <stdlib.h>

namespace tavrix_test {
namespace {

void Apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied into old_ before Apply changes the variable, since getenv's pointer
  // may not survive setenv or unsetenv.
  if (const char* old = getenv(name_.c_str())) old_ = old;
  Apply(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { Apply(name_, old_); }

ScopedUserEnvironment::ScopedUserEnvironment()
    : registry_root_(dir_.path() / "registry"),
      config_home_(dir_.path() / "config"),
      data_home_(dir_.path() / "data"),
      registry_env_("TAVRIX_REGISTRY_ROOT", registry_root_.string()),
      config_env_("XDG_CONFIG_HOME", config_home_.string()),
      data_env_("XDG_DATA_HOME", data_home_.string()) {}

std::map<std::string, std::string> ScopedUserEnvironment::ChildEnvironment() const {
  // Repeats the constructor's three names and values; the two lists must be kept in step.
  return {{"TAVRIX_REGISTRY_ROOT", registry_root_.string()},
          {"XDG_CONFIG_HOME", config_home_.string()},
          {"XDG_DATA_HOME", data_home_.string()}};
}

}  // namespace tavrix_test
