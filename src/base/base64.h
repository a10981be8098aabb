// Base64 with the standard alphabet and '=' padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string Base64Encode(std::string_view bytes);
// Strict: the length must be a multiple of 4, padding only at the end,
// no white space, and the unused bits before the padding must be zero (so
// each byte string has exactly one accepted text). nullopt on any violation.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace base
