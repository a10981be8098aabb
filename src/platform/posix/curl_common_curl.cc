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

}  // namespace platform
