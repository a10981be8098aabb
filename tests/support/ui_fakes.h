// Test helpers of the UI model: a toolkit with fixed metrics, real PNG
// fixtures, resource rows, parameters and brands.
#pragma once

#include <algorithm>
#include <atomic>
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

namespace tavrix_test {

// A valid PNG file (RGBA, every pixel transparent) of the given size.
std::string MakePng(int width, int height);

// The width and height in a PNG's header, or in a JPEG's first frame
// header; nullopt for anything else.
std::optional<lite_installer::Size> ReadImageHeaderSize(std::string_view bytes);

bool IsJpeg(std::string_view bytes);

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
  std::shared_ptr<const lite_installer::DecodedImage> DecodeImage(std::string_view bytes) override;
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
                                   int wrap_width) override;
  int LogicalDpiX() override { return dpi; }
  void ShowMessageBox(const lite_installer::MessageBoxModel& box) override { boxes.push_back(box); }
  int RunDialog(const lite_installer::DialogModel& dialog, lite_installer::DialogActionRunner& actions) override;

  int dpi = 96;
  std::atomic<int> decode_count = 0;  // DecodeImage may run on any thread
  int next_handle = 1;
  std::vector<int> added;
  std::vector<int> removed;
  std::vector<lite_installer::MessageBoxModel> boxes;
  std::vector<lite_installer::DialogModel> dialogs;
  int button_to_press = lite_installer::kDialogButton1;
};

// Records what is drawn on it, in order.
class RecordingCanvas : public lite_installer::Canvas {
 public:
  struct Call {
    const lite_installer::DecodedImage* image;
    lite_installer::RectF source;
    lite_installer::Rect destination;
  };
  struct Fill {
    lite_installer::Rect rect;
    lite_installer::Color color;
  };
  void DrawImage(const lite_installer::DecodedImage& image, const lite_installer::RectF& source,
                 const lite_installer::Rect& destination) override {
    calls.push_back({&image, source, destination});
  }
  void FillRect(const lite_installer::Rect& rect, lite_installer::Color color) override {
    fills.push_back({rect, color});
  }
  std::vector<Call> calls;
  std::vector<Fill> fills;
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

}  // namespace tavrix_test
