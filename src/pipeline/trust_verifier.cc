/*
 * Authenticates setup modules in two stages. ReadTrustJson and GetTrustJsonFromModule pull the
 * module's embedded trust list out of its resources and accept it only when the accompanying
 * signature verifies under the built-in key it names. GetTrustedFiles turns that list into a map
 * from serial-number bytes to public-key digest, and the constructor stores it in
 * trusted_certificates. VerifyModuleImpl then walks the module's Authenticode signatures through
 * the platform verifier and matches each signer's leaf certificate against the map, with a SHA-256
 * signer that is on the list ending the search at once.
 */
#include "pipeline/trust_verifier.h"

#include <optional>
#include <utility>

#include "base/base64.h"
#include "base/json.h"
#include "base/pe_image.h"
#include "pipeline/module_verifier.h"
#include "pipeline/signature_verifier.h"
#include "platform/authenticode.h"
#include "platform/digest.h"
#include "platform/mapped_file.h"
#include "support/logging.h"
#include "verification_keys.h"

namespace install_util {
namespace {

constexpr char16_t kSignatureType[] = u"SIGNATURE_DAT";
constexpr char16_t kSignatureName[] = u"SIGNATURE.DAT";
constexpr char16_t kTrustListType[] = u"TRUSTED_JSON";
constexpr char16_t kTrustListName[] = u"TRUSTED.JSON";
constexpr char kSha256WithRsa[] = "1.2.840.113549.1.1.11";
constexpr size_t kKeyIndexSize = 2;
constexpr size_t kPublicKeyDigestSize = 32;
// What the system reports for a C++ exception that leaves a call.
constexpr uint32_t kCppExceptionCode = 0xE06D7363;

// Each byte becomes two digits, high nibble first; for example bytes 0x0A 0xF3 give "0AF3", and
// empty input gives "".
std::string UpperHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// 64 hexadecimal digits (either case) as 32 bytes; empty otherwise.
std::string DigestFromHex(std::string_view hex) {
  // Any length other than 64 characters, or any non-hex character (checked pair by pair), yields
  // an empty string, which callers treat as "no digest".
  if (hex.size() != kPublicKeyDigestSize * 2) return {};
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]);
    int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// What the trust list is matched against, from the signer of a verified
// signature.
struct CertParams {
  std::string serial_number;      // most significant byte first
  bool is_sha256 = false;         // signed with sha256WithRSAEncryption
  std::string public_key_sha256;  // 32 bytes, or empty
};

// Fails only when there is not exactly one signer or the chain lacks an issuer above the leaf. An
// unusable key still returns true, with an empty digest, so the serial alone decides the match
// unless hash-only mode demands a key.
bool ExtractCertParams(const platform::AuthenticodeVerifier& verification, CertParams* params) {
  const std::vector<platform::CertificateInfo>& chain = verification.signer_chain();
  if (verification.signer_count() != 1 || chain.size() < 2) return false;
  const platform::CertificateInfo& leaf = chain.front();
  // The system keeps the serial least significant byte first.
  params->serial_number.assign(leaf.serial_number.rbegin(), leaf.serial_number.rend());
  // Only this exact algorithm identifier counts as SHA-256; every other signature algorithm is
  // treated as a weaker signer in VerifyModuleImpl.
  params->is_sha256 = leaf.signature_algorithm == kSha256WithRsa;
  params->public_key_sha256.clear();
  if (leaf.public_key_unused_bits != 0) {
    TLOG(ERROR, "install_util::(anonymous namespace)::ExtractCertParams")
        << "Unsupported case: cUnusedBit=" << leaf.public_key_unused_bits;
    // Returns true so the signer can still match by serial; public_key_sha256 was cleared just
    // above and stays empty.
    return true;
  }
  std::string digest = platform::SHA256Digest(leaf.public_key);
  if (digest.size() != kPublicKeyDigestSize) {
    TLOG(ERROR, "install_util::(anonymous namespace)::ExtractCertParams") << "Failed to get public key sha256";
    return true;
  }
  params->public_key_sha256 = std::move(digest);
  return true;
}

}  // namespace

std::optional<std::string> GetTrustListKey(size_t index) {
  // The index comes from the module's own signature bytes, so it is range-checked before the table
  // is read.
  if (index >= verification_keys::kTrustListKeyCount) return std::nullopt;
  return base::Base64Decode(verification_keys::kTrustListKeys[index]);
}

bool TavrixTrustVerifierBase::GetTrustedFiles(std::string_view text, std::map<std::string, std::string>* trusted) {
  static constexpr char kFunction[] = "static install_util::TavrixTrustVerifierBase::GetTrustedFiles";
  // Cleared before parsing so a false return never leaves a previous list in place.
  trusted->clear();
  std::string parse_error;
  std::optional<base::Json> root = base::ParseJson(text, &parse_error);
  if (!root) {
    TLOG(ERROR, kFunction) << "Failed to read json : " << parse_error;
    return false;
  }
  const base::Json* info = nullptr;
  const base::Json* certificates = nullptr;
  if (root->is_object()) {
    auto found = root->find("trusted_info");
    if (found != root->end() && found->is_object()) info = &*found;
  }
  if (info) {
    auto found = info->find("certificates");
    if (found != info->end() && found->is_array()) certificates = &*found;
  }
  if (!certificates) {
    TLOG(ERROR, kFunction) << "Incorrect format of json";
    return false;
  }
  for (const base::Json& element : *certificates) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    // The map key is the decoded serial bytes, most significant first, matching the order
    // ExtractCertParams produces from the certificate.
    std::optional<std::string> serial = base::Base64Decode(id->get_ref<const std::string&>());
    if (!serial) continue;
    std::string digest;
    auto pub_key = element.find("pub_key");
    if (pub_key != element.end() && pub_key->is_string())
      digest = DigestFromHex(pub_key->get_ref<const std::string&>());
    // The first element with a serial wins.
    trusted->emplace(std::move(*serial), std::move(digest));
  }
  return true;
}

// The parse result is ignored: a bad list leaves trusted_certificates empty, and VerifyModuleImpl
// then rejects every module at its first check.
TavrixTrustVerifier::TavrixTrustVerifier(std::string_view trust_json, const platform::Event* stop) : stop_(stop) {
  GetTrustedFiles(trust_json, &trusted_certificates);
}

std::string TavrixTrustVerifier::ReadTrustJson(std::string_view module, TrustJsonError* error) {
  std::optional<installer::PeImage> image = installer::PeImage::Parse(module);
  if (!image) {
    *error = TrustJsonError::kNotAModule;
    return {};
  }
  std::optional<std::string_view> signature =
      image->FindResource(installer::ResourceId(kSignatureType), installer::ResourceId(kSignatureName));
  // At least one byte must follow the two-byte key index, or there is no signature to check.
  if (!signature || signature->size() <= kKeyIndexSize) {
    *error = TrustJsonError::kNoSignature;
    return {};
  }
  std::optional<std::string_view> trust_list =
      image->FindResource(installer::ResourceId(kTrustListType), installer::ResourceId(kTrustListName));
  if (!trust_list || trust_list->empty()) {
    *error = TrustJsonError::kNoTrustList;
    return {};
  }
  // The key index is little-endian: bytes 0x03 0x00 give index 3. GetTrustListKey rejects anything
  // past the table.
  const size_t index =
      static_cast<uint8_t>((*signature)[0]) | (static_cast<size_t>(static_cast<uint8_t>((*signature)[1])) << 8);
  std::optional<std::string> key = GetTrustListKey(index);
  if (!key) {
    *error = TrustJsonError::kNoKey;
    return {};
  }
  SignatureVerifier verifier;
  // The signature covers the whole trust-list resource exactly as embedded, so the bytes returned
  // below are the bytes that were verified.
  if (!verifier.Verify(signature->substr(kKeyIndexSize), *key, *trust_list)) {
    *error = TrustJsonError::kVerifyFailed;
    return {};
  }
  *error = TrustJsonError::kNone;
  return std::string(*trust_list);
}

std::string TavrixTrustVerifier::GetTrustJsonFromModule(const ModuleFile& file) {
  static constexpr char kFunction[] = "static install_util::TavrixTrustVerifier::GetTrustJsonFromModule";
  // Only an absolute path names one file whatever the current directory.
  if (!file.read_path.is_absolute()) {
    TPLOG(ERROR, kFunction) << "Attempting to GetTrustJsonFromModule at an invalid path: " << file.name;
    return {};
  }
  // The module is read as data: mapped, never run. The mapping is released
  // when this function returns, whatever the outcome.
  platform::MappedFile module;
  // Starts as kNotAModule so that a file that fails to map is logged as a load failure without
  // ReadTrustJson being called.
  TrustJsonError error = TrustJsonError::kNotAModule;
  std::string json;
  if (module.Open(file.read_path)) json = ReadTrustJson(module.bytes(), &error);
  switch (error) {
    case TrustJsonError::kNone:
      break;
    case TrustJsonError::kNotAModule:
      TPLOG(ERROR, kFunction) << "Failed to load module for GetTrustJsonFromModule: " << file.name;
      break;
    case TrustJsonError::kNoSignature:
      TPLOG(ERROR, kFunction) << "Cannot find resource "
                              << "SIGNATURE_DAT";
      break;
    case TrustJsonError::kNoTrustList:
      TPLOG(ERROR, kFunction) << "Cannot find resource "
                              << "TRUSTED_JSON";
      break;
    case TrustJsonError::kNoKey:
      TPLOG(ERROR, kFunction) << "Cannot find key";
      break;
    case TrustJsonError::kVerifyFailed:
      TPLOG(ERROR, kFunction) << "Verify error";
      break;
  }
  return json;
}

bool TavrixTrustVerifier::VerifyModule(const ModuleFile& module, bool is_prevents_net_usage) {
  TLOG(INFO, "install_util::TavrixTrustVerifier::VerifyModule") << "Verifying " << module.name;
  return VerifyModuleImpl(module, is_prevents_net_usage);
}

bool TavrixTrustVerifier::VerifyModuleImpl(const ModuleFile& module, bool is_prevents_net_usage) {
  static constexpr char kFunction[] = "install_util::TavrixTrustVerifier::VerifyModuleImpl";
  if (trusted_certificates.empty()) return false;

  platform::AuthenticodeSettings settings;
  // Either the network is kept out entirely (cache only) or the chain is checked for revocation;
  // the two modes are never combined.
  if (is_prevents_net_usage) {
    settings.cache_only_url_retrieval = true;
  } else {
    settings.revocation_check_chain = true;
  }
  settings.stop = stop_;
  platform::AuthenticodeVerifier verification;
  bool verified = false;
  bool sha256_failed = false;
  uint32_t secondary_signatures = 0;

  // Round 0 is the primary signature; its count of secondary signatures sets how many more rounds
  // follow. With 2 secondaries the indices are 0, 1 and 2, and the loop stops after 2 because 3 >
  // 2.
  for (uint32_t index = 0;; ++index) {
    // Releases the previous round's verification state before the next index is opened.
    verification.Close();
    // One round per signature; `break` ends the round (step 5).
    do {
      platform::TrustResult result;
      try {
        result = verification.Verify(module.read_path, index, settings);
      } catch (...) {
        TPLOG(ERROR, kFunction) << "An attempt to verify " << module.name << " generated an exception "
                                << kCppExceptionCode << ", is_prevents_net_usage = " << (is_prevents_net_usage ? 1 : 0);
        break;
      }
      // Only round 0 sets the count, so an exception there leaves it at 0 and ends the loop after
      // one round.
      if (index == 0) secondary_signatures = verification.secondary_signature_count();
      if (result != platform::TrustResult::kSuccess) {
        if (!ShouldRunExtendedCheck()) break;
        TLOG(WARNING, kFunction) << "Start additional sha256 verification. " << module.name
                                 << " Error code: " << static_cast<int32_t>(result);
        // hash_only stays set for the rest of the loop, so later signatures are also checked in
        // hash-only mode, where the listed key is required.
        settings.hash_only = true;
        result = verification.Verify(module.read_path, index, settings);
        TLOG(INFO, kFunction) << "Extended verification "
                              << (result == platform::TrustResult::kSuccess ? "success. " : "failed. ") << module.name
                              << " Error code: " << static_cast<int32_t>(result);
        if (result != platform::TrustResult::kSuccess) break;
      }
      if (ShouldRunExtendedCheck() && GetWin7UpdateFeature().verify_signer) {
        TLOG(INFO, kFunction) << "Trying to verify the signer of file " << module.name;
        int signer = VerifyFileSigner(module);
        if (signer != 0) {
          TPLOG(ERROR, kFunction) << "Failed to verify signer, error=" << signer;
          break;
        }
        TLOG(INFO, kFunction) << "Signer verified";
      }
      // A failure here, like every break in this block, skips only this signature; the next index
      // is still tried.
      CertParams params;
      if (!ExtractCertParams(verification, &params)) {
        TPLOG(ERROR, kFunction) << "ExtractCertParams failed. " << module.name;
        break;
      }
      // Once a listed-serial SHA-256 signer has been rejected, no weaker signature may verify the
      // module afterwards.
      if (!params.is_sha256 && sha256_failed) break;
      TLOG(INFO, kFunction) << "Certificate's serial number: " << UpperHex(params.serial_number);
      TLOG(INFO, kFunction) << "Certificate's public key: " << UpperHex(params.public_key_sha256);

      bool listed = false;
      // Lookup is by exact serial bytes. The digests are compared only when both the list and the
      // certificate provide one; otherwise the serial alone suffices outside hash-only mode.
      auto entry = trusted_certificates.find(params.serial_number);
      if (entry == trusted_certificates.end()) {
        TPLOG(ERROR, kFunction) << "Can not find sertificate in trusted list. " << module.name;
      } else if (!entry->second.empty() && !params.public_key_sha256.empty() &&
                 entry->second != params.public_key_sha256) {
        TPLOG(ERROR, kFunction) << "Public key is not match. " << module.name;
      } else if (settings.hash_only && (entry->second.empty() || params.public_key_sha256.empty())) {
        // Without a verified chain anyone can make a certificate with a
        // listed serial number; only the key itself identifies the signer.
        TPLOG(ERROR, kFunction) << "Public key is required without a verified chain. " << module.name;
      } else {
        listed = true;
      }
      if (!listed) {
        if (params.is_sha256) {
          TPLOG(ERROR, kFunction) << "SHA256 verification failed. " << module.name;
          // Also withdraws any success an earlier non-SHA-256 signature gave, so the module fails
          // unless a later SHA-256 signer matches.
          sha256_failed = true;
          verified = false;
        }
        break;
      }
      verified = true;
      if (params.is_sha256) {
        TLOG(INFO, kFunction) << "File successfully verified with sha256. " << module.name;
        verification.Close();
        // A listed SHA-256 signer is decisive; the remaining signatures are not examined.
        return true;
      }
    } while (false);
    // Past the last secondary signature; the result rests on whatever `verified` holds from the
    // rounds above.
    if (index + 1 > secondary_signatures) break;
  }
  verification.Close();

  // True only when a non-SHA-256 signer matched and no SHA-256 signer was rejected after it.
  if (verified) {
    TLOG(INFO, kFunction) << "File successfully verified. " << module.name;
    return true;
  }
  TPLOG(ERROR, kFunction) << "KNOWN_ERROR_untrusted_certificate";
  TPLOG(ERROR, kFunction) << "Can not find any trusted certificates. " << module.name;
  // Prints the whole trust list as uppercase hex; an entry without a key shows an empty digest.
  for (const auto& [serial, digest] : trusted_certificates) {
    TPLOG(ERROR, kFunction) << "Trusted JSON serial number: " << UpperHex(serial);
    TPLOG(ERROR, kFunction) << "Trusted JSON public key: " << UpperHex(digest);
  }
  return false;
}

}  // namespace install_util
