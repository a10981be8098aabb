// The block the master installer and its elevated copy share: the paths
// and choices the copy adds to its setup command line, and the error code
// of whichever copy ran into an error. 3,796 bytes, every field at a fixed
// offset; strings are UTF-16, NUL-terminated, and each field keeps room for
// its terminator (paths at most 260 units, time texts at most 32).
//
// On this platform the block is a named shared memory object of the user
// ("SharedInstallState", platform/shared_block.h), zeroed by the master that
// creates it. No lock: the master writes the block strictly before it
// signals the go event, and the copy reads it strictly after it saw that
// event; shared_error is written by the copy that runs setup and read by
// the master after the copy has ended. The copy writes the general error
// (1) only when it refuses the archive it was handed (it failed the copy's
// own verification); the master then ends with the exit code of a failed
// verification (402).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kSharedInstallStateName[] = "SharedInstallState";
// The events of the master/elevated pair (auto-reset, made by the master).
inline constexpr char kElevatedGoEventName[] = "0c0f0f0d-6434-4cfd-a5e9-23e9ca4d94b6";
inline constexpr char kElevatedCancelEventName[] = "fef32d6d-67e9-4654-b314-6c72098ff5d1";

inline constexpr size_t kMaxSharedPathLength = 260;
inline constexpr size_t kMaxSharedTimeLength = 32;

struct SharedInstallState {
  char16_t browser_arc_path[kMaxSharedPathLength + 1];
  char16_t clids_file_path[kMaxSharedPathLength + 1];
  char16_t tavrix_website_icon_file_path[kMaxSharedPathLength + 1];
  char16_t installer_data_path[kMaxSharedPathLength + 1];
  char16_t brand_package_path[kMaxSharedPathLength + 1];
  char16_t partner_package_path[kMaxSharedPathLength + 1];
  char16_t partner_package_override_path[kMaxSharedPathLength + 1];
  char16_t histogram_download_time[kMaxSharedTimeLength + 1];
  char16_t histogram_full_time[kMaxSharedTimeLength + 1];
  uint8_t send_statistics;
  uint8_t make_default;
  uint8_t install_zupin;
  uint8_t alignment[3];
  int32_t shared_error;
};

static_assert(sizeof(SharedInstallState) == 0xED4);
static_assert(offsetof(SharedInstallState, clids_file_path) == 0x20A);
static_assert(offsetof(SharedInstallState, tavrix_website_icon_file_path) == 0x414);
static_assert(offsetof(SharedInstallState, installer_data_path) == 0x61E);
static_assert(offsetof(SharedInstallState, brand_package_path) == 0x828);
static_assert(offsetof(SharedInstallState, partner_package_path) == 0xA32);
static_assert(offsetof(SharedInstallState, partner_package_override_path) == 0xC3C);
static_assert(offsetof(SharedInstallState, histogram_download_time) == 0xE46);
static_assert(offsetof(SharedInstallState, histogram_full_time) == 0xE88);
static_assert(offsetof(SharedInstallState, send_statistics) == 0xECA);
static_assert(offsetof(SharedInstallState, make_default) == 0xECB);
static_assert(offsetof(SharedInstallState, install_zupin) == 0xECC);
static_assert(offsetof(SharedInstallState, shared_error) == 0xED0);

// Copies `value` whole, NUL-terminated, into `field` of `capacity` units
// (terminator included). False, leaving the field untouched, when it does
// not fit.
template <size_t N>
bool StoreSharedString(char16_t (&field)[N], std::u16string_view value) {
  if (value.size() >= N) return false;
  value.copy(field, value.size());
  field[value.size()] = u'\0';
  return true;
}

// The text of a field up to its first NUL (the whole field when it has
// none: a block written by someone else is never read past its end).
template <size_t N>
std::u16string LoadSharedString(const char16_t (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length] != u'\0') ++length;
  return std::u16string(field, length);
}
