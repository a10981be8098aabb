// A checkbox whose caption holds links marked with "((" and "))" (the
// send-statistics checkbox and its privacy-policy link): the caption is laid
// out as text with links right of the box; the checkbox paints the plain
// words itself, and each link is a LinkLabel of the parent moved onto its
// words, so it takes its own clicks and its own Tab stop. Screen readers
// read the checkbox by its caption without the markers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/font_spec.h"
#include "ui/qt/image_check_box.h"
#include "ui/text_with_links.h"
#include "ui/toolkit.h"

namespace lite_installer {

class LinkLabel;

class LinkCheckBox : public ImageCheckBox {
 public:
  LinkCheckBox(QWidget* parent, int control_id, ResourceBitmap sprite, const FontSpec& font, const QColor& color,
               int gap, bool checked, bool focus_rect);

  // Lays `caption` out in the caption area of the checkbox's current
  // geometry, moved down by `offset`; link i becomes the parent's LinkLabel
  // with id `link_ids[i]` (in `link_color`), calling `on_link(i)` when
  // followed. Replaces an earlier layout.
  void LayoutCaption(std::u16string_view caption, const std::vector<int>& link_ids, int line_gap, bool centred,
                     int offset, const QColor& link_color, TextMeasurer& measurer, std::function<void(int)> on_link);

  const std::vector<LinkLabel*>& links() const { return links_; }
  // The plain words as drawn, in the checkbox's coordinates.
  std::vector<DrawnText> drawn_plain() const;

 protected:
  void PaintCaption(QPainter& painter) override;

 private:
  FontSpec font_spec_;
  std::vector<PlacedToken> plain_;
  std::vector<LinkLabel*> links_;
};

}  // namespace lite_installer
