// The progress bar drawn from two pictures: the fill picture's columns up
// to the filled width, the track picture's columns after it. Screen readers
// see a progress bar whose value is the position followed by "%".
#pragma once

#include "ui/controls.h"
#include "ui/qt/owner_drawn_control.h"
#include "ui/resource_bitmap.h"

namespace lite_installer {

class CustomProgressBar : public OwnerDrawnControl {
 public:
  CustomProgressBar(QWidget* parent, int control_id, ResourceBitmap fill, ResourceBitmap track);

  void SetRange(int low, int high);
  // Sets the position (clamped to the range), the accessible value, and
  // repaints.
  void SetPos(int pos);
  int GetPos() const { return model_.GetPos(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ResourceBitmap fill_;
  ResourceBitmap track_;
  ProgressBarModel model_;
};

}  // namespace lite_installer
