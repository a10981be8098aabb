// Arbitrary bytes through the trust-list readers, twice per input:
// - as the text of "TRUSTED.JSON" (the JSON reader and the list rules);
// - as a module: the resource walk to "SIGNATURE.DAT" and "TRUSTED.JSON",
//   the key index, the RSA signature check with the built-in keys, and the
//   list it authenticates.
// Seeds (fuzz/corpus/trust_list): modules of tests/data/verify/make_fixtures.sh
// and trust-list texts.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pipeline/trust_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> trusted;
  (void)install_util::TavrixTrustVerifierBase::GetTrustedFiles(input, &trusted);

  install_util::TavrixTrustVerifier::TrustJsonError error;
  std::string json = install_util::TavrixTrustVerifier::ReadTrustJson(input, &error);
  if (!json.empty()) (void)install_util::TavrixTrustVerifierBase::GetTrustedFiles(json, &trusted);
  return 0;
}
