// Detection of an installed browser, per user or for the whole machine, and
// of the machine-wide corporate mark. Detection only reads the registry (32-bit
// view) and the file system; it never writes and never logs to the log file.
//
// Registry values read under the product key (GetProductKeyPath), in
// HKEY_CURRENT_USER for the user level and HKEY_LOCAL_MACHINE for the
// system level:
//   "tpv"              installed version, preferred
//   "pv"               installed version when "tpv" is missing or empty
//   "UninstallString"  absolute path of the installed setup program:
//                      <application dir>/<version>/Installer/<setup>
//   "corporate"        HKEY_LOCAL_MACHINE only: "true" marks the machine corporate
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"

namespace lite_installer {

// "Software\Tavrix\TavrixBrowser" + the install mode's suffix.
std::u16string GetProductKeyPath();

// A dotted version: one or more unsigned 32-bit decimal components.
struct ProductVersion {
  std::vector<uint32_t> components;
  // The components re-joined with "." ("3.014" reads back as "3.14").
  std::string ToString() const;
};

// Parses "a.b.c...": every component a decimal number that fits 32 bits,
// digits only, none empty; the first written without leading zeros
// ("03.14" is invalid, "3.014" valid). nullopt when invalid.
std::optional<ProductVersion> ParseVersion(std::string_view text);

// The application directory of the installation at this level, or an empty
// path when there is no usable one: the version ("tpv", else "pv") must be
// valid, and "UninstallString" must be an absolute path without ".." whose
// third parent is an existing directory other than a file-system root.
base::FilePath FindExistingInstallDir(bool system_level);

// HKEY_LOCAL_MACHINE product key "corporate" is exactly "true".
bool IsCorporateMarked();
// An installation exists (the user's checked first, then the machine's) and
// the machine is not marked corporate.
bool HasNonCorporateInstall();
// A machine-wide installation exists and the machine is marked corporate.
bool HasCorporateSystemInstall();

enum class ExistingInstallState { kNone, kUser, kCorporate };
// kCorporate if HasCorporateSystemInstall, else kUser if
// HasNonCorporateInstall (also for a machine-wide installation), else kNone.
ExistingInstallState DetectExistingInstallState();
// "none", "user", "corporate".
const char* ExistingInstallStateName(ExistingInstallState state);

}  // namespace lite_installer
