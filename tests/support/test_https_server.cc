/*
 * Runs a loopback HTTP or HTTPS server for tests. Once per process it makes a PKI with a trusted
 * and an untrusted CA, each with a server certificate for 127.0.0.1. Tests set per-path scripted
 * answers over Content sources, and every request received is recorded. Start binds an ephemeral
 * loopback port and starts an acceptor thread, which spawns one worker per connection; each worker
 * parses one request, records it under the shared mutex and writes the answer that the path's
 * script chooses. The destructor sets stopping, shuts down open sockets and wakes the acceptor
 * through a pipe before joining every thread. The Wait methods block on the same condition
 * variable that workers and the acceptor signal.
 */
#include "tests/support/test_https_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/time.h"
#include "platform/gzip.h"
#include "platform/posix/openssl_scoped.h"
#include "support/multipart_builder.h"

namespace tavrix_test {
namespace {

// ---- Test PKI ---------------------------------------------------------------

using X509Ptr = platform::OsslPtr<X509>;
using KeyPtr = platform::OsslPtr<EVP_PKEY>;

// The context names issuer and subject so that values such as "hash" and "keyid:always" can be
// computed from the certificates; the built extension is freed here whether or not adding it
// succeeded.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `common_name`, signed by `issuer_key`
// (self-signed when `issuer` is null).
X509Ptr MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial_bytes[16];
  RAND_bytes(serial_bytes, sizeof(serial_bytes));
  // Clearing the top bit keeps the 128-bit random serial positive, since a DER INTEGER is signed.
  serial_bytes[0] &= 0x7F;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof(serial_bytes), nullptr);
  bool ok = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(serial);
  // Version value 2 means X.509 v3, which is required for the extensions added below.
  ok = ok && X509_set_version(cert.get(), 2) == 1;
  // Valid from one hour in the past until 30 days ahead.
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr;
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) != nullptr;
  ok = ok && X509_set_pubkey(cert.get(), key) == 1;
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("Tavrix TEST-ONLY"), -1, -1, 0) == 1;
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                                        -1, -1, 0) == 1;
  // With no issuer, the certificate names itself as issuer and is signed with its own key.
  X509* signer = issuer ? issuer : cert.get();
  ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1;
  ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // keyid:always takes the key identifier from the signer's subject key identifier, which the CA
    // gets through the line above.
    ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last so that the signature covers every extension; on any earlier failure the
  // partly built certificate is freed and null is returned.
  ok = ok && X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

// Writes exactly one item: the certificate when cert is non-null, otherwise the unencrypted
// private key.
bool WritePem(const base::FilePath& path, X509* cert, EVP_PKEY* key) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok =
      cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose is called in both cases and its result counts, so a failed flush also reports failure.
  return fclose(f) == 0 && ok;
}

// One CA and a server certificate it signed, written as <prefix>ca.pem,
// <prefix>server.pem and <prefix>server.key.
bool WriteChain(const base::FilePath& dir, const std::string& prefix, const char* ca_name, base::FilePath* ca_path,
                base::FilePath* cert_path, base::FilePath* key_path) {
  // Fresh keys on every call, so the two chains written by WriteTestPki share no key.
  KeyPtr ca_key(EVP_EC_gen("P-256"));
  KeyPtr server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return false;
  X509Ptr ca = MakeCertificate(ca_key.get(), ca_name, nullptr, ca_key.get(), true);
  if (!ca) return false;
  X509Ptr server = MakeCertificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
  if (!server) return false;
  *ca_path = dir / (prefix + "ca.pem");
  *cert_path = dir / (prefix + "server.pem");
  *key_path = dir / (prefix + "server.key");
  // Writing stops at the first failure; the output paths have already been set by then.
  return WritePem(*ca_path, ca.get(), nullptr) && WritePem(*cert_path, server.get(), nullptr) &&
         WritePem(*key_path, nullptr, server_key.get());
}

// Holds the PKI in a static so its directory is deleted recursively when the process exits.
struct ProcessPki {
  TestPki pki;
  ~ProcessPki() {
    if (!pki.dir.empty()) base::DeletePathRecursively(pki.dir);
  }
};

// ---- Pattern content --------------------------------------------------------

uint64_t PatternWord(uint64_t index) {
  // splitmix64 of the word index: fast, and every byte depends on its offset.
  uint64_t z = index + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// Both chains go into the same dir and differ only by file prefix; for example, ca.pem and
// untrusted-ca.pem.
bool WriteTestPki(const base::FilePath& dir, TestPki* pki) {
  pki->dir = dir;
  return WriteChain(dir, "", "Tavrix TEST-ONLY loopback CA", &pki->ca_cert, &pki->server_cert, &pki->server_key) &&
         WriteChain(dir, "untrusted-", "Tavrix TEST-ONLY untrusted CA", &pki->untrusted_ca_cert,
                    &pki->untrusted_server_cert, &pki->untrusted_server_key);
}

const TestPki& GetTestPki() {
  // The inner static owns the PKI so that its destructor removes the directory; the outer static
  // makes the initializer run only once.
  static ProcessPki* holder = [] {
    static ProcessPki process_pki;
    // Not under $TMPDIR: tests point that at directories of their own.
    std::string pattern = "/tmp/tavrix-test-pki-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable copy that ends in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()) || !WriteTestPki(base::FilePath(buffer.data()), &process_pki.pki)) {
      fprintf(stderr, "cannot make the test PKI\n");
      // Callers receive a reference and have no error path, so failure ends the process.
      abort();
    }
    return &process_pki;
  }();
  return holder->pki;
}

// The byte at offset k is byte k%8 of PatternWord(k/8), counted from the low end, so any slice can
// be made on its own. For example, offset 13 with length 5 takes bytes 5 to 7 of word 1, then
// bytes 0 and 1 of word 2.
void FillPattern(uint64_t offset, char* out, size_t length) {
  while (length > 0) {
    const uint64_t word = PatternWord(offset / 8);
    const size_t in_word = offset % 8;
    // n stops at the end of the current word; for example, in_word 5 allows at most 3 bytes.
    const size_t n = std::min<size_t>(length, 8 - in_word);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((word >> (8 * (in_word + i))) & 0xFF);
    out += n;
    offset += n;
    length -= n;
  }
}

std::string PatternSha256(uint64_t size) {
  // Hashes the same bytes that Content::Pattern(size) serves, 1 MiB at a time, so tests can check
  // large bodies without keeping them in memory; the result is lowercase hex.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  for (uint64_t offset = 0; offset < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
    FillPattern(offset, buffer.data(), n);
    EVP_DigestUpdate(ctx, buffer.data(), n);
    offset += n;
  }
  unsigned char digest[32];
  EVP_DigestFinal_ex(ctx, digest, nullptr);
  EVP_MD_CTX_free(ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

Content Content::Bytes(std::string bytes) {
  // The shared_ptr keeps the bytes alive in every copy of the fill function; fill does no bounds
  // check, so callers must stay within size.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return {shared->size(),
          [shared](uint64_t offset, char* out, size_t length) { std::memcpy(out, shared->data() + offset, length); }};
}

Content Content::Pattern(uint64_t size) { return {size, &FillPattern}; }

std::string RecordedRequest::Header(std::string_view name) const {
  // Names compare case-insensitively and the first match wins. A missing header returns an empty
  // string, the same as a header with an empty value.
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return tolower(a) == tolower(b); }))
      return value;
  }
  return {};
}

// ---- Server -----------------------------------------------------------------

namespace {

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// "bytes=N-" or "bytes=N-M": the first and (when given) last offset.
bool ParseRange(const std::string& value, uint64_t* first, std::optional<uint64_t>* last) {
  // rfind at position 0 tests for the prefix.
  if (value.rfind("bytes=", 0) != 0) return false;
  std::string spec = value.substr(6);
  size_t dash = spec.find('-');
  // Rejects suffix ranges such as "bytes=-500" and lists with commas; "bytes=N-" leaves *last
  // untouched.
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return false;
  char* end = nullptr;
  *first = strtoull(spec.c_str(), &end, 10);
  // The first number must end exactly at the dash, so "bytes=1x-5" fails; "bytes=100-199" gives
  // first 100 and last 199.
  if (end != spec.c_str() + dash) return false;
  if (dash + 1 < spec.size()) {
    *last = strtoull(spec.c_str() + dash + 1, &end, 10);
    if (*end != '\0') return false;
  }
  return true;
}

// Reason phrases for the status line; codes not listed get the generic "Status".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string Trim(std::string text) {
  // Trims spaces and tabs at both ends and a CR at the end only; text that is all blanks becomes
  // empty.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // Takes ownership of fd and of ssl, which is null for plain HTTP.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    // close_notify goes out while the SSL still has its socket; after that the SSL is freed and
    // then the descriptor is closed.
    if (ssl_) SSL_shutdown(ssl_.get());
    ssl_.reset();
    close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  // Some bytes; 0 at the end or on failure.
  size_t Read(char* buffer, size_t size) {
    const long n = ssl_ ? SSL_read(ssl_.get(), buffer, static_cast<int>(size)) : recv(fd_, buffer, size, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const long n = ssl_ ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()))
                          : send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Short writes loop until all bytes are sent; any error or zero return gives false.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
};

}  // namespace

struct TestHttpsServer::Impl {
  // The script answers a path's requests in order, one entry per request, and fallback answers
  // every request after that; served counts requests from all connections.
  struct PathEntry {
    Content content;
    std::vector<Answer> script;
    Answer fallback;
    size_t served = 0;
  };

  Options options;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx;
  int listener = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread acceptor;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, PathEntry> paths;
  std::optional<Answer> others;
  std::vector<RecordedRequest> requests;    // in the order their connections were accepted
  std::vector<size_t> request_connections;  // the connection of each request
  // One timestamp per accepted connection, in accept order; a connection's index here is the
  // number its worker records.
  std::vector<int64_t> connection_times;
  size_t resumed_connections = 0;  // guarded by mutex
  std::vector<std::thread> workers;  // guarded by mutex
  std::set<int> open_fds;            // guarded by mutex: shut down when stopping
  std::vector<int> held_fds;         // accept_only connections (acceptor thread only)
  std::atomic<bool> stopping{false};

  // Sleeps up to `ms`, less when the server stops. False once it stops.
  bool Pause(int ms) {
    std::unique_lock held(mutex);
    // The predicate wait returns true when stopping is seen, so the negation means the full pause
    // passed.
    return !changed.wait_for(held, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
  }

  // Waits until the client closes the connection or the server stops.
  void HoldUntilClientLeaves(int fd) {
    // Polls in 20 ms slices so stopping is noticed even when the client is idle; data from the
    // client is read and dropped, so only a close or an error ends the wait.
    while (!stopping) {
      pollfd waiting{fd, POLLIN | POLLRDHUP, 0};
      const int ready = poll(&waiting, 1, 20);
      if (ready < 0 && errno != EINTR) return;
      if (ready <= 0) continue;
      if (waiting.revents & (POLLHUP | POLLRDHUP | POLLERR)) return;
      char buffer[4096];
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
  }

  void AcceptLoop();
  void ServeConnection(int fd, size_t connection);
  void Respond(Connection& connection, const RecordedRequest& request);
};

void TestHttpsServer::Impl::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    // A failed poll, EINTR included, is retried.
    if (poll(fds, 2, -1) < 0) continue;
    // Any event on the stop pipe ends the loop before another accept.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // stopping is checked under the mutex the destructor sets it under, so no worker or held
    // descriptor is added after the destructor has collected them.
    std::lock_guard held(mutex);
    if (stopping) {
      close(fd);
      return;
    }
    connection_times.push_back(base::Time::Now().ToUnixMicroseconds());
    changed.notify_all();
    // accept_only connections are counted but never read or answered; the destructor closes them.
    if (options.accept_only) {
      held_fds.push_back(fd);
      continue;
    }
    open_fds.insert(fd);
    const size_t index = connection_times.size() - 1;
    // Worker threads pile up for the server's whole lifetime and are joined only in the
    // destructor.
    workers.emplace_back([this, fd, index] { ServeConnection(fd, index); });
  }
}

void TestHttpsServer::Impl::ServeConnection(int fd, size_t connection_index) {
  // A client that stops reading or writing cannot keep the server from
  // stopping: shutting the socket down ends every blocked call.
  timeval limit{30, 0};
  // 30-second timeouts also bound each blocking read and write.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  {
    SSL* ssl = nullptr;
    if (ctx) {
      ssl = SSL_new(ctx.get());
      // A failed handshake closes the socket without recording a request, although the connection
      // stays counted in connection_times.
      if (ssl && (SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1)) {
        SSL_free(ssl);
        ssl = nullptr;
      }
    }
    if (ctx && !ssl) {
      std::lock_guard held(mutex);
      open_fds.erase(fd);
      close(fd);
      return;
    }
    if (ssl && SSL_session_reused(ssl) == 1) {
      std::lock_guard held(mutex);
      ++resumed_connections;
    }
    // From here the Connection owns the descriptor and the SSL and closes them when destroyed.
    auto owned = std::make_unique<Connection>(fd, ssl);
    Connection& connection = *owned;

    // The head: the request line and the headers up to the blank line.
    std::string data;
    char buffer[16384];
    size_t end = std::string::npos;
    // Reads until the blank line that ends the head, giving up after 1 MiB or when the peer
    // closes; without a complete head nothing is recorded or answered.
    while ((end = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1 << 20)) {
      const size_t n = connection.Read(buffer, sizeof buffer);
      if (n == 0) break;
      data.append(buffer, n);
    }
    if (end != std::string::npos) {
      RecordedRequest request;
      request.head = data.substr(0, end);
      // Bytes already read past the head belong to the body.
      std::string rest = data.substr(end + 4);
      size_t line_end = request.head.find("\r\n");
      const std::string request_line = request.head.substr(0, line_end);
      const size_t space1 = request_line.find(' ');
      const size_t space2 = request_line.find(' ', space1 + 1);
      request.method = request_line.substr(0, space1);
      // The method is the text before the first space, and the target is the text between the
      // first and second spaces.
      if (space1 != std::string::npos) request.target = request_line.substr(space1 + 1, space2 - space1 - 1);
      // Each later CRLF-separated line with a colon becomes a header: the name as sent and the
      // value trimmed.
      while (line_end != std::string::npos) {
        const size_t start = line_end + 2;
        line_end = request.head.find("\r\n", start);
        const std::string line = request.head.substr(start, line_end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
          request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
      }
      // Answering Expect: 100-continue lets clients that wait for it send their body.
      if (request.Header("Expect") == "100-continue") connection.Write("HTTP/1.1 100 Continue\r\n\r\n");
      // The body: Content-Length bytes, or chunked framing.
      if (const std::string length = request.Header("Content-Length"); !length.empty()) {
        // Reads until want bytes have arrived. A peer that closes early leaves a shorter body, and
        // extra bytes past want are dropped.
        const uint64_t want = strtoull(length.c_str(), nullptr, 10);
        while (rest.size() < want) {
          const size_t n = connection.Read(buffer, sizeof buffer);
          if (n == 0) break;
          rest.append(buffer, n);
        }
        request.body = rest.substr(0, want);
      } else if (request.Header("Transfer-Encoding") == "chunked") {
        for (;;) {
          size_t size_end;
          while ((size_end = rest.find("\r\n")) == std::string::npos) {
            const size_t n = connection.Read(buffer, sizeof buffer);
            if (n == 0) break;
            rest.append(buffer, n);
          }
          if (size_end == std::string::npos) break;
          // strtoull stops at the first non-hex character, so "1a\r\n" gives 26 and chunk
          // extensions are ignored.
          const uint64_t size = strtoull(rest.c_str(), nullptr, 16);
          // One chunk needs its size line, CRLF, the data and a closing CRLF.
          while (rest.size() < size_end + 2 + size + 2) {
            const size_t n = connection.Read(buffer, sizeof buffer);
            if (n == 0) break;
            rest.append(buffer, n);
          }
          // A zero-size chunk ends the body and trailers are not read; a peer that closes
          // mid-chunk leaves the body with the complete chunks only.
          if (size == 0 || rest.size() < size_end + 2 + size + 2) break;
          request.body.append(rest, size_end + 2, size);
          rest.erase(0, size_end + 2 + size + 2);
        }
      }
      // A gzip-encoded body is recorded decoded; a multipart/form-data body
      // is recorded as its parts, in ascending name order (the body is then
      // empty).
      if (request.Header("Content-Encoding") == "gzip") {
        std::string plain;
        // Decoding is capped at 1 GiB; if it fails, the body stays as received.
        if (platform::GunzipString(request.body, uint64_t{1} << 30, &plain)) request.body = std::move(plain);
      }
      if (const std::string type = request.Header("Content-Type"); type.rfind("multipart/form-data", 0) == 0) {
        const size_t at = type.find("boundary=");
        if (at != std::string::npos) {
          std::string boundary = type.substr(at + 9);
          if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
            boundary = boundary.substr(1, boundary.size() - 2);
          // If parsing fails, the body stays as received and form stays empty.
          if (auto parts = upload_file_minicrashpad::ParseMultipartFormData(request.body, boundary)) {
            for (auto& part : *parts)
              request.form.push_back({part.name, part.file_name, part.content_type, std::move(part.data)});
            // The stable sort keeps the sent order of parts that share a name.
            std::stable_sort(request.form.begin(), request.form.end(),
                             [](const RecordedFormPart& a, const RecordedFormPart& b) { return a.name < b.name; });
            request.body.clear();
          }
        }
      }
      {
        // Requests are listed in connection order, whatever order the
        // threads serving them record them in.
        std::lock_guard held(mutex);
        // Inserting after every request from an equal or lower connection keeps the list sorted;
        // for example, with connections [0, 2] recorded, a request from connection 1 goes between
        // them.
        const auto at = std::upper_bound(request_connections.begin(), request_connections.end(), connection_index);
        requests.insert(requests.begin() + (at - request_connections.begin()), request);
        request_connections.insert(at, connection_index);
      }
      changed.notify_all();
      // Respond runs without the lock and takes it only to choose the answer.
      Respond(connection, request);
    }
    // Out of the set before the descriptor closes, so a stopping server
    // never shuts down a number reused by another socket.
    {
      std::lock_guard held(mutex);
      open_fds.erase(fd);
    }
    // The descriptor closes here, after it has left open_fds.
    owned.reset();
  }
}

void TestHttpsServer::Impl::Respond(Connection& connection, const RecordedRequest& request) {
  // The query string is dropped for lookup, so /a?x=1 uses the entry for /a.
  const std::string path = request.target.substr(0, request.target.find('?'));
  Content content;
  tavrix_test::Answer answer;
  bool known = false;
  {
    std::lock_guard held(mutex);
    auto it = paths.find(path);
    if (it != paths.end()) {
      known = true;
      PathEntry& entry = it->second;
      answer = entry.served < entry.script.size() ? entry.script[entry.served] : entry.fallback;
      ++entry.served;
      // content is copied out so filling needs no lock, and a Serve that replaces this path
      // meanwhile does not change this response.
      content = entry.content;
    } else if (others) {
      known = true;
      answer = *others;
      content = Content::Bytes("");
    }
  }
  // Raw bytes are written as they are, with no head added.
  if (answer.raw) {
    connection.Write(*answer.raw);
    return;
  }
  if (answer.hold) {
    HoldUntilClientLeaves(connection.fd());
    return;
  }
  // The answer's own header lines replace a default of the same name
  // (Content-Type).
  auto head = [&answer](int status, std::string fields) {
    // A header line in the answer removes any default line in fields that starts with the same
    // "Name:" at a line start; for example, "Content-Type: text/html" removes the octet-stream
    // default. The match is case-sensitive.
    for (const std::string& line : answer.headers) {
      if (line.find(':') == std::string::npos) continue;
      const std::string name = line.substr(0, line.find(':') + 1);
      for (size_t at = 0; (at = fields.find(name, at)) != std::string::npos;) {
        if (at == 0 || fields[at - 1] == '\n') {
          fields.erase(at, fields.find("\r\n", at) + 2 - at);
        } else {
          at += name.size();
        }
      }
    }
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + fields;
    for (const std::string& line : answer.headers) text += line + "\r\n";
    // Every response asks the client to close, so each connection carries exactly one request.
    return text + "Connection: close\r\n\r\n";
  };
  auto short_answer = [&](int status, const std::string& fields, const std::string& body) {
    connection.Write(head(status, fields + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  };
  if (!known) {
    short_answer(404, "Content-Type: text/plain\r\n", "not found");
    return;
  }
  if (!answer.redirect_to.empty()) {
    // A redirect keeps the default status 200 only as 302; a status set on the answer, such as
    // 307, is used as given.
    short_answer(answer.status == 200 ? 302 : answer.status, "Location: " + answer.redirect_to + "\r\n", "");
    return;
  }
  if (answer.status != 200) {
    // 204 and 304 get no Content-Type and no body, though they still send Content-Length: 0.
    const bool bodiless = answer.status == 204 || answer.status == 304;
    short_answer(answer.status, bodiless ? "" : "Content-Type: text/plain\r\n",
                 bodiless ? "" : "status " + std::to_string(answer.status));
    return;
  }

  uint64_t first = 0;
  uint64_t length = content.size;
  int status = 200;
  std::string fields = "Content-Type: application/octet-stream\r\n";
  if (!answer.etag.empty()) fields += "ETag: " + answer.etag + "\r\n";
  if (!answer.last_modified.empty()) fields += "Last-Modified: " + answer.last_modified + "\r\n";
  const std::string if_range = request.Header("If-Range");
  // The Range is honoured when If-Range is absent, when the answer ignores it, or when it equals
  // the answer's ETag or Last-Modified; otherwise the full 200 is sent.
  const bool same_version = if_range.empty() || answer.ignore_if_range ||
                            (!answer.etag.empty() && if_range == answer.etag) ||
                            (!answer.last_modified.empty() && if_range == answer.last_modified);
  uint64_t range_first = 0;
  std::optional<uint64_t> range_last;
  if (!answer.ignore_range && same_version && ParseRange(request.Header("Range"), &range_first, &range_last)) {
    if (range_first >= content.size) {
      short_answer(416, "Content-Range: bytes */" + std::to_string(content.size) + "\r\n", "");
      return;
    }
    // misplace_range_by moves the start back, but not below 0, and both the Content-Range header
    // and the bytes follow the moved start. For example, size 1000, bytes=500- and a shift of 100
    // send 400-999/1000 with length 600.
    first = range_first >= answer.misplace_range_by ? range_first - answer.misplace_range_by : 0;
    // The last offset is capped at size-1, so bytes=0-5000 on 1000 bytes sends 0-999.
    const uint64_t last = range_last ? std::min(*range_last, content.size - 1) : content.size - 1;
    length = last - first + 1;
    status = 206;
    fields += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
              std::to_string(content.size) + "\r\n";
  }
  // no_content_length switches to chunked framing and sends no length.
  fields += answer.no_content_length ? std::string("Transfer-Encoding: chunked\r\n")
                                     : "Content-Length: " + std::to_string(length) + "\r\n";
  if (!connection.Write(head(status, fields))) return;

  std::vector<char> buffer;
  for (uint64_t sent = 0; sent < length;) {
    // drop_after ends the response after exactly that many body bytes, and stall_after sends that
    // many and then holds; the chunk trimming below makes each limit fall on a chunk boundary.
    if (answer.drop_after && sent >= *answer.drop_after) return;
    if (answer.stall_after && sent >= *answer.stall_after) {
      HoldUntilClientLeaves(connection.fd());
      return;
    }
    uint64_t chunk = std::min<uint64_t>(length - sent, 64 * 1024);
    if (answer.drop_after) chunk = std::min(chunk, *answer.drop_after - sent);
    if (answer.stall_after) chunk = std::min(chunk, *answer.stall_after - sent);
    // Dripping sends drip_bytes at a time with a pause before each piece; a server that is
    // stopping ends the response.
    if (answer.drip_bytes > 0) {
      chunk = std::min<uint64_t>(chunk, answer.drip_bytes);
      if (!Pause(answer.drip_interval_ms)) return;
    }
    buffer.resize(static_cast<size_t>(chunk));
    content.fill(first + sent, buffer.data(), buffer.size());
    std::string_view bytes(buffer.data(), buffer.size());
    if (answer.no_content_length) {
      char size[32];
      // Chunk sizes are written in hex, for example 10000 for a full 64 KiB chunk.
      snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(chunk));
      if (!connection.Write(size) || !connection.Write(bytes) || !connection.Write("\r\n")) return;
    } else if (!connection.Write(bytes)) {
      return;
    }
    sent += chunk;
  }
  // The final zero chunk is sent only after the whole body; early returns leave the chunked body
  // unfinished.
  if (answer.no_content_length) connection.Write("0\r\n\r\n");
}

TestHttpsServer::TestHttpsServer(Certificate certificate) : TestHttpsServer(Options{.certificate = certificate}) {}

// Nothing is opened here; the certificate, socket and thread all wait for Start.
TestHttpsServer::TestHttpsServer(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

TestHttpsServer::~TestHttpsServer() {
  {
    std::lock_guard held(impl_->mutex);
    impl_->stopping = true;
    // Shutting the sockets down wakes workers blocked in reads, writes or poll, and stopping, now
    // set under the mutex, ends Pause and HoldUntilClientLeaves.
    for (int fd : impl_->open_fds) shutdown(fd, SHUT_RDWR);
  }
  impl_->changed.notify_all();
  if (impl_->acceptor.joinable()) {
    // One byte on the pipe wakes the acceptor's poll so that it can return and be joined.
    char byte = 0;
    (void)!write(impl_->stop_pipe[1], &byte, 1);
    impl_->acceptor.join();
  }
  // No new workers start now; the running ones end once their sockets are
  // shut down.
  std::vector<std::thread> workers;
  {
    std::lock_guard held(impl_->mutex);
    for (int fd : impl_->open_fds) shutdown(fd, SHUT_RDWR);
    // Workers are taken out under the lock but joined without it, since an ending worker takes the
    // mutex to leave open_fds.
    workers.swap(impl_->workers);
  }
  for (std::thread& worker : workers) worker.join();
  // Only the acceptor touched held_fds, and it has been joined by now.
  for (int fd : impl_->held_fds) close(fd);
  if (impl_->listener >= 0) close(impl_->listener);
  for (int fd : impl_->stop_pipe) {
    if (fd >= 0) close(fd);
  }
}

void TestHttpsServer::Serve(const std::string& path, Content content, std::vector<tavrix_test::Answer> script,
                            tavrix_test::Answer default_answer) {
  std::lock_guard held(impl_->mutex);
  // Replaces any earlier entry for the path, which restarts its script at the first answer.
  impl_->paths[path] = {std::move(content), std::move(script), std::move(default_answer), 0};
}

void TestHttpsServer::ServeStatus(const std::string& path, int status) {
  tavrix_test::Answer answer;
  answer.status = status;
  Serve(path, Content::Bytes(""), {}, answer);
}

void TestHttpsServer::Redirect(const std::string& path, const std::string& target) {
  tavrix_test::Answer answer;
  answer.redirect_to = target;
  Serve(path, Content::Bytes(""), {}, answer);
}

void TestHttpsServer::ServeOthers(tavrix_test::Answer answer) {
  std::lock_guard held(impl_->mutex);
  impl_->others = std::move(answer);
}

bool TestHttpsServer::Start() {
  // Answers go to clients that may have left already: a write to such a
  // connection must fail, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  // A TLS context is made only for HTTPS; accept_only servers never handshake, so they load no
  // certificate.
  if (impl_->options.scheme == Scheme::kHttps && !impl_->options.accept_only) {
    const TestPki& pki = GetTestPki();
    const bool trusted = impl_->options.certificate == Certificate::kTrusted;
    const base::FilePath& cert = trusted ? pki.server_cert : pki.untrusted_server_cert;
    const base::FilePath& key = trusted ? pki.server_key : pki.untrusted_server_key;
    impl_->ctx.reset(SSL_CTX_new(TLS_server_method()));
    // Loading fails if the certificate and key files do not match; Start then returns false with
    // no socket opened.
    if (!impl_->ctx || SSL_CTX_use_certificate_chain_file(impl_->ctx.get(), cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
  }
  impl_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zero port from value-initialization lets the kernel choose one, and getsockname reads it
  // back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl_->listener, 64) != 0 ||
      getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(impl_->stop_pipe, O_CLOEXEC) != 0) {
    return false;
  }
  // port_ is valid only after Start has succeeded.
  port_ = ntohs(address.sin_port);
  Impl* impl = impl_.get();
  // The thread keeps a raw Impl pointer, which the destructor keeps valid by joining the thread
  // before impl_ goes away.
  impl_->acceptor = std::thread([impl] { impl->AcceptLoop(); });
  return true;
}

std::string TestHttpsServer::origin() const {
  return std::string(impl_->options.scheme == Scheme::kHttps ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_);
}

std::string TestHttpsServer::Url(std::string_view path_and_query) const {
  return origin() + std::string(path_and_query);
}

// Always the trusted CA, even for a server that presents the untrusted certificate.
const base::FilePath& TestHttpsServer::ca_file() const { return GetTestPki().ca_cert; }

std::vector<RecordedRequest> TestHttpsServer::requests() const {
  std::lock_guard held(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> TestHttpsServer::RequestsTo(std::string_view path) const {
  std::vector<RecordedRequest> result;
  // Each request is moved out of the copy that requests() returned; matching ignores the query
  // string.
  for (RecordedRequest& r : requests()) {
    std::string_view target(r.target);
    if (target.substr(0, target.find('?')) == path) result.push_back(std::move(r));
  }
  return result;
}

bool TestHttpsServer::WaitForRequests(size_t count, int timeout_ms) const {
  std::unique_lock held(impl_->mutex);
  // False when the timeout passes before count requests are recorded.
  return impl_->changed.wait_for(held, std::chrono::milliseconds(timeout_ms),
                                 [&] { return impl_->requests.size() >= count; });
}

std::vector<int64_t> TestHttpsServer::connection_times() const {
  std::lock_guard held(impl_->mutex);
  return impl_->connection_times;
}

size_t TestHttpsServer::resumed_connections() const {
  std::lock_guard held(impl_->mutex);
  return impl_->resumed_connections;
}

bool TestHttpsServer::WaitForConnections(size_t count, int timeout_ms) const {
  std::unique_lock held(impl_->mutex);
  return impl_->changed.wait_for(held, std::chrono::milliseconds(timeout_ms),
                                 [&] { return impl_->connection_times.size() >= count; });
}

uint16_t UnusedLoopbackPort() {
  // Binds port 0 to learn a free port, then closes the socket, so nothing reserves the port
  // afterwards; returns 0 if the socket or bind fails.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace tavrix_test
