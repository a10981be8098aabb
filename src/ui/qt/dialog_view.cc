/*
 * Builds and runs a modal, frameless dialog from a DialogModel in one of two designs. A notice has
 * a stretched background, stretch buttons, a close button and a shadow shown in a separate window;
 * a classic dialog has a fixed-size picture and sprite buttons. The constructor picks the builder,
 * and each builder computes geometry_ before creating the texts and buttons it places, adding the
 * buttons to buttons_ in the order that becomes the Tab order. Button presses, Enter, Escape and
 * the system close all go through Press, and exec() ends only on a non-zero result. The shadow
 * image is composed at build time, but its window is made on first show and then follows moves,
 * shows and hides.
 */
#include "ui/qt/dialog_view.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "support/windows_version.h"
#include "ui/qt/image_button.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_image.h"
#include "ui/qt/shadow_window.h"
#include "ui/qt/static_text.h"
#include "ui/qt/view_bitmaps.h"

namespace lite_installer {

namespace {

constexpr int kTextControlId = -1;  // the template's message static

}  // namespace

DialogView::DialogView(const DialogModel& model, DialogActionRunner& actions, UiToolkit& toolkit, double scale)
    : model_(model), actions_(actions), scale_(scale), windows_version_(WindowsVersionIndex()) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // A window title is one line, so the model's line breaks become spaces here, while the title
  // drawn inside the dialog keeps them.
  setWindowTitle(ToQString(model.title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  setModal(true);
  if (model.design == DialogDesign::kNotice) {
    BuildNotice(toolkit);
  } else {
    BuildClassic(toolkit);
  }
  // A layout giving a zero or negative size still yields a 1×1 window.
  setFixedSize(std::max(1, geometry_.size.width), std::max(1, geometry_.size.height));
  for (ImageButton* button : buttons_) {
    const int id = button->control_id();
    // Each handler carries its own button's id and routes the click through Press, the same path
    // the keyboard takes.
    button->SetClickHandler([this, id] { Press(id); });
  }
  // Tab order: the button row, then the close button.
  for (size_t i = 1; i < buttons_.size(); ++i) setTabOrder(buttons_[i - 1], buttons_[i]);
  // The first created button, which is the first model button that got a placement, starts with
  // focus, so Enter on an untouched dialog presses it.
  if (!buttons_.empty()) buttons_.front()->setFocus(Qt::OtherFocusReason);
}

DialogView::~DialogView() = default;

void DialogView::BuildTexts(const DialogStyle& style, bool wrap) {
  // A classic dialog without a text (the cancel confirmation) centres its
  // title between the top margin and the button row instead of leaving the
  // text band empty under it.
  const bool title_alone = model_.design == DialogDesign::kClassic && !model_.has_text();
  QRect title_rect = ToQRect(geometry_.title);
  if (title_alone) {
    // The row's top is the smallest top among the placed buttons, or the window height when there
    // are none. The title's bottom is stretched to 20 scaled pixels above that row, with the extra
    // -1 because QRect's bottom is inclusive, and it is never shrunk. Example with the 20
    // unscaled: height 180 and buttons at top 140 give a bottom of at least 119.
    int row_top = geometry_.size.height;
    for (const DialogButtonPlacement& button : geometry_.buttons) row_top = std::min(row_top, button.rect.top);
    title_rect.setBottom(std::max(title_rect.bottom(), row_top - ScaleValue(20, scale_) - 1));
  }
  auto* title = new StaticText(this, kDialogTitleControl, NormalizeLineBreaks(model_.title), ToQFont(style.title_font),
                               ToQColor(style.title_color), wrap,
                               Qt::AlignLeft | (title_alone ? Qt::AlignVCenter : Qt::AlignTop));
  title->setGeometry(title_rect);
  // The text is created only when the model has one and the layout gave it a non-empty band.
  if (model_.has_text() && !geometry_.text.IsEmpty()) {
    auto* text = new StaticText(this, kTextControlId, NormalizeLineBreaks(model_.text), ToQFont(style.text_font),
                                ToQColor(style.text_color), wrap);
    text->setGeometry(ToQRect(geometry_.text));
  }
}

void DialogView::BuildNotice(UiToolkit& toolkit) {
  const DialogStyle style = GetDialogStyle(DialogDesign::kNotice, scale_);
  background_ = LoadViewBitmap(model_.background, scale_, toolkit);
  // The close sprite is loaded before the layout because the layout needs its frame size to place
  // the close button; it is moved into that button below.
  ResourceBitmap close_sprite = LoadViewBitmap(model_.close_sprite, scale_, toolkit);
  geometry_ = LayoutNoticeDialog(model_, scale_, windows_version_, toolkit, ImageButtonSize(close_sprite.size()));
  // Translucency is needed only with rounded corners, so the pixels that paintEvent clips away
  // outside the rounded shape show the desktop.
  setAttribute(Qt::WA_TranslucentBackground, geometry_.corner_ellipse > 0);
  BuildTexts(style, /*wrap=*/false);

  const ImageButtonStyle button_style{ToQFont(style.button_font), ToQColor(style.button_color), {}, {0, 1}, 1};
  for (const DialogButton& button : model_.buttons) {
    const Rect* rect = geometry_.FindButton(button.control_id);
    // A model button the layout did not place gets no widget, so FindButton returns null for it
    // and it is left out of the Tab order.
    if (!rect) continue;
    auto* widget = new StretchImageButton(this, button.control_id, LoadViewBitmap(button.sprite, scale_, toolkit),
                                          ToQString(button.caption), button_style, {rect->width(), rect->height()},
                                          geometry_.cap_width);
    widget->move(rect->left, rect->top);
    buttons_.push_back(widget);
  }
  // The close button has no caption, so close_name becomes its accessible name; it is added last,
  // which makes it the last Tab stop.
  auto* close = new ImageButton(this, kDialogCloseButton, std::move(close_sprite), QString(),
                                ToQString(model_.close_name), {QFont(), ToQColor(style.title_color), {}, {}, 0});
  close->move(geometry_.close.left, geometry_.close.top);
  buttons_.push_back(close);

  const NoticeShadow shadow = GetNoticeShadow(scale_, windows_version_);
  std::array<ResourceBitmap, kShadowPieceCount> pieces;
  // The shadow pieces are loaded and composed once into a single image; the window that shows it
  // is created only in showEvent.
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i] = LoadViewBitmap(shadow.images[i], scale_, toolkit);
  shadow_margin_ = shadow.margin;
  shadow_image_ = ComposeShadow(pieces, geometry_.size, shadow.margin, shadow.inset);
}

void DialogView::BuildClassic(UiToolkit& toolkit) {
  const DialogStyle style = GetDialogStyle(DialogDesign::kClassic, scale_);
  background_ = LoadViewBitmap(model_.background, scale_, toolkit);
  std::vector<ResourceBitmap> sprites;
  // Sprites are loaded in model order so that sprites[i] belongs to model button i. The first
  // sprite's frame size stands for every button in the layout, and an empty size is used when
  // there are no buttons.
  for (const DialogButton& button : model_.buttons) sprites.push_back(LoadViewBitmap(button.sprite, scale_, toolkit));
  const Size frame = sprites.empty() ? Size{} : ImageButtonSize(sprites.front().size());
  geometry_ = LayoutClassicDialog(model_, scale_, background_.size(), frame);
  // The window is smaller than its picture: it shows the picture from its
  // top-left corner (where the picture's accent runs) and clips the rest.
  background_offset_ = QPoint(0, 0);
  BuildTexts(style, /*wrap=*/true);

  const ImageButtonStyle button_style{ToQFont(style.button_font), ToQColor(style.button_color), {}, {0, 1}, 1};
  for (size_t i = 0; i < model_.buttons.size(); ++i) {
    const DialogButton& button = model_.buttons[i];
    const Rect* rect = geometry_.FindButton(button.control_id);
    // An unplaced button is skipped, and its loaded sprite is dropped with the vector.
    if (!rect) continue;
    auto* widget = new ImageButton(this, button.control_id, std::move(sprites[i]), ToQString(button.caption), QString(),
                                   button_style);
    widget->move(rect->left, rect->top);
    buttons_.push_back(widget);
  }
}

ImageButton* DialogView::FindButton(int control_id) const {
  for (ImageButton* button : buttons_) {
    if (button->control_id() == control_id) return button;
  }
  return nullptr;
}

QPainterPath DialogView::WindowShape() const {
  QPainterPath path;
  // corner_ellipse is used as the corner ellipse's diameter, so the radius is half of it; zero or
  // less gives square corners.
  const double radius = geometry_.corner_ellipse / 2.0;
  if (radius > 0) {
    path.addRoundedRect(QRectF(rect()), radius, radius);
  } else {
    path.addRect(QRectF(rect()));
  }
  return path;
}

void DialogView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (geometry_.corner_ellipse > 0) painter.setClipPath(WindowShape());
  painter.fillRect(rect(), Qt::white);  // under a picture that failed to load
  QtCanvas canvas(painter);
  if (model_.design == DialogDesign::kNotice) {
    // A notice's background is stretched over the whole window, whereas a classic one is drawn at
    // its own size from background_offset_ and cut off at the widget's edge.
    background_.Draw(canvas, {0, 0, width(), height()});
  } else {
    background_.Draw(canvas,
                     {background_offset_.x(), background_offset_.y(), background_offset_.x() + background_.width(),
                      background_offset_.y() + background_.height()});
    // A classic dialog has no shadow: a hairline keeps its edge visible on a
    // light desktop.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Antialiasing is off so the faint line stays one crisp pixel. The rectangle is shrunk by one
    // on the right and bottom because an outlined QRect is drawn one pixel beyond its width and
    // height.
    painter.setPen(QColor(0, 0, 0, 48));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

int DialogView::Run() {
  // The monitor the user is looking at: the one under the pointer.
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  // With no screen under the pointer the primary screen is used; with neither, the window keeps
  // its position.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    // Example: an available area centred at (960, 520) and a 400×200 window give a top-left of
    // (760, 420).
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // exec() blocks in its own event loop until Press calls done() and then returns that result.
  return exec();
}

void DialogView::Press(int control_id) {
  const int result = PressDialogButton(model_, control_id, actions_);
  // A zero result from PressDialogButton leaves the dialog open.
  if (result != 0) done(result);
}

// The system's close command and Escape: the dialog's cancel command.
void DialogView::reject() { Press(kDialogCancelCommand); }

void DialogView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Escape and Enter are handled here and not passed on, so QDialog's own handling (reject on
    // Escape, the default button on Enter) never runs for them.
    case Qt::Key_Escape:
      Press(kDialogCancelCommand);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Focus may rest on a widget that is not an ImageButton; then, as with no focus at all,
      // button 1 is pressed.
      auto* focused = dynamic_cast<ImageButton*>(focusWidget());
      Press(focused ? focused->control_id() : kDialogButton1);
      return;
    }
    default:
      // Every other key goes to QDialog's default handling.
      QDialog::keyPressEvent(event);
  }
}

void DialogView::moveEvent(QMoveEvent* event) {
  // The shadow is a separate top-level window, so it is moved along with the dialog's frame.
  if (shadow_) shadow_->FollowWindow(frameGeometry());
  QDialog::moveEvent(event);
}

void DialogView::showEvent(QShowEvent* event) {
  // The shadow window is made once, on the first show, and only when a shadow image exists and the
  // platform is not Qt's offscreen one; later shows reuse it.
  if (!shadow_image_.isNull() && !shadow_ && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    shadow_ = std::make_unique<ShadowWindow>(shadow_image_, shadow_margin_);
  }
  if (shadow_) {
    shadow_->FollowWindow(frameGeometry());
    shadow_->show();
    // The dialog is raised after the shadow is shown so the shadow stays beneath it.
    raise();
  }
  QDialog::showEvent(event);
}

void DialogView::hideEvent(QHideEvent* event) {
  if (shadow_) shadow_->hide();
  QDialog::hideEvent(event);
}

QImage DialogView::RenderScreenshot() {
  // Polishing applies the style before rendering, which matters when the dialog has never been
  // shown.
  ensurePolished();
  const int margin = shadow_image_.isNull() ? 0 : shadow_margin_;
  // The image grows by the shadow margin on every side: a 400×200 window with a 16-pixel margin
  // gives 432×232, with the window drawn at (16, 16).
  QImage image(width() + 2 * margin, height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (!shadow_image_.isNull()) painter.drawImage(0, 0, shadow_image_);
  QImage window(size(), QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  // The window and its children are rendered into a separate transparent image, then laid over the
  // shadow at the margin offset.
  render(&window, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  painter.drawImage(margin, margin, window);
  return image;
}

}  // namespace lite_installer
