/*
 * Builds the signed setup archives and their index by running external tools through RunTool.
 * openssl issues a code-signing certificate from the TEST-ONLY root, and the trust list naming it
 * is signed with a trust-list key. For each ArchiveSpec, MakeSignedArchive links a one-instruction
 * image carrying the resources and signs it with osslsigncode; the ARM64 patch comes before
 * signing, and the tampered byte and second certificate entry come after. BuildPaddedArchive
 * reuses the material BuildArchives leaves under signing/, so BuildArchives must run first.
 */
#include "stub_archives.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/pe_image.h"
#include "base/strings.h"
#include "base/time.h"
#include "platform/digest.h"
#include "platform/posix/openssl_scoped.h"
#include "platform/process.h"

namespace dev_cdn {
namespace {

// The trust-list key the archives' lists are signed with (any of 0 to 9).
constexpr int kTrustListKeyIndex = 0;
// Marks the byte a tampered archive has changed.
constexpr char kTamperMarker[] = "tamper-here";

// Resource script for windres: each resource takes its bytes from a file in the same folder that
// MakeSignedArchive writes first, all under the neutral language.
constexpr char kRcFile[] =
    "LANGUAGE 0, 0\n"
    "TRUSTED.JSON TRUSTED_JSON \"trusted.json\"\n"
    "LANGUAGE 0, 0\n"
    "SIGNATURE.DAT SIGNATURE_DAT \"signature.dat\"\n"
    "LANGUAGE 0, 0\n"
    "STUB_BEHAVIOUR RCDATA \"behaviour.json\"\n";

// Extensions given to openssl x509 through -extfile: an end-entity certificate limited to code
// signing, with key identifiers tying it to the issuing root.
constexpr char kSigningExtensions[] =
    "basicConstraints=CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=codeSigning\n"
    "subjectKeyIdentifier=hash\n"
    "authorityKeyIdentifier=keyid\n";

// Deleter for unique_ptr<FILE>; unique_ptr never calls it with null, so a failed fopen needs no
// check here.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Serialises a JSON array of {name, wparam} objects; a negative wparam leaves the field out, so
// {"tavrix.lite.close_window", -1} becomes {"name": "tavrix.lite.close_window"}.
std::string Messages(const std::vector<std::pair<const char*, int>>& messages) {
  base::Json list = base::Json::array();
  for (const auto& [name, wparam] : messages) {
    base::Json message = {{"name", name}};
    if (wparam >= 0) message["wparam"] = wparam;
    list.push_back(message);
  }
  return base::WriteJson(list);
}

// The messages a real setup and the browser it starts post during a good run.
std::string SuccessMessages() {
  return Messages({{"tavrix.lite.set_install_progress", 5},
                   {"tavrix.lite.set_install_progress", 7},
                   {"tavrix.lite.set_import_progress", 100},
                   {"tavrix.lite.close_window", -1}});
}

// Eight bytes as 16 hex digits for openssl's -set_serial: one fixed byte, then seven random_device
// draws, each masked to a byte and printed as two digits plus the NUL the three-char buffer holds.
std::string RandomSerialHex() {
  std::random_device device;
  std::string hex = "5a";  // positive, no leading zero byte in DER
  for (int i = 0; i < 7; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned>(device() & 0xFF));
    hex += byte;
  }
  return hex;
}

// Two hex digits per byte, so "5a01" gives 0x5A 0x01; a trailing odd digit is dropped.
std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// SHA-256 of the certificate's public key bits; empty on failure.
std::string PublicKeyDigestHex(const base::FilePath& cert_path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(cert_path.c_str(), "rb"));
  if (!file) return {};
  platform::OsslPtr<X509> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  if (!cert) return {};
  // The digest covers the contents of the subjectPublicKey BIT STRING, not the whole
  // SubjectPublicKeyInfo.
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert.get());
  if (!bits) return {};
  return platform::SHA256HexDigest(
      std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)), ASN1_STRING_length(bits)));
}

// "SIGNATURE.DAT": the key index (16 bits, little-endian) and the RSA
// PKCS#1 v1.5 SHA-1 signature of `data`.
bool SignTrustList(const base::FilePath& key_path, int index, const std::string& data, std::string* out) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(key_path.c_str(), "rb"));
  if (!file) return false;
  platform::OsslPtr<EVP_PKEY> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  platform::OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) return false;
  size_t length = 0;
  // The first call, with a null buffer, only reports the largest signature size; the second writes
  // the signature and may lower length, hence the resize.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) !=
      1)
    return false;
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return false;
  // After trimming, the index goes in front, low byte first: index 3 gives 0x03 0x00 and then the
  // signature.
  signature.resize(length);
  *out = std::string{static_cast<char>(index & 0xFF), static_cast<char>((index >> 8) & 0xFF)} + signature;
  return true;
}

// Appends a copy of the signed image's certificate table (its one entry)
// and grows the table's directory size to cover both.
bool AppendSecondCertificate(std::string* image, std::string* error) {
  std::optional<installer::PeImage> pe = installer::PeImage::Parse(*image);
  std::optional<size_t> entry = pe ? pe->data_directory_offset(installer::kDirectoryCertificate) : std::nullopt;
  std::optional<installer::DataDirectory> table =
      pe ? pe->GetDataDirectory(installer::kDirectoryCertificate) : std::nullopt;
  // Appending copies everything from the table's file offset to the end, so the table must end the
  // file; the sum is widened so it cannot wrap. Example: a table at 0x1200 of 0x800 bytes in a
  // 0x1A00-byte image grows the image to 0x2200 and the recorded size to 0x1000.
  if (!entry || !table || table->address == 0 || uint64_t{table->address} + table->size != image->size()) {
    *error = "the signed archive has no certificate table at its end";
    return false;
  }
  image->append(image->substr(table->address));
  const uint32_t size = table->size * 2;
  // A directory entry holds a 32-bit offset and then a 32-bit size, so the new size goes
  // little-endian four bytes past the entry; nothing is signed again.
  for (int i = 0; i < 4; ++i) (*image)[*entry + 4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return true;
}

bool Write(const base::FilePath& path, const std::string& contents, std::string* error) {
  if (base::WriteFileAtomically(path, contents)) return true;
  *error = "cannot write " + path.string();
  return false;
}

// Index of the set: the keys it was made from and the archives' digests.
std::string KeysFingerprint(const base::FilePath& keys_dir) {
  std::string all;
  // Only the root certificate and the trust-list key list are hashed, and each file's digest is
  // concatenated, not its contents.
  for (const char* name : {"TEST-ONLY-codesign-root.pem", "TEST-ONLY-trustlist-keys.txt"}) {
    std::string contents;
    base::ReadFileToString(keys_dir / name, &contents);
    all += platform::SHA256Digest(contents);
  }
  // Names and behaviours are included too, so editing a spec changes the fingerprint and the set
  // is rebuilt.
  for (const ArchiveSpec& spec : BuiltInArchives()) all += spec.name + spec.behaviour;
  return platform::SHA256HexDigest(all);
}

bool HaveCompleteSet(const base::FilePath& dir, const std::string& fingerprint) {
  std::string index;
  if (!base::ReadFileToString(dir / "archives.json", &index)) return false;
  std::optional<base::Json> json = base::ParseJson(index);
  if (!json || !json->is_object() || json->value("keys", "") != fingerprint) return false;
  // The signing certificate is valid for 30 days: a set older than a week
  // is made again.
  const int64_t created = json->value("created", int64_t{0});
  const int64_t now = base::Time::Now().ToUnixMicroseconds();
  // A week is 604,800,000,000 microseconds. A missing or non-positive created time, or one later
  // than now, also forces a rebuild.
  if (created <= 0 || created > now || now - created > int64_t{7} * 24 * 3600 * 1000000) return false;
  for (const ArchiveSpec& spec : BuiltInArchives()) {
    if (!base::PathExists(dir / (spec.name + ".arc"))) return false;
  }
  return true;
}

// Writes `size` pseudo-random bytes (incompressible, like a real setup's
// payload) to `path`, a block at a time.
bool WritePadding(const base::FilePath& path, uint64_t size, std::string* error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  // Seeded with the size, so the same size always yields the same bytes. The block is 524,288
  // bytes, so a size of 1,000,000 is written as one full block and then 475,712 bytes. A failed
  // fopen skips the loop and ends in the error.
  std::mt19937_64 random(size);
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t left = size; file && left > 0;) {
    for (uint64_t& word : block) word = random();
    const size_t count = static_cast<size_t>(std::min<uint64_t>(left, block.size() * sizeof(uint64_t)));
    if (std::fwrite(block.data(), 1, count, file.get()) != count) break;
    left -= count;
  }
  if (file && std::fflush(file.get()) == 0 && !std::ferror(file.get())) return true;
  *error = "cannot write " + path.string();
  return false;
}

// Builds `spec` in the folder `work` under the signing folder (its
// certificate and key one level up) and returns the signed archive in
// `archive`. With `padding` > 0 the image carries a "PADDING" resource of
// that many bytes, inside the signed range.
bool MakeSignedArchive(const ArchiveSpec& spec, const base::FilePath& work, const std::string& trust_list,
                       const std::string& signature_dat, uint64_t padding, std::string* archive, std::string* error) {
  const base::FilePath log = work.parent_path() / "tools.log";
  std::string rc = kRcFile;
  if (padding > 0) rc += "LANGUAGE 0, 0\nPADDING RCDATA \"padding.bin\"\n";
  if (!base::CreateDirectories(work) || !Write(work / "trusted.json", trust_list, error) ||
      !Write(work / "signature.dat", signature_dat, error) || !Write(work / "behaviour.json", spec.behaviour, error) ||
      !Write(work / "setup.rc", rc, error) || (padding > 0 && !WritePadding(work / "padding.bin", padding, error))) {
    return false;
  }
  // windres resolves the rc file's names in work; ld links the entry.o that BuildArchives
  // assembled in the signing folder, with _start as the entry point.
  if (!RunTool({"i686-w64-mingw32-windres", "--preprocessor=cpp", "setup.rc", "-O", "coff", "-o", "res.o"}, work, log,
               error) ||
      !RunTool({"i686-w64-mingw32-ld", "-e", "_start", "--subsystem", "windows", "../entry.o", "res.o", "-o",
                "unsigned.exe"},
               work, log, error)) {
    return false;
  }
  // The machine type is patched before signing, so the Authenticode signature covers the ARM64
  // header.
  if (spec.foreign_machine) {
    std::string image;
    if (!base::ReadFileToString(work / "unsigned.exe", &image) || image.size() < 0x40) {
      *error = "cannot read " + (work / "unsigned.exe").string();
      return false;
    }
    // e_lfanew, the 32-bit little-endian offset of the PE header, sits at 0x3C; the Machine field
    // follows the four-byte "PE\0\0" signature.
    const uint32_t pe_offset = static_cast<uint8_t>(image[0x3C]) | static_cast<uint8_t>(image[0x3D]) << 8 |
                               static_cast<uint8_t>(image[0x3E]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(image[0x3F])) << 24;
    if (pe_offset + 6 > image.size()) {
      *error = "unexpected PE layout";
      return false;
    }
    image[pe_offset + 4] = 0x64;  // IMAGE_FILE_MACHINE_ARM64 (0xAA64)
    image[pe_offset + 5] = static_cast<char>(0xAA);
    if (!Write(work / "unsigned.exe", image, error)) return false;
  }
  // osslsigncode refuses to overwrite its output: a folder left by an
  // earlier run (an interrupted build, an older layout) is made over.
  std::error_code stale_error;
  std::filesystem::remove(work / "signed.exe", stale_error);
  if (!RunTool({"osslsigncode", "sign", "-certs", "../signer.crt", "-key", "../signer.key", "-h", "sha256", "-in",
                "unsigned.exe", "-out", "signed.exe"},
               work, log, error)) {
    return false;
  }
  if (!base::ReadFileToString(work / "signed.exe", archive)) {
    *error = "cannot read " + (work / "signed.exe").string();
    return false;
  }
  // Changed after signing, so the signed digest no longer matches: the marker's first letter
  // becomes 'T', inside the behaviour resource that the signature covers.
  if (spec.tampered) {
    size_t at = archive->find(kTamperMarker);
    if (at == std::string::npos) {
      *error = "no tamper marker in " + spec.name;
      return false;
    }
    (*archive)[at] = 'T';
  }
  if (padding > 0) {  // the large intermediate files: the archive holds them all
    for (const char* name : {"padding.bin", "res.o", "unsigned.exe", "signed.exe"})
      std::filesystem::remove(work / name, stale_error);
  }
  return true;
}

}  // namespace

// Built once, on the first call, as a function-local static that never changes, so references and
// iterators that callers hold stay valid. The trailing booleans fill tampered, foreign_machine and
// second_certificate in declaration order.
const std::vector<ArchiveSpec>& BuiltInArchives() {
  static const std::vector<ArchiveSpec> archives = [] {
    const std::string messages = SuccessMessages();
    // success carries the tamper marker too, so the tampered archive starts from the same
    // behaviour bytes. init-failure's code is (101 << 24) | 5 = 1,694,498,821.
    return std::vector<ArchiveSpec>{
        {"success", "{\"messages\": " + messages + ", \"note\": \"" + kTamperMarker + "\"}",
         "installs the browser and exits 0"},
        {"tampered", "{\"messages\": " + messages + ", \"note\": \"" + kTamperMarker + "\"}",
         "the success archive with one signed byte changed after signing (fails verification)", true},
        {"exit-7", "{\"exit_code\": 7}", "exits 7 (browser already installed)"},
        {"exit-8", "{\"exit_code\": 8}", "exits 8 (installation folder locked)"},
        {"exit-3", "{\"exit_code\": 3}", "exits 3 without installing"},
        {"init-failure", "{\"exit_code\": " + std::to_string((101u << 24) | 5u) + "}",
         "exits GENERIC_INITIALIZATION_FAILURE(101) with detail 5"},
        {"slow", "{\"delay_ms\": 3000, \"messages\": " + messages + "}", "installs after 3 seconds"},
        {"arm64", "{\"messages\": " + messages + "}", "an ARM64 image (another machine type on x86)", false, true},
        {"second-cert", "{\"messages\": " + messages + "}",
         "a signed archive whose certificate table holds a second entry (fails verification)", false, false, true},
    };
  }();
  return archives;
}

// Same upward walk as FindSlidesDir: at most six levels, stopping at the root, keyed on the root
// certificate's presence.
base::FilePath FindKeysDir() {
  base::FilePath dir = platform::GetOwnExecutablePath().parent_path();
  for (int level = 0; level < 6 && !dir.empty(); ++level) {
    base::FilePath candidate = dir / "resources" / "keys";
    if (base::PathExists(candidate / "TEST-ONLY-codesign-root.pem")) return candidate;
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return {};
}

bool RunTool(const std::vector<std::string>& argv, const base::FilePath& working_directory, const base::FilePath& log,
             std::string* error) {
  // The shell only redirects the tool's output into the log and finds it
  // in PATH; the arguments pass as they are.
  platform::LaunchOptions options;
  // $0 is the first word of argv, looked up in PATH, and "$@" is the rest; exec makes the tool's
  // exit code the shell's. The log path travels in the environment, so the script needs no quoting
  // for it.
  options.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>\"$TAVRIX_DEV_CDN_TOOL_LOG\" 2>&1"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.working_directory = working_directory;
  options.set_environment["TAVRIX_DEV_CDN_TOOL_LOG"] = log.string();
  platform::Process process = platform::LaunchProcess(options);
  std::optional<int> code = process.IsValid() ? process.WaitForExit() : std::nullopt;
  if (code && *code == 0) return true;
  std::string output;
  base::ReadFileToString(log, &output);
  // Every tool of a build appends to the same log, so the last 2,000 bytes may begin with earlier
  // tools' output.
  if (output.size() > 2000) output = output.substr(output.size() - 2000);
  *error =
      argv[0] + " failed (" + (code ? "exit " + std::to_string(*code) : std::string("not started")) + "):\n" + output;
  return false;
}

bool BuildArchives(const base::FilePath& keys_dir, const base::FilePath& dir, std::string* error) {
  const std::string fingerprint = KeysFingerprint(keys_dir);
  if (HaveCompleteSet(dir, fingerprint)) return true;

  const base::FilePath signing = dir / "signing";
  const base::FilePath log = signing / "tools.log";
  if (!base::CreateDirectories(signing)) {
    *error = "cannot create " + signing.string();
    return false;
  }

  // A code-signing certificate from the TEST-ONLY root, fresh for this set.
  const std::string serial = RandomSerialHex();
  if (!Write(signing / "signer.ext", kSigningExtensions, error)) return false;
  // req writes an unencrypted key (-nodes) and a request; x509 -req issues the certificate from
  // the root key for 30 days, which is why HaveCompleteSet keeps a set for only a week.
  if (!RunTool({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out",
                "signer.csr", "-subj", "/CN=Tavrix TEST-ONLY dev CDN signer"},
               signing, log, error) ||
      !RunTool(
          {"openssl", "x509", "-req", "-in", "signer.csr", "-CA", (keys_dir / "TEST-ONLY-codesign-root.pem").string(),
           "-CAkey", (keys_dir / "TEST-ONLY-codesign-root.key.pem").string(), "-set_serial", "0x" + serial, "-days",
           "30", "-sha256", "-extfile", "signer.ext", "-out", "signer.crt"},
          signing, log, error)) {
    return false;
  }

  // The trust list naming it, and the list's signature.
  const std::string pub_key = PublicKeyDigestHex(signing / "signer.crt");
  if (pub_key.empty()) {
    *error = "cannot read the signing certificate";
    return false;
  }
  // The list opens with a // line before the JSON. Its id is the base64 of the eight serial bytes,
  // 12 characters ending in one '=', and pub_key is the digest from PublicKeyDigestHex.
  const std::string trust_list =
      "// Certificates the maker signs setup modules with (TEST ONLY).\n" +
      base::WriteJsonPretty({{"trusted_info",
                              {{"certificates", base::Json::array({{{"id", base::Base64Encode(HexToBytes(serial))},
                                                                    {"pub_key", pub_key}}})}}}}) +
      "\n";
  std::string signature_dat;
  const base::FilePath trust_key =
      keys_dir / ("TEST-ONLY-trustlist-key-" + std::to_string(kTrustListKeyIndex) + ".pem");
  if (!SignTrustList(trust_key, kTrustListKeyIndex, trust_list, &signature_dat)) {
    *error = "cannot sign the trust list with " + trust_key.string();
    return false;
  }
  // A bare entry point that returns at once; it is assembled once and linked into every archive.
  if (!Write(signing / "entry.s", "\t.text\n\t.globl _start\n_start:\n\tret\n", error)) return false;
  if (!RunTool({"i686-w64-mingw32-as", "entry.s", "-o", "entry.o"}, signing, log, error)) return false;

  base::Json index = {
      {"keys", fingerprint}, {"created", base::Time::Now().ToUnixMicroseconds()}, {"archives", base::Json::array()}};
  for (const ArchiveSpec& spec : BuiltInArchives()) {
    std::string archive;
    // Padding 0 keeps each spec's work folder, whose trusted.json and signature.dat
    // BuildPaddedArchive reads later.
    if (!MakeSignedArchive(spec, signing / spec.name, trust_list, signature_dat, 0, &archive, error)) return false;
    if (spec.second_certificate && !AppendSecondCertificate(&archive, error)) return false;
    if (!Write(dir / (spec.name + ".arc"), archive, error)) return false;
    index["archives"].push_back({{"name", spec.name},
                                 {"description", spec.description},
                                 {"sha256", platform::SHA256HexDigest(archive)},
                                 {"size", archive.size()}});
  }
  // The index is written last: a build stopped earlier leaves no archives.json, so HaveCompleteSet
  // fails and the next call builds again.
  return Write(dir / "archives.json", base::WriteJsonPretty(index) + "\n", error);
}

std::optional<base::FilePath> BuildPaddedArchive(const base::FilePath& dir, const std::string& name, uint64_t padding,
                                                 std::string* error) {
  const auto spec = std::find_if(BuiltInArchives().begin(), BuiltInArchives().end(),
                                 [&](const ArchiveSpec& each) { return each.name == name; });
  if (spec == BuiltInArchives().end()) {
    *error = "no built-in archive \"" + name + "\" to pad";
    return std::nullopt;
  }
  // For "success" with 1048576 bytes: success-padding-1048576.arc, built in
  // signing/success-padding-1048576 beside the set's own folders.
  const std::string padded = name + "-padding-" + std::to_string(padding);
  const base::FilePath out = dir / (padded + ".arc");
  std::error_code time_error, out_error;
  const auto set_time = std::filesystem::last_write_time(dir / "archives.json", time_error);
  const auto out_time = std::filesystem::last_write_time(out, out_error);
  // A padded archive at least as new as archives.json is reused. If archives.json is missing,
  // time_error is set and the next check reports that no set exists.
  if (!time_error && !out_error && out_time >= set_time) return out;

  const base::FilePath signing = dir / "signing";
  std::string trust_list, signature_dat, archive;
  if (time_error || !base::ReadFileToString(signing / name / "trusted.json", &trust_list) ||
      !base::ReadFileToString(signing / name / "signature.dat", &signature_dat)) {
    *error = "no signed set in " + dir.string() + " (BuildArchives makes it)";
    return std::nullopt;
  }
  // Reuses the set's trust list and signature, and through ../ its certificate, key and entry.o;
  // the spec's tamper, machine and second-entry changes apply as in BuildArchives.
  if (!MakeSignedArchive(*spec, signing / padded, trust_list, signature_dat, padding, &archive, error) ||
      (spec->second_certificate && !AppendSecondCertificate(&archive, error)) || !Write(out, archive, error)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace dev_cdn
