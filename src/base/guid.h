// GUIDs in the registry's text form: braces and upper-case hexadecimal,
// "{8-4-4-4-12}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
};

// The random (version 4) GUID made of 16 random bytes: RFC 4122's version
// and variant bits are set, every other bit is taken from `bytes` in order.
// The bytes come from the system's generator (platform::GenerateGuid).
Guid GuidFromRandomBytes(const std::array<uint8_t, 16>& bytes);
std::string GuidToString(const Guid& guid);  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// Accepts exactly the form above, hex digits in either case.
std::optional<Guid> ParseGuid(std::string_view text);

}  // namespace base
