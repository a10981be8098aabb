/*
 * Turns a text with links into child widgets: LayoutTextWithLinks places each token, and each
 * token becomes a LinkLabel or a StaticText at its placed rectangle, made taller by DrawnTokenRect
 * when its font needs more height.
 */
#include "ui/qt/text_with_links_view.h"

#include <QFontMetrics>

#include "ui/qt/link_label.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/static_text.h"
#include "ui/text_with_links.h"

namespace lite_installer {

QRect DrawnTokenRect(const Rect& placed, const QFont& font, const QString& text) {
  QRect rect = ToQRect(placed);
  // Measures at the placed width with an effectively unlimited height (1 << 20), so the bounding
  // height is the text's own need and is never cut short by the box.
  const int needed = QFontMetrics(font).boundingRect(QRect(0, 0, rect.width(), 1 << 20), 0, text).height();
  if (needed > rect.height()) rect.setHeight(needed);
  return rect;
}

TextWithLinksChildren CreateTextWithLinks(QWidget* parent, const Rect& area, std::u16string_view text,
                                          const TextWithLinksStyle& style, TextMeasurer& measurer, int plain_id,
                                          const std::vector<int>& link_ids, std::function<void(int)> on_link) {
  TextWithLinksChildren children;
  const QFont font = ToQFont(style.font);
  const auto placed =
      LayoutTextWithLinks(TokenizeTextWithLinks(text), area, style.font, measurer, style.line_gap, style.centred);
  for (const PlacedToken& token : placed) {
    QString shown = NormalizeLineBreaks(token.token.text);
    while (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    if (token.token.is_link) {
      const size_t index = children.links.size();
      // With ids {5, 6} and three links, the third link gets 6; with no ids at all, every link
      // gets 0.
      const int id = index < link_ids.size() ? link_ids[index] : (link_ids.empty() ? 0 : link_ids.back());
      auto* link = new LinkLabel(parent, id, shown, font, style.link_color);
      link->setGeometry(DrawnTokenRect(token.rect, font, shown));
      // The handler captures the link's reading-order index, not its id, and does nothing when
      // on_link is empty.
      link->SetClickHandler([on_link, index] {
        if (on_link) on_link(static_cast<int>(index));
      });
      children.links.push_back(link);
    } else {
      auto* plain = new StaticText(parent, plain_id, shown, font, style.plain_color, /*wrap=*/false);
      plain->setGeometry(DrawnTokenRect(token.rect, font, shown));
      children.plain.push_back(plain);
    }
  }
  return children;
}

}  // namespace lite_installer
