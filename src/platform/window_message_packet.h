// The bytes of one window message between processes (window_messages.h),
// where the system has no message queue of its own to carry it: one
// datagram per message, read by the receiving window from any process of
// the user, so the reader takes nothing on trust.
//
//   offset  size  field
//   0       4     "TVWM"
//   4       1     version, 1
//   5       1     flags: 1 = sent (a reply descriptor comes with it),
//                 2 = named; no other bit may be set
//   6       2     name length: 1..255 when named, else 0
//   8       4     the private message number (below 0xC000) when not
//                 named, else 0
//   12      8     wParam
//   20      8     lParam (two's complement)
//   28      n     the registered message's name
//
// Numbers are little-endian. A packet is exactly 28 + n bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WindowMessagePacket {
  uint32_t number = 0;  // private messages: the number; named: 0
  std::string name;     // registered messages: the name; private: empty
  uint64_t wparam = 0;
  int64_t lparam = 0;
  bool sent = false;
};

inline constexpr size_t kWindowMessagePacketHeaderSize = 28;
inline constexpr size_t kWindowMessageNameLimit = 255;
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;

// The bytes of `packet`; empty when it breaks the rules above (a name
// longer than 255 bytes, or a private number of 0xC000 or more, or a
// number beside a name).
std::string EncodeWindowMessagePacket(const WindowMessagePacket& packet);

// The packet `bytes` hold; nullopt unless they follow the rules above to
// the byte.
std::optional<WindowMessagePacket> DecodeWindowMessagePacket(std::string_view bytes);

}  // namespace platform
