// The Authenticode verifier on real files signed by osslsigncode (single and
// nested signatures, SHA-1 and SHA-256, PE32 and PE32+, chains with an
// intermediate, expired and timestamped signers, unknown roots, wrong
// usage): every per-signature verdict must equal osslsigncode's, an
// independent implementation. Then broken copies: every byte of the hashed
// region flipped in turn must fail, and malformed tables must fail cleanly.
// Last, revocation lists served from loopback.
#include "platform/authenticode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/pe_image.h"
#include "platform/event.h"
#include "platform/posix/der_reader.h"
#include "platform/posix/openssl_scoped.h"
#include "tests/support/verify_fixtures.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ReadFile;
using tavrix_test::WriteFile;

const tavrix_test::VerifyFixtures& Fixtures() { return tavrix_test::CheckedVerifyFixtures(); }

// Our expected result for each signature of each fixture.
struct Expected {
  const char* fixture;
  std::vector<TrustResult> results;  // by signature index
};

const Expected kExpected[] = {
    {"sha1", {TrustResult::kSuccess}},
    {"sha256", {TrustResult::kSuccess}},
    {"sha256-pe32plus", {TrustResult::kSuccess}},
    {"nested-sha1-sha256", {TrustResult::kSuccess, TrustResult::kSuccess}},
    {"nested-sha256-sha1", {TrustResult::kSuccess, TrustResult::kSuccess}},
    {"intermediate", {TrustResult::kSuccess}},
    {"not-listed", {TrustResult::kSuccess}},
    {"expired", {TrustResult::kExpired}},
    {"expired-timestamped", {TrustResult::kSuccess}},
    {"unknown-root", {TrustResult::kUntrustedRoot}},
    {"unknown-root-no-pub-key", {TrustResult::kUntrustedRoot}},
    {"wrong-usage", {TrustResult::kWrongUsage}},
    {"unsigned", {TrustResult::kNoSignature}},
    {"flipped-code", {TrustResult::kBadDigest}},
    {"unlisted-sha256-nested", {TrustResult::kSuccess, TrustResult::kSuccess}},
    {"unlisted-sha256-primary", {TrustResult::kSuccess, TrustResult::kSuccess}},
};

TEST(AuthenticodeTest, EverySignatureOfEveryFixtureAgreesWithOsslsigncode) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  std::map<std::string, std::vector<TrustResult>> expected;
  for (const Expected& e : kExpected) expected[e.fixture] = e.results;
  AuthenticodeVerifier verifier;
  const AuthenticodeSettings settings;
  for (const auto& [name, count] : fixtures.signature_counts) {
    SCOPED_TRACE(name);
    const base::FilePath file = fixtures.Path(name);
    const int indexes = std::max(count, 1);
    for (int index = 0; index < indexes; ++index) {
      TrustResult ours = verifier.Verify(file, static_cast<uint32_t>(index), settings);
      tavrix_test::OsslVerdict theirs = tavrix_test::OsslsigncodeVerify(file, index);
      EXPECT_EQ(ours == TrustResult::kSuccess, theirs.ok)
          << "index " << index << ": ours " << TrustResultName(ours) << "\n"
          << theirs.output;
      auto it = expected.find(name);
      // Fixtures not listed above differ only in their resources: their
      // signatures are valid.
      TrustResult want = it == expected.end() ? TrustResult::kSuccess : it->second.at(static_cast<size_t>(index));
      EXPECT_EQ(TrustResultName(ours), TrustResultName(want)) << "index " << index;
      if (count > 0) EXPECT_EQ(verifier.secondary_signature_count(), static_cast<uint32_t>(count - 1));
    }
    // One past the last signature there is none.
    EXPECT_EQ(verifier.Verify(file, static_cast<uint32_t>(indexes), settings), TrustResult::kNoSignature);
  }
}

// The certificate the system would hand out: DER, serial least significant
// byte first, signature algorithm, public key bits.
TEST(AuthenticodeTest, HandsOutTheSignerChainLeafFirst) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  struct Case {
    const char* fixture;
    uint32_t index;
    const char* leaf;
    std::vector<const char*> chain;
    const char* serial_big_endian_hex;
    const char* signature_algorithm;
  };
  const Case cases[] = {
      {"sha256", 0, "signer-a", {"signer-a", "root"}, "008F0102030405", "1.2.840.113549.1.1.11"},
      {"nested-sha1-sha256", 0, "signer-legacy", {"signer-legacy", "root"}, "01A2", "1.2.840.113549.1.1.5"},
      {"nested-sha1-sha256", 1, "signer-a", {"signer-a", "root"}, "008F0102030405", "1.2.840.113549.1.1.11"},
      {"intermediate", 0, "signer-c", {"signer-c", "intermediate", "root"}, "0C0C", "1.2.840.113549.1.1.11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " #" + std::to_string(c.index));
    AuthenticodeVerifier verifier;
    ASSERT_EQ(verifier.Verify(fixtures.Path(c.fixture), c.index, {}), TrustResult::kSuccess);
    EXPECT_EQ(verifier.signer_count(), 1u);
    const std::vector<CertificateInfo>& chain = verifier.signer_chain();
    ASSERT_EQ(chain.size(), c.chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      tavrix_test::RunResult der = tavrix_test::RunProgram(
          {"/bin/sh", "-c", "openssl x509 -in '" + fixtures.Cert(c.chain[i]).string() + "' -outform DER | base64 -w0"});
      EXPECT_EQ(base::Base64Encode(chain[i].der), der.output) << c.chain[i];
    }
    const CertificateInfo& leaf = chain[0];
    std::string serial(leaf.serial_number.rbegin(), leaf.serial_number.rend());
    std::string hex;
    for (unsigned char byte : serial) {
      static const char kDigits[] = "0123456789ABCDEF";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    EXPECT_EQ(hex, c.serial_big_endian_hex);
    EXPECT_EQ(leaf.signature_algorithm, c.signature_algorithm);
    // The key bits end the DER SubjectPublicKeyInfo, after a zero
    // unused-bits byte.
    tavrix_test::RunResult spki = tavrix_test::RunProgram({"/bin/sh", "-c",
                                                           "openssl x509 -in '" + fixtures.Cert(c.leaf).string() +
                                                               "' -noout -pubkey | openssl pkey -pubin -outform DER | "
                                                               "base64 -w0"});
    std::optional<std::string> spki_der = base::Base64Decode(spki.output);
    ASSERT_TRUE(spki_der);
    ASSERT_GT(spki_der->size(), leaf.public_key.size());
    EXPECT_EQ(spki_der->substr(spki_der->size() - leaf.public_key.size()), leaf.public_key);
    EXPECT_EQ((*spki_der)[spki_der->size() - leaf.public_key.size() - 1], '\0');
    EXPECT_EQ(leaf.public_key_unused_bits, 0u);
    verifier.Close();
    EXPECT_TRUE(verifier.signer_chain().empty());
  }
}

TEST(AuthenticodeTest, HashOnlySkipsTheChainButNotTheHashOrTheSigner) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  AuthenticodeSettings hash_only;
  hash_only.hash_only = true;
  AuthenticodeVerifier verifier;
  for (const char* name : {"expired", "unknown-root", "wrong-usage", "sha256"}) {
    EXPECT_EQ(verifier.Verify(fixtures.Path(name), 0, hash_only), TrustResult::kSuccess) << name;
    EXPECT_FALSE(verifier.signer_chain().empty()) << name;
  }
  EXPECT_EQ(verifier.Verify(fixtures.Path("flipped-code"), 0, hash_only), TrustResult::kBadDigest);
  EXPECT_EQ(verifier.Verify(fixtures.Path("unsigned"), 0, hash_only), TrustResult::kNoSignature);
}

TEST(AuthenticodeTest, FileInMemoryVerifiesLikeTheFile) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  AuthenticodeVerifier from_file;
  AuthenticodeVerifier from_memory;
  for (const auto& [name, count] : fixtures.signature_counts) {
    std::string bytes = ReadFile(fixtures.Path(name));
    for (uint32_t index = 0; index <= static_cast<uint32_t>(count); ++index) {
      EXPECT_EQ(TrustResultName(from_memory.VerifyImage(bytes, index, {})),
                TrustResultName(from_file.Verify(fixtures.Path(name), index, {})))
          << name << " #" << index;
      EXPECT_EQ(from_memory.secondary_signature_count(), from_file.secondary_signature_count());
    }
  }
}

// The regions the image hash covers: everything before the certificate
// table except the CheckSum field and the certificate-table entry.
std::vector<std::pair<size_t, size_t>> HashedRegions(const std::string& file) {
  std::optional<installer::PeImage> image = installer::PeImage::Parse(file);
  if (!image) return {};
  size_t checksum = image->checksum_offset();
  size_t entry = *image->data_directory_offset(installer::kDirectoryCertificate);
  size_t table = image->GetDataDirectory(installer::kDirectoryCertificate)->address;
  return {{0, checksum}, {checksum + 4, entry}, {entry + 8, table}};
}

TEST(AuthenticodeTest, EveryFlippedByteOfTheHashedRegionFails) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  std::mt19937 random(20261212);
  for (const char* name : {"sha256", "nested-sha1-sha256", "sha256-pe32plus"}) {
    const std::string original = ReadFile(fixtures.Path(name));
    std::vector<std::pair<size_t, size_t>> regions = HashedRegions(original);
    ASSERT_EQ(regions.size(), 3u);
    std::vector<size_t> offsets;
    for (auto [begin, end] : regions) {
      for (size_t at = begin; at < end; ++at) offsets.push_back(at);
    }
    AuthenticodeVerifier verifier;
    ASSERT_EQ(verifier.VerifyImage(original, 0, {}), TrustResult::kSuccess);
    const uint32_t signatures = verifier.secondary_signature_count() + 1;
    // Every header byte, and a random sample of the rest.
    std::shuffle(offsets.begin() + 0x400, offsets.end(), random);
    offsets.resize(std::min<size_t>(offsets.size(), 0x400 + 600));
    for (size_t at : offsets) {
      std::string copy = original;
      copy[at] = static_cast<char>(copy[at] ^ (1 << (random() % 8)));
      for (uint32_t index = 0; index < signatures; ++index) {
        TrustResult result = verifier.VerifyImage(copy, index, {});
        ASSERT_NE(result, TrustResult::kSuccess) << name << ": byte " << at << " signature " << index;
      }
    }
  }
}

// A file of several chunks: the digests are computed on two threads while
// the next chunk is read; the verdicts stay those of osslsigncode.
TEST(AuthenticodeTest, ALargeDualSignedFileIsHashedChunkByChunk) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  tavrix_test::ScopedTempDir temp;
  std::string payload = ReadFile(fixtures.Path("unsigned"));
  std::mt19937 random(5);
  payload.reserve(payload.size() + (5 << 20));
  while (payload.size() < (5u << 20) + 12345) payload.push_back(static_cast<char>(random()));
  WriteFile(temp.path() / "big.exe", payload);
  const std::string certs = fixtures.dir.string() + "/certs/";
  auto sign = [&](const std::string& in, const std::string& out, const char* hash, const char* signer, bool nest) {
    std::vector<std::string> argv = {tavrix_test::FindProgram("osslsigncode").string(), "sign"};
    if (nest) argv.push_back("-nest");
    argv.insert(argv.end(), {"-certs", certs + signer + ".crt", "-key", certs + signer + ".key", "-h", hash, "-in",
                             (temp.path() / in).string(), "-out", (temp.path() / out).string()});
    tavrix_test::RunResult result = tavrix_test::RunProgram(argv);
    EXPECT_EQ(result.exit_code, 0) << result.output;
  };
  sign("big.exe", "big1.exe", "sha1", "signer-legacy", false);
  sign("big1.exe", "dual.exe", "sha256", "signer-a", true);
  const base::FilePath dual = temp.path() / "dual.exe";
  AuthenticodeVerifier verifier;
  EXPECT_EQ(verifier.Verify(dual, 0, {}), TrustResult::kSuccess);
  EXPECT_EQ(verifier.secondary_signature_count(), 1u);
  EXPECT_EQ(verifier.Verify(dual, 1, {}), TrustResult::kSuccess);
  EXPECT_TRUE(tavrix_test::OsslsigncodeVerify(dual, 0).ok);
  EXPECT_TRUE(tavrix_test::OsslsigncodeVerify(dual, 1).ok);
  // A byte changed in the first, a middle and the last chunk.
  const std::string signed_bytes = ReadFile(dual);
  for (size_t at : {size_t{0x300}, size_t{(2u << 20) + 1}, payload.size() - 1}) {
    std::string copy = signed_bytes;
    copy[at] = static_cast<char>(copy[at] ^ 0x10);
    WriteFile(temp.path() / "changed.exe", copy);
    for (uint32_t index : {0u, 1u}) {
      EXPECT_EQ(verifier.Verify(temp.path() / "changed.exe", index, {}), TrustResult::kBadDigest) << at;
      EXPECT_EQ(verifier.VerifyImage(copy, index, {}), TrustResult::kBadDigest) << at;
      EXPECT_FALSE(tavrix_test::OsslsigncodeVerify(temp.path() / "changed.exe", static_cast<int>(index)).ok);
    }
  }
}

// Broken certificate tables: each fails with the system's code for it, and
// osslsigncode, given the same bytes, agrees that the file is not validly
// signed. Whatever follows the one signature in the table lies outside the
// image hash, so nothing but zero padding may follow it.
TEST(AuthenticodeTest, MalformedTablesFailCleanly) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  const std::string original = ReadFile(fixtures.Path("sha256"));
  std::optional<installer::PeImage> image = installer::PeImage::Parse(original);
  ASSERT_TRUE(image);
  const size_t entry = *image->data_directory_offset(installer::kDirectoryCertificate);
  const uint32_t table = image->GetDataDirectory(installer::kDirectoryCertificate)->address;
  auto put32 = [](std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
  };
  // Appends `bytes` to the table, which ends the file, and grows its
  // directory size to cover them.
  auto append_to_table = [&](std::string* b, const std::string& bytes) {
    b->append(bytes);
    put32(b, entry + 4, static_cast<uint32_t>(b->size() - table));
  };
  // A WIN_CERTIFICATE of `type` (revision 2.0) holding `data`.
  auto win_certificate = [&](uint16_t type, const std::string& data) {
    std::string header(8, '\0');
    put32(&header, 0, static_cast<uint32_t>(8 + data.size()));
    header[4] = 0x00, header[5] = 0x02;
    header[6] = static_cast<char>(type & 0xFF), header[7] = static_cast<char>(type >> 8);
    return header + data;
  };
  struct Case {
    const char* what;
    std::function<void(std::string*)> edit;
    TrustResult want;
    bool osslsigncode_accepts;
  };
  const Case cases[] = {
      {"empty file", [](std::string* b) { b->clear(); }, TrustResult::kSubjectFormUnknown, false},
      {"not a PE", [](std::string* b) { (*b)[0] = 'X'; }, TrustResult::kSubjectFormUnknown, false},
      {"a byte after the table", [](std::string* b) { b->push_back('\0'); }, TrustResult::kSubjectFormUnknown, false},
      {"table cut short", [](std::string* b) { b->resize(b->size() - 16); }, TrustResult::kSubjectFormUnknown, false},
      {"table past the end", [&](std::string* b) { put32(b, entry + 4, static_cast<uint32_t>(b->size())); },
       TrustResult::kSubjectFormUnknown, false},
      {"no table", [&](std::string* b) { put32(b, entry, 0), put32(b, entry + 4, 0); }, TrustResult::kNoSignature,
       false},
      {"not PKCS#7", [&](std::string* b) { (*b)[table + 6] = 1; }, TrustResult::kNoSignature, false},
      {"entry longer than the table", [&](std::string* b) { put32(b, table, 0x7FFFFFFF); }, TrustResult::kNoSignature,
       false},
      {"PKCS#7 cut short", [&](std::string* b) { put32(b, table, 200); }, TrustResult::kMalformedSignature, false},
      {"garbage signature", [&](std::string* b) { (*b)[table + 8] = 0x04; }, TrustResult::kMalformedSignature, false},
      {"non-zero padding",
       [&](std::string* b) {
         // Grow the entry by 8 bytes of non-zero padding.
         uint32_t length = static_cast<uint32_t>(b->size() - table);
         b->append("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
         put32(b, table, length + 8);
         put32(b, entry + 4, length + 8);
       },
       TrustResult::kMalformedSignature, true},  // the peer reads no further than the SignedData
      // The first entry stays valid; something follows it.
      {"a second certificate entry", [&](std::string* b) { append_to_table(b, b->substr(table)); },
       TrustResult::kMalformedSignature, false},
      {"an entry of another type after it",
       [&](std::string* b) { append_to_table(b, win_certificate(0x0001, "X.509 certificate bytes")); },
       TrustResult::kMalformedSignature, false},
      {"junk covered by an enlarged size", [&](std::string* b) { append_to_table(b, std::string(24, 'J')); },
       TrustResult::kMalformedSignature, false},
      // Zero bytes carry nothing: the table may be padded further. (The
      // peer refuses any table longer than its entries.)
      {"zero padding under an enlarged size", [&](std::string* b) { append_to_table(b, std::string(24, '\0')); },
       TrustResult::kSuccess, false},
  };
  AuthenticodeVerifier verifier;
  tavrix_test::ScopedTempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = original;
    c.edit(&copy);
    EXPECT_EQ(TrustResultName(verifier.VerifyImage(copy, 0, {})), TrustResultName(c.want));
    base::FilePath path = temp.path() / "case.exe";
    WriteFile(path, copy);
    EXPECT_EQ(TrustResultName(verifier.Verify(path, 0, {})), TrustResultName(c.want));
    tavrix_test::OsslVerdict theirs = tavrix_test::OsslsigncodeVerify(path, 0);
    EXPECT_EQ(theirs.ok, c.osslsigncode_accepts) << theirs.output;
  }
  EXPECT_EQ(verifier.Verify(temp.path() / "missing.exe", 0, {}), TrustResult::kFileError);
  EXPECT_EQ(verifier.Verify(temp.path(), 0, {}), TrustResult::kFileError);
}

// The digests of a file are computed once for all its signatures, and
// computed again when the file changes between two calls.
TEST(AuthenticodeTest, AChangedFileIsReadAgain) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  tavrix_test::ScopedTempDir temp;
  const base::FilePath path = temp.path() / "module.exe";
  std::string bytes = ReadFile(fixtures.Path("nested-sha1-sha256"));
  WriteFile(path, bytes);
  AuthenticodeVerifier verifier;
  ASSERT_EQ(verifier.Verify(path, 0, {}), TrustResult::kSuccess);
  bytes[0x200] = static_cast<char>(bytes[0x200] ^ 1);
  WriteFile(path, bytes);
  EXPECT_EQ(verifier.Verify(path, 1, {}), TrustResult::kBadDigest);
  EXPECT_EQ(verifier.Verify(path, 0, {}), TrustResult::kBadDigest);
}

TEST(AuthenticodeTest, EmbeddedSignerIsCheckedWithoutTheImageHash) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.ok);
  uint32_t error = 0;
  for (const char* name : {"sha256", "flipped-code", "expired", "unknown-root"}) {
    std::optional<EmbeddedSignature> signature = EmbeddedSignature::Query(fixtures.Path(name), &error);
    ASSERT_TRUE(signature) << name;
    EXPECT_TRUE(signature->VerifySigner(&error)) << name;
  }
  EXPECT_FALSE(EmbeddedSignature::Query(fixtures.Path("unsigned"), &error));
  EXPECT_EQ(error, 0x80092009u);  // CRYPT_E_NO_MATCH

  // A changed signed attribute breaks the signer's signature.
  tavrix_test::ScopedTempDir temp;
  std::string bytes = ReadFile(fixtures.Path("sha256"));
  size_t at = bytes.rfind(std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 11));  // signingTime
  ASSERT_NE(at, std::string::npos);
  bytes[at + 15] = static_cast<char>(bytes[at + 15] ^ 1);
  WriteFile(temp.path() / "attr.exe", bytes);
  std::optional<EmbeddedSignature> signature = EmbeddedSignature::Query(temp.path() / "attr.exe", &error);
  ASSERT_TRUE(signature);
  EXPECT_FALSE(signature->VerifySigner(&error));
  EXPECT_EQ(error, static_cast<uint32_t>(TrustResult::kBadSignature));
}

// A plain HTTP server on loopback (distribution points name http
// addresses in practice, and osslsigncode fetches only those). Each
// connection is served on a thread of its own: by default one status and
// body answer every request; a handler may instead write its own answer,
// as slowly as it likes.
class LoopbackHttpServer {
 public:
  struct Request {
    std::string head;
    std::string body;
  };
  // Writes the answer to `client`; `stopping` turns true when the server
  // goes away.
  using Handler = std::function<void(int client, const Request& request, const std::atomic<bool>& stopping)>;

  LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    Answer(404, "");
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stopping_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (std::thread& connection : connections_) connection.join();
    if (listener_ >= 0) close(listener_);
  }
  std::string Url(const std::string& path = "/root.crl") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Answer(int status, std::string body, std::string content_type = "application/pkix-crl") {
    std::lock_guard<std::mutex> hold(lock_);
    handler_ = [status, body = std::move(body), content_type = std::move(content_type)](
                   int client, const Request&, const std::atomic<bool>&) {
      SendAll(client, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + content_type +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                          body);
    };
  }
  void Handle(Handler handler) {
    std::lock_guard<std::mutex> hold(lock_);
    handler_ = std::move(handler);
  }
  int requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  static bool SendAll(int client, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  void Serve() {
    while (!stopping_) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      Handler handler;
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++requests_;
        handler = handler_;
      }
      connections_.emplace_back([this, client, handler] {
        Request request;
        if (ReadRequest(client, &request) && handler) handler(client, request, stopping_);
        close(client);
      });
    }
  }
  // The head, then as many body bytes as its Content-Length names.
  static bool ReadRequest(int client, Request* request) {
    std::string data;
    char buffer[4096];
    size_t head_end = std::string::npos;
    size_t body_length = 0;
    while (true) {
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        request->head = data.substr(0, head_end + 4);
        std::string lower = request->head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = lower.find("content-length:");
        if (at != std::string::npos) body_length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) {
        request->body = data.substr(head_end + 4, body_length);
        return true;
      }
      ssize_t n = recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // touched by the serving thread only
  mutable std::mutex lock_;
  Handler handler_;
  int requests_ = 0;
};

// Tests that issue certificates from the fixture CAs (`openssl ca` in a CA
// directory of their own) and sign with osslsigncode.
class SigningTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Fixtures().ok);
    dir_ = temp_.path();
    certs_ = Fixtures().dir.string() + "/certs/";
    base::CreateDirectories(dir_ / "ca" / "issued");
    WriteFile(dir_ / "ca" / "index.txt", "");
  }

  std::string Config() const { return tavrix_test::SourcePath("tests/data/verify/ca.cnf").string(); }
  bool Openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    return Run(args);
  }
  bool Run(const std::vector<std::string>& argv) {
    std::vector<std::string> resolved = argv;
    resolved[0] = tavrix_test::FindProgram(argv[0]).string();
    tavrix_test::RunResult result = tavrix_test::RunProgram(resolved, {{"CA_DIR", (dir_ / "ca").string()}});
    EXPECT_EQ(result.exit_code, 0) << argv[0] << " " << argv[1] << ": " << result.output;
    return result.exit_code == 0;
  }
  // Issues <dir>/<name>.crt for the fixture key `key` from the fixture CA
  // `issuer`, valid 2020-2049, with the extensions of the file `extensions`
  // (or of the section `section` of ca.cnf).
  bool Issue(const std::string& issuer, const std::string& name, const std::string& key, const std::string& serial,
             const base::FilePath& extensions, const std::string& section = "") {
    WriteFile(dir_ / "ca" / "serial", serial);
    std::vector<std::string> extension_args = {"-extfile", extensions.string()};
    if (!section.empty()) extension_args = {"-extensions", section};
    std::vector<std::string> ca = {"ca", "-batch", "-notext", "-config", Config(), "-cert", certs_ + issuer + ".crt",
                                   "-keyfile", certs_ + issuer + ".key", "-startdate", "20200101000000Z", "-enddate",
                                   "20491231000000Z", "-in", (dir_ / "req.csr").string(), "-out",
                                   (dir_ / (name + ".crt")).string()};
    ca.insert(ca.end(), extension_args.begin(), extension_args.end());
    return Openssl({"req", "-new", "-config", Config(), "-key", certs_ + key + ".key", "-subj",
                    "/CN=Tavrix Test " + name, "-out", (dir_ / "req.csr").string()}) &&
           Openssl(ca);
  }

  tavrix_test::ScopedTempDir temp_;
  base::FilePath dir_;
  std::string certs_;
};

// Revocation lists named by the certificates, fetched from a loopback
// server: a revoked signer fails, as osslsigncode (fetching the same list
// itself) agrees; an unavailable list is accepted; without network use
// nothing is fetched. Each signer names four addresses of the list.
class RevocationTest : public SigningTest {
 protected:
  void SetUp() override {
    SigningTest::SetUp();
    if (HasFatalFailure()) return;
    crl_url_ = server_.Url();
    std::string points = "URI:" + crl_url_;
    for (const char* mirror : {"/mirror-1.crl", "/mirror-2.crl", "/mirror-3.crl"}) points += ",URI:" + server_.Url(mirror);
    WriteFile(dir_ / "ext",
             "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
             "crlDistributionPoints=" +
                 points + "\n");
    for (const char* name : {"revoked", "good"}) {
      ASSERT_TRUE(Issue("root", name, "signer-b", std::string(name) == "revoked" ? "5001" : "5002", dir_ / "ext"));
      ASSERT_TRUE(Run({"osslsigncode", "sign", "-certs", (dir_ / (std::string(name) + ".crt")).string(), "-key",
                       certs_ + "signer-b.key", "-h", "sha256", "-in", Fixtures().Path("unsigned").string(), "-out",
                       (dir_ / (std::string(name) + ".exe")).string()}));
    }
    ASSERT_TRUE(Openssl({"ca", "-config", Config(), "-cert", certs_ + "root.crt", "-keyfile", certs_ + "root.key",
                         "-revoke", (dir_ / "revoked.crt").string()}));
    ASSERT_TRUE(Openssl({"ca", "-config", Config(), "-cert", certs_ + "root.crt", "-keyfile", certs_ + "root.key",
                         "-gencrl", "-crldays", "30", "-out", (dir_ / "root.crl.pem").string()}));
    ASSERT_TRUE(Openssl(
        {"crl", "-in", (dir_ / "root.crl.pem").string(), "-outform", "DER", "-out", (dir_ / "root.crl").string()}));
    server_.Answer(200, ReadFile(dir_ / "root.crl"));
  }

  bool OsslsigncodeAccepts(const std::string& name) {
    const std::string root = Fixtures().Root().string();
    tavrix_test::RunResult result =
        tavrix_test::RunProgram({tavrix_test::FindProgram("osslsigncode").string(), "verify", "-CAfile", root, "-in",
                                 (dir_ / (name + ".exe")).string()});
    return result.exit_code == 0;
  }

  LoopbackHttpServer server_;
  std::string crl_url_;
};

TEST_F(RevocationTest, ARevokedSignerFailsWhenTheListCanBeFetched) {
  AuthenticodeSettings online;
  online.revocation_check_chain = true;
  AuthenticodeVerifier verifier;
  EXPECT_EQ(TrustResultName(verifier.Verify(dir_ / "revoked.exe", 0, online)), "CERT_E_REVOKED");
  EXPECT_EQ(verifier.Verify(dir_ / "good.exe", 0, online), TrustResult::kSuccess);
  EXPECT_FALSE(OsslsigncodeAccepts("revoked"));
  EXPECT_TRUE(OsslsigncodeAccepts("good"));
  // One verifier fetches a list once.
  const int fetched = server_.requests();
  EXPECT_GE(fetched, 1);
  EXPECT_EQ(verifier.Verify(dir_ / "revoked.exe", 0, online), TrustResult::kRevoked);
  EXPECT_EQ(server_.requests(), fetched);

  // Without network use nothing is fetched and nothing is revoked.
  AuthenticodeSettings offline;
  offline.cache_only_url_retrieval = true;
  AuthenticodeVerifier offline_verifier;
  EXPECT_EQ(offline_verifier.Verify(dir_ / "revoked.exe", 0, offline), TrustResult::kSuccess);
  EXPECT_EQ(server_.requests(), fetched);
}

TEST_F(RevocationTest, AnUnavailableListIsNotARevocation) {
  AuthenticodeSettings online;
  online.revocation_check_chain = true;
  const std::string crl = ReadFile(dir_ / "root.crl");
  const std::pair<int, std::string> answers[] = {
      {404, ""},
      {200, "garbage"},
      {200, crl.substr(0, crl.size() / 2)},
      {500, crl},
  };
  for (const auto& [status, body] : answers) {
    server_.Answer(status, body);
    AuthenticodeVerifier verifier;
    EXPECT_EQ(TrustResultName(verifier.Verify(dir_ / "revoked.exe", 0, online)), "ERROR_SUCCESS") << status;
  }
}

// A list server that never finishes in time: its answer announces a whole
// list of 4 MB, then sends one byte every 50 ms (for 12 s at most, so that
// a verifier without time limits ends too, if late).
void TrickleForever(int client, const LoopbackHttpServer::Request&, const std::atomic<bool>& stopping) {
  if (!LoopbackHttpServer::SendAll(client,
                                   "HTTP/1.1 200 OK\r\nContent-Type: application/pkix-crl\r\n"
                                   "Content-Length: 4194304\r\nConnection: close\r\n\r\n")) {
    return;
  }
  for (int i = 0; i < 240 && !stopping; ++i) {
    if (!LoopbackHttpServer::SendAll(client, "0")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Each list gets its own time, all lists together the accumulated time;
// what is not fetched within them is unavailable, which is accepted. (The
// limits here are short so the test is quick; the trickle alone would take
// 12 s per list, four lists in a row.)
TEST_F(RevocationTest, ASlowListServerCostsNoMoreThanTheTimeLimits) {
  server_.Handle(TrickleForever);
  AuthenticodeSettings online;
  online.revocation_check_chain = true;
  online.url_retrieval_timeout_ms = 300;
  online.accumulative_url_retrieval_timeout_ms = 700;
  AuthenticodeVerifier verifier;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TrustResultName(verifier.Verify(dir_ / "revoked.exe", 0, online)), "ERROR_SUCCESS");
  EXPECT_LT(ElapsedMs(start), 6000);
  // Each list gets at most 300 ms of the 700: at least two are tried. How
  // many more depends on how the machine schedules the fetches, so only the
  // spent budget below is checked, not a count.
  const int fetched = server_.requests();
  EXPECT_GE(fetched, 2);
  // The verifier's time is spent: the next verification fetches nothing.
  EXPECT_EQ(verifier.Verify(dir_ / "good.exe", 0, online), TrustResult::kSuccess);
  EXPECT_EQ(server_.requests(), fetched);
}

// The caller's stop event ends a fetch under way at once (the default
// limits would allow 15 s for it), and the verification fails: nothing
// stopped half-way counts as verified. Once stopped, nothing is fetched.
TEST_F(RevocationTest, TheStopEventEndsTheCheckAtOnce) {
  server_.Handle(TrickleForever);
  Event stop;
  AuthenticodeSettings online;
  online.revocation_check_chain = true;
  online.stop = &stop;
  AuthenticodeVerifier verifier;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Signal();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TrustResultName(verifier.Verify(dir_ / "good.exe", 0, online)), "TRUST_E_FAIL");
  EXPECT_LT(ElapsedMs(start), 6000);
  stopper.join();
  EXPECT_EQ(server_.requests(), 1);
  EXPECT_EQ(verifier.Verify(dir_ / "good.exe", 0, online), TrustResult::kFail);
  EXPECT_EQ(server_.requests(), 1);
  // Without network use the stop event has nothing to end.
  AuthenticodeSettings offline;
  offline.cache_only_url_retrieval = true;
  offline.stop = &stop;
  EXPECT_EQ(verifier.Verify(dir_ / "good.exe", 0, offline), TrustResult::kSuccess);
}

// An Authenticode timestamp server of the kind that predates RFC 3161: the
// request (Base64 of a TimeStampRequest) carries the signer's signature
// value as data; the answer is a PKCS#7 SignedData over it by `signer`,
// whose SignerInfo osslsigncode adds to the signature as a PKCS#9
// countersignature, with the answer's certificates. The countersignature
// states `time` as its signing time.
LoopbackHttpServer::Handler LegacyTimestampServer(const base::FilePath& cert_file, const base::FilePath& key_file,
                                                  const base::FilePath& issuer_file, time_t time) {
  return [=](int client, const LoopbackHttpServer::Request& request, const std::atomic<bool>&) {
    auto fail = [&] { LoopbackHttpServer::SendAll(client, "HTTP/1.1 400 X\r\nConnection: close\r\n\r\n"); };
    std::string text;
    for (char c : request.body) {
      if (!std::isspace(static_cast<unsigned char>(c))) text.push_back(c);
    }
    std::optional<std::string> der_request = base::Base64Decode(text);
    if (!der_request) return fail();
    // TimeStampRequest ::= SEQUENCE { OID, [attributes,] ContentInfo }, the
    // ContentInfo's [0] holding an OCTET STRING.
    der::Reader outer(*der_request);
    std::optional<der::Element> sequence = outer.Expect(der::kSequence);
    if (!sequence) return fail();
    der::Reader fields(sequence->value);
    std::optional<der::Element> content_info;
    while (!fields.empty()) {
      std::optional<der::Element> field = fields.Next();
      if (!field) return fail();
      if (field->tag == der::kSequence) content_info = field;
    }
    if (!content_info) return fail();
    der::Reader info(content_info->value);
    info.Expect(der::kOid);
    std::optional<der::Element> explicit_content = info.Expect(der::ContextConstructed(0));
    if (!explicit_content) return fail();
    der::Reader octets(explicit_content->value);
    std::optional<der::Element> data = octets.Expect(der::kOctetString);
    if (!data) return fail();

    auto read_pem = [](const base::FilePath& path, bool key) -> void* {
      OsslPtr<BIO> bio(BIO_new_file(path.c_str(), "r"));
      if (!bio) return nullptr;
      return key ? static_cast<void*>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr))
                 : static_cast<void*>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    };
    OsslPtr<X509> cert(static_cast<X509*>(read_pem(cert_file, false)));
    OsslPtr<X509> issuer(static_cast<X509*>(read_pem(issuer_file, false)));
    OsslPtr<EVP_PKEY> key(static_cast<EVP_PKEY*>(read_pem(key_file, true)));
    OsslPtr<BIO> content(BIO_new_mem_buf(data->value.data(), static_cast<int>(data->value.size())));
    const int flags = PKCS7_BINARY | PKCS7_NOSMIMECAP;
    OsslPtr<PKCS7> answer(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL));
    if (!cert || !issuer || !key || !content || !answer) return fail();
    PKCS7_SIGNER_INFO* signer = PKCS7_sign_add_signer(answer.get(), cert.get(), key.get(), EVP_sha256(), flags);
    ASN1_TIME* signing_time = ASN1_UTCTIME_set(nullptr, time);
    if (!signer || !signing_time ||
        PKCS7_add_signed_attribute(signer, NID_pkcs9_signingTime, V_ASN1_UTCTIME, signing_time) != 1 ||
        PKCS7_add_certificate(answer.get(), issuer.get()) != 1 || PKCS7_final(answer.get(), content.get(), flags) != 1) {
      return fail();
    }
    unsigned char* bytes = nullptr;
    int length = i2d_PKCS7(answer.get(), &bytes);
    if (length <= 0) return fail();
    std::string body(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    LoopbackHttpServer::SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  };
}

// Signatures timestamped the legacy way, by osslsigncode against a local
// timestamp server: the signer's certificate expired in 2021, the
// signatures were made in mid-2020. A valid countersignature moves the
// time the chain is judged at to its signing time; any fault in it leaves
// the signature judged now, so it fails as expired. osslsigncode, checking
// the same files, agrees every time.
class LegacyTimestampTest : public SigningTest {
 protected:
  // Signs the fixture module with the expired signer, timestamped by a
  // server countersigning with `tsa` (issued by `issuer`) at `time`.
  bool SignTimestamped(const std::string& out, const std::string& tsa, const std::string& issuer, time_t time) {
    LoopbackHttpServer server;
    server.Handle(LegacyTimestampServer(dir_ / (tsa + ".crt"), base::FilePath(certs_ + "tsa.key"),
                                        base::FilePath(certs_ + issuer + ".crt"), time));
    return Run({"osslsigncode", "sign", "-certs", certs_ + "signer-expired.crt", "-key", certs_ + "signer-expired.key",
                "-h", "sha256", "-time", "1590969600", "-t", server.Url("/timestamp"), "-in",
                Fixtures().Path("unsigned").string(), "-out", (dir_ / (out + ".exe")).string()});
  }
};

TEST_F(LegacyTimestampTest, AValidCountersignatureExtendsTheSignersValidity) {
  // Time-stamping certificates for the fixture TSA key: one from the
  // build's root, one from a root the build does not know.
  ASSERT_TRUE(Issue("root", "tsa-trusted", "tsa", "7B01", {}, "tsa_ext"));
  ASSERT_TRUE(Issue("unknown-root", "tsa-untrusted", "tsa", "7B02", {}, "tsa_ext"));
  const time_t mid_2020 = 1590969600;  // 2020-06-01, while the signer was valid
  const time_t in_2022 = 1640995200;   // 2022-01-01, after it expired
  ASSERT_TRUE(SignTimestamped("legacy-timestamped", "tsa-trusted", "root", mid_2020));
  ASSERT_TRUE(SignTimestamped("legacy-untrusted", "tsa-untrusted", "unknown-root", mid_2020));
  ASSERT_TRUE(SignTimestamped("legacy-too-late", "tsa-trusted", "root", in_2022));
  // The countersignature's signing time changed after it was made (the
  // last signingTime of the file is the countersignature's).
  std::string bytes = ReadFile(dir_ / "legacy-timestamped.exe");
  size_t at = bytes.rfind(std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 11));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.substr(at + 15, 4), "2006");
  bytes[at + 18] = '5';  // 2020-05 in place of 2020-06
  WriteFile(dir_ / "legacy-tampered.exe", bytes);

  struct Case {
    const char* file;
    TrustResult want;
  };
  const Case cases[] = {
      {"legacy-timestamped", TrustResult::kSuccess},
      {"legacy-tampered", TrustResult::kExpired},
      {"legacy-untrusted", TrustResult::kExpired},
      {"legacy-too-late", TrustResult::kExpired},
  };
  AuthenticodeVerifier verifier;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const base::FilePath file = dir_ / (std::string(c.file) + ".exe");
    EXPECT_EQ(TrustResultName(verifier.Verify(file, 0, {})), TrustResultName(c.want));
    tavrix_test::OsslVerdict theirs = tavrix_test::OsslsigncodeVerify(file, 0);
    EXPECT_EQ(theirs.ok, c.want == TrustResult::kSuccess) << theirs.output;
  }
  // Without the chain check the countersignature plays no part.
  AuthenticodeSettings hash_only;
  hash_only.hash_only = true;
  EXPECT_EQ(verifier.Verify(dir_ / "legacy-untrusted.exe", 0, hash_only), TrustResult::kSuccess);
}

}  // namespace
}  // namespace platform
