// JSON reading and writing on nlohmann::json.
//
// Reading accepts // and /* */ comments and rejects trailing commas and any
// other syntax error; it never throws. Writing sorts object keys (the object
// type is an ordered map) and replaces invalid UTF-8 instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base {

using Json = nlohmann::json;

std::optional<Json> ParseJson(std::string_view text);
std::string WriteJson(const Json& value);        // compact
std::string WriteJsonPretty(const Json& value);  // 2-space indentation

}  // namespace base
