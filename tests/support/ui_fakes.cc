/*
 * Builds real PNG bytes with zlib, and reads the pixel size from a PNG or JPEG header without
 * decoding the image. FakeToolkit uses that header reader to "decode" images, measures text with
 * fixed per-character metrics, and records dialogs while pressing a preset button.
 */
#include "tests/support/ui_fakes.h"

#include <zlib.h>

namespace tavrix_test {

std::string MakePng(int width, int height) {
  // Emits v as four bytes, most significant first, as PNG requires.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The length field counts only the data, while the CRC covers the type and the data.
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace all 0.
  std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
  std::string raw;
  // Each scanline is filter byte 0 followed by width*4 zero bytes. A 2x1 image therefore gives 9
  // raw bytes.
  for (int y = 0; y < height; ++y) raw += std::string(1, '\0') + std::string(static_cast<size_t>(width) * 4, '\0');
  // compressBound gives the worst-case size; the buffer is then cut to the length compress
  // reports.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

std::optional<lite_installer::Size> ReadImageHeaderSize(std::string_view bytes) {
  auto be16 = [&](size_t at) { return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]); };
  // Width sits at bytes 16-19 and height at 20-23, right after the chunk length (8-11) and "IHDR"
  // (12-15).
  if (bytes.size() >= 24 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
      bytes.substr(12, 4) == "IHDR") {
    return lite_installer::Size{(be16(16) << 16) | be16(18), (be16(20) << 16) | be16(22)};
  }
  // Walks the JPEG segments from the SOI marker. Each segment is FF, a marker byte, and a 2-byte
  // length that counts itself. A segment at offset 2 with length L moves the walk to offset 4+L.
  if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8) {
    size_t at = 2;
    while (at + 9 < bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) {
      const uint8_t marker = static_cast<uint8_t>(bytes[at + 1]);
      // SOF markers are C0-CF except C4, C8 and CC. In a frame, height is at offset +5 and width
      // at +7, and the loop bound keeps at+8 readable.
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) return lite_installer::Size{be16(at + 7), be16(at + 5)};
      at += 2 + be16(at + 2);
    }
  }
  return std::nullopt;
}

// Checks only the SOI marker, so this can accept data that ReadImageHeaderSize rejects.
bool IsJpeg(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8;
}

std::shared_ptr<const lite_installer::DecodedImage> FakeToolkit::DecodeImage(std::string_view bytes) {
  // Counts every call, including those for unrecognised bytes, which return nullptr.
  ++decode_count;
  const auto size = ReadImageHeaderSize(bytes);
  if (!size) return nullptr;
  return std::make_shared<FakeImage>(*size);
}

// wrap_width is ignored, and only "\n" breaks lines. At pixel_height 16 (char width 8, line height
// 19), "ab\r\ncde" measures 24x38. Empty text counts as one line, and a trailing "\n" adds an
// empty line.
lite_installer::Size FakeToolkit::MeasureText(const lite_installer::FontSpec& font, std::u16string_view text,
                                              int /*wrap_width*/) {
  int widest = 0;
  int lines = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    widest = std::max(widest, static_cast<int>(line.size()) * CharWidth(font));
    ++lines;
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return {widest, lines * LineHeight(font)};
}

// Records a copy of the dialog, then lets PressDialogButton act on button_to_press and returns its
// result.
int FakeToolkit::RunDialog(const lite_installer::DialogModel& dialog, lite_installer::DialogActionRunner& actions) {
  dialogs.push_back(dialog);
  return lite_installer::PressDialogButton(dialog, button_to_press, actions);
}

}  // namespace tavrix_test
