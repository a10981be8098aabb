// The trust verifier of setup modules: the module's own list of the maker's
// signing certificates ("TRUSTED.JSON"), authenticated by a signature
// ("SIGNATURE.DAT") made with one of ten RSA keys built into the installer;
// then every Authenticode signature of the module, whose signer must be on
// that list by serial number and public-key digest.
//
// Resources of the module:
//   type "TRUSTED_JSON",  name "TRUSTED.JSON":  the list, UTF-8 JSON
//   type "SIGNATURE_DAT", name "SIGNATURE.DAT": a 16-bit little-endian key
//       index (0 to 9), then the RSA PKCS#1 v1.5 SHA-1 signature of the
//       whole "TRUSTED.JSON" resource, most significant byte first
//
// The list: {"trusted_info": {"certificates": [{"id": <Base64 of the serial
// number's DER INTEGER content>, "pub_key": <64 hex digits: SHA-256 of the
// public key bits>}, ...]}}; "pub_key" is optional.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "pipeline/module_file.h"

namespace platform {
class Event;
}

namespace install_util {

// The built-in trust-list key `index` (DER SubjectPublicKeyInfo), decoded
// from the build's table; nullopt for an index outside 0 to 9 or an entry
// that does not decode.
std::optional<std::string> GetTrustListKey(size_t index);
inline constexpr size_t kTrustListKeyCount = 10;

class TavrixTrustVerifierBase {
 public:
  // Fills `trusted` (cleared first) from the list's text: serial number
  // bytes -> public-key digest (32 bytes, or empty when the entry has no
  // valid "pub_key"). Elements that are not objects, lack a string "id" or
  // whose "id" is not Base64 are skipped; the first element with a serial
  // wins. False, with one ERROR line, when the text is not JSON or lacks
  // the object "trusted_info" or its array "certificates".
  static bool GetTrustedFiles(std::string_view text, std::map<std::string, std::string>* trusted);

  std::map<std::string, std::string> trusted_certificates;
};

class TavrixTrustVerifier : public TavrixTrustVerifierBase {
 public:
  // A verifier for the list in `trust_json` (GetTrustedFiles; a malformed
  // list leaves it empty, and an empty list verifies nothing). When `stop`
  // (not owned) is signalled, the network waits of the verification end
  // and a signature they were needed for does not verify.
  explicit TavrixTrustVerifier(std::string_view trust_json, const platform::Event* stop = nullptr);

  // The module's trust list as text once its signature verified with the
  // built-in key it names; empty otherwise. Its read path must be absolute.
  static std::string GetTrustJsonFromModule(const ModuleFile& module);

  // The same for a module held in memory, without log lines of its own;
  // `error` tells why the list is empty.
  enum class TrustJsonError { kNone, kNotAModule, kNoSignature, kNoTrustList, kNoKey, kVerifyFailed };
  static std::string ReadTrustJson(std::string_view module, TrustJsonError* error);

  // Logs "Verifying <name>" and checks every Authenticode signature of the
  // module against the list. `is_prevents_net_usage`: no network use (no
  // revocation check).
  bool VerifyModule(const ModuleFile& module, bool is_prevents_net_usage);

 private:
  bool VerifyModuleImpl(const ModuleFile& module, bool is_prevents_net_usage);

  const platform::Event* stop_ = nullptr;
};

}  // namespace install_util
