// A notice or classic dialog on screen: a frameless, owner-drawn, modal
// window built from a DialogModel and placed by the model's dialog
// geometry, dragged by its background, centred on its screen.
//
// Buttons 1 and 212 and the close button 213 report their press to
// PressDialogButton, which runs button 1's action (a page opens through the
// URL opener) and gives the result that ends the dialog. Keyboard: Tab and
// Shift+Tab move between the buttons (1, 212, then close), Space presses the
// focused one, Enter presses the focused button (button 1 when none has
// focus), Escape and the system's close command give the model's cancel
// command (never the consequential choice).
#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <memory>
#include <vector>

#include "ui/dialog_geometry.h"
#include "ui/dialog_model.h"
#include "ui/qt/background_drag.h"
#include "ui/resource_bitmap.h"
#include "ui/toolkit.h"

namespace lite_installer {

class ImageButton;
class ShadowWindow;
class StaticText;

class DialogView : public DraggableDialog {
 public:
  // `toolkit` decodes the pictures and measures the texts; `scale` is the
  // UI scale factor. Everything referenced must outlive the view.
  DialogView(const DialogModel& model, DialogActionRunner& actions, UiToolkit& toolkit, double scale);
  ~DialogView() override;

  // Shows the dialog (and its shadow) centred on its screen and returns the
  // result code once a button ends it.
  int Run();

  // What a button press does; ends the dialog when the model gives a result.
  void Press(int control_id);

  const DialogModel& model() const { return model_; }
  const DialogGeometry& geometry() const { return geometry_; }
  ImageButton* FindButton(int control_id) const;
  // The dialog as the user sees it on the desktop: its shadow (notices),
  // then the window with its rounded corners, on a transparent image.
  QImage RenderScreenshot();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void reject() override;

 private:
  void BuildNotice(UiToolkit& toolkit);
  void BuildClassic(UiToolkit& toolkit);
  void BuildTexts(const DialogStyle& style, bool wrap);
  QPainterPath WindowShape() const;

  const DialogModel& model_;
  DialogActionRunner& actions_;
  double scale_;
  int windows_version_;
  DialogGeometry geometry_;
  ResourceBitmap background_;
  QPoint background_offset_;           // where the background's top-left corner lies
  std::vector<ImageButton*> buttons_;  // in Tab order; owned by the dialog
  QImage shadow_image_;
  int shadow_margin_ = 0;
  std::unique_ptr<ShadowWindow> shadow_;
};

}  // namespace lite_installer
