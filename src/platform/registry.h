// The system registry, in the system's own terms.
//
// Each call maps one-to-one onto a registry call of the system:
//
//   RegistryKey::Create      RegCreateKeyEx (creates every missing parent)
//   RegistryKey::Open        RegOpenKeyEx
//   RegistryKey::WriteValue  RegSetValueEx
//   RegistryKey::ReadValue   RegGetValue for REG_SZ / REG_EXPAND_SZ
//                            (REG_EXPAND_SZ references expanded)
//   RegistryKey::ReadValueDW RegGetValue for REG_DWORD
//   RegistryKey::QueryValue  RegQueryValueEx (type and raw data)
//   RegistryKey::DeleteValue RegDeleteValue
//   RegistryKey::DeleteKey   RegDeleteTree
//
// Roots are HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Every key exists in
// two views, the 32-bit and the 64-bit one (KEY_WOW64_32KEY /
// KEY_WOW64_64KEY); the views never share a key or a value. An access mask
// without a view flag uses the 32-bit view, as for the installer, which is a
// 32-bit program. Key paths are backslash separated, without a leading or
// trailing backslash and without empty components; the empty path is the
// root itself. Key paths and value names compare case-insensitively; the
// case first used to create a key or to write a value is kept for display.
// Case folding covers ASCII letters only (A-Z equals a-z); other letters
// compare exactly, where the system would also fold them.
//
// Several threads and processes may read and write a root at once, and
// every write is one transaction. No call throws; every
// failure is a RegistryStatus, and a failing call also sets the thread's
// last system error (platform::GetLastSystemError) to the matching code, so
// the error variant of the log statement describes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_util.h"

namespace platform {

enum class RegistryRoot : uint8_t { kCurrentUser, kLocalMachine };

// Access rights; the numbers are the system's KEY_* masks.
inline constexpr uint32_t kRegKeyQueryValue = 0x0001;        // KEY_QUERY_VALUE
inline constexpr uint32_t kRegKeySetValue = 0x0002;          // KEY_SET_VALUE
inline constexpr uint32_t kRegKeyCreateSubKey = 0x0004;      // KEY_CREATE_SUB_KEY
inline constexpr uint32_t kRegKeyEnumerateSubKeys = 0x0008;  // KEY_ENUMERATE_SUB_KEYS
inline constexpr uint32_t kRegKeyNotify = 0x0010;            // KEY_NOTIFY
inline constexpr uint32_t kRegKeyRead = 0x20019;             // KEY_READ
inline constexpr uint32_t kRegKeyWrite = 0x20006;            // KEY_WRITE
inline constexpr uint32_t kRegKeyWow64_64Key = 0x0100;       // KEY_WOW64_64KEY
inline constexpr uint32_t kRegKeyWow64_32Key = 0x0200;       // KEY_WOW64_32KEY

// Value types; the numbers are the system's REG_* types.
enum class RegistryType : uint32_t {
  kNone = 0,          // REG_NONE (only reported, never stored)
  kString = 1,        // REG_SZ
  kExpandString = 2,  // REG_EXPAND_SZ
  kDword = 4,         // REG_DWORD
};

// Results; the numbers are the system's error codes for the same outcome.
enum class RegistryStatus : uint32_t {
  kOk = 0,                   // ERROR_SUCCESS
  kNotFound = 2,             // ERROR_FILE_NOT_FOUND: no such key or value
  kAccessDenied = 5,         // ERROR_ACCESS_DENIED: handle lacks the right, or the store is not writable
  kInvalidHandle = 6,        // ERROR_INVALID_HANDLE: the key object is not open
  kInvalidParameter = 87,    // ERROR_INVALID_PARAMETER: malformed path, name or access mask
  kBusy = 170,               // ERROR_BUSY: the store stayed locked by others past every retry
  kMoreData = 234,           // ERROR_MORE_DATA: the value is larger than the caller allows
  kIoError = 1016,           // ERROR_REGISTRY_IO_FAILED: the store cannot be opened, read or written
  kKeyDeleted = 1018,        // ERROR_KEY_DELETED: the open key was deleted meanwhile
  kWrongType = 1630,         // ERROR_UNSUPPORTED_TYPE: the value has another type
};

// "ok", "not found", "access denied", ... for diagnostics.
const char* RegistryStatusName(RegistryStatus status);
// The thread-error code (errno style) that describes `status` on this
// platform; 0 for kOk.
int RegistryStatusToSystemError(RegistryStatus status);

// ExpandEnvironmentStrings: every %NAME% whose NAME is set in the process
// environment is replaced by its value (names compare exactly, as the
// environment of this platform does); an unknown or empty name and a lone
// '%' stay as they are, and expansion continues after the closing '%'.
std::u16string ExpandEnvironmentReferences(std::u16string_view text);

// The database file that holds `root`:
//   TAVRIX_REGISTRY_ROOT set (the documented override, honoured in every
//   build; tests point it at a private directory):
//     $TAVRIX_REGISTRY_ROOT/hkcu.sqlite and $TAVRIX_REGISTRY_ROOT/hklm.sqlite
//   otherwise:
//     HKEY_CURRENT_USER   $XDG_DATA_HOME/tavrix/registry/hkcu.sqlite
//                         (default ~/.local/share), directory mode 0700
//     HKEY_LOCAL_MACHINE  /var/lib/tavrix/registry/hklm.sqlite
//                         (writable by root only, readable by everyone)
// Empty when the location cannot be determined (no home directory).
base::FilePath GetRegistryHivePath(RegistryRoot root);

// An open registry key: a root, a view, a path and the rights it was opened
// with. It holds no system resource; the store is opened once per process,
// on first use, and shared by every key object.
class RegistryKey {
 public:
  // Largest value a reader accepts unless it asks for less.
  static constexpr size_t kNoLimit = static_cast<size_t>(-1);

  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = default;
  RegistryKey& operator=(const RegistryKey&) = default;

  // Opens the key, creating it and every missing parent first.
  RegistryStatus Create(RegistryRoot root, std::u16string_view path, uint32_t access);
  // Opens an existing key; kNotFound when it does not exist.
  RegistryStatus Open(RegistryRoot root, std::u16string_view path, uint32_t access);
  void Close();
  bool Valid() const { return valid_; }

  // Creates or replaces a string value (kString or kExpandString).
  // Needs kRegKeySetValue.
  RegistryStatus WriteValue(std::u16string_view name, std::u16string_view value,
                            RegistryType type = RegistryType::kString);
  // Creates or replaces a REG_DWORD value. Needs kRegKeySetValue.
  RegistryStatus WriteValue(std::u16string_view name, uint32_t value);

  // Reads a REG_SZ value, or a REG_EXPAND_SZ value with its environment
  // references expanded. kWrongType for any other type; kMoreData when the
  // stored or the expanded text is longer than max_chars characters (the
  // caller's buffer without its terminating NUL). Needs kRegKeyQueryValue.
  RegistryStatus ReadValue(std::u16string_view name, std::u16string* value,
                           size_t max_chars = kNoLimit) const;
  // Reads a REG_DWORD value; kWrongType for any other type.
  RegistryStatus ReadValueDW(std::u16string_view name, uint32_t* value) const;
  // The type of a value and, for string types, its text as stored (no
  // expansion). Either pointer may be null. Needs kRegKeyQueryValue.
  RegistryStatus QueryValue(std::u16string_view name, RegistryType* type,
                            std::u16string* raw_text = nullptr) const;
  // True when the value exists, whatever its type.
  bool HasValue(std::u16string_view name) const;

  // Removes a value; kNotFound when it does not exist. Needs kRegKeySetValue.
  RegistryStatus DeleteValue(std::u16string_view name);
  // Removes the subkey with all its subkeys and values; an empty subkey
  // removes everything below this key but keeps the key itself. kNotFound
  // when the subkey does not exist. Needs kRegKeySetValue.
  RegistryStatus DeleteKey(std::u16string_view subkey);

  RegistryRoot root() const { return root_; }
  bool is_64bit_view() const { return view64_; }
  const std::u16string& path() const { return path_; }

 private:
  RegistryStatus Init(RegistryRoot root, std::u16string_view path, uint32_t access, bool create);
  RegistryStatus WriteStored(std::u16string_view name, RegistryType type, const std::string& text, uint32_t dword);

  RegistryRoot root_ = RegistryRoot::kCurrentUser;
  bool view64_ = false;
  uint32_t access_ = 0;
  std::u16string path_;
  bool valid_ = false;
};

}  // namespace platform
