// The window toolkit of the interactive role on Linux: Qt 6 Widgets.
//
// Only the interactive role creates it (through the model's toolkit
// registry, on the first window), so a silent run never starts Qt, loads no
// Qt plugin and needs no display. Creating it turns Qt's own high-DPI
// scaling off before the QApplication exists: the window model scales every
// design pixel itself with the UI scale factor (the switch
// "force-device-scale-factor", else the screen's logical DPI / 96, which
// tests set with QT_FONT_DPI).
#pragma once

#include <memory>

#include "ui/embedded_fonts.h"
#include "ui/toolkit.h"

class QApplication;
class QMessageBox;

namespace lite_installer {

class QtUiToolkit : public UiToolkit {
 public:
  // Uses the QApplication of the process (which must exist).
  QtUiToolkit();
  ~QtUiToolkit() override;

  std::shared_ptr<const DecodedImage> DecodeImage(std::string_view bytes) override;
  std::shared_ptr<const DecodedImage> ResizeImage(const DecodedImage& image, Size size) override;
  std::optional<AddedFont> AddFontFromData(std::string_view bytes) override;
  void RemoveFont(int handle) override;
  Size MeasureLine(const FontSpec& font, std::u16string_view text) override;
  Size MeasureText(const FontSpec& font, std::u16string_view text, int wrap_width) override;
  int LogicalDpiX() override;
  void ShowMessageBox(const MessageBoxModel& box) override;
  int RunDialog(const DialogModel& dialog, DialogActionRunner& actions) override;
  std::unique_ptr<MainWindowView> CreateMainWindowView(MainWindow& window) override;

 private:
  std::unique_ptr<QApplication> owned_application_;
  // The embedded font files, available to every window and dialog from
  // the start (a dialog may come before any themed window).
  std::unique_ptr<EmbeddedFonts> fonts_;
  friend std::unique_ptr<UiToolkit> CreateQtUiToolkit();
};

// The system-style message box of `box`: its caption as the window title,
// a warning icon, the text with its line breaks, an OK button.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxModel& box);

// Starts Qt (QT_ENABLE_HIGHDPI_SCALING=0, then the QApplication) and fixes
// the process's UI scale factor from the screen, and adds the embedded
// fonts; null when no display can
// be reached (no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY) or Qt cannot
// start. The QApplication then lives as long as the toolkit, which the
// registry keeps until the process ends.
std::unique_ptr<UiToolkit> CreateQtUiToolkit();

// Registers CreateQtUiToolkit as the program's toolkit factory (the
// installer's entry code calls this; nothing is started until a window is
// needed).
void RegisterQtUiToolkit();

}  // namespace lite_installer
