// Arbitrary bytes through the PE reader: headers, data directories, the
// resource tree (by integer id, by name, first entry, every language
// choice), the certificate table and the version resource parser.
//
// Seeds (fuzz/corpus/pe_version): PE32 and PE32+ files linked by the
// mingw-w64 tools from tests/data/pe/versioned.rc and unversioned.rc, and
// from a version resource written as raw words with a file date (the
// RawVersionScript of tests/support/pe_fixtures.h), with the recipe of
// tavrix_test::BuildExecutable (windres, as entry.s, ld -e _start).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  // The version parser alone, on the raw bytes.
  (void)installer::ParseVersionResource(file);
  (void)installer::ReadFixedFileInfo(file);

  std::optional<installer::PeImage> image = installer::PeImage::Parse(file);
  if (!image) return 0;
  (void)image->CertificateTable();
  for (size_t i = 0; i < 17; ++i) {
    if (auto entry = image->GetDataDirectory(i)) (void)image->ReadAtRva(entry->address, entry->size);
  }
  (void)image->FindResource(u"TRUSTED_JSON", u"TRUSTED.JSON");
  (void)image->FindResource(u"SIGNATURE_DAT", u"signature.dat");
  (void)image->FindResource(installer::kResourceTypeRcData, 101, 0x409);
  (void)image->FindFirstResource(u"BIN");
  if (auto version = image->FindFirstResource(installer::kResourceTypeVersion)) {
    (void)installer::ParseVersionResource(*version);
  }
  return 0;
}
