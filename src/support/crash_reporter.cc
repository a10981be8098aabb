#include "support/crash_reporter.h"

#include <atomic>

namespace upload_file_minicrashpad {
namespace {
std::atomic<ScopedCrashReporter*> g_reporter{nullptr};
}  // namespace

ScopedCrashReporter::ScopedCrashReporter() { g_reporter.store(this); }

ScopedCrashReporter::~ScopedCrashReporter() {
  ScopedCrashReporter* expected = this;
  g_reporter.compare_exchange_strong(expected, nullptr);
}

ScopedCrashReporter* ScopedCrashReporter::Get() { return g_reporter.load(); }

void ScopedCrashReporter::SetCrashKey(const std::string& key, const std::string& value) {
  for (auto& [k, v] : keys_) {
    if (k == key) {
      v = value;
      return;
    }
  }
  keys_.emplace_back(key, value);
}

std::vector<std::pair<std::string, std::string>> ScopedCrashReporter::crash_keys() const { return keys_; }

}  // namespace upload_file_minicrashpad
