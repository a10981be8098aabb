// Push buttons drawn from a sprite of three frames (normal, hover,
// pressed): ImageButton is one frame in size (the Install, close and
// minimize buttons, the classic dialogs' buttons); StretchImageButton draws
// a frame as left cap, stretched middle and right cap at any width (the
// notice dialogs' buttons).
//
// A click (mouse release over the button after a press on it), Space, or
// the screen reader's press action calls the click handler. Tab focus shows
// a dotted focus rectangle; mouse focus does not.
#pragma once

#include <QFont>
#include <QString>
#include <functional>

#include "ui/controls.h"
#include "ui/qt/owner_drawn_control.h"
#include "ui/resource_bitmap.h"

namespace lite_installer {

struct ImageButtonStyle {
  QFont font;
  QColor color;
  ButtonInsets insets;
  Point pressed_offset;
  int focus_inset = 0;  // the focus rectangle sits this far inside
};

class ImageButton : public PressableControl {
 public:
  // The widget is sized to one frame of `sprite`; `caption` may be empty
  // (then nothing is written and `accessible_name` names the button).
  ImageButton(QWidget* parent, int control_id, ResourceBitmap sprite, const QString& caption,
              const QString& accessible_name, ImageButtonStyle style);

  void SetClickHandler(std::function<void()> handler) { on_click_ = std::move(handler); }
  // Calls the click handler.
  void Activate() override;

  QString caption() const { return caption_; }
  const ImageButtonStyle& style() const { return style_; }
  // One frame of the sprite (the button's own size).
  Size frame_size() const { return frame_; }
  // Where the caption is drawn, in the button's coordinates.
  Rect CaptionRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws sprite frame `index` over the whole button.
  virtual void PaintFrame(QPainter& painter, int index);

  const ResourceBitmap& sprite() const { return sprite_; }

 private:
  ResourceBitmap sprite_;
  Size frame_;
  QString caption_;
  ImageButtonStyle style_;
  std::function<void()> on_click_;
};

class StretchImageButton : public ImageButton {
 public:
  // `size`: the button's size (its height sets the stretch factor);
  // `cap`: the width of the caps in source units.
  StretchImageButton(QWidget* parent, int control_id, ResourceBitmap sprite, const QString& caption,
                     ImageButtonStyle style, Size size, int cap);

 protected:
  void PaintFrame(QPainter& painter, int index) override;

 private:
  int cap_;
};

}  // namespace lite_installer
