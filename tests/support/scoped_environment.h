// Environment changes for one test: one variable set or removed, and a
// private user (registry store and user folders) for code that uses them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace tavrix_test {

// Sets (or, with nullopt, removes) one environment variable and restores
// the previous state on destruction.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A private registry store (TAVRIX_REGISTRY_ROOT) and private user folders
// (XDG_CONFIG_HOME, XDG_DATA_HOME) for one test, in a fresh directory.
class ScopedUserEnvironment {
 public:
  ScopedUserEnvironment();

  const base::FilePath& dir() const { return dir_.path(); }
  const base::FilePath& registry_root() const { return registry_root_; }
  const base::FilePath& config_home() const { return config_home_; }
  const base::FilePath& data_home() const { return data_home_; }
  // The variables above, for child processes.
  std::map<std::string, std::string> ChildEnvironment() const;

 private:
  ScopedTempDir dir_;
  base::FilePath registry_root_;
  base::FilePath config_home_;
  base::FilePath data_home_;
  ScopedEnvironment registry_env_;
  ScopedEnvironment config_env_;
  ScopedEnvironment data_env_;
};

}  // namespace tavrix_test
