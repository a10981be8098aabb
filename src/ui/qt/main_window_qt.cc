/*
 * Qt side of the installer's main window. It is a frameless modal QDialog that paints the
 * first-screen background or the current progress slide. It owns the child controls in controls_,
 * keyed by control id, and forwards clicks, timers, keys and window-state changes to the
 * MainWindow it was built for. MainWindow drives it through CreateControls, PlaceControl,
 * ShowControl, SetScreen and similar calls; RunModal centres the window, lets MainWindow
 * initialise, and runs the event loop until EndDialog. controls_ may hold several widgets under
 * one id, such as the license note's plain runs, so lookups walk the range of equal keys. A
 * separate shadow window follows the frame, and a development override saves PNG screenshots at
 * set steps.
 */
#include "ui/qt/main_window_qt.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "platform/dev_override.h"
#include "support/logging.h"
#include "ui/qt/dialog_view.h"
#include "ui/qt/event_loop_probe.h"
#include "ui/qt/image_button.h"
#include "ui/qt/image_check_box.h"
#include "ui/qt/link_check_box.h"
#include "ui/qt/link_label.h"
#include "ui/qt/progress_bar.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_image.h"
#include "ui/qt/shadow_window.h"
#include "ui/qt/static_text.h"
#include "ui/qt/text_with_links_view.h"
#include "ui/qt/view_bitmaps.h"

namespace lite_installer {

namespace {

// The theme's colour and opacity are combined into one QColor.
QColor StyleColor(const InstallationWindowThemeBase& theme, ThemeText role) {
  const TextStyle style = theme.GetTextStyle(role);
  return ToQColor(style.color, style.opacity);
}

// Buttons are only moved when placed, keeping the size their sprite gives them.
bool IsButton(int id) { return id == kInstallButtonId || id == kCloseButtonId || id == kMinimizeButtonId; }

}  // namespace

// scale_ is read once here; every scaled size, font and picture below uses it.
MainWindowQt::MainWindowQt(MainWindow& window, UiToolkit& toolkit, DialogActionRunner& actions)
    : window_(window), toolkit_(toolkit), actions_(actions), scale_(window.scale()) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setModal(true);
  setFocusPolicy(Qt::StrongFocus);
  const InstallationWindowLayout& layout = window.layout();
  background_ = Load(ThemeImage::kFirstScreenBackground);
  logo_ = Load(ThemeImage::kLogo);
  minimize_placeholder_ = Load(ThemeImage::kMinimizePlaceholder);
  logo_rect_ = layout.GetScaledRect(LayoutRect::kLogo, scale_);
  minimize_rect_ = layout.GetScaledRect(LayoutRect::kMinimizeButton, scale_);
  // The window takes the background picture's size (the design size when
  // the picture is missing).
  Size size{ScaleValue(layout.width(), scale_), ScaleValue(layout.height(), scale_)};
  if (!background_.IsEmpty()) size = background_.size();
  setFixedSize(size.width, size.height);
  corner_radius_ = ScaleValue(layout.GetCornerRadius(), scale_);
  // Translucency is needed only when corners are rounded, so that pixels outside the clip path in
  // paintEvent show what lies behind the window.
  setAttribute(Qt::WA_TranslucentBackground, corner_radius_ > 0);
  BuildShadow();
  // A set override turns on screenshot saving, with its value as the file-name prefix.
  if (const std::optional<std::string> prefix = platform::GetDevOverride("WINDOW_SCREENSHOTS")) {
    screenshot_prefix_ = QString::fromStdString(*prefix);
  }
  if (platform::GetDevOverride("EVENT_LOOP_PROBE")) event_loop_probe_ = std::make_unique<EventLoopProbe>();
}

void MainWindowQt::SaveStep(const QString& step, const QImage& image) {
  // Nothing is saved without a prefix or for a null image. With prefix "shot" and step "first" the
  // file is "shot-first.png".
  if (screenshot_prefix_.isEmpty() || image.isNull()) return;
  image.save(screenshot_prefix_ + QLatin1Char('-') + step + QStringLiteral(".png"), "PNG");
}

MainWindowQt::~MainWindowQt() {
  // Every timer is stopped first, so no timeout reaches window_ while the window is being torn
  // down.
  for (auto& [id, timer] : timers_) timer->stop();
}

ResourceBitmap MainWindowQt::Load(ThemeImage role) const {
  return LoadViewBitmap(window_.theme().GetImage(role), scale_, toolkit_);
}

void MainWindowQt::BuildShadow() {
  // Entry i here is loaded into pieces[i], so this order is the order handed to ComposeShadow.
  static constexpr ThemeImage kPieces[kShadowPieceCount] = {
      ThemeImage::kShadowTopLeft,    ThemeImage::kShadowTopRight, ThemeImage::kShadowBottomRight,
      ThemeImage::kShadowBottomLeft, ThemeImage::kShadowLeft,     ThemeImage::kShadowTop,
      ThemeImage::kShadowRight,      ThemeImage::kShadowBottom};
  std::array<ResourceBitmap, kShadowPieceCount> pieces;
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i] = Load(kPieces[i]);
  // The shadow image reaches past the window by shadow_margin_ on each side; RenderScreenshot
  // draws the window at that offset on top of it.
  shadow_margin_ = ScaleValue(8, scale_);
  shadow_image_ =
      ComposeShadow(pieces, {width(), height()}, shadow_margin_, ScaleValue(window_.layout().GetShadowInset(), scale_));
  // The offscreen platform has no desktop to put a second window on.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    shadow_ = std::make_unique<ShadowWindow>(shadow_image_, shadow_margin_);
  }
}

// ---- Modal run ----

int MainWindowQt::RunModal() {
  // The window is centred on the screen under the cursor, then on the primary screen; with
  // neither, it keeps its position.
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  window_.OnInitDialog();
  // OnInitDialog may already end the window; its result is returned without entering the event
  // loop.
  if (window_.ended()) return window_.result();
  if (!screenshot_prefix_.isEmpty()) {
    // The screenshot waits for a short delay so the first frame has been painted.
    QTimer::singleShot(300, this, [this] {
      SaveStep(window_.progress_shown() ? QStringLiteral("progress") : QStringLiteral("first"), RenderScreenshot());
    });
  }
  if (event_loop_probe_) event_loop_probe_->Start();
  // exec blocks until done is called from EndDialog or QDialog's own handling.
  const int result = exec();
  if (event_loop_probe_) {
    event_loop_probe_->Stop();
    TLOG(INFO, "lite_installer::MainWindowQt::RunModal")
        << "Longest event-loop gap: " << event_loop_probe_->longest_gap_ms() << " ms (ended "
        << event_loop_probe_->longest_gap_end_ms() << " ms after the window opened; the window ran "
        << event_loop_probe_->elapsed_ms() << " ms; once hidden, it was kept from running up to "
        << event_loop_probe_->longest_hidden_gap_ms() << " ms)";
  }
  return result;
}

void MainWindowQt::EndDialog(int result) {
  // Timers stop and the shadow hides before done, so no tick or stray shadow outlives the modal
  // loop.
  for (auto& [id, timer] : timers_) timer->stop();
  if (shadow_) shadow_->hide();
  done(result);
}

// ---- Controls ----

void MainWindowQt::CreateControls() {
  const InstallationWindowThemeBase& theme = window_.theme();
  const MainWindowTexts& texts = window_.texts();
  // Each widget added through this helper starts hidden; MainWindow shows it later through
  // ShowControl.
  auto add = [this](int id, QWidget* widget) {
    widget->hide();
    controls_.emplace(id, widget);
    return widget;
  };

  auto* install =
      new ImageButton(this, kInstallButtonId, Load(ThemeImage::kInstallButton), ToQString(texts.install), QString(),
                      {ToQFont(theme.GetFont(ThemeFont::kInstallButton, scale_)),
                       StyleColor(theme, ThemeText::kInstallCaption),
                       {},
                       {0, 1},
                       0});
  install->SetClickHandler([this] { window_.OnCommand(kInstallButtonId); });
  add(kInstallButtonId, install);
  auto* close =
      new ImageButton(this, kCloseButtonId, Load(ThemeImage::kCloseButton), QString(), ToQString(texts.close_name), {});
  close->SetClickHandler([this] { window_.OnCommand(kCloseButtonId); });
  add(kCloseButtonId, close);
  auto* minimize = new ImageButton(this, kMinimizeButtonId, Load(ThemeImage::kMinimizeButton), QString(),
                                   ToQString(texts.minimize_name), {});
  minimize->SetClickHandler([this] { window_.OnCommand(kMinimizeButtonId); });
  add(kMinimizeButtonId, minimize);
  // The cancel-installation command has no picture: it is a command only.
  auto* cancel = new QWidget(this);
  cancel->setFocusPolicy(Qt::NoFocus);
  add(kCancelInstallationId, cancel);

  const FontSpec small = theme.GetFont(ThemeFont::kSmall, scale_);
  const QColor caption_color = StyleColor(theme, ThemeText::kCheckBoxCaption);
  const int gap = ScaleValue(window_.layout().GetCheckBoxCaptionGap(), scale_);
  // The send-statistics checkbox starts with no caption; LayoutSendStatisticsCaption fills it once
  // PlaceControl gives it a geometry.
  auto* send_statistics =
      new LinkCheckBox(this, kSendStatisticsCheckBoxId, Load(ThemeImage::kCheckBox), small, caption_color, gap,
                       window_.IsInitiallyChecked(kSendStatisticsCheckBoxId), true);
  send_statistics->SetToggleHandler([this](bool) { window_.OnCommand(kSendStatisticsCheckBoxId); });
  add(kSendStatisticsCheckBoxId, send_statistics);
  auto make_check_box = [&](int id, const std::u16string& caption) {
    auto* box = new ImageCheckBox(this, id, Load(ThemeImage::kCheckBox), ToQString(caption), ToQFont(small),
                                  caption_color, gap, window_.IsInitiallyChecked(id), true);
    box->SetToggleHandler([this, id](bool) { window_.OnCommand(id); });
    add(id, box);
    return box;
  };
  make_check_box(kMakeDefaultCheckBoxId, texts.make_default);
  make_check_box(kTaskbarPinCheckBoxId, texts.taskbar_pin);

  add(kHeadingId, new StaticText(this, kHeadingId, NormalizeLineBreaks(texts.heading),
                                 ToQFont(theme.GetFont(ThemeFont::kHeading, scale_)),
                                 StyleColor(theme, ThemeText::kHeading), false));
  add(kStageTextId, new StaticText(this, kStageTextId, QString(), ToQFont(theme.GetFont(ThemeFont::kBody, scale_)),
                                   StyleColor(theme, ThemeText::kStageText), false));
  auto* bar =
      new CustomProgressBar(this, kProgressBarId, Load(ThemeImage::kProgressFill), Load(ThemeImage::kProgressTrack));
  bar->SetRange(0, 100);
  add(kProgressBarId, bar);

  // The license note, in the layout's note rectangle, shown at once.
  const TextWithLinksStyle note_style{
      theme.GetFont(ThemeFont::kBody, scale_), StyleColor(theme, ThemeText::kLicenseNote),
      StyleColor(theme, ThemeText::kLicenseLink), theme.GetLicenseNoteLineGap(), theme.IsLicenseNoteCentered()};
  // The note is placed in the layout's rectangle right away; its pieces skip the hiding helper and
  // are shown by the loops below.
  const TextWithLinksChildren note = CreateTextWithLinks(
      this, window_.layout().GetScaledRect(LayoutRect::kLicenseNote, scale_), texts.license_note, note_style, toolkit_,
      kLicenseNotePlainId, {kLicenseNoteLinkId}, [this](int) { window_.OnCommand(kLicenseNoteLinkId); });
  // Every plain run shares kLicenseNotePlainId, which controls_ allows because it keeps duplicate
  // keys.
  for (StaticText* plain : note.plain) controls_.emplace(kLicenseNotePlainId, plain)->second->show();
  for (LinkLabel* link : note.links) controls_.emplace(kLicenseNoteLinkId, link)->second->show();

  // The privacy-policy link 218 is laid out inside the checkbox caption
  // when the checkbox is placed; it takes the Tab stop after the license
  // link.
  std::vector<QWidget*> order;
  // Each control found is added to the chain; a missing license link is skipped.
  for (int id : {kInstallButtonId, kLicenseNoteLinkId}) {
    if (QWidget* widget = FindControl(id)) order.push_back(widget);
  }
  for (int id : {kSendStatisticsCheckBoxId, kTaskbarPinCheckBoxId, kMakeDefaultCheckBoxId, kCloseButtonId}) {
    order.push_back(FindControl(id));
  }
  // Tab order is set pair by pair, so each widget follows the one before it.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// The first non-null widget among the entries with this id is returned, or null when there is
// none.
QWidget* MainWindowQt::FindControl(int id) const {
  auto it = controls_.find(id);
  while (it != controls_.end() && it->first == id) {
    if (it->second) return it->second;
    ++it;
  }
  return nullptr;
}

bool MainWindowQt::HasControl(int id) const { return FindControl(id) != nullptr; }

void MainWindowQt::LayoutSendStatisticsCaption() {
  auto* box = dynamic_cast<LinkCheckBox*>(FindControl(kSendStatisticsCheckBoxId));
  if (!box) return;
  // Old privacy-link entries are erased before LayoutCaption deletes those labels, so controls_
  // never keeps a deleted pointer.
  for (auto it = controls_.find(kPrivacyLinkId); it != controls_.end() && it->first == kPrivacyLinkId;) {
    it = controls_.erase(it);
  }
  box->LayoutCaption(window_.texts().send_statistics, {kPrivacyLinkId}, window_.theme().GetLicenseNoteLineGap(), false,
                     0, StyleColor(window_.theme(), ThemeText::kPrivacyLink), toolkit_,
                     [this](int) { window_.OnCommand(kPrivacyLinkId); });
  // Each new link takes the box's visibility and sits in Tab order after the license link, or
  // after Install when there is none, and before the box.
  for (LinkLabel* link : box->links()) {
    link->setVisible(box->isVisible());
    controls_.emplace(kPrivacyLinkId, link);
    setTabOrder(FindControl(kLicenseNoteLinkId) ? FindControl(kLicenseNoteLinkId) : FindControl(kInstallButtonId),
                link);
    setTabOrder(link, box);
  }
}

void MainWindowQt::PlaceControl(int id, const Rect& rect) {
  QWidget* widget = FindControl(id);
  if (!widget) return;
  if (IsButton(id)) {
    widget->move(rect.left, rect.top);
  } else if (auto* heading = dynamic_cast<StaticText*>(widget); heading && id == kHeadingId) {
    // The heading's rectangle reaches down to the progress bar; the control
    // covers only its lines, so it never lies under the controls below it.
    const DrawnText drawn = heading->drawn_text();
    // No wrap flag is passed, so only explicit line breaks add lines. For example, a
    // 200-pixel-high rectangle with a 60-pixel heading gives a 60-pixel control.
    const int needed =
        QFontMetrics(drawn.font).boundingRect(QRect(0, 0, rect.width(), 1 << 20), 0, drawn.text).height();
    widget->setGeometry(rect.left, rect.top, rect.width(), std::min(rect.height(), needed));
  } else {
    widget->setGeometry(ToQRect(rect));
  }
  // Link positions depend on the box's place and size, so the caption is laid out again after
  // every placement.
  if (id == kSendStatisticsCheckBoxId) LayoutSendStatisticsCaption();
}

void MainWindowQt::ShowControl(int id, bool visible) {
  // Every widget under the id is shown or hidden, such as all runs of the license note.
  for (auto it = controls_.find(id); it != controls_.end() && it->first == id; ++it) {
    if (it->second) it->second->setVisible(visible);
  }
  // The privacy links are children of the window, not of the box, so they need hiding and showing
  // together with it.
  if (id == kSendStatisticsCheckBoxId) {
    for (auto it = controls_.find(kPrivacyLinkId); it != controls_.end() && it->first == kPrivacyLinkId; ++it) {
      if (it->second) it->second->setVisible(visible);
    }
  }
}

void MainWindowQt::DestroyControl(int id) {
  for (auto it = controls_.find(id); it != controls_.end() && it->first == id;) {
    if (QWidget* widget = it->second) {
      // The control may be the one whose click runs this: it goes once
      // its own event has been handled.
      widget->hide();
      // The entry is erased at once, but the widget is deleted only when control returns to the
      // event loop.
      widget->deleteLater();
    }
    it = controls_.erase(it);
  }
}

void MainWindowQt::SetControlText(int id, const std::u16string& text) {
  // Only StaticText controls take text; other ids are ignored.
  if (auto* label = dynamic_cast<StaticText*>(FindControl(id))) {
    label->SetText(NormalizeLineBreaks(text));
  }
}

int MainWindowQt::MeasureCheckBoxHeight(int id, int width) {
  if (id == kSendStatisticsCheckBoxId) {
    auto* box = dynamic_cast<LinkCheckBox*>(FindControl(id));
    if (!box) return 0;
    // Lay the caption out at this width and take what it covers.
    box->resize(width, height());
    LayoutSendStatisticsCaption();
    int bottom = box->MeasureHeight(width);  // the box alone
    for (const DrawnText& text : box->drawn_plain()) bottom = std::max(bottom, text.rect.bottom() + 1);
    // Plain runs are in box coordinates, and links in window coordinates are shifted back by the
    // box's top. For example, a box at y 300 with a link ending at 341 needs 42.
    for (LinkLabel* link : box->links()) bottom = std::max(bottom, link->geometry().bottom() + 1 - box->y());
    return bottom;
  }
  auto* box = dynamic_cast<ImageCheckBox*>(FindControl(id));
  // Ids that are not checkboxes measure 0.
  return box ? box->MeasureHeight(width) : 0;
}

bool MainWindowQt::IsChecked(int id) const {
  auto* box = dynamic_cast<ImageCheckBox*>(FindControl(id));
  return box && box->IsChecked();
}

void MainWindowQt::Focus(int id) {
  // Id 0 gives focus to the window itself.
  if (id == 0) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  if (QWidget* widget = FindControl(id)) {
    // A control with no focus policy is made focusable first, since setFocus would otherwise have
    // no effect on it.
    widget->setFocusPolicy(widget->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : widget->focusPolicy());
    widget->setFocus(Qt::OtherFocusReason);
  }
}

void MainWindowQt::SetProgressPos(int percent) {
  auto* bar = dynamic_cast<CustomProgressBar*>(FindControl(kProgressBarId));
  if (!bar) return;
  bar->SetPos(percent);
  // The setup program's stages and the end of the import.
  if (percent == 75 || percent == 79 || percent == 100) {
    // Saved as "bar-75" and so on, next to the other steps.
    if (!screenshot_prefix_.isEmpty()) SaveStep(QStringLiteral("bar-%1").arg(percent), RenderScreenshot());
  }
}

int MainWindowQt::GetProgressPos() const {
  auto* bar = dynamic_cast<CustomProgressBar*>(FindControl(kProgressBarId));
  return bar ? bar->GetPos() : 0;
}

// ---- Window ----

void MainWindowQt::SetTitle(const std::u16string& title) {
  setWindowTitle(ToQString(title));
  // The title also names the window for screen readers.
  setAccessibleName(ToQString(title));
}

void MainWindowQt::SetScreen(WindowScreen screen) {
  // The progress screenshot is taken only when the screen actually changes to progress.
  const bool changed = screen != screen_;
  screen_ = screen;
  update();
  if (changed && screen == WindowScreen::kProgress && !screenshot_prefix_.isEmpty()) {
    QTimer::singleShot(300, this, [this] { SaveStep(QStringLiteral("progress"), RenderScreenshot()); });
  }
}

void MainWindowQt::Invalidate(const Rect* area) {
  if (area) {
    update(ToQRect(*area));
  } else {
    update();
  }
}

void MainWindowQt::ShowWindow(bool visible) {
  // Hidden, the window keeps its modal loop: it ends only through
  // EndDialog.
  setWindowOpacity(visible ? 1.0 : 0.0);
  // While hidden, mouse clicks pass through the invisible window.
  if (!visible) setAttribute(Qt::WA_TransparentForMouseEvents, true);
  if (event_loop_probe_) event_loop_probe_->SetWindowShown(visible);
}

void MainWindowQt::Minimize() {
  // The flag lets changeEvent recognise the later return from the minimized state as a restore.
  was_minimized_ = true;
  showMinimized();
}

void MainWindowQt::Restore() {
  was_minimized_ = false;
  showNormal();
}

void MainWindowQt::BringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void MainWindowQt::SetShadowVisible(bool visible) {
  // The wish is remembered so paintEvent can show the shadow once the window is visible and not
  // minimized.
  shadow_wanted_ = visible;
  if (!shadow_) return;
  if (visible && isVisible() && !isMinimized()) {
    shadow_->FollowWindow(frameGeometry());
    shadow_->show();
    // Raising keeps the window above its just-shown shadow.
    raise();
  } else if (!visible) {
    shadow_->hide();
  }
}

void MainWindowQt::MoveShadow() {
  if (shadow_) shadow_->FollowWindow(frameGeometry());
}

const QWidget* MainWindowQt::shadow_for_testing() const { return shadow_.get(); }

void MainWindowQt::RedrawShadow() {
  if (shadow_) shadow_->update();
}

// ---- Dialogs, timers, tasks ----

int MainWindowQt::RunDialog(const DialogModel& dialog) {
  // The view lives on this stack frame; its pointer stays in running_dialogs_ only while Run is
  // active, so EndRunningDialog reaches the innermost open dialog.
  DialogView view(dialog, actions_, toolkit_, scale_);
  running_dialogs_.push_back(&view);
  if (dialog_observer_) dialog_observer_(view);
  if (!screenshot_prefix_.isEmpty()) {
    const QString name = dialog.kind ? QStringLiteral("dialog-kind%1").arg(static_cast<int>(*dialog.kind))
                                     : QStringLiteral("dialog-classic");
    // The view is the timer's context, so the capture is never used after the view is gone.
    QTimer::singleShot(300, &view, [this, &view, name] { SaveStep(name, view.RenderScreenshot()); });
  }
  const int result = view.Run();
  running_dialogs_.pop_back();
  return result;
}

void MainWindowQt::EndRunningDialog(int result) {
  // Only the innermost dialog is ended; with none open the call does nothing.
  if (!running_dialogs_.empty()) running_dialogs_.back()->done(result);
}

void MainWindowQt::StartTimer(int id, int period_ms) {
  // operator[] creates an empty slot for a new id; the timer is made and connected once, and later
  // calls only restart it with the new period.
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] { window_.OnTimer(id); });
  }
  timer->start(period_ms);
}

void MainWindowQt::StopTimer(int id) {
  // Unknown ids are ignored.
  if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

void MainWindowQt::PostTask(std::function<void()> task) {
  // The task runs later from the event loop, never inside the caller.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// ---- Painting ----

QPainterPath MainWindowQt::WindowShape() const {
  QPainterPath path;
  if (corner_radius_ > 0) {
    path.addRoundedRect(QRectF(rect()), corner_radius_, corner_radius_);
  } else {
    path.addRect(QRectF(rect()));
  }
  return path;
}

void MainWindowQt::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Clipping to the rounded shape leaves the corners transparent.
  if (corner_radius_ > 0) painter.setClipPath(WindowShape());
  QtCanvas canvas(painter);
  const Color backdrop = window_.theme().GetBackdropColor();
  // The backdrop fills the whole window first, so any area the pictures leave uncovered shows that
  // colour.
  painter.fillRect(rect(), ToQColor(backdrop));
  auto draw_logo = [&] {
    logo_.Draw(canvas,
               {logo_rect_.left, logo_rect_.top, logo_rect_.left + logo_.width(), logo_rect_.top + logo_.height()});
  };
  if (screen_ == WindowScreen::kFirst) {
    background_.Draw(canvas, {0, 0, width(), height()});
    draw_logo();
    // The placeholder picture stands in when the minimize button is absent or hidden.
    if (!HasControl(kMinimizeButtonId) || !FindControl(kMinimizeButtonId)->isVisible()) {
      minimize_placeholder_.Draw(
          canvas, {minimize_rect_.left, minimize_rect_.top, minimize_rect_.left + minimize_placeholder_.width(),
                   minimize_rect_.top + minimize_placeholder_.height()});
    }
  } else if (const ProgressSlides* slides = window_.slides()) {
    const ResourceBitmap& slide = slides->CurrentImage();
    const Rect destination = slides->CurrentDestination();
    // Cut at the window's width: the source is as wide as the destination.
    slide.Draw(canvas, destination, {0, 0, destination.width(), destination.height()});
    // The logo is drawn over the slide only while the intro slide shows.
    if (slides->ShowingIntro()) draw_logo();
  }
  // A shadow asked for while the window was hidden or minimized is shown on the first paint after
  // that.
  if (shadow_wanted_ && shadow_ && !shadow_->isVisible() && isVisible() && !isMinimized()) {
    shadow_->FollowWindow(frameGeometry());
    shadow_->show();
  }
}

// ---- Input ----

void MainWindowQt::moveEvent(QMoveEvent* event) {
  window_.OnMoveWindow();
  QDialog::moveEvent(event);
}

void MainWindowQt::keyPressEvent(QKeyEvent* event) {
  QWidget* focused = focusWidget();
  // The focused widget is looked up among the controls; focus outside them gives id 0.
  const int focused_id = [&] {
    for (const auto& [id, widget] : controls_) {
      if (widget && widget == focused) return id;
    }
    return 0;
  }();
  std::optional<ArrowKey> arrow;
  switch (event->key()) {
    case Qt::Key_Escape:
      window_.OnCommand(kCancelCommandId);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused button activates itself; otherwise Enter runs Install, if that button exists.
      if (auto* button = dynamic_cast<ImageButton*>(focused)) {
        button->Activate();
      } else if (HasControl(kInstallButtonId)) {
        window_.OnCommand(kInstallButtonId);
      }
      return;
    case Qt::Key_Left:
      arrow = ArrowKey::kLeft;
      break;
    case Qt::Key_Up:
      arrow = ArrowKey::kUp;
      break;
    case Qt::Key_Right:
      arrow = ArrowKey::kRight;
      break;
    case Qt::Key_Down:
      arrow = ArrowKey::kDown;
      break;
    default:
      break;
  }
  if (arrow) {
    // Arrow keys are consumed even when there is no target to move to, which ArrowKeyFocusTarget
    // reports as 0.
    if (const int target = ArrowKeyFocusTarget(focused_id, *arrow)) {
      if (QWidget* widget = FindControl(target)) widget->setFocus(Qt::TabFocusReason);
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainWindowQt::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const bool minimized = isMinimized();
    // Only the move out of the minimized state counts as a restore; the shadow is hidden on the
    // way in.
    if (was_minimized_ && !minimized) {
      was_minimized_ = false;
      window_.OnSysCommandRestore();
    } else if (minimized) {
      was_minimized_ = true;
      if (shadow_) shadow_->hide();
    }
  }
  QDialog::changeEvent(event);
}

// The system's close command (the window manager's close, Alt+F4).
void MainWindowQt::closeEvent(QCloseEvent* event) {
  // Once MainWindow has ended, the close proceeds; before that it is refused and MainWindow
  // decides.
  if (window_.ended()) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  window_.OnSysCommandClose();
}

// QDialog's own Escape handling: the cancel command, the window stays.
void MainWindowQt::reject() {
  // After the end, Escape does nothing here.
  if (!window_.ended()) window_.OnCommand(kCancelCommandId);
}

QImage MainWindowQt::RenderScreenshot() {
  ensurePolished();
  const int margin = shadow_margin_;
  // The image has room for the shadow on all sides. For example, with a margin of 8 and a 400×300
  // window it is 416×316.
  QImage image(width() + 2 * margin, height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawImage(0, 0, shadow_image_);
  QImage window(size(), QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  // The window and its children are rendered offscreen, then placed over the shadow at the
  // margin's offset.
  render(&window, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  painter.drawImage(margin, margin, window);
  return image;
}

}  // namespace lite_installer
