#include "platform/posix/curl_common_curl.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <optional>

#include "platform/dev_override.h"

namespace platform {
namespace {

// CURLOPT_SSL_CTX_FUNCTION: adds the file's certificates to the store of
// the connection's TLS context.
CURLcode AddExtraCa(CURL* /*easy*/, void* ssl_ctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

bool EnsureCurlGlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

std::string ExtraCaFile() {
  std::optional<std::string> file = GetDevOverride("CA_FILE");
  return file ? *file : std::string();
}

CURLcode TrustExtraCaFile(CURL* easy, const std::string* ca_file) {
  CURLcode rc = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<const void*>(ca_file));
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  return rc;
}

CurlTrustStore::CurlTrustStore() = default;
CurlTrustStore::~CurlTrustStore() = default;

bool CurlTrustStore::Build(const std::string& extra_ca_file) {
  store_.reset();
  OsslPtr<X509_STORE> store(X509_STORE_new());
  if (!store) return false;
  // The locations curl was built to trust, and its verification flags.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info->cainfo && X509_STORE_load_file(store.get(), info->cainfo) != 1) return false;
  if (info->capath && X509_STORE_load_path(store.get(), info->capath) != 1) return false;
  if (!extra_ca_file.empty() && X509_STORE_load_file(store.get(), extra_ca_file.c_str()) != 1) return false;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  store_ = std::move(store);
  extra_ca_file_ = extra_ca_file;
  return true;
}

CURLcode CurlTrustStore::InstallStore(CURL* /*easy*/, void* ssl_ctx, void* self) {
  X509_STORE* store = static_cast<CurlTrustStore*>(self)->store_.get();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);  // takes its own reference
  return CURLE_OK;
}

CURLcode CurlTrustStore::Apply(CURL* easy) {
  // A store that cannot be built fails the TLS connections only (plain
  // HTTP needs none), when curl asks for it.
  const std::string extra_ca_file = ExtraCaFile();
  if (!store_ || extra_ca_file != extra_ca_file_) Build(extra_ca_file);
  // curl loads no locations of its own (the store holds them) and keeps no
  // cached store of its own that could replace this one.
  CURLcode rc = curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlTrustStore::InstallStore);
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
  return rc;
}

}  // namespace platform
