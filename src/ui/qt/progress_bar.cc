/*
 * Keeps the position in a ProgressBarModel and draws it. SetPos clamps the position through the
 * model, republishes the accessible value and repaints. paintEvent asks ProgressBarPieces to split
 * the widget at the model's filled width and draws each piece that is not empty.
 */
#include "ui/qt/progress_bar.h"

#include <QPainter>

#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_image.h"

namespace lite_installer {

CustomProgressBar::CustomProgressBar(QWidget* parent, int control_id, ResourceBitmap fill, ResourceBitmap track)
    : OwnerDrawnControl(parent, control_id, AccessibleRole::kProgressBar),
      fill_(std::move(fill)),
      track_(std::move(track)) {
  setFocusPolicy(Qt::NoFocus);
  // Publishes the model's starting value, so screen readers have a value before the first SetPos.
  SetAccessibleValue(ToQString(model_.accessible_value()));
}

void CustomProgressBar::SetRange(int low, int high) {
  model_.SetRange(low, high);
  update();
}

void CustomProgressBar::SetPos(int pos) {
  model_.SetPos(pos);
  SetAccessibleValue(ToQString(model_.accessible_value()));
  update();
}

void CustomProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtCanvas canvas(painter);
  const ProgressPieces pieces = ProgressBarPieces(width(), height(), model_.FilledWidth(width()));
  if (!pieces.fill.IsEmpty()) fill_.Draw(canvas, pieces.fill, pieces.fill);
  if (!pieces.track.IsEmpty()) track_.Draw(canvas, pieces.track, pieces.track);
}

}  // namespace lite_installer
