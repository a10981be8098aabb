/*
 * Turns a window message into a fixed little-endian header followed by an optional name, and
 * parses such bytes back with every field checked. A packet carries either a number below
 * kFirstRegisteredMessage or a non-empty name with number 0, never both. Encoding refuses anything
 * else and decoding rejects it.
 */
#include "platform/window_message_packet.h"

#include <cstring>

namespace platform {
namespace {

constexpr char kMagic[4] = {'T', 'V', 'W', 'M'};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kFlagSent = 1;
constexpr uint8_t kFlagNamed = 2;

// Least significant byte first: the value 0x0102 written with bytes 2 gives 0x02, then 0x01.
void PutLittleEndian(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from the highest byte down, so the byte at `at` ends up lowest. The caller must keep at +
// count inside `bytes`.
uint64_t GetLittleEndian(std::string_view bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

std::string EncodeWindowMessagePacket(const WindowMessagePacket& packet) {
  const bool named = !packet.name.empty();
  // Input that breaks the rule yields an empty string.
  if (named ? (packet.name.size() > kWindowMessageNameLimit || packet.number != 0)
            : packet.number >= kFirstRegisteredMessage) {
    return std::string();
  }
  // Layout: magic at 0 to 3, version at 4, flags at 5, name length at 6 to 7, number at 8 to 11,
  // wparam at 12 to 19, lparam at 20 to 27, then the name.
  std::string out(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kVersion));
  out.push_back(static_cast<char>((packet.sent ? kFlagSent : 0) | (named ? kFlagNamed : 0)));
  PutLittleEndian(&out, packet.name.size(), 2);
  PutLittleEndian(&out, packet.number, 4);
  PutLittleEndian(&out, packet.wparam, 8);
  PutLittleEndian(&out, static_cast<uint64_t>(packet.lparam), 8);
  out += packet.name;
  return out;
}

std::optional<WindowMessagePacket> DecodeWindowMessagePacket(std::string_view bytes) {
  if (bytes.size() < kWindowMessagePacketHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      static_cast<uint8_t>(bytes[4]) != kVersion) {
    return std::nullopt;
  }
  const uint8_t flags = static_cast<uint8_t>(bytes[5]);
  // Unknown flag bits make the packet invalid rather than being ignored.
  if ((flags & ~(kFlagSent | kFlagNamed)) != 0) return std::nullopt;
  const bool named = (flags & kFlagNamed) != 0;
  const size_t name_size = static_cast<size_t>(GetLittleEndian(bytes, 6, 2));
  WindowMessagePacket packet;
  packet.number = static_cast<uint32_t>(GetLittleEndian(bytes, 8, 4));
  packet.wparam = GetLittleEndian(bytes, 12, 8);
  packet.lparam = static_cast<int64_t>(GetLittleEndian(bytes, 20, 8));
  packet.sent = (flags & kFlagSent) != 0;
  // The length must be exactly the header plus the declared name length; extra or missing bytes
  // are rejected.
  if (bytes.size() != kWindowMessagePacketHeaderSize + name_size) return std::nullopt;
  if (named) {
    if (name_size == 0 || name_size > kWindowMessageNameLimit || packet.number != 0) return std::nullopt;
    packet.name.assign(bytes.substr(kWindowMessagePacketHeaderSize));
  } else if (name_size != 0 || packet.number >= kFirstRegisteredMessage) {
    return std::nullopt;
  }
  return packet;
}

}  // namespace platform
