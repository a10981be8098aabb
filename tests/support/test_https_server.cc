#include "tests/support/test_https_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tavrix_test {
namespace {

// ---- Test PKI ---------------------------------------------------------------

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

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
  serial_bytes[0] &= 0x7F;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof(serial_bytes), nullptr);
  bool ok = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(serial);
  ok = ok && X509_set_version(cert.get(), 2) == 1;
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr;
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) != nullptr;
  ok = ok && X509_set_pubkey(cert.get(), key) == 1;
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("Tavrix TEST-ONLY"), -1, -1, 0) == 1;
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                                        -1, -1, 0) == 1;
  X509* signer = issuer ? issuer : cert.get();
  ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1;
  ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  ok = ok && X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

bool WritePem(const base::FilePath& path, X509* cert, EVP_PKEY* key) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok =
      cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return fclose(f) == 0 && ok;
}

// One CA and a server certificate it signed, written as <prefix>ca.pem,
// <prefix>server.pem and <prefix>server.key.
bool WriteChain(const base::FilePath& dir, const std::string& prefix, const char* ca_name, base::FilePath* ca_path,
                base::FilePath* cert_path, base::FilePath* key_path) {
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
  return WritePem(*ca_path, ca.get(), nullptr) && WritePem(*cert_path, server.get(), nullptr) &&
         WritePem(*key_path, nullptr, server_key.get());
}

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

bool WriteTestPki(const base::FilePath& dir, TestPki* pki) {
  pki->dir = dir;
  return WriteChain(dir, "", "Tavrix TEST-ONLY loopback CA", &pki->ca_cert, &pki->server_cert, &pki->server_key) &&
         WriteChain(dir, "untrusted-", "Tavrix TEST-ONLY untrusted CA", &pki->untrusted_ca_cert,
                    &pki->untrusted_server_cert, &pki->untrusted_server_key);
}

const TestPki& GetTestPki() {
  static ProcessPki* holder = [] {
    static ProcessPki process_pki;
    // Not under $TMPDIR: tests point that at directories of their own.
    std::string pattern = "/tmp/tavrix-test-pki-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()) || !WriteTestPki(base::FilePath(buffer.data()), &process_pki.pki)) {
      fprintf(stderr, "cannot make the test PKI\n");
      abort();
    }
    return &process_pki;
  }();
  return holder->pki;
}

void FillPattern(uint64_t offset, char* out, size_t length) {
  while (length > 0) {
    const uint64_t word = PatternWord(offset / 8);
    const size_t in_word = offset % 8;
    const size_t n = std::min<size_t>(length, 8 - in_word);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((word >> (8 * (in_word + i))) & 0xFF);
    out += n;
    offset += n;
    length -= n;
  }
}

std::string PatternSha256(uint64_t size) {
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
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return {shared->size(),
          [shared](uint64_t offset, char* out, size_t length) { std::memcpy(out, shared->data() + offset, length); }};
}

Content Content::Pattern(uint64_t size) { return {size, &FillPattern}; }

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return tolower(a) == tolower(b); }))
      return value;
  }
  return {};
}

// ---- Server -----------------------------------------------------------------

struct TestHttpsServer::Impl {
  struct PathEntry {
    Content content;
    std::vector<Answer> script;
    Answer fallback;
    size_t served = 0;
  };

  Certificate certificate;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, PathEntry> paths;
  std::vector<RecordedRequest> requests;
  std::atomic<bool> stopping{false};

  // Sleeps up to `ms`, less when the server stops. False once it stops.
  bool Pause(int ms) {
    std::unique_lock held(mutex);
    return !changed.wait_for(held, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
  }

  void Handle(const httplib::Request& request, httplib::Response& response);
};

namespace {

// "bytes=N-" or "bytes=N-M": the first and (when given) last offset.
bool ParseRange(const std::string& value, uint64_t* first, std::optional<uint64_t>* last) {
  if (value.rfind("bytes=", 0) != 0) return false;
  std::string spec = value.substr(6);
  size_t dash = spec.find('-');
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return false;
  char* end = nullptr;
  *first = strtoull(spec.c_str(), &end, 10);
  if (end != spec.c_str() + dash) return false;
  if (dash + 1 < spec.size()) {
    *last = strtoull(spec.c_str() + dash + 1, &end, 10);
    if (*end != '\0') return false;
  }
  return true;
}

}  // namespace

void TestHttpsServer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record{request.method, request.target, {}, request.body};
  for (const auto& [key, value] : request.headers) record.headers.emplace_back(key, value);
  // Ranges are answered here, never by the library.
  const_cast<httplib::Request&>(request).ranges.clear();

  Content content;
  Answer answer;
  bool known = false;
  {
    std::lock_guard held(mutex);
    requests.push_back(record);
    auto it = paths.find(request.path);
    if (it != paths.end()) {
      known = true;
      PathEntry& entry = it->second;
      answer = entry.served < entry.script.size() ? entry.script[entry.served] : entry.fallback;
      ++entry.served;
      content = entry.content;
    }
  }
  changed.notify_all();
  if (!known) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  if (!answer.redirect_to.empty()) {
    response.set_redirect(answer.redirect_to, answer.status == 200 ? 302 : answer.status);
    return;
  }
  if (answer.status != 200) {
    response.status = answer.status;
    response.set_content("status " + std::to_string(answer.status), "text/plain");
    return;
  }

  uint64_t first = 0;
  uint64_t length = content.size;
  response.status = 200;
  if (!answer.etag.empty()) response.set_header("ETag", answer.etag);
  if (!answer.last_modified.empty()) response.set_header("Last-Modified", answer.last_modified);
  const std::string if_range = request.get_header_value("If-Range");
  const bool same_version = if_range.empty() || answer.ignore_if_range ||
                            (!answer.etag.empty() && if_range == answer.etag) ||
                            (!answer.last_modified.empty() && if_range == answer.last_modified);
  uint64_t range_first = 0;
  std::optional<uint64_t> range_last;
  if (!answer.ignore_range && same_version &&
      ParseRange(request.get_header_value("Range"), &range_first, &range_last)) {
    if (range_first >= content.size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(content.size));
      response.set_content("", "text/plain");
      return;
    }
    first = range_first >= answer.misplace_range_by ? range_first - answer.misplace_range_by : 0;
    uint64_t last = range_last ? std::min(*range_last, content.size - 1) : content.size - 1;
    length = last - first + 1;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                             std::to_string(content.size));
  }

  // The body writer shared by both framings; `sent` counts this response.
  auto sent = std::make_shared<uint64_t>(0);
  auto write_some = [this, content, answer, first, length, sent](httplib::DataSink& sink) -> bool {
    if (answer.drop_after && *sent >= *answer.drop_after) return false;
    if (answer.stall_after && *sent >= *answer.stall_after) {
      while (Pause(20)) {
        if (!sink.is_writable()) break;
      }
      return false;
    }
    uint64_t chunk = std::min<uint64_t>(length - *sent, 64 * 1024);
    if (answer.drop_after) chunk = std::min(chunk, *answer.drop_after - *sent);
    if (answer.stall_after) chunk = std::min(chunk, *answer.stall_after - *sent);
    if (answer.drip_bytes > 0) {
      chunk = std::min<uint64_t>(chunk, answer.drip_bytes);
      if (!Pause(answer.drip_interval_ms)) return false;
    }
    std::vector<char> buffer(static_cast<size_t>(chunk));
    content.fill(first + *sent, buffer.data(), buffer.size());
    if (!sink.write(buffer.data(), buffer.size())) return false;
    *sent += chunk;
    return true;
  };
  if (answer.no_content_length) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [write_some, sent, length](size_t, httplib::DataSink& sink) {
                                            if (*sent >= length) {
                                              sink.done();
                                              return true;
                                            }
                                            return write_some(sink);
                                          });
  } else {
    response.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                                  [write_some](size_t, size_t, httplib::DataSink& sink) { return write_some(sink); });
  }
}

TestHttpsServer::TestHttpsServer(Certificate certificate) : impl_(std::make_unique<Impl>()) {
  impl_->certificate = certificate;
}

TestHttpsServer::~TestHttpsServer() {
  {
    std::lock_guard held(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void TestHttpsServer::Serve(const std::string& path, Content content, std::vector<Answer> script,
                            Answer default_answer) {
  std::lock_guard held(impl_->mutex);
  impl_->paths[path] = {std::move(content), std::move(script), std::move(default_answer), 0};
}

void TestHttpsServer::ServeStatus(const std::string& path, int status) {
  Answer answer;
  answer.status = status;
  Serve(path, Content::Bytes(""), {}, answer);
}

void TestHttpsServer::Redirect(const std::string& path, const std::string& target) {
  Answer answer;
  answer.redirect_to = target;
  Serve(path, Content::Bytes(""), {}, answer);
}

bool TestHttpsServer::Start() {
  const TestPki& pki = GetTestPki();
  const bool trusted = impl_->certificate == Certificate::kTrusted;
  const base::FilePath& cert = trusted ? pki.server_cert : pki.untrusted_server_cert;
  const base::FilePath& key = trusted ? pki.server_key : pki.untrusted_server_key;
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!impl_->server->is_valid()) return false;
  // One request per connection: a stopping server never waits for idle
  // keep-alive connections.
  impl_->server->set_keep_alive_max_count(1);
  impl_->server->set_write_timeout(30, 0);
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& request, httplib::Response& response) {
    impl->Handle(request, response);
  };
  impl_->server->Get(".*", handler);
  impl_->server->Post(".*", handler);
  port_ = impl_->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  for (int i = 0; i < 500 && !impl_->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return impl_->server->is_running();
}

std::string TestHttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string TestHttpsServer::Url(std::string_view path_and_query) const {
  return origin() + std::string(path_and_query);
}

const base::FilePath& TestHttpsServer::ca_file() const { return GetTestPki().ca_cert; }

std::vector<RecordedRequest> TestHttpsServer::requests() const {
  std::lock_guard held(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> TestHttpsServer::RequestsTo(std::string_view path) const {
  std::vector<RecordedRequest> result;
  for (RecordedRequest& r : requests()) {
    std::string_view target(r.target);
    if (target.substr(0, target.find('?')) == path) result.push_back(std::move(r));
  }
  return result;
}

bool TestHttpsServer::WaitForRequests(size_t count, int timeout_ms) const {
  std::unique_lock held(impl_->mutex);
  return impl_->changed.wait_for(held, std::chrono::milliseconds(timeout_ms),
                                 [&] { return impl_->requests.size() >= count; });
}

}  // namespace tavrix_test
