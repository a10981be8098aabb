// Base64 with the standard alphabet and '=' padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string Base64Encode(std::string_view bytes);
// Strict: the length must be a multiple of 4, padding only at the end,
// no white space. nullopt on any violation.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace base
