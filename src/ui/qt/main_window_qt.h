// The installation window on screen: a frameless, owner-drawn modal window
// of 802 × 430 design pixels (times the UI scale factor) that shows what
// the window model (ui/main_window.h) decides.
//
// First screen: the background picture, the logo, the heading, the
// send-statistics checkbox with its privacy-policy link, the make-default
// checkbox, the Install button, the close button, the license note with
// its link. Progress screen: the current slide, the logo while the intro
// slide shows, the progress bar with its stage text, minimize and close on
// the slide. A soft shadow window follows the window as it is dragged by
// its surface.
//
// Keyboard: Tab order 1, 223, 218, 110, 112, 109, 213; Enter presses the
// focused button (Install when none); Escape is the cancel command 2 (the
// window stays); Left/Up on Install moves to the license link, Right/Down
// back. The system's close command is command SC_CLOSE (result 2).
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/main_window.h"
#include "ui/main_window_view.h"
#include "ui/qt/background_drag.h"
#include "ui/resource_bitmap.h"
#include "ui/toolkit.h"

namespace lite_installer {

class DialogView;
class EventLoopProbe;
class ShadowWindow;

class MainWindowQt : public DraggableDialog, public MainWindowView {
 public:
  // `window` and `toolkit` must outlive the view; `actions` runs the
  // dialogs' buttons.
  MainWindowQt(MainWindow& window, UiToolkit& toolkit, DialogActionRunner& actions);
  ~MainWindowQt() override;

  // ---- MainWindowView ----
  int RunModal() override;
  void EndDialog(int result) override;
  void CreateControls() override;
  void SetTitle(const std::u16string& title) override;
  void PlaceControl(int id, const Rect& rect) override;
  void ShowControl(int id, bool visible) override;
  void DestroyControl(int id) override;
  bool HasControl(int id) const override;
  void SetControlText(int id, const std::u16string& text) override;
  int MeasureCheckBoxHeight(int id, int width) override;
  bool IsChecked(int id) const override;
  void Focus(int id) override;
  void SetProgressPos(int percent) override;
  int GetProgressPos() const override;
  void SetTaskbarProgress(int) override {}  // no taskbar progress on this desktop
  void SetScreen(WindowScreen screen) override;
  void Invalidate(const Rect* area) override;
  void ShowWindow(bool visible) override;
  void Minimize() override;
  void Restore() override;
  void BringToFront() override;
  void SetShadowVisible(bool visible) override;
  void MoveShadow() override;
  void RedrawShadow() override;
  int RunDialog(const DialogModel& dialog) override;
  void EndRunningDialog(int result) override;
  void StartTimer(int id, int period_ms) override;
  void StopTimer(int id) override;
  void PostTask(std::function<void()> task) override;

  // ---- Tests and screenshots ----
  // The first widget with `id` (null when none).
  QWidget* FindControl(int id) const;
  // The window as on the desktop: its shadow, then the window.
  QImage RenderScreenshot();
  // The shadow window (null before the window is shown), for tests.
  const QWidget* shadow_for_testing() const;
  // Called with each dialog RunDialog is about to show (tests answer it).
  void SetDialogObserver(std::function<void(DialogView&)> observer) { dialog_observer_ = std::move(observer); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  ResourceBitmap Load(ThemeImage role) const;
  QPainterPath WindowShape() const;
  void LayoutSendStatisticsCaption();
  void BuildShadow();
  // With the development override TAVRIX_DEV_WINDOW_SCREENSHOTS=<path
  // prefix>, saves `image` as "<prefix>-<step>.png" (the end-to-end tests'
  // pictures of each step); nothing otherwise.
  void SaveStep(const QString& step, const QImage& image);

  MainWindow& window_;
  UiToolkit& toolkit_;
  DialogActionRunner& actions_;
  double scale_;
  WindowScreen screen_ = WindowScreen::kFirst;
  ResourceBitmap background_;
  ResourceBitmap logo_;
  ResourceBitmap minimize_placeholder_;
  Rect logo_rect_;
  Rect minimize_rect_;
  int corner_radius_ = 0;
  // Every control by id (222 and 223 have several segments).
  std::multimap<int, QPointer<QWidget>> controls_;
  QImage shadow_image_;
  int shadow_margin_ = 0;
  std::unique_ptr<ShadowWindow> shadow_;
  bool shadow_wanted_ = false;
  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::vector<DialogView*> running_dialogs_;
  std::function<void(DialogView&)> dialog_observer_;
  QString screenshot_prefix_;
  // With the development override TAVRIX_DEV_EVENT_LOOP_PROBE set, measures
  // the event loop while the window runs and logs "Longest event-loop gap:
  // N ms" when it ends (the time after the window hid, when it waits for
  // the install thread, is reported apart); null otherwise.
  std::unique_ptr<EventLoopProbe> event_loop_probe_;
  bool was_minimized_ = false;
};

}  // namespace lite_installer
