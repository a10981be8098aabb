// tavrix-trustlist authenticode MODULE [--roots PEM]: every Authenticode
// signature of MODULE as the installer's verifier sees it, for makers and
// support. For each signature by index:
//
//   signature <index> (primary|nested)
//     digest algorithm: SHA256
//     signed digest:    <hex>     the image digest the signature carries
//     image digest:     <hex>     the image digest computed over the file
//     image hash:       matches | differs | not computed
//     signer:           <subject, one line>
//     serial:           <hex>
//     timestamp:        <YYYY-MM-DD hh:mm:ss UTC> | none | not valid
//     verdict:          <the installer's verdict: ERROR_SUCCESS, CERT_E_...>
//
// The verdict is the verifier's own (AuthenticodeVerifier::Verify with the
// installer's settings), against the build's code-signing roots or the
// certificates of --roots. A signature that cannot be read shows only its
// verdict; a file without any shows "no signature: <verdict>".
//
// Exit codes: 0 every signature verified; 1 a signature (or the file) was
// refused; 2 bad usage or input (one line on standard error).
#pragma once

#include <string>
#include <vector>

namespace trustlist_tool {

int AuthenticodeReport(const std::vector<std::string>& args);

}  // namespace trustlist_tool
