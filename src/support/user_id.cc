#include "support/user_id.h"

#include <cstdint>

#include "base/guid.h"
#include "base/strings.h"
#include "platform/known_folders.h"
#include "platform/mapped_file.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/user_info.h"
#include "support/logging.h"
#include "support/windows_version.h"

namespace corupdater {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;

constexpr char16_t kMarkerKey[] = u"Software\\Tavrix";
constexpr char16_t kLowIntegrityMarkerKey[] = u"Software\\AppDataLow\\Tavrix";
constexpr char16_t kMarkerPrefix[] = u"UICreated_";
// The user-name query fills a buffer of 257 characters including the NUL.
constexpr size_t kMaxUserNameChars = 256;
// A valid file holds at most 64 bytes; one more is read to detect longer ones.
constexpr uint64_t kMaxIdBytes = 64;
constexpr uint64_t kMaxReadBytes = kMaxIdBytes + 1;

bool IsVistaOrLater() { return WindowsVersionIndex() >= kWindowsVersionIndexVista; }

std::string RegistryErrorText(RegistryStatus status) {
  return SystemErrorText(static_cast<uint32_t>(platform::RegistryStatusToSystemError(status)));
}

bool RegistryValueExist(RegistryRoot root, std::u16string_view key_path, std::u16string_view name) {
  RegistryKey key;
  RegistryStatus status = key.Open(root, key_path, platform::kRegKeyRead);
  if (status != RegistryStatus::kOk) {
    // A key that was never written is the normal case, not an error.
    if (status != RegistryStatus::kNotFound) {
      LogMessage(LOG_ERROR, "corupdater::(anonymous namespace)::RegistryValueExist", __LINE__,
                 RegistryErrorText(status))
          << "Can't open registry key: " << key_path;
    }
    return false;
  }
  return key.HasValue(name);
}

bool HasParentReference(const base::FilePath& path) {
  for (const auto& component : path) {
    if (component == "..") return true;
  }
  return false;
}

bool ReadUserIdFromFile(const base::FilePath& path, std::string* id) {
  constexpr char kFunction[] = "corupdater::(anonymous namespace)::ReadUserIdFromFile";
  std::string content;
  // A pipe or device at the path (anyone who can write the folder can put
  // one there) is refused without waiting, as an unreadable file.
  if (HasParentReference(path) || !platform::ReadRegularFile(path, &content, kMaxReadBytes)) {
    TLOG(ERROR, kFunction) << "Failed to read file " << path;
    return false;
  }
  if (content.empty() || content.size() > kMaxIdBytes) {
    TLOG(ERROR, kFunction) << "Incorrect User ID file content";
    return false;
  }
  *id = std::move(content);
  return true;
}

bool GenerateAndStoreUserId(std::string* id) {
  constexpr char kFunction[] = "corupdater::(anonymous namespace)::GenerateAndStoreUserId";
  // Without a random GUID nothing is written: an empty id file next to a
  // marker would leave the user without an id for good, whereas writing
  // nothing lets a later run try again.
  std::optional<base::Guid> guid = platform::GenerateGuid();
  if (!guid) {
    TLOG(ERROR, kFunction) << "Can't generate User ID";
    return false;
  }
  std::string text = base::GuidToString(*guid);
  base::FilePath path = GetUserIdFilePath(/*create=*/true);
  if (path.empty()) return false;
  // Written through a temporary file: a reader never sees half an id.
  if (!base::WriteFileAtomically(path, text)) {
    TLOG(ERROR, kFunction) << "Can't write file " << path;
    return false;
  }
  if (!RememberUidIsCreated()) {
    TLOG(ERROR, kFunction) << "Can't create 'UI created' entry";
    return false;
  }
  *id = std::move(text);
  return true;
}

std::string GetUserIdInternal() {
  std::string id;
  base::FilePath path = GetUserIdFilePath(/*create=*/false);
  if (!path.empty() && base::PathExists(path) && ReadUserIdFromFile(path, &id)) return id;
  if (UidMarkerExists()) {
    TLOG(INFO, "corupdater::(anonymous namespace)::GetUserIdInternal")
        << "Registry entry already exists, skip User ID file generation";
    return {};
  }
  if (!GenerateAndStoreUserId(&id)) return {};
  return id;
}

}  // namespace

std::string GetUserId() {
  std::string id = GetUserIdInternal();
  if (id.size() >= 2 && id.front() == '{' && id.back() == '}') id = id.substr(1, id.size() - 2);
  return id;
}

base::FilePath GetUserIdFilePath(bool create) {
  constexpr char kFunction[] = "corupdater::GetUserIdFilePath";
  base::FilePath folder = platform::GetKnownFolderPath(platform::KnownFolder::kRoamingAppData, create);
  if (folder.empty()) {
    TPLOG(ERROR, kFunction) << "Can't get path to AppData folder";
    return {};
  }
  folder /= "Tavrix";
  if (create && !base::CreateDirectories(folder)) {
    TPLOG(ERROR, kFunction) << "Can't create directory: " << folder;
    return {};
  }
  return folder / "ui";
}

std::u16string UidMarkerName() {
  std::optional<std::u16string> user = platform::GetCurrentUserName();
  if (!user || user->empty() || user->size() > kMaxUserNameChars) return {};
  return kMarkerPrefix + *user;
}

bool RememberUidIsCreated() {
  constexpr char kFunction[] = "corupdater::RememberUidIsCreated";
  std::u16string name = UidMarkerName();
  if (name.empty()) return false;
  std::u16string_view key_path = IsVistaOrLater() ? kLowIntegrityMarkerKey : kMarkerKey;
  RegistryKey key;
  RegistryStatus status = key.Create(RegistryRoot::kCurrentUser, key_path, platform::kRegKeySetValue);
  if (status != RegistryStatus::kOk) {
    LogMessage(LOG_ERROR, kFunction, __LINE__, RegistryErrorText(status)) << "Can't open registry key: " << key_path;
    return false;
  }
  status = key.WriteValue(name, uint32_t{1});
  if (status != RegistryStatus::kOk) {
    LogMessage(LOG_ERROR, kFunction, __LINE__, RegistryErrorText(status))
        << "Can't create registry value '" << name << "' at '" << key_path;
    return false;
  }
  return true;
}

bool UidMarkerExists() {
  std::u16string name = UidMarkerName();
  if (name.empty()) return false;
  if (RegistryValueExist(RegistryRoot::kCurrentUser, kMarkerKey, name)) return true;
  if (!IsVistaOrLater()) return false;
  return RegistryValueExist(RegistryRoot::kCurrentUser, kLowIntegrityMarkerKey, name);
}

}  // namespace corupdater
