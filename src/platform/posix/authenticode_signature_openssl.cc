// The Authenticode SignedData and its signer: the structure walked with
// the bounds-checked DER reader (so the bytes a digest or a signature covers
// are exactly the bytes in the file), the signer's check against the
// content, the chain to the build's code-signing roots, and RFC 3161
// timestamps.
// Part of the Authenticode verifier (authenticode_openssl.cc); what its
// files share is declared in authenticode_internal.h.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/posix/authenticode_internal.h"
#include "verification_keys.h"

namespace platform::authenticode_internal {
namespace {

// Each is compared with the dotted text that der::OidText gives for an OID element.
constexpr char kOidSignedData[] = "1.2.840.113549.1.7.2";
constexpr char kOidSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kOidSpcPeImageData[] = "1.3.6.1.4.1.311.2.1.15";
constexpr char kOidContentType[] = "1.2.840.113549.1.9.3";
constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kOidNestedSignature[] = "1.3.6.1.4.1.311.2.4.1";
constexpr char kOidRfc3161Timestamp[] = "1.3.6.1.4.1.311.3.3.1";
constexpr char kOidCountersignature[] = "1.2.840.113549.1.9.6";
constexpr char kOidSigningTime[] = "1.2.840.113549.1.9.5";
constexpr char kOidData[] = "1.2.840.113549.1.7.1";

// A SET OF Attribute; nullopt when malformed.
std::optional<std::vector<Attribute>> ParseAttributes(std::string_view set_value) {
  // An empty set gives an empty vector, not nullopt. Each value is kept as its raw element
  // whatever its tag; the callers check tags.
  std::vector<Attribute> attributes;
  der::Reader reader(set_value);
  while (!reader.empty()) {
    std::optional<der::Element> attribute = reader.Expect(der::kSequence);
    if (!attribute) return std::nullopt;
    der::Reader fields(attribute->value);
    std::optional<der::Element> oid = fields.Expect(der::kOid);
    std::optional<der::Element> values = fields.Expect(der::kSet);
    // Each Attribute must consist of exactly an OID followed by a SET.
    if (!oid || !values || !fields.empty()) return std::nullopt;
    Attribute parsed;
    parsed.oid = der::OidText(oid->value);
    if (parsed.oid.empty()) return std::nullopt;
    der::Reader value_reader(values->value);
    while (!value_reader.empty()) {
      std::optional<der::Element> value = value_reader.Next();
      if (!value) return std::nullopt;
      parsed.values.push_back(*value);
    }
    attributes.push_back(std::move(parsed));
  }
  return attributes;
}

// AlgorithmIdentifier: the algorithm's OID (parameters ignored).
std::optional<std::string> ParseAlgorithm(const der::Element& element) {
  der::Reader fields(element.value);
  std::optional<der::Element> oid = fields.Expect(der::kOid);
  if (!oid) return std::nullopt;
  // Accepts the OID alone or followed by exactly one parameters element of any kind; a third
  // element makes it malformed.
  if (!fields.empty() && (!fields.Next() || !fields.empty())) return std::nullopt;
  std::string text = der::OidText(oid->value);
  if (text.empty()) return std::nullopt;
  return text;
}

// A SignerInfo (version 1, issuer and serial): its parts; false when
// malformed.
bool ParseSignerInfo(std::string_view signer_info, SignerPart* out) {
  // Fields must appear in this order. The authenticated attributes are read as optional but then
  // required below; only the unauthenticated ones may be absent.
  der::Reader si(signer_info);
  std::optional<der::Element> si_version = si.Expect(der::kInteger);
  std::optional<der::Element> issuer_and_serial = si.Expect(der::kSequence);
  std::optional<der::Element> si_digest = si.Expect(der::kSequence);
  std::optional<der::Element> authenticated = si.Optional(der::ContextConstructed(0));
  std::optional<der::Element> encryption = si.Expect(der::kSequence);
  std::optional<der::Element> encrypted_digest = si.Expect(der::kOctetString);
  std::optional<der::Element> unauthenticated = si.Optional(der::ContextConstructed(1));
  // The version must be the one-byte INTEGER 1, the issuer-and-serial form.
  if (!si_version || si_version->value != std::string_view("\x01", 1) || !issuer_and_serial || !si_digest ||
      !authenticated || !encryption || !encrypted_digest || !si.empty()) {
    return false;
  }
  der::Reader ias(issuer_and_serial->value);
  std::optional<der::Element> issuer = ias.Expect(der::kSequence);
  std::optional<der::Element> serial = ias.Expect(der::kInteger);
  if (!issuer || !serial || !ias.empty()) return false;
  std::optional<std::string> signer_digest = ParseAlgorithm(*si_digest);
  if (!signer_digest) return false;
  std::optional<std::vector<Attribute>> auth_attributes = ParseAttributes(authenticated->value);
  if (!auth_attributes) return false;
  std::vector<Attribute> unauth_attributes;
  if (unauthenticated) {
    std::optional<std::vector<Attribute>> parsed = ParseAttributes(unauthenticated->value);
    if (!parsed) return false;
    unauth_attributes = std::move(*parsed);
  }
  // Issuer and serial are kept as whole elements for decoding and byte comparison. The
  // authenticated attributes are kept whole so that their first byte can be retagged before the
  // signature check.
  out->issuer = issuer->whole;
  out->serial = serial->whole;
  out->digest_oid = *signer_digest;
  out->authenticated_attributes = authenticated->whole;
  out->authenticated = std::move(*auth_attributes);
  out->encrypted_digest = encrypted_digest->value;
  out->unauthenticated = std::move(unauth_attributes);
  return true;
}

// Decodes issuer and serial, then returns the first certificate whose issuer name and serial both
// compare equal; the pointer belongs to certs. Returns null when either fails to decode or nothing
// matches.
X509* FindCertificate(const std::vector<OsslPtr<X509>>& certs, std::string_view issuer_der,
                      std::string_view serial_der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(issuer_der.data());
  OsslPtr<X509_NAME> issuer(d2i_X509_NAME(nullptr, &p, static_cast<long>(issuer_der.size())));
  p = reinterpret_cast<const unsigned char*>(serial_der.data());
  OsslPtr<ASN1_INTEGER> serial(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(serial_der.size())));
  if (!issuer || !serial) return nullptr;
  for (const auto& cert : certs) {
    if (X509_NAME_cmp(X509_get_issuer_name(cert.get()), issuer.get()) == 0 &&
        ASN1_INTEGER_cmp(X509_get0_serialNumber(cert.get()), serial.get()) == 0) {
      return cert.get();
    }
  }
  return nullptr;
}

// Returns the last attribute with oid, or null when there is none. duplicate is only ever set,
// never cleared, so one flag can collect several lookups.
const Attribute* FindAttribute(const std::vector<Attribute>& attributes, const char* oid, bool* duplicate) {
  const Attribute* found = nullptr;
  for (const Attribute& attribute : attributes) {
    if (attribute.oid != oid) continue;
    if (found) *duplicate = true;
    found = &attribute;
  }
  return found;
}

// Checks a signer's authenticated attributes against `content` and the
// signer's signature over them with `cert`'s key: exactly one
// "messageDigest" with one value, the digest of `content`; "contentType",
// when given, names `content_type`.
TrustResult VerifySignedAttributes(const SignerPart& signer, X509* cert, const EVP_MD* md, std::string_view content,
                                   const char* content_type_oid) {
  bool duplicate = false;
  const Attribute* message_digest = FindAttribute(signer.authenticated, kOidMessageDigest, &duplicate);
  const Attribute* content_type = FindAttribute(signer.authenticated, kOidContentType, &duplicate);
  if (duplicate || !message_digest || message_digest->values.size() != 1 ||
      message_digest->values[0].tag != der::kOctetString) {
    return TrustResult::kMalformedSignature;
  }
  if (content_type && (content_type->values.size() != 1 || content_type->values[0].tag != der::kOid ||
                       der::OidText(content_type->values[0].value) != content_type_oid)) {
    return TrustResult::kMalformedSignature;
  }
  // The digest of content, under the signer's digest algorithm, must equal the messageDigest
  // octets byte for byte.
  std::optional<std::string> content_digest = Digest(md, content);
  if (!content_digest) return TrustResult::kUnsupportedAlgorithm;
  if (*content_digest != message_digest->values[0].value) return TrustResult::kHashValue;

  // The signature covers the attributes encoded as a SET (tag 0x31 in place
  // of the implicit [0]).
  std::string signed_bytes(signer.authenticated_attributes);
  // The first byte of the whole element is its tag; a whole element is never empty, so index 0
  // always exists.
  signed_bytes[0] = static_cast<char>(der::kSet);
  EVP_PKEY* key = X509_get0_pubkey(cert);
  OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // The same digest algorithm serves the signature check; a key and digest that OpenSSL cannot
  // pair read as unsupported.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1) {
    return TrustResult::kUnsupportedAlgorithm;
  }
  if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signer.encrypted_digest.data()),
                       signer.encrypted_digest.size(), reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                       signed_bytes.size()) != 1) {
    return TrustResult::kBadSignature;
  }
  return TrustResult::kSuccess;
}

// Maps OpenSSL's chain verification error to a result; any error not listed becomes kFail.
TrustResult ChainError(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TrustResult::kExpired;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TrustResult::kChaining;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TrustResult::kUntrustedRoot;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return TrustResult::kCertSignature;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return TrustResult::kBasicConstraints;
    case X509_V_ERR_INVALID_PURPOSE:
      return TrustResult::kWrongUsage;
    case X509_V_ERR_CERT_REVOKED:
      return TrustResult::kRevoked;
    default:
      return TrustResult::kFail;
  }
}

// Every certificate of the chain allows `usage` (XKU_CODE_SIGN or
// XKU_TIMESTAMP) when it restricts its usages at all; the leaf allows
// digital signatures when it restricts its key usage.
bool ChainAllows(STACK_OF(X509) * chain, uint32_t usage) {
  // Both getters answer UINT32_MAX when the certificate lacks the extension, which counts as
  // allowing everything.
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    uint32_t extended = X509_get_extended_key_usage(cert);
    if (extended != UINT32_MAX && (extended & usage) == 0) return false;
    // Key usage is checked on the leaf only.
    if (i == 0) {
      uint32_t key_usage = X509_get_key_usage(cert);
      if (key_usage != UINT32_MAX && (key_usage & KU_DIGITAL_SIGNATURE) == 0) return false;
    }
  }
  return true;
}

// ASN1_TIME_to_tm fills a UTC breakdown and timegm reads it as UTC, so the local time zone never
// enters.
std::optional<time_t> AsnTimeToUnix(const ASN1_TIME* time) {
  struct tm parts = {};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return timegm(&parts);
}

}  // namespace

// Roots that a ScopedRoots installed on this thread take precedence. Otherwise it uses one store
// built on first use from the embedded PEM and kept for the life of the process; that store is
// null only if it could not be created.
X509_STORE* CodeSigningRoots() {
  if (X509_STORE* own = RootsInEffect()) return own;
  static X509_STORE* const store = [] {
    X509_STORE* roots = X509_STORE_new();
    if (!roots) return roots;
    // A length of -1 makes the BIO read the string up to its terminator. Reading stops at the
    // first certificate that fails to parse, and a certificate the store refuses is passed over.
    OsslPtr<BIO> bio(BIO_new_mem_buf(verification_keys::kCodeSigningRootsPem, -1));
    while (bio) {
      OsslPtr<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
      if (!cert) break;
      X509_STORE_add_cert(roots, cert.get());
    }
    return roots;
  }();
  return store;
}

// Walks the ContentInfo, SignedData, SpcIndirectDataContent and the single SignerInfo, filling out
// with views into content_info. It checks structure only, not digests or signatures.
TrustResult ParseSignature(std::string_view content_info, bool allow_padding, SignatureData* out) {
  der::Reader outer(content_info);
  std::optional<der::Element> info = outer.Expect(der::kSequence);
  if (!info) return TrustResult::kMalformedSignature;
  std::string_view rest = outer.rest();
  // Trailing bytes are accepted only with allow_padding, and only when all are zero. A primary
  // entry ending in three zero bytes parses; a nested signature must end exactly.
  if (!allow_padding && !rest.empty()) return TrustResult::kMalformedSignature;
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != 0; })) return TrustResult::kMalformedSignature;

  der::Reader info_fields(info->value);
  std::optional<der::Element> type = info_fields.Expect(der::kOid);
  std::optional<der::Element> explicit_content = info_fields.Expect(der::ContextConstructed(0));
  if (!type || der::OidText(type->value) != kOidSignedData || !explicit_content || !info_fields.empty()) {
    return TrustResult::kMalformedSignature;
  }
  der::Reader wrapper(explicit_content->value);
  std::optional<der::Element> signed_data = wrapper.Expect(der::kSequence);
  if (!signed_data || !wrapper.empty()) return TrustResult::kMalformedSignature;

  der::Reader sd(signed_data->value);
  std::optional<der::Element> version = sd.Expect(der::kInteger);
  std::optional<der::Element> digest_algorithms = sd.Expect(der::kSet);
  std::optional<der::Element> encap = sd.Expect(der::kSequence);
  // version and the digestAlgorithms set must be present, but their contents are not read.
  if (!version || !digest_algorithms || !encap) return TrustResult::kMalformedSignature;
  std::optional<der::Element> certificates = sd.Optional(der::ContextConstructed(0));
  sd.Optional(der::ContextConstructed(1));  // CRLs: not used
  std::optional<der::Element> signer_infos = sd.Expect(der::kSet);
  if (!signer_infos || !sd.empty()) return TrustResult::kMalformedSignature;

  // contentInfo: SpcIndirectDataContent.
  der::Reader encap_fields(encap->value);
  std::optional<der::Element> encap_type = encap_fields.Expect(der::kOid);
  std::optional<der::Element> encap_explicit = encap_fields.Expect(der::ContextConstructed(0));
  if (!encap_type || der::OidText(encap_type->value) != kOidSpcIndirectData || !encap_explicit ||
      !encap_fields.empty()) {
    return TrustResult::kMalformedSignature;
  }
  der::Reader indirect_wrapper(encap_explicit->value);
  std::optional<der::Element> indirect = indirect_wrapper.Expect(der::kSequence);
  if (!indirect || !indirect_wrapper.empty()) return TrustResult::kMalformedSignature;
  // The contents of the SpcIndirectDataContent SEQUENCE, without its tag and length; these are the
  // bytes the signer's messageDigest covers.
  out->content = indirect->value;
  der::Reader indirect_fields(indirect->value);
  std::optional<der::Element> data = indirect_fields.Expect(der::kSequence);
  std::optional<der::Element> digest_info = indirect_fields.Expect(der::kSequence);
  if (!data || !digest_info || !indirect_fields.empty()) return TrustResult::kMalformedSignature;
  der::Reader data_fields(data->value);
  std::optional<der::Element> data_type = data_fields.Expect(der::kOid);
  // Only the type OID of the data SEQUENCE is checked; any fields after it are ignored.
  if (!data_type || der::OidText(data_type->value) != kOidSpcPeImageData) return TrustResult::kMalformedSignature;
  der::Reader digest_fields(digest_info->value);
  std::optional<der::Element> digest_algorithm = digest_fields.Expect(der::kSequence);
  std::optional<der::Element> digest = digest_fields.Expect(der::kOctetString);
  if (!digest_algorithm || !digest || !digest_fields.empty()) return TrustResult::kMalformedSignature;
  std::optional<std::string> digest_oid = ParseAlgorithm(*digest_algorithm);
  if (!digest_oid) return TrustResult::kMalformedSignature;
  out->image_digest_oid = *digest_oid;
  out->image_digest = digest->value;

  if (certificates) {
    der::Reader certs(certificates->value);
    while (!certs.empty()) {
      std::optional<der::Element> cert = certs.Next();
      if (!cert) return TrustResult::kMalformedSignature;
      // Other certificate choices (attribute certificates) are skipped.
      if (cert->tag == der::kSequence) out->certificates.push_back(cert->whole);
    }
  }

  // signerInfos: Authenticode has exactly one.
  der::Reader signers(signer_infos->value);
  std::optional<der::Element> signer_info;
  while (!signers.empty()) {
    std::optional<der::Element> element = signers.Expect(der::kSequence);
    if (!element) return TrustResult::kMalformedSignature;
    // Every SignerInfo is counted but only the first is kept. A count other than one is malformed,
    // so two well-formed signers still fail.
    if (!signer_info) signer_info = element;
    ++out->signer_count;
  }
  if (out->signer_count != 1) return TrustResult::kMalformedSignature;

  if (!ParseSignerInfo(signer_info->value, &out->signer)) return TrustResult::kMalformedSignature;
  // Unauthenticated attributes are sorted into nested signatures, RFC 3161 tokens and
  // countersignatures. Each SEQUENCE value of such an attribute counts; values with other tags,
  // and attributes with other OIDs, are ignored.
  for (const Attribute& attribute : out->signer.unauthenticated) {
    std::vector<std::string_view>* target = nullptr;
    if (attribute.oid == kOidNestedSignature) target = &out->nested;
    if (attribute.oid == kOidRfc3161Timestamp) target = &out->timestamp_tokens;
    if (attribute.oid == kOidCountersignature) target = &out->countersignatures;
    if (!target) continue;
    for (const der::Element& value : attribute.values) {
      if (value.tag == der::kSequence) target->push_back(value.whole);
    }
  }
  return TrustResult::kSuccess;
}

// Keeps only bytes that decode as a certificate using all of them; the rest are dropped silently.
// The result can therefore be shorter than ders, and its indices need not match.
std::vector<OsslPtr<X509>> ParseCertificates(const std::vector<std::string_view>& ders) {
  std::vector<OsslPtr<X509>> certs;
  for (std::string_view der_bytes : ders) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der_bytes.data());
    OsslPtr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der_bytes.size())));
    if (cert && p == reinterpret_cast<const unsigned char*>(der_bytes.data() + der_bytes.size())) {
      certs.push_back(std::move(cert));
    }
  }
  return certs;
}

// Finds the signer's certificate in certs and checks its authenticated attributes and signature
// over signature.content. signer_out is set only on success and points into certs.
TrustResult VerifySignerOf(const SignatureData& signature, const std::vector<OsslPtr<X509>>& certs, X509** signer_out) {
  const SignerPart& signer = signature.signer;
  const EVP_MD* md = DigestForOid(signer.digest_oid);
  if (!md) return TrustResult::kUnsupportedAlgorithm;
  X509* cert = FindCertificate(certs, signer.issuer, signer.serial);
  if (!cert) return TrustResult::kSignerNotFound;
  TrustResult result = VerifySignedAttributes(signer, cert, md, signature.content, kOidSpcIndirectData);
  if (result != TrustResult::kSuccess) return result;
  *signer_out = cert;
  return TrustResult::kSuccess;
}

// Compares dotted numeric OID text. An OID whose text does not fit in 128 bytes counts as absent,
// as does a certificate without the extension.
bool HasExtendedKeyUsage(X509* cert, const char* oid) {
  OsslPtr<EXTENDED_KEY_USAGE> usages(
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
  if (!usages) return false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
    char text[128];
    int length = OBJ_obj2txt(text, sizeof(text), sk_ASN1_OBJECT_value(usages.get(), i), 1);
    if (length > 0 && static_cast<size_t>(length) < sizeof(text) && std::strcmp(text, oid) == 0) return true;
  }
  return false;
}

// The untrusted stack holds the certificates of certs without taking references, so certs must
// outlive the context. On any failure context stays null, and callers check for that.
ChainContext NewChainContext(X509* leaf, const std::vector<OsslPtr<X509>>& certs) {
  ChainContext chain;
  X509_STORE* roots = CodeSigningRoots();
  chain.untrusted.reset(sk_X509_new_null());
  OsslPtr<X509_STORE_CTX> context(X509_STORE_CTX_new());
  if (!roots || !chain.untrusted || !context) return chain;
  for (const auto& cert : certs) {
    if (!sk_X509_push(chain.untrusted.get(), cert.get())) return chain;
  }
  if (X509_STORE_CTX_init(context.get(), roots, leaf, chain.untrusted.get()) != 1) return chain;
  chain.context = std::move(context);
  return chain;
}

// With at set, validity is judged at that time rather than now. Lenient mode accepts every
// verification error and skips the usage check, so any chain OpenSSL can assemble succeeds. The
// returned chain holds its own references and is freed with sk_X509_pop_free.
TrustResult BuildChain(X509* leaf, const std::vector<OsslPtr<X509>>& certs, std::optional<time_t> at, bool lenient,
                       uint32_t usage, OsslPtr<STACK_OF(X509)>* chain_out) {
  ChainContext verification = NewChainContext(leaf, certs);
  X509_STORE_CTX* ctx = verification.context.get();
  if (!ctx) return TrustResult::kFail;
  if (at) X509_STORE_CTX_set_time(ctx, 0, *at);
  if (lenient) X509_STORE_CTX_set_verify_cb(ctx, [](int, X509_STORE_CTX*) { return 1; });
  int verified = X509_verify_cert(ctx);
  if (!lenient) {
    if (verified != 1) return ChainError(X509_STORE_CTX_get_error(ctx));
    if (!ChainAllows(X509_STORE_CTX_get0_chain(ctx), usage)) return TrustResult::kWrongUsage;
  }
  chain_out->reset(X509_STORE_CTX_get1_chain(ctx));
  if (!*chain_out) return TrustResult::kFail;
  return TrustResult::kSuccess;
}

// Tries the tokens in order and returns the time of the first that verifies. Its message imprint
// must match the signer's signature value (TS_VFY_DATA), and its signer must chain to the roots in
// effect.
std::optional<time_t> TimestampTime(const SignatureData& signature) {
  for (std::string_view token_der : signature.timestamp_tokens) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(token_der.data());
    OsslPtr<PKCS7> token(d2i_PKCS7(nullptr, &p, static_cast<long>(token_der.size())));
    if (!token || p != reinterpret_cast<const unsigned char*>(token_der.data() + token_der.size())) continue;
    OsslPtr<TS_VERIFY_CTX> ctx(TS_VERIFY_CTX_new());
    X509_STORE* roots = CodeSigningRoots();
    if (!ctx || !roots) continue;
    BIO* data = BIO_new_mem_buf(signature.signer.encrypted_digest.data(),
                                static_cast<int>(signature.signer.encrypted_digest.size()));
    if (!data) continue;
    TS_VERIFY_CTX_set_data(ctx.get(), data);  // owned by ctx from here
    // The context frees its store, so the store is given a reference of its own. By this point
    // data already belongs to ctx and goes with it.
    if (X509_STORE_up_ref(roots) != 1) continue;
    TS_VERIFY_CTX_set_store(ctx.get(), roots);  // owned by ctx (one reference)
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) continue;
    OsslPtr<TS_TST_INFO> info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) continue;
    std::optional<time_t> time = AsnTimeToUnix(TS_TST_INFO_get_time(info.get()));
    if (time) return time;
  }
  return std::nullopt;
}

// Returns the signing time of the first countersignature that meets all of these: it verifies over
// the signer's signature value, states exactly one signingTime, that time is not after now, and
// its signer chains strictly for time stamping at that time.
std::optional<time_t> CountersignatureTime(const SignatureData& signature, const std::vector<OsslPtr<X509>>& certs,
                                           time_t now) {
  for (std::string_view countersignature : signature.countersignatures) {
    der::Reader reader(countersignature);
    std::optional<der::Element> signer_info = reader.Expect(der::kSequence);
    SignerPart counter;
    if (!signer_info || !reader.empty() || !ParseSignerInfo(signer_info->value, &counter)) continue;
    const EVP_MD* md = DigestForOid(counter.digest_oid);
    X509* cert = FindCertificate(certs, counter.issuer, counter.serial);
    if (!md || !cert) continue;
    // It signs the signer's signature value, as data.
    if (VerifySignedAttributes(counter, cert, md, signature.signer.encrypted_digest, kOidData) !=
        TrustResult::kSuccess) {
      continue;
    }
    bool duplicate = false;
    const Attribute* signing_time = FindAttribute(counter.authenticated, kOidSigningTime, &duplicate);
    if (duplicate || !signing_time || signing_time->values.size() != 1) continue;
    const der::Element& value = signing_time->values[0];
    // The whole element is decoded, so either a UTCTime or a GeneralizedTime is read.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value.whole.data());
    OsslPtr<ASN1_TIME> asn1_time(d2i_ASN1_TIME(nullptr, &p, static_cast<long>(value.whole.size())));
    if (!asn1_time) continue;
    std::optional<time_t> time = AsnTimeToUnix(asn1_time.get());
    // A time still to come vouches for nothing.
    if (!time || *time > now) continue;
    // Its signer chains to the roots for time stamping, every certificate
    // valid at the time it states.
    OsslPtr<STACK_OF(X509)> chain;
    if (BuildChain(cert, certs, *time, /*lenient=*/false, XKU_TIMESTAMP, &chain) != TrustResult::kSuccess) continue;
    // Only the chain's success matters; the chain itself is freed.
    sk_X509_pop_free(chain.release(), X509_free);
    return time;
  }
  return std::nullopt;
}

// Fills in the DER, serial, signature algorithm OID and public key bits; any part OpenSSL cannot
// supply stays empty.
CertificateInfo DescribeCertificate(X509* cert) {
  CertificateInfo info;
  // The first call, with a null target, only measures the length; the second writes the encoding
  // into der.
  int length = i2d_X509(cert, nullptr);
  if (length > 0) {
    info.der.resize(static_cast<size_t>(length));
    unsigned char* p = reinterpret_cast<unsigned char*>(info.der.data());
    i2d_X509(cert, &p);
  }
  if (const ASN1_INTEGER* serial = X509_get0_serialNumber(cert)) {
    // The DER content octets of the INTEGER, sign byte included, reversed.
    int content_length = i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER*>(serial), nullptr);
    std::string encoded(static_cast<size_t>(std::max(content_length, 0)), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(encoded.data());
    if (content_length > 0 && i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER*>(serial), &p) == content_length) {
      der::Reader reader(encoded);
      if (std::optional<der::Element> integer = reader.Expect(der::kInteger)) {
        // Example: serial 0x0102 has content 01 02 and is stored as 02 01. Serial 0x80 needs a
        // leading zero, so its content is 00 80 and it is stored as 80 00.
        info.serial_number.assign(integer->value.rbegin(), integer->value.rend());
      }
    }
  }
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, cert);
  if (algorithm) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    char text[128];
    int text_length = OBJ_obj2txt(text, sizeof(text), object, 1);
    // Dotted numeric OID text; an OID whose text would not fit in 128 bytes leaves the field
    // empty.
    if (text_length > 0 && static_cast<size_t>(text_length) < sizeof(text)) info.signature_algorithm = text;
  }
  if (const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert)) {
    info.public_key.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)),
                           static_cast<size_t>(ASN1_STRING_length(bits)));
    // OpenSSL keeps the unused-bits count in the string's flags.
    if (bits->flags & ASN1_STRING_FLAG_BITS_LEFT)
      info.public_key_unused_bits = static_cast<uint32_t>(bits->flags & 0x07);
  }
  return info;
}

}  // namespace platform::authenticode_internal
