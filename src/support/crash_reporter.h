// The crash reporter's scope object. For now it records the crash keys the
// run sequence sets ("ptype", the distribution parameters, the brand keys),
// in the order they were set; the dump writer and uploader attach to it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace upload_file_minicrashpad {

class ScopedCrashReporter {
 public:
  ScopedCrashReporter();
  ~ScopedCrashReporter();
  ScopedCrashReporter(const ScopedCrashReporter&) = delete;
  ScopedCrashReporter& operator=(const ScopedCrashReporter&) = delete;

  // The reporter of this process, or nullptr outside its scope.
  static ScopedCrashReporter* Get();

  // Sets a key (a later value for the same key replaces the earlier one and
  // keeps its position).
  void SetCrashKey(const std::string& key, const std::string& value);
  std::vector<std::pair<std::string, std::string>> crash_keys() const;

 private:
  std::vector<std::pair<std::string, std::string>> keys_;
};

}  // namespace upload_file_minicrashpad
