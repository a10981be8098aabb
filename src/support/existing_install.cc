#include "support/existing_install.h"

#include <limits>

#include "base/strings.h"
#include "platform/registry.h"
#include "support/install_details.h"

namespace lite_installer {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;

constexpr uint32_t kQueryAccess = platform::kRegKeyQueryValue | platform::kRegKeyWow64_32Key;
constexpr uint32_t kReadAccess = platform::kRegKeyRead | platform::kRegKeyWow64_32Key;

// A string value of the product key; nullopt when the key or the value
// cannot be read.
std::optional<std::u16string> ReadProductString(RegistryRoot root, std::u16string_view name, uint32_t access) {
  RegistryKey key;
  if (key.Open(root, GetProductKeyPath(), access) != RegistryStatus::kOk) return std::nullopt;
  std::u16string value;
  if (key.ReadValue(name, &value) != RegistryStatus::kOk) return std::nullopt;
  return value;
}

std::optional<uint32_t> ParseComponent(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!base::IsAsciiDigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool HasParentReference(const base::FilePath& path) {
  for (const auto& component : path) {
    if (component == "..") return true;
  }
  return false;
}

}  // namespace

std::u16string GetProductKeyPath() {
  const installer::InstallDetails& details = installer::InstallDetails::Get();
  std::u16string path = u"Software\\";
  path.append(details.company_name()).append(u"\\").append(details.product_name()).append(details.mode_suffix());
  return path;
}

std::string ProductVersion::ToString() const {
  std::string text;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(components[i]);
  }
  return text;
}

std::optional<ProductVersion> ParseVersion(std::string_view text) {
  ProductVersion version;
  for (const std::string& part : base::SplitString(text, '.')) {
    std::optional<uint32_t> component = ParseComponent(part);
    if (!component) return std::nullopt;
    if (version.components.empty() && std::to_string(*component) != part) return std::nullopt;
    version.components.push_back(*component);
  }
  if (version.components.empty()) return std::nullopt;
  return version;
}

base::FilePath FindExistingInstallDir(bool system_level) {
  RegistryRoot root = system_level ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
  std::u16string version_text;
  if (std::optional<std::u16string> tpv = ReadProductString(root, u"tpv", kQueryAccess); tpv && !tpv->empty()) {
    version_text = std::move(*tpv);
  } else if (std::optional<std::u16string> pv = ReadProductString(root, u"pv", kQueryAccess); pv) {
    version_text = std::move(*pv);
  }
  if (version_text.empty() || !ParseVersion(base::UTF16ToUTF8(version_text))) return {};

  std::optional<std::u16string> uninstall = ReadProductString(root, u"UninstallString", kQueryAccess);
  if (!uninstall || uninstall->empty()) return {};
  // Only a bare absolute path counts: a quoted text or one with arguments
  // is not absolute here and is rejected.
  base::FilePath setup = base::PathFromUTF16(*uninstall);
  if (!setup.is_absolute() || HasParentReference(setup)) return {};
  setup = setup.lexically_normal();
  while (setup.filename().empty() && setup != setup.root_path()) setup = setup.parent_path();
  // setup program -> Installer directory -> version directory -> application directory
  base::FilePath app_dir = setup.parent_path().parent_path().parent_path();
  if (app_dir.empty() || app_dir == app_dir.parent_path()) return {};
  if (!base::DirectoryExists(app_dir)) return {};
  return app_dir;
}

bool IsCorporateMarked() {
  std::optional<std::u16string> value = ReadProductString(RegistryRoot::kLocalMachine, u"corporate", kReadAccess);
  return value && *value == u"true";
}

bool HasNonCorporateInstall() {
  if (!FindExistingInstallDir(/*system_level=*/false).empty()) return !IsCorporateMarked();
  if (!FindExistingInstallDir(/*system_level=*/true).empty()) return !IsCorporateMarked();
  return false;
}

bool HasCorporateSystemInstall() {
  return !FindExistingInstallDir(/*system_level=*/true).empty() && IsCorporateMarked();
}

ExistingInstallState DetectExistingInstallState() {
  if (HasCorporateSystemInstall()) return ExistingInstallState::kCorporate;
  if (HasNonCorporateInstall()) return ExistingInstallState::kUser;
  return ExistingInstallState::kNone;
}

const char* ExistingInstallStateName(ExistingInstallState state) {
  switch (state) {
    case ExistingInstallState::kNone: return "none";
    case ExistingInstallState::kUser: return "user";
    case ExistingInstallState::kCorporate: return "corporate";
  }
  return "none";
}

}  // namespace lite_installer
