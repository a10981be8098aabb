// A bounds-checked reader of DER (and definite-length BER) encodings, for
// the Authenticode structures that OpenSSL has no type for and for the exact
// bytes a signature covers.
//
// Only single-byte tags (low tag numbers) and definite lengths are accepted;
// a length never claims more bytes than remain, so every element handed out
// lies inside the input. Nothing here allocates or recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::der {

// Tags used by the Authenticode structures.
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kOid = 0x06;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kSet = 0x31;
// Context-specific constructed [n].
constexpr uint8_t ContextConstructed(uint8_t n) { return static_cast<uint8_t>(0xA0 | n); }

struct Element {
  uint8_t tag = 0;
  std::string_view whole;  // tag, length and value
  std::string_view value;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // The next element; nullopt (and the reader left unchanged) when the
  // bytes do not hold a well-formed element.
  std::optional<Element> Next() {
    if (rest_.size() < 2) return std::nullopt;
    uint8_t tag = static_cast<uint8_t>(rest_[0]);
    if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tag
    uint8_t first = static_cast<uint8_t>(rest_[1]);
    size_t header = 2;
    size_t length = 0;
    if (first < 0x80) {
      length = first;
    } else {
      size_t count = first & 0x7F;
      // 0x80 is the indefinite form; more than four length bytes cannot
      // describe anything that fits the inputs read here.
      if (count == 0 || count > 4 || rest_.size() < 2 + count) return std::nullopt;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(rest_[2 + i]);
      header += count;
    }
    if (length > rest_.size() - header) return std::nullopt;
    Element element;
    element.tag = tag;
    element.whole = rest_.substr(0, header + length);
    element.value = rest_.substr(header, length);
    rest_.remove_prefix(header + length);
    return element;
  }

  // The next element if it carries `tag`; nullopt (reader unchanged)
  // otherwise.
  std::optional<Element> Expect(uint8_t tag) {
    Reader copy = *this;
    std::optional<Element> element = copy.Next();
    if (!element || element->tag != tag) return std::nullopt;
    *this = copy;
    return element;
  }

  // The next element if it carries `tag`, for OPTIONAL fields.
  std::optional<Element> Optional(uint8_t tag) { return Expect(tag); }

 private:
  std::string_view rest_;
};

// The dotted text of an OBJECT IDENTIFIER's value; empty when malformed
// (an arc that does not fit 64 bits, a truncated arc, an empty value).
inline std::string OidText(std::string_view value) {
  if (value.empty()) return {};
  std::string text;
  uint64_t arc = 0;
  bool first = true;
  size_t arc_bytes = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(value[i]);
    if (arc_bytes == 0 && byte == 0x80) return {};  // non-minimal arc
    if (++arc_bytes > 9) return {};
    arc = (arc << 7) | (byte & 0x7F);
    if (byte & 0x80) continue;
    if (first) {
      uint64_t top = arc < 40 ? 0 : (arc < 80 ? 1 : 2);
      text = std::to_string(top) + "." + std::to_string(arc - top * 40);
      first = false;
    } else {
      text += "." + std::to_string(arc);
    }
    arc = 0;
    arc_bytes = 0;
  }
  if (arc_bytes != 0) return {};  // last arc truncated
  return text;
}

}  // namespace platform::der
