/*
 * Stores crash-report uploads and lists them when the server stops. Receive accepts either form
 * parts the HTTP layer already parsed or, when none are given, the raw body, which it gunzips and
 * parses itself. It then collects the text fields, requires a minidump file part, and writes the
 * dump under dir_ while holding lock_. PrintSummary takes the same lock to list the stored reports
 * with their sizes and fields.
 */
#include "crash_reports.h"

#include <cstdio>

#include "platform/gzip.h"

namespace dev_cdn {
namespace {

// Upper bound on the decompressed body: 64 << 20 bytes, that is 64 MiB.
constexpr uint64_t kMaxReportBytes = 64ull << 20;

// The file name a report is stored under: its report id when that is a
// plain id, else its sequence number.
std::string FileNameFor(const std::map<std::string, std::string>& fields, size_t number) {
  auto it = fields.find("report_id");
  // A report id becomes the file name only when it is 1 to 64 characters of digits, uppercase A-F
  // and '-': "1A2B-3C" gives "1A2B-3C.dmp", while "abc" gives "report-<number>.dmp".
  bool plain = it != fields.end() && !it->second.empty() && it->second.size() <= 64;
  if (plain) {
    for (char c : it->second) plain &= (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-';
  }
  return (plain ? it->second : "report-" + std::to_string(number)) + ".dmp";
}

}  // namespace

int CrashReports::Receive(std::vector<upload_file_minicrashpad::MultipartPart> parts, const std::string& content_type,
                          const std::string& received, std::string* answer) {
  if (parts.empty()) {
    const std::string kPrefix = "multipart/form-data; boundary=";
    if (content_type.rfind(kPrefix, 0) != 0) {
      *answer = "not multipart/form-data";
      return 400;
    }
    std::string body = received;
    // 0x1f 0x8b is the gzip magic; a body that does not start with it is parsed as it is.
    if (body.size() >= 2 && body[0] == '\x1f' && body[1] == '\x8b' &&
        !platform::GunzipString(received, kMaxReportBytes, &body)) {
      *answer = "bad gzip body";
      return 400;
    }
    std::optional<std::vector<upload_file_minicrashpad::MultipartPart>> parsed =
        upload_file_minicrashpad::ParseMultipartFormData(body, content_type.substr(kPrefix.size()));
    if (!parsed) {
      *answer = "bad multipart body";
      return 400;
    }
    parts = std::move(*parsed);
  }
  Report report;
  const std::string* dump = nullptr;
  // Among file parts only upload_file_minidump is kept, the last one if it is repeated; every
  // non-file part becomes a field, and a repeated name keeps its last value.
  for (const auto& part : parts) {
    if (part.is_file && part.name == "upload_file_minidump") {
      dump = &part.data;
    } else if (!part.is_file) {
      report.fields[part.name] = part.data;
    }
  }
  if (!dump) {
    *answer = "no upload_file_minidump part";
    return 400;
  }
  // The lock covers numbering and storing, so the sequence number is the count of stored reports
  // plus one.
  std::lock_guard<std::mutex> hold(lock_);
  report.file = dir_ / FileNameFor(report.fields, reports_.size() + 1);
  report.dump_size = dump->size();
  if (!base::CreateDirectories(dir_) || !base::WriteFileAtomically(report.file, *dump)) {
    *answer = "cannot store the dump";
    return 500;
  }
  reports_.push_back(std::move(report));
  *answer = "ok";
  return 200;
}

void CrashReports::PrintSummary() {
  std::lock_guard<std::mutex> hold(lock_);
  if (reports_.empty()) return;
  std::printf("\n== tavrix-dev-cdn: %zu crash report(s) received\n", reports_.size());
  for (const Report& r : reports_) {
    std::printf("  %s (%zu bytes)\n", r.file.c_str(), r.dump_size);
    std::string fields;
    // Fields print as space-separated key=value pairs in key order, since fields is a std::map.
    for (const auto& [key, value] : r.fields) fields += (fields.empty() ? "" : " ") + key + "=" + value;
    std::printf("    %s\n", fields.c_str());
  }
  std::fflush(stdout);
}

}  // namespace dev_cdn
