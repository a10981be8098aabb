// The crash report's encoders fed parameters with every byte, and its
// readers fed arbitrary bytes.
//
// The input is split at 0xFF bytes into alternating keys and values. The
// report stream built from them must read back to the same parameters,
// the hand-off must decode to what was encoded, and the multipart body
// (plain and gzip) must keep every field's name encoded and the framing
// intact. The raw input also goes to the stream reader, the hand-off
// decoder and the multipart reader, which must not misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/gzip.h"
#include "support/crash_report_stream.h"
#include "support/crash_reporter.h"
#include "support/multipart_builder.h"

namespace {

using namespace upload_file_minicrashpad;

std::string ReadAll(HTTPBodyStream* stream) {
  std::string out;
  uint8_t buffer[1000];
  while (true) {
    int64_t n = stream->GetBytesBuffer(buffer, sizeof(buffer));
    if (n < 0) std::abort();
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Readers of outside bytes.
  ParseReportInfoStream(input, std::nullopt);
  ParseReportInfoStream(input, 4096);
  DecodeCrashHandoff(input);
  ParseMultipartFormData(input, "B");

  // Encoders.
  std::map<std::string, std::string> params;
  std::string key;
  bool in_value = false;
  std::string current;
  for (char c : input) {
    if (static_cast<uint8_t>(c) != 0xFF) {
      current.push_back(c);
      continue;
    }
    if (in_value)
      params[key] = current;
    else
      key = current;
    in_value = !in_value;
    current.clear();
  }
  if (in_value) params[key] = current;

  ReportInfo info;
  info.params = params;
  std::optional<ReportInfo> back = ParseReportInfoStream(BuildReportInfoStream(info), std::nullopt);
  if (!back || back->params != params) std::abort();

  CrashHandoff handoff{"/tmp/" + key, current, {}, {}, params};
  std::optional<CrashHandoff> decoded = DecodeCrashHandoff(EncodeCrashHandoff(handoff));
  if (!decoded || decoded->params != params || decoded->upload_url != current) std::abort();

  std::string plain;
  for (bool gzip : {false, true}) {
    MultipartBuilder builder;
    builder.SetBoundaryForTesting("B");
    builder.SetGzipEnabled(gzip);
    for (const auto& [k, v] : params) builder.SetFormData(k, v);
    std::unique_ptr<HTTPBodyStream> body = builder.GetBodyStream();
    std::string bytes = ReadAll(body.get());
    if (gzip) {
      std::string unpacked;
      if (!platform::GunzipString(bytes, 1 << 26, &unpacked) || unpacked != plain) std::abort();
      continue;
    }
    plain = bytes;
    if (plain.substr(0, 5) != "--B\r\n" && !params.empty()) std::abort();
    if (plain.size() < 7 || plain.substr(plain.size() - 7) != "--B--\r\n") std::abort();
    for (const auto& [k, v] : params) {
      const std::string name = EncodeMimeField(k);
      if (name.find_first_of("\r\n\"") != std::string::npos) std::abort();
      if (plain.find("name=\"" + name + "\"\r\n\r\n" + v + "\r\n") == std::string::npos) std::abort();
    }
  }
  return 0;
}
