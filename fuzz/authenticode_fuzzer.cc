// Arbitrary bytes through the Authenticode verifier, twice per input:
// - as a whole file: PE headers, the certificate table, the SignedData and
//   its nested signatures, the image hash, the signer, timestamps and the
//   chain. Seeds are signed modules (fuzz/corpus/authenticode, made by
//   tests/data/verify/make_fixtures.sh), whose certificate table is outside
//   the hash, so mutations there reach the signer and chain checks;
// - as the contents of the certificate table of a minimal PE32 image, so
//   that the structure walk sees arbitrary DER directly.
// Every result must be an answer: no crash, no read outside the input, no
// hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/authenticode.h"

namespace {

void Put16(std::string* bytes, size_t at, uint16_t value) {
  (*bytes)[at] = static_cast<char>(value & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(value >> 8);
}
void Put32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A PE32 image without sections whose certificate table holds one
// WIN_CERTIFICATE (revision 2.0, PKCS#7) with `blob`.
std::string WrapAsSignature(std::string_view blob) {
  constexpr size_t kPe = 0x40;
  constexpr size_t kOptional = kPe + 4 + 20;
  constexpr size_t kOptionalSize = 0xE0;
  constexpr size_t kHeadersEnd = kOptional + kOptionalSize;
  std::string image(kHeadersEnd, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put32(&image, 0x3C, kPe);
  image.replace(kPe, 4, std::string("PE\0\0", 4));
  Put16(&image, kPe + 4, 0x14C);               // i386
  Put16(&image, kPe + 4 + 16, kOptionalSize);  // SizeOfOptionalHeader
  Put16(&image, kOptional, 0x10B);             // PE32
  Put32(&image, kOptional + 60, kHeadersEnd);  // SizeOfHeaders
  Put32(&image, kOptional + 92, 16);           // NumberOfRvaAndSizes
  size_t table = (image.size() + 7) & ~size_t{7};
  image.resize(table, '\0');
  std::string entry(8, '\0');
  size_t length = 8 + blob.size();
  Put32(&entry, 0, static_cast<uint32_t>(length));
  Put16(&entry, 4, 0x0200);
  Put16(&entry, 6, 0x0002);
  image += entry;
  image.append(blob);
  image.resize((image.size() + 7) & ~size_t{7}, '\0');
  Put32(&image, kOptional + 96 + 4 * 8, static_cast<uint32_t>(table));
  Put32(&image, kOptional + 96 + 4 * 8 + 4, static_cast<uint32_t>(image.size() - table));
  return image;
}

void VerifyAll(platform::AuthenticodeVerifier& verifier, std::string_view image) {
  platform::AuthenticodeSettings settings;
  (void)verifier.VerifyImage(image, 0, settings);
  uint32_t secondary = verifier.secondary_signature_count();
  for (uint32_t index = 1; index <= secondary && index < 4; ++index) (void)verifier.VerifyImage(image, index, settings);
  settings.hash_only = true;
  (void)verifier.VerifyImage(image, 0, settings);
  for (const platform::CertificateInfo& cert : verifier.signer_chain()) (void)cert.serial_number.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::AuthenticodeVerifier verifier;
  VerifyAll(verifier, input);
  VerifyAll(verifier, WrapAsSignature(input));
  return 0;
}
