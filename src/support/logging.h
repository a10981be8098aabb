// The process-wide logger and the log statement.
//
// A statement captures a LogRecord when it starts, collects text, and hands
// the record to the installed Logger when it completes:
//
//   TLOG(INFO, "wWinMain") << "Installer process id: " << pid;
//   TPLOG(ERROR, "corupdater::GetUserIdFilePath") << "Failed to open";  // + " - " + SystemErrorText(errno)
//
// Every statement names its qualified function itself, so the name in the
// log is stable whatever the compiler calls the function.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/time.h"

namespace corupdater {

enum LogSeverity : int { LOG_INFO = 0, LOG_ERROR = 1, LOG_WARNING = 2 };

struct LogRecord {
  int severity = LOG_INFO;
  const char* function = "";
  int line = 0;
  base::Time time;
  uint32_t process_id = 0;
  uint32_t thread_id = 0;
  std::string text;  // UTF-8
};

class Logger {
 public:
  virtual void Emit(const LogRecord& record) = 0;
  virtual ~Logger() = default;
};

// Installs `logger` process-wide and destroys the previous one. While no
// logger is installed, completed statements are discarded.
void SetLogger(std::unique_ptr<Logger> logger);

// "<code as unsigned decimal>, <the system's message for it>".
std::string SystemErrorText(uint32_t code);
// SystemErrorText of the calling thread's last system error.
std::string LastSystemErrorText();

// "INFO", "ERROR", "WARNING".
const char* SeverityName(int severity);

class LogMessage {
 public:
  LogMessage(int severity, const char* function, int line);
  // Error variant: on completion " - " (only when the text is non-empty)
  // and `error_text` are appended.
  LogMessage(int severity, const char* function, int line, std::string error_text);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  LogMessage& operator<<(std::string_view text) { record_.text.append(text); return *this; }
  LogMessage& operator<<(const char* text) { record_.text.append(text ? text : ""); return *this; }
  LogMessage& operator<<(const std::string& text) { record_.text.append(text); return *this; }
  LogMessage& operator<<(std::u16string_view text);
  LogMessage& operator<<(const std::u16string& text) { return *this << std::u16string_view(text); }
  LogMessage& operator<<(const char16_t* text) { return *this << std::u16string_view(text ? text : u""); }
  LogMessage& operator<<(const std::filesystem::path& path);
  LogMessage& operator<<(char c) { record_.text.push_back(c); return *this; }
  LogMessage& operator<<(bool value) { record_.text.append(value ? "1" : "0"); return *this; }
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  LogMessage& operator<<(T value) {
    record_.text.append(std::to_string(value));
    return *this;
  }

 private:
  LogRecord record_;
  std::string error_text_;
  bool has_error_text_ = false;
};

}  // namespace corupdater

#define TLOG(severity, function) ::corupdater::LogMessage(::corupdater::LOG_##severity, function, __LINE__)
// Appends " - " + the text of the thread's last system error, read when the
// statement starts.
#define TPLOG(severity, function) \
  ::corupdater::LogMessage(::corupdater::LOG_##severity, function, __LINE__, ::corupdater::LastSystemErrorText())
