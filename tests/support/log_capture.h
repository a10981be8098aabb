// Captures the log: while a LogCapture lives, every completed log statement
// is kept (severity, function name, text) instead of being written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrix_test {

struct CapturedLine {
  int severity;
  std::string function;
  std::string text;
};

// Installs a logger that keeps every completed statement; uninstalls it on
// destruction. Safe to use from several threads.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLine> lines() const;
  std::vector<std::string> texts() const;
  // The number of lines whose text starts with `prefix`.
  size_t Count(const std::string& prefix) const;
  // The first line whose text starts with `prefix`.
  std::optional<CapturedLine> Find(const std::string& prefix) const;
  // Every line as "<SEVERITY> <text>\n", for failure messages.
  std::string Dump() const;
  void Clear();

  struct Lines;

 private:
  std::shared_ptr<Lines> lines_;
};

}  // namespace tavrix_test
