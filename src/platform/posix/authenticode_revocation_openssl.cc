// Revocation of an Authenticode chain: the CRLs the chain's certificates
// offer, fetched through the project's HTTP client and checked by OpenSSL.
// Part of the Authenticode verifier (authenticode_openssl.cc); what its
// files share is declared in authenticode_internal.h.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/event.h"
#include "platform/http.h"
#include "platform/posix/authenticode_internal.h"

namespace platform::authenticode_internal {
namespace {

// Revocation lists: where they may come from, how many are fetched for one
// verification and how large one may be.
constexpr size_t kMaxCrlUrlsPerCertificate = 4;
// Counted per CheckRevocation call, not per cache.
constexpr size_t kMaxCrlFetches = 16;
// 4 << 20 is 4194304 bytes; a longer body makes the list unavailable.
constexpr size_t kMaxCrlSize = 4u << 20;
constexpr char kCrlUserAgent[] = "Tavrix-Lite-Installer-CRL/1.0";

// Uses the steady clock, so a change to the wall clock cannot add to or take from the time charged
// to fetching.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// kUnavailable covers every failure except the stop event; the caller records such a list as
// missing.
enum class Fetch { kDone, kUnavailable, kStopped };

// The http(s) addresses of the CRL distribution points a certificate
// offers.
std::vector<std::string> CrlUrls(X509* cert) {
  std::vector<std::string> urls;
  OsslPtr<CRL_DIST_POINTS> points(
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points) return urls;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    // Distribution point names of type 0 are full names, a list of general names; relative names
    // are skipped.
    if (!point || !point->distpoint || point->distpoint->type != 0) continue;
    GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (!name || name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<size_t>(ASN1_STRING_length(uri)));
      // Only http and https URLs containing no NUL, CR, LF or space are kept, and only the first
      // four that pass. The character set is built with an explicit length so that the NUL belongs
      // to it.
      if ((url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) &&
          url.find_first_of(std::string("\0\r\n ", 4)) == std::string::npos &&
          urls.size() < kMaxCrlUrlsPerCertificate) {
        urls.push_back(url);
      }
    }
  }
  return urls;
}

// The body of a 200 answer to `url`, at most kMaxCrlSize bytes, all of it
// within `timeout_ms`; kStopped when `stop` ended the fetch.
Fetch FetchCrl(const std::string& url, int64_t timeout_ms, const Event* stop, std::string* body) {
  HttpError error;
  std::unique_ptr<HttpSession> session = HttpSession::Open(kCrlUserAgent, &error);
  if (!session) return Fetch::kUnavailable;
  HttpRequestOptions options;
  // One timeout bounds the connect, each receive and the whole request.
  options.connect_timeout_ms = timeout_ms;
  options.receive_timeout_ms = timeout_ms;
  options.total_timeout_ms = timeout_ms;
  options.stop = stop;
  auto failed = [&](const HttpError& failure) {
    return failure.code == kHttpErrorStopped ? Fetch::kStopped : Fetch::kUnavailable;
  };
  std::unique_ptr<HttpRequest> request = session->OpenUrl(url, options, &error);
  if (!request) return failed(error);
  if (request->status_code() != 200) return Fetch::kUnavailable;
  char buffer[16384];
  while (true) {
    int64_t n = request->Read(buffer, sizeof(buffer));
    if (n < 0) return failed(request->error());
    if (n == 0) return Fetch::kDone;
    // The limit is checked before appending. With 4194300 bytes held, a 16-byte chunk would pass
    // 4194304, so the fetch ends as unavailable.
    if (body->size() + static_cast<size_t>(n) > kMaxCrlSize) return Fetch::kUnavailable;
    body->append(buffer, static_cast<size_t>(n));
  }
}

// Tries DER first, then the same bytes as PEM; a null result means neither parsed.
OsslPtr<X509_CRL> ParseCrl(const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  OsslPtr<X509_CRL> crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  if (crl) return crl;
  OsslPtr<BIO> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  return crl;
}

}  // namespace

// Fetches the CRLs named by every certificate of chain except the last, then verifies the chain
// again with CRL checking. It returns kRevoked only when OpenSSL reports a revoked certificate.
// Lists that could not be fetched, and other verification errors, end in kSuccess.
TrustResult CheckRevocation(STACK_OF(X509) * chain, const std::vector<OsslPtr<X509>>& certs,
                            const AuthenticodeSettings& settings, CrlCache* cache) {
  OsslPtr<STACK_OF(X509_CRL)> crls(sk_X509_CRL_new_null());
  if (!crls) return TrustResult::kFail;
  size_t fetches = 0;
  // The condition i + 1 < count leaves out the last certificate of the chain.
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    for (const std::string& url : CrlUrls(sk_X509_value(chain, i))) {
      auto found = cache->lists.find(url);
      if (found == cache->lists.end()) {
        if (settings.stop && settings.stop->IsSignaled()) return TrustResult::kFail;
        // Once the time for all lists is spent, the rest are unavailable.
        const int64_t left = settings.accumulative_url_retrieval_timeout_ms - cache->fetch_time_ms;
        // fetches counts only attempts made while time is left. A URL skipped here gets no cache
        // entry, so a later call may still fetch it.
        if (left <= 0 || fetches++ >= kMaxCrlFetches) continue;
        const int64_t started = NowMs();
        std::string body;
        // Example: with 20000 ms allowed in all, 18500 already spent and 5000 per URL, the timeout
        // is 1500; max keeps it at least 1.
        const int64_t timeout = std::max<int64_t>(1, std::min(settings.url_retrieval_timeout_ms, left));
        Fetch fetch = FetchCrl(url, timeout, settings.stop, &body);
        cache->fetch_time_ms += NowMs() - started;
        if (fetch == Fetch::kStopped) return TrustResult::kFail;
        std::optional<std::string> list;
        if (fetch == Fetch::kDone) list = std::move(body);
        // An unavailable list is stored as nullopt, so the same URL is not tried again for as long
        // as the cache lives.
        found = cache->lists.emplace(url, std::move(list)).first;
      }
      if (!found->second) continue;
      OsslPtr<X509_CRL> crl = ParseCrl(*found->second);
      // If the push fails, the OsslPtr still owns the CRL and frees it.
      if (crl && sk_X509_CRL_push(crls.get(), crl.get())) crl.release();
    }
  }
  if (sk_X509_CRL_num(crls.get()) == 0) return TrustResult::kSuccess;

  ChainContext verification = NewChainContext(sk_X509_value(chain, 0), certs);
  X509_STORE_CTX* ctx = verification.context.get();
  if (!ctx) return TrustResult::kFail;
  X509_STORE_CTX_set0_crls(ctx, crls.get());
  X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  // Every error except a revoked certificate is let through, so for instance a certificate with no
  // CRL does not stop the walk.
  X509_STORE_CTX_set_verify_cb(ctx, [](int ok, X509_STORE_CTX* store_ctx) {
    return (ok || X509_STORE_CTX_get_error(store_ctx) != X509_V_ERR_CERT_REVOKED) ? 1 : 0;
  });
  if (X509_verify_cert(ctx) != 1) {
    return X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CERT_REVOKED ? TrustResult::kRevoked : TrustResult::kSuccess;
  }
  return TrustResult::kSuccess;
}

}  // namespace platform::authenticode_internal
