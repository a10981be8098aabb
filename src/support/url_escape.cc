#include "support/url_escape.h"

#include "base/strings.h"

namespace installer {

namespace {

bool NeedsEscape(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '[':
    case ']':
    case '&':
    case '/':
    case '?':
    case '#':
      return true;
    default:
      return false;
  }
}

// Escapes UTF-8 bytes; empty when the result would not fit the buffer.
std::string EscapeBytes(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
    if (out.size() >= kEscapeUrlSegmentBufferSize) return std::string();
  }
  return out;
}

}  // namespace

std::string EscapeUrlSegment(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  // Round trip through UTF-16 so that invalid UTF-8 becomes U+FFFD, exactly
  // as the wide form treats unpaired surrogates.
  return EscapeBytes(base::UTF16ToUTF8(base::UTF8ToUTF16(utf8)));
}

std::u16string EscapeUrlSegment(std::u16string_view text) {
  if (text.empty()) return std::u16string();
  return base::UTF8ToUTF16(EscapeBytes(base::UTF16ToUTF8(text)));
}

}  // namespace installer
