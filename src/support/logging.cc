#include "support/logging.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/strings.h"
#include "platform/process.h"

namespace corupdater {
namespace {

// The process's logger slot. Statements complete on any thread while start-up
// may still be installing the logger, so the slot is guarded: emitters share
// it, SetLogger takes it exclusively, and a replaced logger is destroyed only
// after every Emit that was using it has returned.
struct LoggerSlot {
  std::shared_mutex lock;
  std::unique_ptr<Logger> logger;
};

// Created on first use and never destroyed, so statements made by other
// objects' destructors at exit still find a valid (possibly empty) slot.
LoggerSlot& Slot() {
  alignas(LoggerSlot) static unsigned char storage[sizeof(LoggerSlot)];
  static LoggerSlot* slot = std::construct_at(reinterpret_cast<LoggerSlot*>(storage));
  return *slot;
}

}  // namespace

void SetLogger(std::unique_ptr<Logger> logger) {
  LoggerSlot& slot = Slot();
  std::unique_ptr<Logger> previous;
  {
    std::unique_lock<std::shared_mutex> hold(slot.lock);
    previous = std::exchange(slot.logger, std::move(logger));
  }
  // `previous` is destroyed here, outside the lock: no Emit uses it any more.
}

std::string SystemErrorText(uint32_t code) {
  std::string text = std::to_string(code);
  text.append(", ");
  std::string message = platform::SystemErrorMessage(code);
  if (!message.empty()) {
    text.append(message);
  } else {
    char hex[32];
    std::snprintf(hex, sizeof hex, "unknown error 0x%" PRIx32 "\n", code);
    text.append(hex);
  }
  return text;
}

std::string LastSystemErrorText() {
  return SystemErrorText(static_cast<uint32_t>(platform::GetLastSystemError()));
}

const char* SeverityName(int severity) {
  switch (severity) {
    case LOG_ERROR:
      return "ERROR";
    case LOG_WARNING:
      return "WARNING";
    default:
      return "INFO";
  }
}

LogMessage::LogMessage(int severity, const char* function, int line) {
  record_.severity = severity;
  record_.function = function ? function : "";
  record_.line = line;
  record_.time = base::Time::Now();
  record_.process_id = platform::GetCurrentProcessId();
  record_.thread_id = platform::GetCurrentThreadId();
}

LogMessage::LogMessage(int severity, const char* function, int line, std::string error_text)
    : LogMessage(severity, function, line) {
  error_text_ = std::move(error_text);
  has_error_text_ = true;
}

LogMessage::~LogMessage() {
  // Logging must not disturb the caller's view of the last system error: a
  // statement is often followed by code that still reads it.
  const int saved_error = platform::GetLastSystemError();
  if (has_error_text_) {
    if (!record_.text.empty()) record_.text.append(" - ");
    record_.text.append(error_text_);
  }
  {
    LoggerSlot& slot = Slot();
    std::shared_lock<std::shared_mutex> hold(slot.lock);
    if (slot.logger) slot.logger->Emit(record_);
  }
  platform::SetLastSystemError(saved_error);
}

LogMessage& LogMessage::operator<<(std::u16string_view text) {
  record_.text.append(base::UTF16ToUTF8(text));
  return *this;
}

LogMessage& LogMessage::operator<<(const std::filesystem::path& path) {
  record_.text.append(base::PathToUTF8(path));
  return *this;
}

}  // namespace corupdater
