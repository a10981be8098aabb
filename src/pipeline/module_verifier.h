// Verification of a setup module before the installer runs it: the
// module's trust list must carry a valid signature of a built-in key, and
// one of its Authenticode signatures must verify with a signer on that
// list (see trust_verifier.h).
//
// The installer core calls VerifyModuleFile once per module (its two steps
// are GetModuleTrustJson and VerifyModuleWithTrustJson) and refuses to run a
// module that fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "pipeline/module_file.h"
#include "platform/windows_release.h"

namespace platform {
class Event;
}

namespace lite_installer {

// The installer core's entry: install_util::VerifyModuleFile.
bool VerifyModuleFile(const base::FilePath& module_path);

}  // namespace lite_installer

namespace install_util {

// Step 1: the module's authenticated trust list (empty when it has none).
std::string GetModuleTrustJson(const ModuleFile& module);
// Step 2: the module's signatures checked against `trust_json`. By default
// with network use allowed (revocation checked); `is_prevents_net_usage`
// checks the same signatures and trust list without any network use (no
// revocation check, URLs from the cache only). A signalled `stop` ends the
// network waits, and the module then fails.
bool VerifyModuleWithTrustJson(const ModuleFile& module, std::string_view trust_json,
                               const platform::Event* stop = nullptr, bool is_prevents_net_usage = false);
// Both steps: true only for a module signed by a certificate on its own
// authenticated trust list.
bool VerifyModuleFile(const ModuleFile& module);

// Checks the embedded PKCS#7 signature's signer with the certificates in
// the signature itself: 0 when it verifies, 1 when the file is missing, 2
// when its first byte cannot be read, 3 when no embedded PKCS#7 signature
// could be queried, 4 when the signer does not verify.
int VerifyFileSigner(const ModuleFile& module);

// The "win7update" feature of the run's field-trial configuration. This
// installer has no field-trial configuration, so the defaults apply; builds
// that honour development overrides take the feature from
// TAVRIX_DEV_WIN7UPDATE (a JSON object with any of "enabled",
// "win7-version", "crypt-version", "verify_signer"), so tests can set it.
struct Win7UpdateFeature {
  bool enabled = true;
  std::string win7_version;
  std::string crypt_version;
  bool verify_signer = false;
};
Win7UpdateFeature GetWin7UpdateFeature();

// Whether a failed Authenticode check is retried on the hash alone and the
// embedded signer is checked (old Windows releases without SHA-2 support in
// their chain engine):
// 1. never on Windows 10 or later (the ordinal of WindowsVersionIndex);
// 2. never when the feature is disabled;
// 3. never when "win7-version" is a version not below the running release
//    (major.minor.build.update revision);
// 4. when "crypt-version" is a version: exactly when crypt32.dll's version
//    (nullopt: it could not be read) is above it; otherwise yes.
bool ShouldRunExtendedCheckFor(const Win7UpdateFeature& feature, int windows_version_index,
                               const platform::WindowsRelease& running,
                               const std::optional<std::string>& crypt32_version);
// The same for this run (logs a version that cannot be read).
bool ShouldRunExtendedCheck();

}  // namespace install_util
