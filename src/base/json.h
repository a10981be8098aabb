// JSON reading and writing on nlohmann::json.
//
// Reading accepts // and /* */ comments and rejects trailing commas, NUL
// bytes (even after a complete value) and any other syntax error; it never
// throws. Writing sorts object keys (the object
// type is an ordered map) and replaces invalid UTF-8 instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base {

using Json = nlohmann::json;

// Arrays and objects nested deeper than this are rejected when reading, so
// that walking, copying or writing a parsed value never exhausts the stack.
inline constexpr int kMaxJsonDepth = 512;

std::optional<Json> ParseJson(std::string_view text);
// As above; on failure `*error_message` (when given) receives the parser's
// description of the fault, e.g. "[json.exception.parse_error.101] parse
// error at line 1, column 9: syntax error while parsing value - ...".
std::optional<Json> ParseJson(std::string_view text, std::string* error_message);
std::string WriteJson(const Json& value);        // compact
std::string WriteJsonPretty(const Json& value);  // 2-space indentation

}  // namespace base
