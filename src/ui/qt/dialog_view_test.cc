// A dialog works as a dialog: Tab, Space, Enter and Escape; the mouse on
// its buttons; dragged by its background; sized by the model's geometry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>

#include "ui/qt/dialog_view.h"
#include "ui/qt/image_button.h"
#include "ui/qt/qt_test_util.h"
#include "ui/qt/view_bitmaps.h"
#include "ui/ui_strings.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

// Sends a key press and its release straight to the widget, without going through the platform.
void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

class DialogViewTest : public testing::Test {
 protected:
  // kind 6: Download (opens the download page), Stop, close.
  std::unique_ptr<DialogView> Open(const std::string& name, double scale = 1.0) {
    // Looks the dialog up by name among all English dialogs, then shows it and makes it the active
    // window so keyboard focus and Tab work. An unknown name fails the test and returns null.
    for (auto& dialog : dialogs_) {
      if (dialog.name == name) {
        auto view = std::make_unique<DialogView>(dialog.model, actions_, qt_test::Toolkit(), scale);
        view->show();
        QApplication::setActiveWindow(view.get());
        return view;
      }
    }
    ADD_FAILURE() << name;
    return nullptr;
  }
  QWidget* Focused() { return QApplication::focusWidget(); }

  std::vector<qt_test::NamedDialog> dialogs_ = qt_test::AllDialogs(kUiLanguageEnglish);
  tavrix_test::RecordingActions actions_;
};

TEST_F(DialogViewTest, TabMovesThroughButtonsThenCloseAndWraps) {
  auto view = Open("notice-kind6");
  // The first Tab stop has focus as soon as the dialog opens.
  ASSERT_EQ(Focused(), view->FindButton(kDialogButton1));
  // Tab from button 1 goes to 212, then to the close button, then wraps back to button 1.
  const int order[] = {kDialogButton212, kDialogCloseButton, kDialogButton1};
  for (int id : order) {
    Key(Focused(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), view->FindButton(id)) << id;
  }
  // Shift+Tab from button 1 wraps backwards to the close button. Moving focus neither closes the
  // dialog nor runs an action.
  Key(Focused(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(), view->FindButton(kDialogCloseButton));
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(actions_.opened.empty());
}

TEST_F(DialogViewTest, SpacePressesTheFocusedButton) {
  auto view = Open("notice-kind6");
  // One Tab moves focus to button 212, which Space then presses.
  Key(Focused(), Qt::Key_Tab);
  Key(Focused(), Qt::Key_Space);
  EXPECT_EQ(view->result(), kDialogButton212);
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(actions_.opened.empty());  // only button 1 has an action
}

TEST_F(DialogViewTest, EnterPressesTheFocusedButtonAndRunsItsAction) {
  auto view = Open("notice-kind6");
  // With no Tab, focus is on button 1, so Enter ends the dialog with 1 and opens the URL of the
  // model's first button action.
  Key(Focused(), Qt::Key_Return);
  EXPECT_EQ(view->result(), kDialogButton1);
  ASSERT_EQ(actions_.opened.size(), 1u);
  EXPECT_EQ(actions_.opened[0], view->model().buttons[0].action.url);
}

TEST_F(DialogViewTest, EscapeAndTheSystemCloseGiveTheCancelCommandNeverTheConsequentialChoice) {
  const struct {
    const char* name;
    int result;
  } cases[] = {
      {"notice-kind7", kDialogCancelCommand},    // installation goes on
      {"classic-cancel", kDialogCancelCommand},  // installation goes on
      {"notice-kind4", kDialogButton212},        // the update is refused
      {"classic-kind4", kDialogButton212},      {"notice-kind6", kDialogCloseButton},
  };
  // Each dialog is checked twice: once with Escape and once with close(), which a visible QDialog
  // turns into reject. Both must give the same result, and neither may open a page.
  for (const auto& c : cases) {
    auto view = Open(c.name);
    Key(Focused(), Qt::Key_Escape);
    EXPECT_EQ(view->result(), c.result) << c.name;
    auto closed = Open(c.name);
    closed->close();
    EXPECT_EQ(closed->result(), c.result) << c.name;
  }
  EXPECT_TRUE(actions_.opened.empty());
}

TEST_F(DialogViewTest, MouseClickNeedsPressAndReleaseOnTheButton) {
  auto view = Open("notice-kind9");
  ImageButton* open = view->FindButton(kDialogButton1);
  ASSERT_NE(open, nullptr);
  // Pressed on the button, released outside: nothing happens.
  qt_test::Mouse(open, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  EXPECT_TRUE(open->IsPressed());
  // The release lands outside the button, so the press is dropped: the dialog stays open and the
  // browser does not start.
  qt_test::Mouse(open, QEvent::MouseButtonRelease, {-20, -20}, Qt::NoButton);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(actions_.browser_starts, 0);
  // A full click starts the installed browser and ends with 1.
  qt_test::Mouse(open, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  qt_test::Mouse(open, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
  EXPECT_EQ(view->result(), kDialogButton1);
  EXPECT_EQ(actions_.browser_starts, 1);
}

TEST_F(DialogViewTest, DraggedByItsBackground) {
  auto view = Open("notice-kind0");
  view->move(100, 100);
  const QPoint start = view->pos();
  // The press at (10, 60) is on the background, not on a button; moving to (50, 90) shifts the
  // window by (40, 30).
  qt_test::Mouse(view.get(), QEvent::MouseButtonPress, {10, 60}, Qt::LeftButton);
  qt_test::Mouse(view.get(), QEvent::MouseMove, {50, 90}, Qt::LeftButton);
  qt_test::Mouse(view.get(), QEvent::MouseButtonRelease, {50, 90}, Qt::NoButton);
  EXPECT_EQ(view->pos(), start + QPoint(40, 30));
  EXPECT_TRUE(view->isVisible());
}

TEST_F(DialogViewTest, WindowAndButtonsTakeTheModelGeometryAtEveryScale) {
  // The same dialog is opened at three scales; the window size and every button's rectangle must
  // match the computed geometry exactly at each scale.
  for (double scale : {1.0, 1.25, 2.0}) {
    auto view = Open("notice-kind4", scale);
    const DialogGeometry& geometry = view->geometry();
    EXPECT_EQ(view->size(), QSize(geometry.size.width, geometry.size.height)) << scale;
    EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
    for (const DialogButtonPlacement& placement : geometry.buttons) {
      ImageButton* button = view->FindButton(placement.control_id);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->geometry(),
                QRect(placement.rect.left, placement.rect.top, placement.rect.width(), placement.rect.height()))
          << scale;
    }
    // The shadow reaches beyond the window on every side.
    const QImage picture = view->RenderScreenshot();
    // The notice's screenshot includes its shadow margin, so it is wider and taller than the
    // window itself.
    EXPECT_GT(picture.width(), view->width());
    EXPECT_GT(picture.height(), view->height());
  }
  // The bitmap loader recorded no problems for any of these views.
  EXPECT_TRUE(TakeViewBitmapProblems().empty());
}

}  // namespace
}  // namespace lite_installer
