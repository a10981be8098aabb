// Test helpers of the UI model: a toolkit with fixed metrics, real PNG
// fixtures, resource rows, parameters and brands.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "platform/resources.h"
#include "ui/dialog_actions.h"
#include "ui/dialog_model.h"
#include "ui/toolkit.h"

namespace ui_test {

// A valid PNG file (RGBA, every pixel transparent) of the given size.
inline std::string MakePng(int width, int height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
  std::string raw;
  for (int y = 0; y < height; ++y) raw += std::string(1, '\0') + std::string(static_cast<size_t>(width) * 4, '\0');
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// The width and height in a PNG's header, or in a JPEG's first frame
// header; nullopt for anything else.
inline std::optional<lite_installer::Size> ReadImageHeaderSize(std::string_view bytes) {
  auto be16 = [&](size_t at) { return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]); };
  if (bytes.size() >= 24 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
      bytes.substr(12, 4) == "IHDR") {
    return lite_installer::Size{(be16(16) << 16) | be16(18), (be16(20) << 16) | be16(22)};
  }
  if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8) {
    size_t at = 2;
    while (at + 9 < bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) {
      const uint8_t marker = static_cast<uint8_t>(bytes[at + 1]);
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) return lite_installer::Size{be16(at + 7), be16(at + 5)};
      at += 2 + be16(at + 2);
    }
  }
  return std::nullopt;
}

inline bool IsJpeg(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8;
}

class FakeImage : public lite_installer::DecodedImage {
 public:
  explicit FakeImage(lite_installer::Size size) : size_(size) {}
  lite_installer::Size pixel_size() const override { return size_; }

 private:
  lite_installer::Size size_;
};

// Fixed metrics: a character is pixel_height / 2 wide (at least 1), a line
// pixel_height + 3 high; "\n" breaks lines in MeasureText only. Pictures
// are "decoded" from their header.
class FakeToolkit : public lite_installer::UiToolkit {
 public:
  std::shared_ptr<const lite_installer::DecodedImage> DecodeImage(std::string_view bytes) override {
    ++decode_count;
    const auto size = ReadImageHeaderSize(bytes);
    if (!size) return nullptr;
    return std::make_shared<FakeImage>(*size);
  }
  std::optional<AddedFont> AddFontFromData(std::string_view bytes) override {
    if (bytes == "refused") return std::nullopt;
    const int handle = next_handle++;
    added.push_back(handle);
    return AddedFont{handle, bytes == "collection" ? 2 : 1};
  }
  void RemoveFont(int handle) override { removed.push_back(handle); }

  static int CharWidth(const lite_installer::FontSpec& font) { return std::max(1, font.pixel_height / 2); }
  static int LineHeight(const lite_installer::FontSpec& font) { return font.pixel_height + 3; }
  lite_installer::Size MeasureLine(const lite_installer::FontSpec& font, std::u16string_view text) override {
    return {static_cast<int>(text.size()) * CharWidth(font), LineHeight(font)};
  }
  lite_installer::Size MeasureText(const lite_installer::FontSpec& font, std::u16string_view text,
                                   int /*wrap_width*/) override {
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
  int LogicalDpiX() override { return dpi; }
  void ShowMessageBox(const lite_installer::MessageBoxModel& box) override { boxes.push_back(box); }
  int RunDialog(const lite_installer::DialogModel& dialog, lite_installer::DialogActionRunner& actions) override {
    dialogs.push_back(dialog);
    return lite_installer::PressDialogButton(dialog, button_to_press, actions);
  }

  int dpi = 96;
  int decode_count = 0;
  int next_handle = 1;
  std::vector<int> added;
  std::vector<int> removed;
  std::vector<lite_installer::MessageBoxModel> boxes;
  std::vector<lite_installer::DialogModel> dialogs;
  int button_to_press = lite_installer::kDialogButton1;
};

// Records the actions it is asked to run.
class RecordingActions : public lite_installer::DialogActionRunner {
 public:
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  bool StartInstalledBrowser() override {
    ++browser_starts;
    return true;
  }
  std::vector<std::string> opened;
  int browser_starts = 0;
};

// Rows of a resource table that own their bytes.
class ResourceRows {
 public:
  void Add(uint16_t type, uint16_t id, std::string bytes, uint16_t language = platform::kLanguageNeutral) {
    data_.push_back(std::make_unique<std::string>(std::move(bytes)));
    const std::string& stored = *data_.back();
    rows_.push_back({type, nullptr, id, nullptr, language,
                     stored.empty() ? nullptr : reinterpret_cast<const unsigned char*>(stored.data()), stored.size()});
  }
  void AddPng(uint16_t id, int width, int height) { Add(platform::kResourceTypeRcData, id, MakePng(width, height)); }
  const std::vector<platform::ResourceEntry>& rows() const { return rows_; }

 private:
  std::vector<std::unique_ptr<std::string>> data_;
  std::vector<platform::ResourceEntry> rows_;
};

// Parameters parsed from `text` without loading anything.
class FixedParams : public DistribInfoParams {
 public:
  explicit FixedParams(std::string_view text) { params_ = ParseDistribParams(text); }
};

// A brand made of one configuration document (JSON text).
struct Brand {
  explicit Brand(const std::string& json) { info.ApplyBrandInfo("//c2ln\n" + json); }
  BrandPackageInfo info{u"/tmp/brand/"};
};

}  // namespace ui_test
