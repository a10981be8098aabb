// What every libcurl user of the platform shares: the process-wide
// initialisation, owning pointers for curl's handles, and the extra CA
// certificates of the development override. Used by the HTTP transport
// (http_curl.cc) and the fire-and-forget sender (http_send_only_curl.cc).
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

#include "platform/posix/openssl_scoped.h"

namespace platform {

// curl_global_init(CURL_GLOBAL_DEFAULT), run once per process whichever
// thread asks first; every later call returns the same answer. True when
// the initialisation succeeded: without it no handle may be used.
bool EnsureCurlGlobalInit();

struct CurlFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(char* text) const { curl_free(text); }  // text curl allocated
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlFree>;

// The PEM file of extra CA certificates named by the development override
// (TAVRIX_DEV_CA_FILE); empty when none is named or overrides are off. Read
// at each call, so a test may point it at a new authority at any time.
std::string ExtraCaFile();

// Makes `easy` trust the certificates of `*ca_file` in addition to the
// system's store, which curl has already loaded when the hook runs; a
// connection fails (CURLE_SSL_CACERT_BADFILE) when the file cannot be read.
// The store is changed per connection, so no cached store is shared.
// `ca_file` must outlive the transfer. CURLE_OK, or the code of the first
// option curl refused.
CURLcode TrustExtraCaFile(CURL* easy, const std::string* ca_file);

// A trust store built once and handed to every TLS connection of the easy
// handles it is applied to, for a client that makes many connections:
// parsing the system's CA bundle costs far more than a TLS handshake, and
// curl would otherwise parse it again for each connection. It holds what
// curl itself would load (its built-in CA bundle and CA directory) plus the
// certificates of ExtraCaFile(), added, never replacing the system's.
//
// The extra file is read when the store is built, and the store is built
// again when ExtraCaFile() names another file. Apply is called from one
// thread at a time; the connections that use the store may run anywhere
// while the object lives.
class CurlTrustStore {
 public:
  CurlTrustStore();
  ~CurlTrustStore();
  CurlTrustStore(const CurlTrustStore&) = delete;
  CurlTrustStore& operator=(const CurlTrustStore&) = delete;

  // Makes `easy` verify its TLS peers against this store instead of
  // loading one. When the system bundle or the extra file cannot be read,
  // its TLS connections fail (CURLE_SSL_CACERT_BADFILE) rather than run
  // with another store than the one asked for. CURLE_OK, or the code of
  // the first option curl refused.
  CURLcode Apply(CURL* easy);

 private:
  static CURLcode InstallStore(CURL* easy, void* ssl_ctx, void* self);
  bool Build(const std::string& extra_ca_file);

  OsslPtr<X509_STORE> store_;
  std::string extra_ca_file_;  // the file store_ was built with
};

}  // namespace platform
