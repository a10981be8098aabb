// Text conversions and ASCII helpers.
//
// UTF-16 text is std::u16string. Conversions never fail: an invalid UTF-8
// sequence or an unpaired surrogate becomes U+FFFD, so text from outside
// (command lines, files, registry) can always be converted and logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::u16string UTF8ToUTF16(std::string_view utf8);
std::string UTF16ToUTF8(std::u16string_view utf16);

// Keeps the low byte of each UTF-16 unit (the documented narrowing of switch
// names and ASCII values). Lossy for anything outside Latin-1.
std::string NarrowLowByte(std::u16string_view text);
// Widens each byte to one UTF-16 unit (inverse of NarrowLowByte for ASCII).
std::u16string WidenBytes(std::string_view text);

inline bool IsAsciiUpper(char16_t c) { return c >= 'A' && c <= 'Z'; }
inline bool IsAsciiLower(char16_t c) { return c >= 'a' && c <= 'z'; }
inline bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
inline char ToLowerASCII(char c) { return IsAsciiUpper(static_cast<unsigned char>(c)) ? static_cast<char>(c + 32) : c; }
inline char ToUpperASCII(char c) { return IsAsciiLower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 32) : c; }
inline char16_t ToLowerASCII(char16_t c) { return IsAsciiUpper(c) ? static_cast<char16_t>(c + 32) : c; }
inline char16_t ToUpperASCII(char16_t c) { return IsAsciiLower(c) ? static_cast<char16_t>(c - 32) : c; }
std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);
std::u16string ToLowerASCII(std::u16string_view text);
std::u16string ToUpperASCII(std::u16string_view text);
bool EqualsCaseInsensitiveASCII(std::string_view a, std::string_view b);
bool EqualsCaseInsensitiveASCII(std::u16string_view a, std::u16string_view b);

// Unicode white space (the set the system's trimming uses: Zs, tab, line
// breaks, U+0085, U+2028/2029, U+FEFF is not white space).
bool IsUnicodeWhitespace(char16_t c);
std::u16string_view TrimWhitespace(std::u16string_view text);
std::string_view TrimWhitespaceASCII(std::string_view text);

// Whole-string base-10 parse with an optional sign; nullopt on any other
// character, on an empty string and on overflow.
std::optional<int64_t> StringToInt64(std::string_view text);
std::optional<int64_t> StringToInt64(std::u16string_view text);

// Every piece between separators, empty ones included and nothing trimmed
// ("a,,b" -> {"a", "", "b"}); an empty text gives no pieces.
std::vector<std::string> SplitString(std::string_view text, char separator);
// A dotted version: one or more decimal components ("6.1.7601.24000"),
// each a whole number that fits 32 bits. nullopt for anything else (empty
// text, an empty component, a sign, a blank, a component beyond 32 bits).
std::optional<std::vector<uint32_t>> ParseDottedVersion(std::string_view text);
// Component by component from the left, a missing trailing component
// counting as 0: negative, zero or positive.
int CompareDottedVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
std::string LowerHex(const void* data, size_t size);  // two digits a byte

}  // namespace base
