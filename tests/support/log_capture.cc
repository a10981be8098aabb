/*
 * Collects log output for tests. LogCapture installs a Sink as the global logger, and both hold
 * the same Lines through a shared_ptr. The sink appends under the mutex. Every query first copies
 * the vector under that mutex and then works on the copy.
 */
#include "tests/support/log_capture.h"

#include <mutex>

#include "support/logging.h"

namespace tavrix_test {

struct LogCapture::Lines {
  std::mutex mutex;
  std::vector<CapturedLine> lines;
};

namespace {

// Shares the lines with the capture, so either may go first.
class Sink : public corupdater::Logger {
 public:
  explicit Sink(std::shared_ptr<LogCapture::Lines> lines) : lines_(std::move(lines)) {}
  void Emit(const corupdater::LogRecord& record) override {
    std::lock_guard lock(lines_->mutex);
    // Copies the record's severity, function and text, so the captured line does not depend on the
    // record after Emit returns.
    lines_->lines.push_back({record.severity, record.function, record.text});
  }

 private:
  std::shared_ptr<LogCapture::Lines> lines_;
};

}  // namespace

LogCapture::LogCapture() : lines_(std::make_shared<Lines>()) { corupdater::SetLogger(std::make_unique<Sink>(lines_)); }

LogCapture::~LogCapture() { corupdater::SetLogger(nullptr); }

std::vector<CapturedLine> LogCapture::lines() const {
  std::lock_guard lock(lines_->mutex);
  // The copy is made under the lock, so callers can iterate while other threads go on logging.
  return lines_->lines;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> result;
  for (const CapturedLine& line : lines()) result.push_back(line.text);
  return result;
}

size_t LogCapture::Count(const std::string& prefix) const {
  size_t count = 0;
  // Counts lines that start with the prefix: Count("Download") counts both "Download started" and
  // "Downloaded 3 files".
  for (const CapturedLine& line : lines()) count += line.text.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

std::optional<CapturedLine> LogCapture::Find(const std::string& prefix) const {
  for (const CapturedLine& line : lines()) {
    if (line.text.rfind(prefix, 0) == 0) return line;
  }
  return std::nullopt;
}

std::string LogCapture::Dump() const {
  std::string all;
  // The parentheses make " " + text a std::string first, so the sum is string concatenation
  // whatever type SeverityName returns.
  for (const CapturedLine& line : lines()) all += corupdater::SeverityName(line.severity) + (" " + line.text) + "\n";
  return all;
}

void LogCapture::Clear() {
  std::lock_guard lock(lines_->mutex);
  // Drops the lines collected so far; capturing continues into the same store.
  lines_->lines.clear();
}

}  // namespace tavrix_test
