// Arbitrary bytes as an executable: the dummy-certificate reader and the
// tag editor of the download server.
//
// Checks, aborting on a mismatch:
// - the reader never reads outside the bytes (the sanitizers watch) and
//   gives the same text twice;
// - when the editor accepts the file, writing a tag gives a file whose
//   tag, as the reader sees it, is exactly that text, and removing it gives
//   a file the reader finds no tag in;
// - removing then setting again is stable: the second removal gives the
//   same bytes as the first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/tag.h"
#include "config/tag_writer.h"

namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "tag_fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  const std::string first = install_util::ExtractTagFromFakeCertificateData(input, "fuzz.exe");
  Check(first == install_util::ExtractTagFromFakeCertificateData(input, "fuzz.exe"), "reader not deterministic");
  (void)install_util::IsTagCarrierCertificate(input);

  std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (!install_util::CheckSignedImage(file, &error)) return 0;

  std::optional<std::string> tagged = install_util::SetDummyCertificateTag(file, "a=1&b=2", &error);
  if (!tagged) return 0;
  Check(install_util::ExtractTagFromFakeCertificateData(Bytes(*tagged), "tagged.exe") == "a=1&b=2",
        "a written tag does not read back");
  std::optional<std::string> removed = install_util::RemoveDummyCertificateTag(*tagged, &error);
  Check(removed.has_value(), "a tagged file cannot be untagged");
  Check(install_util::ExtractTagFromFakeCertificateData(Bytes(*removed), "removed.exe").empty(),
        "a removed tag still reads");
  std::optional<std::string> again = install_util::SetDummyCertificateTag(*removed, "x", &error);
  Check(again.has_value(), "an untagged file cannot be tagged again");
  std::optional<std::string> removed_again = install_util::RemoveDummyCertificateTag(*again, &error);
  Check(removed_again.has_value() && *removed_again == *removed, "removal is not stable");
  return 0;
}
