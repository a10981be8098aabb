// Arbitrary bytes as an executable: the legacy tag reader (the two-step
// query) and the legacy block editor.
//
// Checks, aborting on a mismatch:
// - the reader never reads outside the bytes (the sanitizers watch); the
//   size it asks for is the text length + 1, a buffer of exactly the text
//   length is refused, and a buffer of the asked size gets the text;
// - when the editor accepts the file, a written block reads back exactly,
//   and a removed block is gone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/tag.h"
#include "config/tag_writer.h"

namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "legacy_tag_fuzzer: %s\n", what);
    std::abort();
  }
}

// The text the reader finds, or nullopt when it finds no block.
std::optional<std::string> Query(std::span<const uint8_t> file) {
  size_t needed = 0;
  Check(!install_util::QueryLegacyTag(file, nullptr, &needed), "a query without a buffer succeeded");
  if (needed == 0) return std::nullopt;
  size_t size = needed - 1;
  std::vector<char> small(size);
  Check(!install_util::QueryLegacyTag(file, small.data(), &size) && size == needed, "a short buffer was accepted");
  std::vector<char> buffer(needed);
  size = buffer.size();
  Check(install_util::QueryLegacyTag(file, buffer.data(), &size), "a buffer of the asked size was refused");
  Check(size == needed - 1 && buffer[size] == '\0', "the text length does not match the asked size");
  return std::string(buffer.data(), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  (void)Query(input);

  std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<std::string> tagged = install_util::SetLegacyTag(file, "legacy=1", &error);
  if (!tagged) return 0;
  Check(Query(Bytes(*tagged)) == std::optional<std::string>("legacy=1"), "a written block does not read back");
  std::optional<std::string> removed = install_util::RemoveLegacyTag(*tagged, &error);
  Check(removed.has_value(), "a written block cannot be removed");
  Check(!Query(Bytes(*removed)).has_value(), "a removed block still reads");
  return 0;
}
