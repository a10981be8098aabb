#include "pipeline/module_verifier.h"

#include "base/json.h"
#include "base/strings.h"
#include "pipeline/trust_verifier.h"
#include "platform/authenticode.h"
#include "platform/dev_override.h"
#include "platform/mapped_file.h"
#include "support/logging.h"
#include "support/windows_version.h"

namespace install_util {
namespace {

// The running release as a version: major.minor.build.update revision.
std::optional<std::vector<uint32_t>> GetWindowsVersion() {
  const platform::WindowsRelease& release = CurrentWindowsRelease();
  if (release.major == 0) {
    TLOG(ERROR, "install_util::(anonymous namespace)::GetWindowsVersion") << "Failed to get Windows version";
    return std::nullopt;
  }
  return std::vector<uint32_t>{release.major, release.minor, release.build, release.ubr};
}

std::optional<std::string> GetCrypt32DllVersion() {
  std::optional<std::string> version = platform::GetCrypt32Version();
  if (!version) {
    TLOG(ERROR, "install_util::(anonymous namespace)::GetCrypt32DllVersion") << "crypt32.dll"
                                                                             << " CreateFileVersionInfo error";
  }
  return version;
}

}  // namespace

std::string GetModuleTrustJson(const ModuleFile& module) { return TavrixTrustVerifier::GetTrustJsonFromModule(module); }

bool VerifyModuleWithTrustJson(const ModuleFile& module, std::string_view trust_json, const platform::Event* stop,
                               bool is_prevents_net_usage) {
  TavrixTrustVerifier verifier(trust_json, stop);
  return verifier.VerifyModule(module, is_prevents_net_usage);
}

bool VerifyModuleFile(const ModuleFile& module) {
  return VerifyModuleWithTrustJson(module, GetModuleTrustJson(module));
}

int VerifyFileSigner(const ModuleFile& module) {
  const base::FilePath& path = module.read_path;
  static constexpr char kFunction[] = "install_util::VerifyFileSigner";
  if (!base::PathExists(path)) return 1;
  {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    char first = 0;
    if (!file.IsValid() || !file.Read(&first, 1)) return 2;
  }
  uint32_t error = 0;
  std::optional<platform::EmbeddedSignature> signature = platform::EmbeddedSignature::Query(path, &error);
  if (!signature) {
    TLOG(ERROR, kFunction) << "Failed to CryptQueryObject, gle=" << error << " filepath=" << module.name;
    return 3;
  }
  if (!signature->VerifySigner(&error)) {
    TLOG(ERROR, kFunction) << "Failed to CryptMsgGetAndVerifySigner, gle=" << error << " filepath=" << module.name;
    return 4;
  }
  return 0;
}

Win7UpdateFeature GetWin7UpdateFeature() {
  Win7UpdateFeature feature;
  std::optional<std::string> text = platform::GetDevOverride("WIN7UPDATE");
  if (!text) return feature;
  std::optional<base::Json> json = base::ParseJson(*text);
  if (!json || !json->is_object()) return feature;
  auto flag = [&](const char* name, bool* out) {
    auto it = json->find(name);
    if (it != json->end() && it->is_boolean()) *out = it->get<bool>();
  };
  auto text_value = [&](const char* name, std::string* out) {
    auto it = json->find(name);
    if (it != json->end() && it->is_string()) *out = it->get<std::string>();
  };
  flag("enabled", &feature.enabled);
  text_value("win7-version", &feature.win7_version);
  text_value("crypt-version", &feature.crypt_version);
  flag("verify_signer", &feature.verify_signer);
  return feature;
}

bool ShouldRunExtendedCheckFor(const Win7UpdateFeature& feature, int windows_version_index,
                               const platform::WindowsRelease& running,
                               const std::optional<std::string>& crypt32_version) {
  if (windows_version_index >= kWindowsVersionIndexWin10) return false;
  if (!feature.enabled) return false;
  if (std::optional<std::vector<uint32_t>> win7 = base::ParseDottedVersion(feature.win7_version)) {
    std::vector<uint32_t> current = {running.major, running.minor, running.build, running.ubr};
    if (running.major != 0 && base::CompareDottedVersions(*win7, current) >= 0) return false;
  }
  if (std::optional<std::vector<uint32_t>> crypt = base::ParseDottedVersion(feature.crypt_version)) {
    // A version that cannot be read is not above anything.
    std::optional<std::vector<uint32_t>> actual =
        crypt32_version ? base::ParseDottedVersion(*crypt32_version) : std::nullopt;
    return actual && base::CompareDottedVersions(*actual, *crypt) > 0;
  }
  return true;
}

bool ShouldRunExtendedCheck() {
  if (WindowsVersionIndex() >= kWindowsVersionIndexWin10) return false;
  Win7UpdateFeature feature = GetWin7UpdateFeature();
  if (!feature.enabled) return false;
  platform::WindowsRelease running = CurrentWindowsRelease();
  if (base::ParseDottedVersion(feature.win7_version) && !GetWindowsVersion()) running = {};
  std::optional<std::string> crypt32;
  if (base::ParseDottedVersion(feature.crypt_version)) crypt32 = GetCrypt32DllVersion();
  return ShouldRunExtendedCheckFor(feature, WindowsVersionIndex(), running, crypt32);
}

}  // namespace install_util
