/*
 * Builds a checkbox whose caption mixes plain words and links. LayoutCaption splits the caption
 * into tokens and lays them out in the area right of the box. It keeps plain tokens in plain_ for
 * painting and turns each link token into a LinkLabel, a child of the parent widget placed over
 * its words. The base class gets an empty caption, so its own caption drawing and measuring see no
 * text, and PaintCaption is overridden to draw plain_ instead. LayoutCaption needs the checkbox's
 * final geometry, because the layout area comes from width() and height() and the link positions
 * from pos().
 */
#include "ui/qt/link_check_box.h"

#include "ui/qt/link_label.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/text_with_links_view.h"

namespace lite_installer {

LinkCheckBox::LinkCheckBox(QWidget* parent, int control_id, ResourceBitmap sprite, const FontSpec& font,
                           const QColor& color, int gap, bool checked, bool focus_rect)
    : ImageCheckBox(parent, control_id, std::move(sprite), QString(), ToQFont(font), color, gap, checked, focus_rect),
      font_spec_(font) {}

void LinkCheckBox::LayoutCaption(std::u16string_view caption, const std::vector<int>& link_ids, int line_gap,
                                 bool centred, int offset, const QColor& link_color, TextMeasurer& measurer,
                                 std::function<void(int)> on_link) {
  // Earlier labels are deleted here, so any caller keeping pointers from links() must drop them
  // before calling.
  for (LinkLabel* link : links_) delete link;
  links_.clear();
  plain_.clear();
  const std::vector<TextToken> tokens = TokenizeTextWithLinks(caption);
  QString name;
  // The accessible name joins the token texts with their line breaks turned into spaces. For
  // example, tokens "Send\nstats" and " and ..." read as "Send stats and ...".
  for (const TextToken& token : tokens) name += NormalizeLineBreaks(token.text).replace(QLatin1Char('\n'), ' ');
  SetAccessibleName(name.trimmed());

  // The rectangle runs from the caption's left edge, below the top margin plus offset, to the
  // checkbox's right and bottom edges.
  const Rect area{caption_left(), kCheckBoxMargin + offset, width(), height()};
  for (const PlacedToken& placed : LayoutTextWithLinks(tokens, area, font_spec_, measurer, line_gap, centred)) {
    if (!placed.token.is_link) {
      plain_.push_back(placed);
      continue;
    }
    const size_t index = links_.size();
    // Links beyond the supplied ids get id 0.
    const int id = index < link_ids.size() ? link_ids[index] : 0;
    const QString text = ToQString(placed.token.text);
    auto* link = new LinkLabel(parentWidget(), id, text, font(), link_color);
    // The label belongs to the parent, so the rectangle, given in checkbox coordinates, is shifted
    // by the checkbox's position.
    link->setGeometry(DrawnTokenRect(placed.rect, font(), text).translated(pos()));
    // The handler passes the link's index, not its id, so on_link(0) means the first link in the
    // caption.
    link->SetClickHandler([on_link, index] {
      if (on_link) on_link(static_cast<int>(index));
    });
    link->show();
    links_.push_back(link);
  }
  update();
}

std::vector<DrawnText> LinkCheckBox::drawn_plain() const {
  std::vector<DrawnText> texts;
  for (const PlacedToken& placed : plain_) {
    QString text = NormalizeLineBreaks(placed.token.text);
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    texts.push_back({text, font(), DrawnTokenRect(placed.rect, font(), text), false});
  }
  return texts;
}

void LinkCheckBox::PaintCaption(QPainter& painter) {
  for (const DrawnText& text : drawn_plain()) painter.drawText(text.rect, Qt::AlignLeft | Qt::AlignTop, text.text);
}

}  // namespace lite_installer
