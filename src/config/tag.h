// The installer tag: a short text that the download server writes into the
// certificate table of an already signed executable (Authenticode leaves
// that table out of the signed hash), carrying the distribution parameters
// as key=value pairs joined by "&".
//
// Two placements exist; the distribution parameters try them in this order:
//
// 1. Dummy certificates. Extra X.509 certificates in the SignedData of the
//    signature whose TBSCertificate begins with kDummyCertificatePrefix. The
//    extnValue of such a certificate's fourth extension holds a 16-bit
//    big-endian length L and then L bytes of tag text. Several of them are
//    read in certificate order and their texts concatenated.
// 2. The legacy block (PE32 layout only): "Tact", a 16-bit big-endian length
//    L and L bytes of text, right after the signature blob rounded up to
//    8 bytes.
//
// Both readers take any file, however malformed: every read is checked
// against the file's bytes, the work is bounded by the file's size, and a
// failure is an empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/file_util.h"

namespace install_util {

// The first 112 bytes of the TBSCertificate content of a tag carrier:
// version 3, serial number 1, sha1WithRSAEncryption, issuer CN "Unknown
// issuer", validity 2013-01-01 10:00:00Z to 2013-04-01 10:00:00Z, subject
// CN "Dummy certificate".
inline constexpr size_t kDummyCertificatePrefixSize = 112;
extern const uint8_t kDummyCertificatePrefix[kDummyCertificatePrefixSize];

// True when `element` (one DER element of the signature's certificates set)
// is a tag carrier by the readers' own test: its TBSCertificate content
// begins with kDummyCertificatePrefix.
bool IsTagCarrierCertificate(std::span<const uint8_t> element);

// The magic of the legacy tag block.
inline constexpr std::string_view kLegacyTagMagic = "Tact";

// Reads the whole file and returns the texts of its dummy-certificate tags,
// concatenated in certificate order; empty when there is none or on any
// failure. Failures are logged at ERROR (a signed file without dummy
// certificates is not a failure and logs nothing).
std::string ExtractTagFromFakeCertificate(const base::FilePath& path);

// The same search over file contents already in memory; `path` only names
// the file in log lines.
std::string ExtractTagFromFakeCertificateData(std::span<const uint8_t> file, const base::FilePath& path);

// Maps the file and returns the text of its legacy tag block (one trailing
// zero byte of the text removed); empty when there is none or on any
// failure. Logs nothing. Only the pages that hold the headers and the block
// are read.
std::string ReadLegacyTag(const base::FilePath& path);

// The legacy block's text in file contents in memory, queried like the
// system's string queries: with a buffer that is missing or not larger than
// the text, *size receives the size needed (text length + 1) and the result
// is false; otherwise the text and a terminating zero are copied, *size
// receives the text length and the result is true. False with *size 0 when
// the file holds no legacy block.
bool QueryLegacyTag(std::span<const uint8_t> file, char* buffer, size_t* size);

}  // namespace install_util
