// Arbitrary bytes as a window message datagram, the bytes any process of
// the user can put in front of a window: what decodes must encode back to
// exactly the input, and every other input is refused without a crash or a
// read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/window_message_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::WindowMessagePacket> packet = platform::DecodeWindowMessagePacket(input);
  if (!packet) return 0;
  // A private number never lies in the registered range; a name never
  // comes with a number.
  if (packet->name.empty() ? packet->number >= platform::kFirstRegisteredMessage : packet->number != 0) std::abort();
  if (platform::EncodeWindowMessagePacket(*packet) != input) std::abort();
  return 0;
}
