/*
 * Runs crash reporting in two roles. In the normal process ScopedCrashReporter gathers parameters
 * and encodes a handoff of dump path, upload URL and an as-built report stream. It hands this to
 * the platform crash handler and refreshes it on every later SetParam, while g_reporter makes the
 * live instance reachable through Get. In the helper process RunCrashHelper receives the crash and
 * that handoff, writes the dump with the report stream and fixes it up, then uploads it and
 * deletes it on success. EncodeCrashHandoff and DecodeCrashHandoff must keep the same field order.
 */
#include "support/crash_reporter.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "build_config.h"
#include "platform/crash_handler.h"
#include "platform/dev_override.h"
#include "platform/minidump_writer.h"
#include "platform/random.h"
#include "platform/temp_dir.h"
#include "support/crash_report_stream.h"
#include "support/file_logger.h"
#include "support/http_transport.h"
#include "support/logging.h"
#include "support/multipart_builder.h"
#include "support/user_id.h"

namespace upload_file_minicrashpad {
namespace {

// The form-field name of the dump part; a parameter with this key is skipped so the form never
// holds two parts of this name.
constexpr char kReservedKey[] = "upload_file_minidump";

// Set at the end of construction and cleared only by the same instance's destructor.
std::atomic<ScopedCrashReporter*> g_reporter{nullptr};

// The user id as a GUID; all zeros (and a warning) when it does not parse.
base::Guid ClientIdFromUserId() {
  std::string uid = corupdater::GetUserId();
  // Braces an unbraced id before ParseGuid; an empty id stays empty.
  if (!uid.empty() && uid.front() != '{') uid = "{" + uid + "}";
  if (std::optional<base::Guid> guid = base::ParseGuid(uid)) return *guid;
  TLOG(WARNING, "crashpad::ScopedCrashReporter::Impl::Impl") << "uid not found, use empty";
  return base::Guid();
}

void PutText(std::string* out, std::string_view text) {
  // The same 4-byte little-endian length prefix as the report stream, with no terminator.
  const uint32_t size = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  out->append(text);
}

std::optional<std::string> TakeText(std::string_view* in) {
  if (in->size() < 4) return std::nullopt;
  uint32_t size = 0;
  // Reads the length least significant byte first; the view then advances, so consecutive calls
  // return consecutive fields.
  for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<uint8_t>((*in)[static_cast<size_t>(i)]);
  in->remove_prefix(4);
  // A length longer than the rest fails after the prefix is consumed; the caller then gives up on
  // the whole handoff.
  if (in->size() < size) return std::nullopt;
  std::string text(in->substr(0, size));
  in->remove_prefix(size);
  return text;
}

std::string EscapeQueryValue(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      // Four bytes hold "%XX" and the terminator; a space becomes "%20".
      std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Writes the dump with the report stream and makes its positions absolute.
bool WriteDump(const platform::CrashReceipt& crash, const CrashHandoff& handoff) {
  // Without a temp directory there is no path, so there is no dump and no report.
  if (handoff.dump_path.empty()) return false;
  const ReportInfo info{handoff.report_id, handoff.client_id, handoff.params};
  const std::vector<platform::MinidumpUserStream> streams{{kReportInfoStreamType, BuildReportInfoStream(info)}};
  if (!platform::WriteMinidump(crash, streams, handoff.dump_path)) return false;
  // The expected count is the number of parameters the stream was just built from, so a stream
  // with another count fails the fix-up.
  return FixUpReportInfoStream(handoff.dump_path, static_cast<uint32_t>(handoff.params.size()));
}

}  // namespace

std::string GuidToReportText(const base::Guid& guid) {
  std::string text = base::GuidToString(guid);  // braced form
  // Only the 38-character braced form is stripped; any other text is returned as it is.
  return text.size() == 38 ? text.substr(1, 36) : text;
}

ScopedCrashReporter::ScopedCrashReporter() : ScopedCrashReporter(CrashReporterOptions()) {}

ScopedCrashReporter::ScopedCrashReporter(CrashReporterOptions options) : options_(std::move(options)) {
  if (options_.upload_url.empty()) options_.upload_url = std::string(TAVRIX_ORIGIN_CRASH) + "/submit";
  if (options_.helper_argv.empty()) options_.helper_argv = {"/proc/self/exe", kCrashHelperSwitch};
  client_id_ = ClientIdFromUserId();
  // A failed GUID generation leaves an all-zero report id.
  report_id_ = platform::GenerateGuid().value_or(base::Guid());
  // publishing_ is still false, so these calls fill params_ without handing anything off.
  SetParam("uid", GuidToReportText(client_id_));
  SetParam("report_id", GuidToReportText(report_id_));
  SetParam("ver", TAVRIX_PRODUCT_VERSION);
  SetParam("plat", "Win32");
  SetParam("prod", "Tavrix");
  SetParam("gzip_enabled", "true");
  const std::string temp = platform::GetTempPathString();
  // The temp path string is joined directly with the file name, with nothing inserted between
  // them.
  if (!temp.empty()) dump_path_ = base::FilePath(temp + GuidToReportText(report_id_) + ".dmp");
  // One handoff goes out once all initial parameters and the dump path are set; after this, each
  // SetParam republishes.
  publishing_ = true;
  PublishHandoff();
  platform::CrashHandlerOptions handler;
  handler.helper_argv = options_.helper_argv;
  handler.wait_ms = options_.wait_ms;
  // TAVRIX_DEV_CRASH_HANDLER=off leaves crashes to the system (a debugger
  // or a core file), and lets benchmarks compare a start without it.
  if (platform::GetDevOverride("CRASH_HANDLER") != "off") handler_installed_ = platform::InstallCrashHandler(handler);
  // Get returns this reporter only after the handler setup above is done.
  g_reporter.store(this);
}

ScopedCrashReporter::~ScopedCrashReporter() {
  if (handler_installed_) platform::RemoveCrashHandler();
  ScopedCrashReporter* expected = this;
  // Clears the global only if it still points here, so destroying an older reporter leaves a newer
  // one in place.
  g_reporter.compare_exchange_strong(expected, nullptr);
}

ScopedCrashReporter* ScopedCrashReporter::Get() { return g_reporter.load(); }

void ScopedCrashReporter::SetParam(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return;
  params_[key] = value;
  // The whole parameter map is re-encoded, so the helper gets the latest set.
  if (publishing_) PublishHandoff();
}

void ScopedCrashReporter::PublishHandoff() {
  platform::SetCrashHandoff(EncodeCrashHandoff({dump_path_, options_.upload_url, report_id_, client_id_, params_}));
}

std::string EncodeCrashHandoff(const CrashHandoff& handoff) {
  std::string out;
  PutText(&out, base::PathToUTF8(handoff.dump_path));
  PutText(&out, handoff.upload_url);
  // The report stream goes last, with no length prefix; the decoder treats everything after the
  // two texts as the stream.
  out += BuildReportInfoStream({handoff.report_id, handoff.client_id, handoff.params});
  return out;
}

std::optional<CrashHandoff> DecodeCrashHandoff(std::string_view bytes) {
  std::optional<std::string> dump_path = TakeText(&bytes);
  if (!dump_path) return std::nullopt;
  std::optional<std::string> url = TakeText(&bytes);
  if (!url) return std::nullopt;
  // The remainder must be exactly one as-built stream, because the parser compares its size with
  // the annotations size.
  std::optional<ReportInfo> info = ParseReportInfoStream(bytes, std::nullopt);
  if (!info) return std::nullopt;
  return CrashHandoff{base::FilePath(*dump_path), *url, info->report_id, info->client_id, std::move(info->params)};
}

std::string BuildUploadUrl(const std::string& base_url, const std::map<std::string, std::string>& params) {
  static constexpr std::pair<const char*, const char*> kQuery[] = {
      {"prod", "product"}, {"ver", "version"}, {"guid", "guid"}};
  std::string url = base_url;
  for (const auto& [key, name] : kQuery) {
    auto it = params.find(key);
    if (it == params.end()) continue;
    char pair[128];
    // The first pair uses '?' unless the base already contains one; prod "A b" on a base with no
    // query appends "?product=A%20b". snprintf truncates a pair longer than 127 characters.
    std::snprintf(pair, sizeof(pair), "%c%s=%s", url.find('?') == std::string::npos ? '?' : '&', name,
                  EscapeQueryValue(it->second).c_str());
    url += pair;
  }
  return url;
}

bool SendReport(const std::map<std::string, std::string>& params, const base::FilePath& dump_path,
                const std::string& upload_url) {
  constexpr char kFn[] = "crashpad::ScopedCrashReporter::Impl::SendReport";
  // Without a readable dump nothing is sent and the result is false.
  std::FILE* dump = std::fopen(dump_path.c_str(), "rb");
  if (!dump) return false;
  MultipartBuilder builder;
  builder.SetGzipEnabled(true);
  for (const auto& [key, value] : params) {
    if (key == kReservedKey) {
      TLOG(WARNING, kFn) << "reserved key " << key << ", discarding value " << value;
      continue;
    }
    builder.SetFormData(key, value);
  }
  auto uid = params.find("uid");
  // The file name comes from "uid", or is just ".dmp" when there is no uid.
  builder.SetFileAttachment(kReservedKey, (uid != params.end() ? uid->second : std::string()) + ".dmp", dump,
                            "application/octet-stream");
  bool sent = false;
  {
    HttpTransport transport;
    for (const auto& [name, value] : builder.GetContentHeaders()) transport.SetHeader(name, value);
    transport.SetBodyStream(builder.GetBodyStream());
    transport.SetTimeout(kUploadTimeoutSeconds);
    transport.SetURL(BuildUploadUrl(upload_url, params));
    // Runs synchronously, so the helper waits for the upload or its timeout before exiting.
    sent = transport.ExecuteSynchronously(nullptr);
  }  // the dump file is closed here
  // The dump is deleted only after the transport is gone; a failed upload leaves the file in
  // place.
  if (sent) base::DeleteFile(dump_path);
  return sent;
}

int RunCrashHelper() {
  corupdater::SetLogger(
      std::make_unique<corupdater::FileLogger>(corupdater::GetLogFilePath(), corupdater::kLogMaxSize));
  std::optional<platform::CrashReceipt> crash = platform::ReceiveCrash(platform::kCrashHelperFd);
  // Exit codes: 1 when the crash or the handoff cannot be read, 2 when the dump fails, 3 when the
  // upload fails.
  if (!crash) return 1;
  std::optional<CrashHandoff> handoff = DecodeCrashHandoff(crash->handoff);
  if (!handoff) return 1;
  if (!WriteDump(*crash, *handoff)) return 2;
  return SendReport(handoff->params, handoff->dump_path, handoff->upload_url) ? 0 : 3;
}

}  // namespace upload_file_minicrashpad
