// Test helpers for code that uses the registry store, the user's folders and
// the log: a private store and folders per test, and the log lines written.
#pragma once

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/platform_test_util.h"
#include "support/logging.h"
#include "tests/support/test_support.h"

namespace registry_test {

// Sets (or, with nullopt, removes) an environment variable; restores it on
// destruction.
using ScopedEnv = platform_test::ScopedEnvironment;

struct CapturedLine {
  int severity;
  std::string function;
  std::string text;
};

// Installs a logger that keeps every completed statement; uninstalls it on
// destruction.
class LogCapture {
 public:
  LogCapture() : lines_(std::make_shared<Lines>()) {
    corupdater::SetLogger(std::make_unique<Sink>(lines_));
  }
  ~LogCapture() { corupdater::SetLogger(nullptr); }

  std::vector<CapturedLine> lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->lines;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const CapturedLine& line : lines()) result.push_back(line.text);
    return result;
  }
  void Clear() {
    std::lock_guard lock(lines_->mutex);
    lines_->lines.clear();
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<CapturedLine> lines;
  };
  class Sink : public corupdater::Logger {
   public:
    explicit Sink(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
    void Emit(const corupdater::LogRecord& record) override {
      std::lock_guard lock(lines_->mutex);
      lines_->lines.push_back({record.severity, record.function, record.text});
    }

   private:
    std::shared_ptr<Lines> lines_;
  };
  std::shared_ptr<Lines> lines_;
};

// A private registry store (TAVRIX_REGISTRY_ROOT) and private user folders
// (XDG_CONFIG_HOME, XDG_DATA_HOME) for one test.
class ScopedUserEnvironment {
 public:
  ScopedUserEnvironment()
      : registry_root_(dir_.path() / "registry"),
        config_home_(dir_.path() / "config"),
        data_home_(dir_.path() / "data"),
        registry_env_("TAVRIX_REGISTRY_ROOT", registry_root_.string()),
        config_env_("XDG_CONFIG_HOME", config_home_.string()),
        data_env_("XDG_DATA_HOME", data_home_.string()) {}

  const base::FilePath& dir() const { return dir_.path(); }
  const base::FilePath& registry_root() const { return registry_root_; }
  const base::FilePath& config_home() const { return config_home_; }
  // The variables above, for child processes.
  std::map<std::string, std::string> ChildEnvironment() const {
    return {{"TAVRIX_REGISTRY_ROOT", registry_root_.string()},
            {"XDG_CONFIG_HOME", config_home_.string()},
            {"XDG_DATA_HOME", data_home_.string()}};
  }

 private:
  tavrix_test::ScopedTempDir dir_;
  base::FilePath registry_root_;
  base::FilePath config_home_;
  base::FilePath data_home_;
  ScopedEnv registry_env_;
  ScopedEnv config_env_;
  ScopedEnv data_env_;
};

}  // namespace registry_test
