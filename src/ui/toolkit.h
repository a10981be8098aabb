// What the model needs from a window toolkit, and which toolkit the process
// uses.
//
// The model (every file of src/ui/ outside src/ui/qt/) decides; a view
// draws. Where a decision depends on something only the toolkit knows (the
// pixel size of a decoded image, the extent of a text in a font, the
// screen's DPI) the model asks through these small interfaces. A view (Qt
// Widgets on Linux, GDI+ on Windows) implements them; model tests implement
// them with fixed numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/font_spec.h"
#include "ui/geometry.h"

namespace lite_installer {

struct DialogModel;
class DialogActionRunner;
class MainWindow;
class MainWindowView;

// A decoded picture (PNG with alpha, or JPEG) held by the toolkit. Shared by
// every ResourceBitmap that uses it; immutable once decoded.
class DecodedImage {
 public:
  virtual ~DecodedImage() = default;
  // The picture's own size in pixels.
  virtual Size pixel_size() const = 0;
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // Decodes PNG or JPEG bytes; null when they are not a picture the toolkit
  // can read. Must not keep `bytes` beyond the call. Callable from any
  // thread (the background slides are decoded on their download thread).
  virtual std::shared_ptr<const DecodedImage> DecodeImage(std::string_view bytes) = 0;
  // `image` resampled (smoothly) to `size` pixels, for a picture that is
  // only ever drawn reduced; null when the toolkit does not resample (the
  // default: the picture is then kept and drawn at its own size). Callable
  // from any thread, like DecodeImage.
  virtual std::shared_ptr<const DecodedImage> ResizeImage(const DecodedImage& /*image*/, Size /*size*/) {
    return nullptr;
  }
};

class FontLoader {
 public:
  virtual ~FontLoader() = default;
  struct AddedFont {
    int handle = 0;  // the toolkit's id, given back to RemoveFont
    int count = 0;   // faces the file added (1 or more)
  };
  // Makes the font file's faces available to this process only (the
  // system's AddFontMemResourceEx); nullopt when the toolkit refuses it.
  virtual std::optional<AddedFont> AddFontFromData(std::string_view bytes) = 0;
  virtual void RemoveFont(int handle) = 0;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width and height of `text` drawn in `font` on one line, in device
  // pixels (GetTextExtentPoint32W). "\n" is not a line break here.
  virtual Size MeasureLine(const FontSpec& font, std::u16string_view text) = 0;
  // The bounding size of `text` as the system's DT_CALCRECT computes it:
  // "\n" (and "\r\n") break lines; with `wrap_width` > 0, words wrap at that
  // width (DT_WORDBREAK), without it lines never wrap.
  virtual Size MeasureText(const FontSpec& font, std::u16string_view text, int wrap_width) = 0;
};

// Where a ResourceBitmap draws: the view's painter.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Draws the `source` part of `image` (image pixels) stretched into
  // `destination` (device pixels), keeping per-pixel alpha.
  virtual void DrawImage(const DecodedImage& image, const RectF& source, const Rect& destination) = 0;
  // Fills `rect` (device pixels) with the opaque `color` (FillRect with a
  // solid brush).
  virtual void FillRect(const Rect& rect, Color color) = 0;
};

// A system message box: a caption, a text with line breaks, an OK button,
// no owner window.
struct MessageBoxModel {
  std::u16string caption;
  std::u16string text;
  bool operator==(const MessageBoxModel&) const = default;
};

// One window toolkit for the whole process, started only when a window is
// needed (a silent run never starts one).
class UiToolkit : public ImageDecoder, public FontLoader, public TextMeasurer {
 public:
  // The primary screen's logical horizontal DPI (96 at 100 %).
  virtual int LogicalDpiX() = 0;
  // Shows the message box and returns when the user has dismissed it.
  virtual void ShowMessageBox(const MessageBoxModel& box) = 0;
  // Runs the dialog modally, centred on its screen, and returns its result
  // code. The view reports each press of button 1, 212 or 213 to
  // PressDialogButton (dialog_model.h) with `actions`, which runs the
  // button's action and gives the result that ends the dialog.
  virtual int RunDialog(const DialogModel& dialog, DialogActionRunner& actions) = 0;
  // The view of the installation window `window` (which outlives it); null
  // when this toolkit has none.
  virtual std::unique_ptr<MainWindowView> CreateMainWindowView(MainWindow& window);
};

// Creates the toolkit; null when none can run here (no display). Called at
// most once per process, on the main thread, the first time a window is
// needed; it must not call GetUiToolkit itself.
using UiToolkitFactory = std::unique_ptr<UiToolkit> (*)();

// Registers the factory of the program's view (the program's entry code does
// this once; a program without a view registers none). Replaces an earlier
// factory only while no toolkit was created yet.
void SetUiToolkitFactory(UiToolkitFactory factory);
// The process's toolkit, created on first use; null when no factory is
// registered or it returned null. The toolkit lives until exit.
UiToolkit* GetUiToolkit();

// Tests: uses `toolkit` (not owned, may be null) as the process's toolkit
// for the life of the object.
class ScopedUiToolkitForTesting {
 public:
  explicit ScopedUiToolkitForTesting(UiToolkit* toolkit);
  ~ScopedUiToolkitForTesting();
  ScopedUiToolkitForTesting(const ScopedUiToolkitForTesting&) = delete;
  ScopedUiToolkitForTesting& operator=(const ScopedUiToolkitForTesting&) = delete;

 private:
  UiToolkit* previous_;
  bool previous_set_;
};

}  // namespace lite_installer
