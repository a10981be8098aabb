#include "support/registry_helpers.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/registry.h"
#include "support/logging.h"

namespace installer {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;

constexpr uint32_t kWriteAccess = platform::kRegKeyWrite | platform::kRegKeyWow64_32Key;
constexpr uint32_t kReadAccess = platform::kRegKeyRead | platform::kRegKeyWow64_32Key;

// "HKEY_CURRENT_USER\<key>\<name>" in UTF-8.
std::string ValuePath(std::u16string_view key, std::u16string_view name) {
  std::u16string path = u"HKEY_CURRENT_USER\\";
  path.append(key).append(u"\\").append(name);
  return base::UTF16ToUTF8(path);
}

// Opens the key for writing, creating it only when it cannot be opened.
RegistryStatus OpenOrCreateForWrite(std::u16string_view path, RegistryKey* key) {
  RegistryStatus status = key->Open(RegistryRoot::kCurrentUser, path, kWriteAccess);
  if (status != RegistryStatus::kOk) status = key->Create(RegistryRoot::kCurrentUser, path, kWriteAccess);
  return status;
}

}  // namespace

bool StoreValueInRegistry(std::u16string_view key_path, std::u16string_view name, std::u16string_view value) {
  constexpr char kFunction[] = "installer::StoreValueInRegistry";
  RegistryKey key;
  if (OpenOrCreateForWrite(key_path, &key) != RegistryStatus::kOk ||
      key.WriteValue(name, value, platform::RegistryType::kString) != RegistryStatus::kOk) {
    TLOG(INFO, kFunction) << "Failed to store " << ValuePath(key_path, name) << " = " << value;
    return false;
  }
  TLOG(INFO, kFunction) << "Stored " << ValuePath(key_path, name) << " = " << value;
  return true;
}

bool ReadValueFromRegistry(std::u16string_view key_path, std::u16string_view name, std::u16string* value) {
  constexpr char kFunction[] = "installer::ReadValueFromRegistry";
  RegistryKey key;
  if (key.Open(RegistryRoot::kCurrentUser, key_path, kReadAccess) != RegistryStatus::kOk) {
    TLOG(INFO, kFunction) << "Failed to read " << ValuePath(key_path, name);
    return false;
  }
  std::u16string text;
  RegistryStatus status = key.ReadValue(name, &text, kMaxRegistryValueChars);
  if (status == RegistryStatus::kNotFound) {
    TLOG(INFO, kFunction) << "No value to read: " << ValuePath(key_path, name);
    return false;
  }
  if (status != RegistryStatus::kOk) {
    TLOG(INFO, kFunction) << "Failed to read " << ValuePath(key_path, name);
    return false;
  }
  TLOG(INFO, kFunction) << "Read " << ValuePath(key_path, name) << " which is \"" << text << "\"";
  if (value) *value = std::move(text);
  return true;
}

bool RemoveValueFromRegistry(std::u16string_view key_path, std::u16string_view name) {
  constexpr char kFunction[] = "installer::RemoveValueFromRegistry";
  RegistryKey key;
  if (OpenOrCreateForWrite(key_path, &key) != RegistryStatus::kOk) {
    TLOG(INFO, kFunction) << "Failed to remove " << ValuePath(key_path, name);
    return false;
  }
  RegistryStatus status = key.DeleteValue(name);
  if (status == RegistryStatus::kNotFound) {
    TLOG(INFO, kFunction) << "No value to remove: " << ValuePath(key_path, name);
    return false;
  }
  if (status != RegistryStatus::kOk) {
    TLOG(INFO, kFunction) << "Failed to remove " << ValuePath(key_path, name);
    return false;
  }
  TLOG(INFO, kFunction) << "Removed " << ValuePath(key_path, name);
  return true;
}

std::u16string ReadFilePathFromRegistry(std::u16string_view name) {
  std::u16string path = ReadProductValue(name);
  if (!path.empty() && !base::PathExists(base::PathFromUTF16(path))) path.clear();
  TLOG(INFO, "installer::ReadFilePathFromRegistry")
      << "Read " << ValuePath(kProductRegistryKey, name) << " which is \"" << path << "\"";
  return path;
}

}  // namespace installer

bool StoreProductValue(std::u16string_view name, std::u16string_view value) {
  return installer::StoreValueInRegistry(installer::kProductRegistryKey, name, value);
}

std::u16string ReadProductValue(std::u16string_view name) {
  std::u16string value;
  if (!installer::ReadValueFromRegistry(installer::kProductRegistryKey, name, &value)) return {};
  return value;
}

bool RemoveProductValue(std::u16string_view name) {
  return installer::RemoveValueFromRegistry(installer::kProductRegistryKey, name);
}
