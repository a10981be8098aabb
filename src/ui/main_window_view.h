// What the installation window's model (main_window.h) asks of the view
// that shows it: Qt Widgets on Linux (ui/qt/main_window_qt.h), a recording
// fake in tests.
//
// The model decides; the view shows. Every call comes on the window's
// thread except PostTask, which any thread may call. Rectangles are device
// pixels of the window's client area (design rectangles already scaled).
#pragma once

#include <functional>
#include <string>

#include "ui/dialog_model.h"
#include "ui/geometry.h"

namespace lite_installer {

// Which picture the window paints under its controls.
enum class WindowScreen {
  kFirst,     // the first-screen background, the logo, the minimize placeholder
  kProgress,  // the current slide, the logo while the intro slide shows
};

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  // Runs the window modally: shows it, calls MainWindow::OnInitDialog, and
  // returns the code given to EndDialog.
  virtual int RunModal() = 0;
  virtual void EndDialog(int result) = 0;

  // Creates every child control of the window, hidden and without a place
  // (the dialog template's controls, the license note's segments 222/223 in
  // the layout's note rectangle, the shadow window). Texts, pictures and
  // initial checkbox states come from the model (MainWindow::texts(),
  // theme(), IsInitiallyChecked).
  virtual void CreateControls() = 0;
  virtual void SetTitle(const std::u16string& title) = 0;
  // Moves control `id` to `rect` (buttons use only its origin: their size
  // is one frame of their sprite).
  virtual void PlaceControl(int id, const Rect& rect) = 0;
  virtual void ShowControl(int id, bool visible) = 0;
  // Destroys control `id` (222 and 223: every segment with that id); later
  // calls about it do nothing.
  virtual void DestroyControl(int id) = 0;
  virtual bool HasControl(int id) const = 0;
  virtual void SetControlText(int id, const std::u16string& text) = 0;
  // The height a checkbox needs at `width` (its MeasureHeight).
  virtual int MeasureCheckBoxHeight(int id, int width) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void Focus(int id) = 0;

  // The progress bar 215 (range 0..100).
  virtual void SetProgressPos(int percent) = 0;
  virtual int GetProgressPos() const = 0;
  // The taskbar button's progress (nothing where the desktop has none).
  virtual void SetTaskbarProgress(int percent) = 0;

  virtual void SetScreen(WindowScreen screen) = 0;
  // Repaints `area` (the whole window when null) without erasing.
  virtual void Invalidate(const Rect* area) = 0;

  virtual void ShowWindow(bool visible) = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  // Restores the window if minimized, raises and activates it (a second
  // installer started while this one runs asks for it).
  virtual void BringToFront() = 0;
  virtual void SetShadowVisible(bool visible) = 0;
  // Places the shadow around the window (its rectangle grown by scale(8)).
  virtual void MoveShadow() = 0;
  // Rebuilds the shadow's edge strips from what the window now shows.
  virtual void RedrawShadow() = 0;

  // Shows `dialog` modally over the window and returns its result.
  virtual int RunDialog(const DialogModel& dialog) = 0;
  // Ends the dialog RunDialog is showing, if any, with `result`.
  virtual void EndRunningDialog(int result) = 0;

  // Timer `id` calls MainWindow::OnTimer every `period_ms` until stopped.
  virtual void StartTimer(int id, int period_ms) = 0;
  virtual void StopTimer(int id) = 0;

  // Runs `task` on the window's thread soon, after what is already queued.
  // Safe from any thread; a task posted after the view is gone is dropped
  // by the model, never run.
  virtual void PostTask(std::function<void()> task) = 0;
};

}  // namespace lite_installer
