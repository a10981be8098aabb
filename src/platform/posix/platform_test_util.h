// Small helpers shared by the platform tests: scoped environment changes,
// names no other test run uses, and waiting for a child's signal file.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "base/file_util.h"
#include "platform/process.h"

namespace platform_test {

// Sets (or, with nullopt, removes) one environment variable and restores
// the previous state on destruction.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A name no concurrent test run shares: `prefix`, our pid and a random part.
inline std::string UniqueName(const std::string& prefix) {
  static std::mt19937_64 random{std::random_device{}()};
  return prefix + " " + std::to_string(getpid()) + " " + std::to_string(random());
}

// Waits until `path` exists. False when `child` ended first, or after a
// minute, a guard against a hung test rather than a measure of speed.
inline bool WaitForFile(const base::FilePath& path, platform::Process& child) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!base::PathExists(path)) {
    if (child.WaitForExit(0).has_value()) return base::PathExists(path);
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits, inside a child, until `path` exists; false after a minute.
inline bool ChildWaitForFile(const base::FilePath& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!base::PathExists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline bool TouchFile(const base::FilePath& path) { return base::WriteFileAtomically(path, "1"); }

}  // namespace platform_test
