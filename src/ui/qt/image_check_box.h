// A checkbox drawn from a sprite of six frames (unchecked normal, hover,
// pressed; checked normal, hover, pressed): the box at (4, 4), the caption
// right of it after a gap, word-wrapped, in its colour blended at its
// opacity, moved down to the box's middle when it is shorter than the box.
// A click, Space or the screen reader's toggle action flips it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <functional>

#include "ui/qt/owner_drawn_control.h"
#include "ui/qt/static_text.h"
#include "ui/resource_bitmap.h"

namespace lite_installer {

class ImageCheckBox : public PressableControl {
 public:
  // `color` carries the caption's opacity as its alpha; `gap` is the
  // scaled gap between box and caption.
  ImageCheckBox(QWidget* parent, int control_id, ResourceBitmap sprite, const QString& caption, const QFont& font,
                const QColor& color, int gap, bool checked, bool focus_rect);

  bool IsCheckable() const override { return true; }
  bool IsChecked() const override { return checked_; }
  // Flips the state and calls the toggle handler.
  void Activate() override;
  void SetToggleHandler(std::function<void(bool)> handler) { on_toggle_ = std::move(handler); }

  // The height the control needs at `width`: 4 + the larger of the box and
  // the wrapped caption.
  int MeasureHeight(int width) const;
  // The caption's rectangle in the control's coordinates.
  QRect CaptionRect() const;
  // Where the caption starts: 4 + the box's width + the gap.
  int caption_left() const;
  DrawnText drawn_caption() const { return {caption_, font_, CaptionRect(), true}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws the caption (the whole text, word-wrapped, in CaptionRect).
  virtual void PaintCaption(QPainter& painter);
  const QFont& font() const { return font_; }
  const QColor& color() const { return color_; }

 private:
  int CaptionHeight(int width) const;

  ResourceBitmap sprite_;
  Size frame_;
  QString caption_;
  QFont font_;
  QColor color_;
  int gap_;
  bool checked_;
  bool focus_rect_;
  std::function<void(bool)> on_toggle_;
};

}  // namespace lite_installer
