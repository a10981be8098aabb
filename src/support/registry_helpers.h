// The per-user product registry key through which the installer hands
// values to the browser's setup program and first run.
//
// Every helper works in HKEY_CURRENT_USER, 32-bit view, and logs exactly one
// INFO line naming the full value path ("HKEY_CURRENT_USER\<key>\<name>").
// Values are written as REG_SZ. Reading accepts REG_SZ and REG_EXPAND_SZ
// (environment references expanded); any other type, and a value whose
// stored or expanded text is longer than kMaxRegistryValueChars, reads as a
// failure. None of them throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace installer {

// HKEY_CURRENT_USER key of the product (no install-mode suffix).
inline constexpr char16_t kProductRegistryKey[] = u"Software\\Tavrix\\TavrixBrowser";
// Longest value a reader accepts: the read buffer holds 1,024 characters
// including the terminating NUL.
inline constexpr size_t kMaxRegistryValueChars = 1023;

// Creates the key when it cannot be opened, then writes `value` as REG_SZ.
bool StoreValueInRegistry(std::u16string_view key, std::u16string_view name, std::u16string_view value);
// Fills *value on success; leaves it untouched on failure.
bool ReadValueFromRegistry(std::u16string_view key, std::u16string_view name, std::u16string* value);
// Creates the key when it cannot be opened (so removing from a missing key
// leaves it empty), then deletes the value.
bool RemoveValueFromRegistry(std::u16string_view key, std::u16string_view name);

// ReadProductValue(name) when it names an existing file or directory, else
// empty; logs "Read HKEY_CURRENT_USER\<product key>\<name> which is "<result>"".
std::u16string ReadFilePathFromRegistry(std::u16string_view name);

}  // namespace installer

// The helpers above applied to installer::kProductRegistryKey.
bool StoreProductValue(std::u16string_view name, std::u16string_view value);
// The value, or an empty string on any failure.
std::u16string ReadProductValue(std::u16string_view name);
bool RemoveProductValue(std::u16string_view name);
