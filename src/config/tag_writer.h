// Writing, replacing and removing the installer tag of a signed PE file (the
// download server's side of config/tag.h; used by the tavrix-tag tool).
//
// Every edit takes the whole file and returns the whole new file, or nullopt
// and a one-line reason. Only the certificate table changes, together with
// the two header fields that describe it (the certificate directory's size
// and the image checksum): Authenticode leaves exactly these out of the
// signed hash, so a signature that verified before still verifies after.
//
// The signature itself is never re-encoded: the edit splices DER elements
// and rewrites only the length octets of the elements that enclose the
// change (ContentInfo, [0] content, SignedData, [0] certificates), so the
// signer information, nested signatures and timestamps keep their bytes.
//
// Layout written (the certificate table is the last thing in the file):
//
//   WIN_CERTIFICATE header   dwLength (covers everything up to the next
//                            entry), revision, type (kept from the input)
//   ContentInfo              the signature, with its dummy certificates
//   zero padding to 8
//   legacy tag block         optional: "Tact", 16-bit big-endian length,
//                            text, zero padding to 8
//   further entries          kept as they were
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace install_util {

// Both placements store the length in 16 bits.
inline constexpr size_t kMaxTagLength = 0xFFFF;

// Checks that `file` is a PE file with an Authenticode signature the editor
// understands; false and a one-line reason otherwise ("not a PE file ...",
// "truncated ...", "not signed ...", "malformed signature ...").
bool CheckSignedImage(std::string_view file, std::string* error);

// Writes `tag` as the one dummy certificate of the signature: carriers
// already present are removed and the new one takes the place of the first
// of them (or follows the other certificates when there was none).
std::optional<std::string> SetDummyCertificateTag(std::string_view file, std::string_view tag, std::string* error);
// Removes every dummy certificate. A file without one comes back unchanged.
std::optional<std::string> RemoveDummyCertificateTag(std::string_view file, std::string* error);

// Writes `tag` as the legacy block after the signature (replacing an earlier
// block). Only PE32 files carry one: the readers look for it at the PE32
// position of the certificate directory.
std::optional<std::string> SetLegacyTag(std::string_view file, std::string_view tag, std::string* error);
// Removes the legacy block. A file without one comes back unchanged.
std::optional<std::string> RemoveLegacyTag(std::string_view file, std::string* error);

// The general edit behind the dummy-certificate operations: `edit` receives
// the DER elements of the signature's certificates set, in order, and
// returns the new list, which is written as given (no element is checked,
// so tests can build deliberately broken signatures with it).
using CertificateListEdit = std::function<std::vector<std::string>(std::vector<std::string>)>;
std::optional<std::string> EditCertificates(std::string_view file, const CertificateListEdit& edit,
                                            std::string* error);

// A tag carrier holding `tag` (at most kMaxTagLength bytes): a DER X.509
// certificate whose TBSCertificate starts with kDummyCertificatePrefix,
// followed by a fixed RSA public key and four extensions (basic
// constraints, key usage, subject key identifier, and the tag extension
// whose extnValue is the 16-bit big-endian length and the text). Its
// signature is a placeholder: no one verifies a dummy certificate.
// `critical_tag_extension` marks the tag extension critical (the readers
// then ignore it); only tests want that.
std::string BuildDummyCertificate(std::string_view tag, bool critical_tag_extension = false);

// The PE image checksum of `file` (the CheckSum field at `checksum_offset`
// counted as zero).
uint32_t ComputePeChecksum(std::string_view file, size_t checksum_offset);

}  // namespace install_util
