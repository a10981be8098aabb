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

// A random (version 4) GUID from the system's cryptographic generator.
// nullopt only when that generator fails.
std::optional<Guid> GenerateGuid();
std::string GuidToString(const Guid& guid);  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// Accepts exactly the form above, hex digits in either case.
std::optional<Guid> ParseGuid(std::string_view text);

}  // namespace base
