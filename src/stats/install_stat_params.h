// The base statistics parameters as text: the registry value "install_stat"
// in the per-user product key, which a later installer process of the same
// installation (and the browser's setup program) reads back.
//
// Format: for each parameter in key order, the key, a line feed, the value,
// a line feed. Reading takes the text line by line (lines end at a line
// feed; a last line without one still counts; nothing else is stripped),
// alternating key and value; a key line with no value line after it is
// dropped, and a later pair replaces an earlier one with the same key.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace installer {

// Statistics parameters: narrow (ASCII/UTF-8) keys in byte order, UTF-16
// values.
using StatParams = std::map<std::string, std::u16string>;

// Registry value that holds the serialised base parameters.
inline constexpr char16_t kInstallStatValueName[] = u"install_stat";

// A pair whose key or value holds a line feed cannot be written in this
// format without shifting every later key and value by one line (the reader
// would take a piece of the value for a key), so such a pair is left out and
// the others keep their meaning.
std::u16string SerializeInstallStatParams(const StatParams& params);

// Any text is accepted. Keys are converted to UTF-8 (unpaired surrogates
// become U+FFFD); values stay as they are.
StatParams ParseInstallStatParams(std::u16string_view text);

}  // namespace installer
