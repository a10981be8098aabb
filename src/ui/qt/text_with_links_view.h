// Text in which phrases between "((" and "))" are links (the license note,
// checkbox captions): one child per token, placed by the model's layout:
// plain words as StaticText, links as LinkLabel, in reading order (so Tab
// reaches the links in the order they are read).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/font_spec.h"
#include "ui/geometry.h"
#include "ui/toolkit.h"

class QWidget;

namespace lite_installer {

class LinkLabel;
class StaticText;

struct TextWithLinksStyle {
  FontSpec font;
  QColor plain_color;  // alpha carries the opacity
  QColor link_color;
  int line_gap = 1;
  bool centred = false;
};

struct TextWithLinksChildren {
  std::vector<StaticText*> plain;
  std::vector<LinkLabel*> links;
};

// The box of a placed token as drawn: the layout's rectangle, made taller
// when the token's own text needs more height than the layout's line (a
// line of Chinese or Japanese characters from the fallback font), so no
// text is clipped; the position and the line pitch stay the layout's.
QRect DrawnTokenRect(const Rect& placed, const QFont& font, const QString& text);

// Creates the children in `parent` inside `area`; link i (in reading order)
// gets id `link_ids[i]` when there is one, else the last id given (or 0),
// and calls `on_link(i)` when followed.
TextWithLinksChildren CreateTextWithLinks(QWidget* parent, const Rect& area, std::u16string_view text,
                                          const TextWithLinksStyle& style, TextMeasurer& measurer, int plain_id,
                                          const std::vector<int>& link_ids, std::function<void(int)> on_link);

}  // namespace lite_installer
