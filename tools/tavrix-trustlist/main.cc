// tavrix-trustlist: makes and signs the trust list a setup module carries
// ("TRUSTED.JSON" and "SIGNATURE.DAT"), and checks a module's list.
//
//   tavrix-trustlist make [--no-pub-key] --out FILE CERT...
//   tavrix-trustlist sign --key KEY --index N --out FILE LIST
//   tavrix-trustlist check MODULE
//   tavrix-trustlist verify MODULE
//   tavrix-trustlist authenticode MODULE [--roots PEM]   (authenticode_report.h)
//
// Exit codes: 0 done; 1 "check"/"verify" refused the module (one line on
// standard error says why); 2 bad usage or bad input, with one line on
// standard error.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authenticode_report.h"
#include "base/base64.h"
#include "base/file_util.h"
#include "base/json.h"
#include "pipeline/module_verifier.h"
#include "pipeline/signature_verifier.h"
#include "pipeline/trust_verifier.h"
#include "platform/digest.h"
#include "platform/posix/openssl_scoped.h"
#include "support/logging.h"
#include "verification_keys.h"

namespace {

// Exit codes returned by main. In this file, kExitRefused comes only from Refused, and kExitError
// comes only from Fail and UsageError.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitError = 2;

// Printed on standard output for --help, -h or help. The test looks for the "usage:
// tavrix-trustlist make" prefix, and the descriptions of make and sign must match what Make and
// Sign actually write.
constexpr char kUsage[] =
    "usage: tavrix-trustlist make [--no-pub-key] --out FILE CERT...\n"
    "       tavrix-trustlist sign --key KEY --index N --out FILE LIST\n"
    "       tavrix-trustlist check MODULE\n"
    "       tavrix-trustlist verify MODULE\n"
    "       tavrix-trustlist authenticode MODULE [--roots PEM]\n"
    "\n"
    "A setup module carries the list of the maker's code-signing certificates\n"
    "(resource TRUSTED_JSON/TRUSTED.JSON) and a signature over it (resource\n"
    "SIGNATURE_DAT/SIGNATURE.DAT) made with one of the ten trust-list keys built\n"
    "into the installer. The installer runs a module only when the signature\n"
    "verifies and the module is Authenticode-signed by a listed certificate.\n"
    "\n"
    "  make     write the trust list of the certificates (PEM or DER files):\n"
    "           \"id\" is the Base64 of the serial number's DER content, \"pub_key\"\n"
    "           the SHA-256 (hex) of the public key bits\n"
    "  sign     write SIGNATURE.DAT for LIST: key index N (0..9) as two bytes,\n"
    "           little-endian, then the RSA PKCS#1 v1.5 SHA-1 signature of\n"
    "           LIST's exact bytes, made with the private key KEY (PEM)\n"
    "  check    verify MODULE's list against this build's key table and print\n"
    "           its entries (serial and key digest, hexadecimal)\n"
    "  verify   run the installer's whole module verification on MODULE\n"
    "  authenticode\n"
    "           print each Authenticode signature of MODULE by index: digest\n"
    "           algorithm, signed and recomputed image digest, signer subject and\n"
    "           serial, timestamp, and the installer's verdict against this\n"
    "           build's code-signing roots (or the certificates of --roots PEM)\n"
    "\n"
    "  --no-pub-key  leave \"pub_key\" out (the serial number alone is matched)\n"
    "  --out FILE    where to write\n"
    "\n"
    "Exit codes: 0 done, 1 module refused (check, verify, authenticode), 2 bad\n"
    "usage or input.\n";

// Writes exactly one prefixed line to standard error and returns kExitError, so callers can write
// "return Fail(...)". The tests count newlines in the output, so a message must not contain its
// own line break.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrix-trustlist: %s\n", message.c_str());
  return kExitError;
}

// Like Fail, but it points the user at --help. It is used for malformed command lines; Fail is
// used for unreadable or invalid files.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tavrix-trustlist: %s (see tavrix-trustlist --help)\n", message.c_str());
  return kExitError;
}

using platform::OsslPtr;

// Emits two uppercase digits per byte, high nibble first, so the bytes 0x00 0x8F give "008F".
// Empty input gives an empty string. Iterating as unsigned char keeps byte >> 4 within 0..15 for
// bytes above 0x7F.
std::string UpperHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

// Tries PEM first and falls back to DER on the same bytes, so either format works without a flag.
// It returns null when neither parses. If the BIO cannot be made, PEM is skipped but DER is still
// tried.
OsslPtr<X509> ReadCertificate(const std::string& bytes) {
  OsslPtr<BIO> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  OsslPtr<X509> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (cert) return cert;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
  return cert;
}

// The serial number's DER INTEGER content (sign byte included).
std::optional<std::string> SerialContent(X509* cert) {
  ASN1_INTEGER* serial = X509_get_serialNumber(cert);
  // With a null output pointer, i2d_ASN1_INTEGER only returns the encoded length. The second call
  // below writes into der and advances p.
  int length = serial ? i2d_ASN1_INTEGER(serial, nullptr) : 0;
  // Two bytes or fewer would be a tag and a length with no content, so such a serial gives no
  // entry.
  if (length <= 2) return std::nullopt;
  std::string der(static_cast<size_t>(length), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_ASN1_INTEGER(serial, &p);
  // Skip the tag and the (short or long form) length.
  size_t header = 2;
  // In short form this byte is the content length and the header stays 2. In long form its low
  // seven bits count the length bytes that follow, so 0x81 makes a header of 3.
  unsigned char first_length = static_cast<unsigned char>(der[1]);
  if (first_length & 0x80) header += first_length & 0x7F;
  // Refuses a header that would cover the whole encoding, so the substr below is never empty and
  // never throws.
  if (header >= der.size()) return std::nullopt;
  // The sign byte stays in the result. For example, serial 0x8F01 encodes as 02 03 00 8F 01, and
  // the result is the three bytes 00 8F 01.
  return der.substr(header);
}

// Options and certificate paths may come in any order. Any unreadable or unparsable certificate
// returns before the write, so the output is written only when every certificate gives an entry.
int Make(const std::vector<std::string>& args) {
  bool with_key = true;
  std::string out;
  std::vector<std::string> certs;
  // A trailing "--out" with no value fails the bounds test and is reported as an unknown option. A
  // repeated --out keeps the last value.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-pub-key") {
      with_key = false;
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("unknown option " + args[i]);
    } else {
      certs.push_back(args[i]);
    }
  }
  // Checked only after the loop, which is why argument order does not matter.
  if (out.empty() || certs.empty()) return UsageError("make needs --out and at least one certificate");
  base::Json list = base::Json::array();
  for (const std::string& path : certs) {
    std::string bytes;
    if (!base::ReadFileToString(path, &bytes)) return Fail("cannot read " + path);
    OsslPtr<X509> cert = ReadCertificate(bytes);
    if (!cert) return Fail(path + " is not a certificate (PEM or DER)");
    std::optional<std::string> serial = SerialContent(cert.get());
    // Gets the key bits of the subject public key, without the algorithm identifier. Only these
    // bits are hashed into pub_key.
    const ASN1_BIT_STRING* key_bits = X509_get0_pubkey_bitstr(cert.get());
    if (!serial || !key_bits) return Fail(path + ": no serial number or public key");
    // The id is Base64 of SerialContent's bytes with the sign byte included, so the same serial
    // always gives the same id.
    base::Json entry = {{"id", base::Base64Encode(*serial)}};
    if (with_key) {
      // ASN1_STRING data carries an explicit length and is not NUL-terminated, so the string is
      // built from pointer plus length.
      std::string bits(reinterpret_cast<const char*>(ASN1_STRING_get0_data(key_bits)),
                       static_cast<size_t>(ASN1_STRING_length(key_bits)));
      entry["pub_key"] = platform::SHA256HexDigest(bits);
    }
    list.push_back(std::move(entry));
  }
  // Entries keep the order of the certificate arguments, and duplicates are kept. The file's shape
  // is {"trusted_info":{"certificates":[...]}}.
  base::Json root = {{"trusted_info", {{"certificates", std::move(list)}}}};
  // Sign signs the file's exact bytes, including this trailing newline. Any reformatting after
  // signing therefore invalidates the signature.
  if (!base::WriteFileAtomically(out, base::WriteJsonPretty(root) + "\n")) return Fail("cannot write " + out);
  return kExitOk;
}

// Takes exactly one list path, which may come before, between or after the options. A second path
// is a usage error.
int Sign(const std::vector<std::string>& args) {
  std::string key_path, out, index_text, list_path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key" && i + 1 < args.size()) {
      key_path = args[++i];
    } else if (args[i] == "--index" && i + 1 < args.size()) {
      index_text = args[++i];
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("unknown option " + args[i]);
    } else if (list_path.empty()) {
      list_path = args[i];
    } else {
      return UsageError("sign takes one list");
    }
  }
  if (key_path.empty() || out.empty() || index_text.empty() || list_path.empty()) {
    return UsageError("sign needs --key, --index, --out and a list");
  }
  // Only a single digit passes, so "10", "-1" and "07" are refused and index is always 0..9.
  if (index_text.size() != 1 || index_text[0] < '0' || index_text[0] > '9') {
    return Fail("--index must be a key index from 0 to 9, not " + index_text);
  }
  const size_t index = static_cast<size_t>(index_text[0] - '0');
  std::string list, key_text;
  if (!base::ReadFileToString(list_path, &list)) return Fail("cannot read " + list_path);
  // An empty list is refused before the key file is even read.
  if (list.empty()) return Fail(list_path + " is empty");
  if (!base::ReadFileToString(key_path, &key_text)) return Fail("cannot read " + key_path);
  OsslPtr<BIO> bio(BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size())));
  OsslPtr<EVP_PKEY> key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // A non-RSA key, or a PEM that holds no private key (a certificate, say), ends here with exit
  // code 2.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    return Fail(key_path + " is not an RSA private key (PEM)");

  OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // The first EVP_DigestSign call has a null buffer, so it only reports the maximum signature
  // size. The second call writes the signature and sets length to the real size, which is why the
  // resize follows.
  size_t length = 0;
  // With an RSA key and no padding set, EVP_DigestSign uses PKCS#1 v1.5 over a SHA-1 digest, which
  // is what the usage text promises.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(list.data()), list.size()) !=
          1) {
    return Fail("cannot sign with " + key_path);
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(list.data()), list.size()) != 1) {
    return Fail("cannot sign with " + key_path);
  }
  signature.resize(length);

  // Say so when the installers of this build would not accept the list.
  std::optional<std::string> built_in = install_util::GetTrustListKey(index);
  SignatureVerifier check;
  if (!built_in || !check.Verify(signature, *built_in, list)) {
    std::fprintf(stderr,
                 "tavrix-trustlist: warning: %s is not trust-list key %zu of this build; installers built with "
                 "this build's keys refuse the list\n",
                 key_path.c_str(), index);
  }
  // The layout is the index low byte, then the high byte (always 0, since index is at most 9),
  // then the signature. Index 3 gives 03 00 followed by the signature bytes.
  std::string data;
  data.push_back(static_cast<char>(index & 0xFF));
  data.push_back(static_cast<char>(index >> 8));
  data += signature;
  if (!base::WriteFileAtomically(out, data)) return Fail("cannot write " + out);
  return kExitOk;
}

// Keeps the ERROR lines of the installer's own code, so a refusal can be
// told in one line.
class ErrorLines : public corupdater::Logger {
 public:
  // The vector is shared with Check, which still reads it after SetLogger(nullptr) has released
  // this logger.
  explicit ErrorLines(std::shared_ptr<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
  void Emit(const corupdater::LogRecord& record) override {
    // Keeps only LOG_ERROR records, in the order they were emitted. Other severities are dropped.
    if (record.severity == corupdater::LOG_ERROR) lines_->push_back(record.text);
  }

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
};

// The first ERROR line without the system error text its statement
// appends (" - <code>, <text>"), which says nothing about the module.
int Refused(const std::vector<std::string>& errors, const std::string& fallback) {
  // Reports only the first error. The fallback is used when verification failed without logging
  // any error.
  std::string line = errors.empty() ? fallback : errors.front();
  size_t appended = line.rfind(" - ");
  // Looks at the last " - " and cuts only when a digit follows it. "Cannot open - 2, No such file"
  // becomes "Cannot open", while a " - " followed by a letter is left alone.
  if (appended != std::string::npos && appended + 3 < line.size() && line[appended + 3] >= '0' &&
      line[appended + 3] <= '9') {
    line.resize(appended);
  }
  std::fprintf(stderr, "tavrix-trustlist: %s\n", line.c_str());
  return kExitRefused;
}

int Check(const std::vector<std::string>& args, bool whole) {
  // Exactly one argument, not starting with '-', is accepted. Two paths or an option are usage
  // errors.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    return UsageError(std::string(whole ? "verify" : "check") + " takes one module");
  }
  base::FilePath module = std::filesystem::absolute(args[0]);
  if (!base::PathExists(module)) return Fail("no such file: " + args[0]);
  auto errors = std::make_shared<std::vector<std::string>>();
  // The logger is installed before any install_util call and reset in both branches before
  // anything is printed. The collected errors therefore belong to this module alone.
  corupdater::SetLogger(std::make_unique<ErrorLines>(errors));
  if (whole) {
    bool verified = install_util::VerifyModuleFile(module);
    corupdater::SetLogger(nullptr);
    if (!verified) return Refused(*errors, "module refused");
    std::printf("verified\n");
    return kExitOk;
  }
  std::string json = install_util::TavrixTrustVerifier::GetTrustJsonFromModule(module);
  std::map<std::string, std::string> trusted;
  // An empty resource short-circuits, so GetTrustedFiles is not called. Either failure is a
  // refusal (exit 1), not bad input.
  bool parsed = !json.empty() && install_util::TavrixTrustVerifierBase::GetTrustedFiles(json, &trusted);
  corupdater::SetLogger(nullptr);
  if (!parsed) return Refused(*errors, "no valid trust list");
  // std::map orders the lines by serial bytes. An entry with an empty digest, as "make
  // --no-pub-key" writes, prints "-" in the digest column.
  for (const auto& [serial, digest] : trusted) {
    std::printf("%s %s\n", UpperHex(serial).c_str(), digest.empty() ? "-" : UpperHex(digest).c_str());
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument selects the command and is removed, so each handler sees only its own
  // arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    // The test-key note appears only in builds where kTestMaterial is set.
    if (verification_keys::kTestMaterial) std::fputs("\nThis build uses the TEST-ONLY trust-list keys.\n", stdout);
    return kExitOk;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "make") return Make(args);
  if (command == "sign") return Sign(args);
  if (command == "check") return Check(args, /*whole=*/false);
  if (command == "verify") return Check(args, /*whole=*/true);
  if (command == "authenticode") return trustlist_tool::AuthenticodeReport(args);
  return UsageError("unknown command " + command);
}
