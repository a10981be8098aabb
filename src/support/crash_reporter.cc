#include "support/crash_reporter.h"

#include <atomic>

#include "build_config.h"
#include "platform/random.h"
#include "support/logging.h"
#include "support/user_id.h"

namespace upload_file_minicrashpad {
namespace {

std::atomic<ScopedCrashReporter*> g_reporter{nullptr};

// The user id as a GUID; all zeros (and a warning) when it does not parse.
base::Guid ClientIdFromUserId() {
  std::string uid = corupdater::GetUserId();
  if (!uid.empty() && uid.front() != '{') uid = "{" + uid + "}";
  if (std::optional<base::Guid> guid = base::ParseGuid(uid)) return *guid;
  TLOG(WARNING, "crashpad::ScopedCrashReporter::Impl::Impl") << "uid not found, use empty";
  return base::Guid();
}

}  // namespace

std::string GuidToReportText(const base::Guid& guid) {
  std::string text = base::GuidToString(guid);  // braced form
  return text.size() == 38 ? text.substr(1, 36) : text;
}

ScopedCrashReporter::ScopedCrashReporter() {
  client_id_ = ClientIdFromUserId();
  report_id_ = platform::GenerateGuid().value_or(base::Guid());
  SetParam("uid", GuidToReportText(client_id_));
  SetParam("report_id", GuidToReportText(report_id_));
  SetParam("ver", TAVRIX_PRODUCT_VERSION);
  SetParam("plat", "Win32");
  SetParam("prod", "Tavrix");
  SetParam("gzip_enabled", "true");
  g_reporter.store(this);
}

ScopedCrashReporter::~ScopedCrashReporter() {
  ScopedCrashReporter* expected = this;
  g_reporter.compare_exchange_strong(expected, nullptr);
}

ScopedCrashReporter* ScopedCrashReporter::Get() { return g_reporter.load(); }

void ScopedCrashReporter::SetParam(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return;
  params_[key] = value;
}

}  // namespace upload_file_minicrashpad
