#include "authenticode_report.h"

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/authenticode.h"
#include "platform/posix/openssl_scoped.h"

namespace trustlist_tool {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitError = 2;

using platform::OsslPtr;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrix-trustlist: %s\n", message.c_str());
  return kExitError;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Digests as osslsigncode prints them: upper-case hex.
std::string UpperHex(std::string_view bytes) { return Upper(base::LowerHex(bytes.data(), bytes.size())); }

// "SHA256" for the OID of SHA-256; the OID itself for one OpenSSL does not
// name.
std::string DigestName(const std::string& oid) {
  const int nid = OBJ_txt2nid(oid.c_str());
  const char* name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
  return name ? Upper(name) : oid;
}

void PrintSigner(const platform::CertificateInfo& signer) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(signer.der.data());
  OsslPtr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(signer.der.size())));
  if (!cert) {
    std::printf("  signer:           (unreadable certificate)\n");
    return;
  }
  char subject[512] = {};
  X509_NAME_oneline(X509_get_subject_name(cert.get()), subject, sizeof(subject));
  std::printf("  signer:           %s\n", subject);
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert.get()), nullptr);
  char* hex = serial ? BN_bn2hex(serial) : nullptr;
  std::printf("  serial:           %s\n", hex ? hex : "?");
  OPENSSL_free(hex);
  BN_free(serial);
}

std::string FormatTime(int64_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm parts = {};
  char text[32] = {};
  if (!gmtime_r(&time, &parts) || std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

void PrintDetails(const platform::SignatureDetails& details) {
  std::printf("  digest algorithm: %s\n", DigestName(details.digest_oid).c_str());
  std::printf("  signed digest:    %s\n", UpperHex(details.signed_image_digest).c_str());
  if (details.computed_image_digest.empty()) {
    std::printf("  image digest:     -\n");
    std::printf("  image hash:       not computed\n");
  } else {
    std::printf("  image digest:     %s\n", UpperHex(details.computed_image_digest).c_str());
    std::printf("  image hash:       %s\n",
                details.computed_image_digest == details.signed_image_digest ? "matches" : "differs");
  }
  if (details.signer) {
    PrintSigner(*details.signer);
  } else {
    std::printf("  signer:           (not among the signature's certificates)\n");
  }
  if (details.timestamp) {
    std::printf("  timestamp:        %s\n", FormatTime(*details.timestamp).c_str());
  } else {
    std::printf("  timestamp:        %s\n", details.timestamp_count == 0 ? "none" : "not valid");
  }
}

}  // namespace

int AuthenticodeReport(const std::vector<std::string>& args) {
  std::string module_arg, roots_path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--roots" && i + 1 < args.size()) {
      roots_path = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Fail("unknown option " + args[i] + " (see tavrix-trustlist --help)");
    } else if (module_arg.empty()) {
      module_arg = args[i];
    } else {
      return Fail("authenticode takes one module (see tavrix-trustlist --help)");
    }
  }
  if (module_arg.empty()) return Fail("authenticode takes one module (see tavrix-trustlist --help)");
  const base::FilePath module = std::filesystem::absolute(module_arg);
  if (!base::PathExists(module)) return Fail("no such file: " + module_arg);

  platform::AuthenticodeVerifier verifier;
  if (!roots_path.empty()) {
    std::string pem;
    if (!base::ReadFileToString(roots_path, &pem)) return Fail("cannot read " + roots_path);
    if (!verifier.UseRoots(pem)) return Fail(roots_path + " holds no PEM certificate");
  }
  // The installer's settings: the whole chain, revocation included.
  platform::AuthenticodeSettings settings;
  settings.revocation_check_chain = true;

  std::printf("module: %s\n", module.string().c_str());
  const platform::TrustResult first = verifier.Verify(module, 0, settings);
  std::optional<platform::SignatureDetails> primary = verifier.Details(0);
  if (!primary) {
    std::printf("no signature: %s\n", platform::TrustResultName(first).c_str());
    return kExitRefused;
  }
  const uint32_t nested = verifier.secondary_signature_count();
  bool all_verified = true;
  for (uint32_t index = 0; index <= nested; ++index) {
    const platform::TrustResult verdict = index == 0 ? first : verifier.Verify(module, index, settings);
    std::printf("signature %u (%s)\n", index, index == 0 ? "primary" : "nested");
    if (std::optional<platform::SignatureDetails> details = verifier.Details(index)) PrintDetails(*details);
    std::printf("  verdict:          %s\n", platform::TrustResultName(verdict).c_str());
    all_verified &= verdict == platform::TrustResult::kSuccess;
  }
  return all_verified ? kExitOk : kExitRefused;
}

}  // namespace trustlist_tool
