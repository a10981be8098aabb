// The installation window on screen (offscreen platform): both screens in
// every language, light and dark, at scales 1, 1.25 and 2, checked like the
// dialogs (texts fit, glyphs exist, pictures have their design size) and
// saved into build/screenshots/; and the window's own behaviour through
// real input events.
#include "ui/qt/main_window_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>
#include <memory>

#include "cmdline/command_line.h"
#include "support/windows_version.h"
#include "tests/support/ui_fakes.h"
#include "ui/qt/dialog_view.h"
#include "ui/qt/image_button.h"
#include "ui/qt/image_check_box.h"
#include "ui/qt/progress_bar.h"
#include "ui/qt/qt_test_util.h"
#include "ui/qt/static_text.h"
#include "ui/qt/view_bitmaps.h"
#include "ui/qt/view_checks.h"
#include "ui/ui_scale.h"
#include "ui/ui_strings.h"

namespace lite_installer {
namespace {

// A window without an installer (interactive off), its view attached.
struct ShownWindow {
  // The environment's clock lambda reads the now_us member each time it is called, so a test can
  // move the window's time by assigning that member. The model is built from the brand and params
  // members, which are initialized before the body runs. The view is attached and shown before
  // OnInitDialog, so whatever the model asks of the view during init lands on a live, visible
  // widget.
  ShownWindow(uint16_t language, bool dark, double scale, const std::string& params_text = "",
              const std::string& brand_json = "{}")
      : brand(brand_json), params(params_text) {
    brand.info.set_default_language(LangIdToLanguageCode(language));
    brand.info.ApplyDefaults();
    MainWindowEnvironment environment;
    environment.windows_version = kWindowsVersionIndexWin10;
    environment.command_line = &command_line;
    environment.actions = &actions;
    environment.decoder = &qt_test::Toolkit();
    environment.scale = scale;
    environment.dark_theme = dark;
    environment.now_us = [this] { return now_us; };
    window = std::make_unique<MainWindow>(brand.info, params, false, std::move(environment));
    view = std::make_unique<MainWindowQt>(*window, qt_test::Toolkit(), actions);
    window->AttachView(view.get());
    view->show();
    window->OnInitDialog();
  }
  // The model is detached before the view is destroyed, so it holds no pointer to a dead view. The
  // final processEvents flushes events still queued for the destroyed widgets before the next
  // window is built.
  ~ShownWindow() {
    window->AttachView(nullptr);
    view.reset();
    QApplication::processEvents();
  }
  // processEvents does not deliver deferred deletions, so they are sent explicitly. Three rounds
  // let tasks and deletions that are posted by earlier tasks run as well. Only after this are
  // controls removed with deleteLater gone, which checks such as HasControl rely on.
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  tavrix_test::Brand brand;
  tavrix_test::FixedParams params;
  CommandLine command_line;
  tavrix_test::RecordingActions actions;
  int64_t now_us = 1'000'000;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<MainWindowQt> view;
};

// Three significant digits drop trailing zeros: 1.0 gives "1x", 1.25 gives "1.25x" and 2.0 gives
// "2x".
std::string ScaleName(double scale) { return QString::number(scale, 'g', 3).toStdString() + "x"; }

class WindowScreenshots : public testing::TestWithParam<uint16_t> {};

TEST_P(WindowScreenshots, BothScreensFitAndAreSaved) {
  const uint16_t language = GetParam();
  qt_test::Toolkit();
  const QString dir = QStringLiteral(TAVRIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  // Drains bitmap problems left by earlier tests, so the check at the end of each pass sees only
  // problems from this test's windows.
  TakeViewBitmapProblems();
  for (bool dark : {false, true}) {
    for (double scale : {1.0, 1.25, 2.0}) {
      // The scoped factor lives for one iteration, so the global UI scale matches the scale passed
      // to that iteration's window.
      ScopedUiScaleFactorForTesting scoped_scale(scale);
      const std::string suffix =
          "_" + LangIdToLanguageCode(language) + "_" + (dark ? "dark" : "light") + "_" + ScaleName(scale) + ".png";
      ShownWindow shown(language, dark, scale);
      MainWindowQt& view = *shown.view;
      {
        SCOPED_TRACE("window-first" + suffix);
        // The window takes the background picture's size (rounded up).
        EXPECT_EQ(view.size(),
                  QSize(static_cast<int>(std::ceil(802 * scale)), static_cast<int>(std::ceil(430 * scale))));
        for (int id : {1, 107, 109, 110, 213, 218, 222, 223}) {
          ASSERT_NE(view.FindControl(id), nullptr) << id;
          EXPECT_TRUE(view.FindControl(id)->isVisible()) << id;
        }
        for (const std::string& problem : CheckWindowTexts(view, language)) ADD_FAILURE() << problem;
        EXPECT_TRUE(view.RenderScreenshot().save(dir + "/window-first" + QString::fromStdString(suffix), "PNG"));
      }
      {
        SCOPED_TRACE("window-progress" + suffix);
        // Pressing Install moves the window to the progress screen. Settle then runs the deferred
        // deletions, so the first screen's controls are destroyed rather than only hidden, which
        // the HasControl checks below require.
        shown.window->OnCommand(kInstallButtonId);
        shown.Settle();
        shown.window->SetProgress(37);
        shown.Settle();
        for (int id : {1, 107, 109, 110, 218, 222, 223}) EXPECT_FALSE(view.HasControl(id)) << id;
        auto* bar = dynamic_cast<CustomProgressBar*>(view.FindControl(kProgressBarId));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetPos(), 37);
        EXPECT_EQ(bar->accessible_value(), QStringLiteral("37%"));
        auto* stage = dynamic_cast<StaticText*>(view.FindControl(kStageTextId));
        ASSERT_NE(stage, nullptr);
        // The stage text is UI string 412 in the test's language, followed by a space and the
        // position with a percent sign.
        EXPECT_EQ(stage->text(), QString::fromStdU16String(LoadUiString(412, language) + u" 37%"));
        EXPECT_TRUE(view.FindControl(kMinimizeButtonId)->isVisible());
        for (const std::string& problem : CheckWindowTexts(view, language)) ADD_FAILURE() << problem;
        EXPECT_TRUE(view.RenderScreenshot().save(dir + "/window-progress" + QString::fromStdString(suffix), "PNG"));
      }
      {
        // The first screen skipped: the progress screen at once, on the
        // intro slide with the logo and the progress heading.
        SCOPED_TRACE("window-skipped" + suffix);
        ShownWindow skipped(language, dark, scale, "first=1&def=1&stat=1");
        skipped.Settle();
        ASSERT_TRUE(skipped.window->progress_shown());
        ASSERT_TRUE(skipped.window->slides()->ShowingIntro());
        auto* heading = dynamic_cast<StaticText*>(skipped.view->FindControl(kHeadingId));
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(heading->isVisible());
        // The view turns "\r\n" into "\n", so the expected heading is the raw string with each
        // '\r' removed.
        EXPECT_EQ(heading->text(), QString::fromStdU16String(LoadUiString(411, language)).replace(u'\r', QString()));
        for (const std::string& problem : CheckWindowTexts(*skipped.view, language)) ADD_FAILURE() << problem;
        EXPECT_TRUE(
            skipped.view->RenderScreenshot().save(dir + "/window-skipped" + QString::fromStdString(suffix), "PNG"));
      }
      // Collects the bitmap problems from all three windows of this language, theme and scale
      // pass.
      for (const std::string& problem : TakeViewBitmapProblems()) ADD_FAILURE() << problem;
    }
  }
}

// Test parameter names may contain only letters, digits and underscores, so each hyphen in a
// language code becomes an underscore.
INSTANTIATE_TEST_SUITE_P(AllLanguages, WindowScreenshots, testing::ValuesIn(kUiLanguageIds),
                         [](const testing::TestParamInfo<uint16_t>& info) {
                           std::string code = LangIdToLanguageCode(info.param);
                           for (char& c : code) {
                             if (c == '-') c = '_';
                           }
                           return code;
                         });

// Both press and release are sent synchronously. The release is needed because Space activates a
// pressable control only when the key is released.
void SendKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// The center is always inside the widget, so a pressable control sees its release inside its
// rectangle and activates. A press alone never activates it.
void Click(QWidget* widget) {
  const QPointF center(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(center);
  QMouseEvent press(QEvent::MouseButtonPress, center, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, center, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

TEST(MainWindowQtInput, KeyboardRulesEscapeAndTabOrder) {
  qt_test::Toolkit();
  ShownWindow shown(kUiLanguageEnglish, false, 1.0);
  MainWindowQt& view = *shown.view;
  // Focus changes take effect, and show in focusWidget, only in the active window.
  QApplication::setActiveWindow(&view);
  QWidget* install = view.FindControl(kInstallButtonId);
  QWidget* license = view.FindControl(kLicenseNoteLinkId);
  // Tab focus counts as keyboard focus, the same as a real Tab press.
  install->setFocus(Qt::TabFocusReason);
  SendKey(&view, Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), license);
  SendKey(&view, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), install);
  SendKey(&view, Qt::Key_Right);  // nothing from Install
  EXPECT_EQ(QApplication::focusWidget(), install);
  // Tab: 1, 223, 218, 110, ..., 109, 213.
  std::vector<int> order;
  // Focus starts on Install, so the first recorded id is 1. Six rounds yield exactly six ids only
  // if every Tab lands on a listed control, so no unlisted control takes a stop between them.
  for (int i = 0; i < 6; ++i) {
    for (int id : {1, 223, 218, 110, 109, 213}) {
      if (QApplication::focusWidget() == view.FindControl(id)) order.push_back(id);
    }
    SendKey(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 223, 218, 110, 109, 213}));
  // Escape is the cancel command: the window stays.
  SendKey(&view, Qt::Key_Escape);
  EXPECT_FALSE(shown.window->ended());
  EXPECT_TRUE(view.isVisible());
  // The system's close command ends with 2.
  EXPECT_FALSE(view.close());
  EXPECT_TRUE(shown.window->ended());
  EXPECT_EQ(shown.window->result(), 2);
}

// Dragged anywhere on its surface, the window moves with the cursor, and
// its shadow (where the platform shows one) follows, scale(8) beyond the
// window on every side.
TEST(MainWindowQtInput, DraggedByItsSurfaceWithTheShadowFollowing) {
  qt_test::Toolkit();
  for (double scale : {1.0, 2.0}) {
    ShownWindow shown(kUiLanguageEnglish, true, scale);
    MainWindowQt& view = *shown.view;
    shown.Settle();
    view.move(120, 90);
    const QPoint start = view.pos();
    // Pressing at (300, 20) and moving to (345, 60) drags the window by (45, 40). The window then
    // lies under the cursor again, so the release is reported back at (300, 20).
    qt_test::Mouse(&view, QEvent::MouseButtonPress, {300, 20}, Qt::LeftButton);
    qt_test::Mouse(&view, QEvent::MouseMove, {345, 60}, Qt::LeftButton);
    // The window moved under the cursor: the cursor is back at (300, 20).
    qt_test::Mouse(&view, QEvent::MouseButtonRelease, {300, 20}, Qt::NoButton);
    // After the release a move is no drag.
    qt_test::Mouse(&view, QEvent::MouseMove, {400, 100}, Qt::NoButton);
    shown.Settle();
    EXPECT_EQ(view.pos(), start + QPoint(45, 40)) << scale;
    EXPECT_EQ(view.size(), QSize(ScaleValue(802, scale), ScaleValue(430, scale))) << scale;
    // The offscreen platform has no second window for the shadow; on a
    // display it must sit around the moved window.
    if (const QWidget* shadow = view.shadow_for_testing()) {
      // At scale 2 the margin is 16 pixels on every side.
      const int margin = ScaleValue(8, scale);
      EXPECT_EQ(shadow->geometry(), view.frameGeometry().adjusted(-margin, -margin, margin, margin)) << scale;
    }
  }
}

TEST(MainWindowQtInput, CheckboxClicksAndLinksReachTheModel) {
  qt_test::Toolkit();
  // The brand supplies the license and privacy addresses. In English each is opened with
  // "?lang=en" appended, as the check below expects.
  ShownWindow shown(
      kUiLanguageEnglish, false, 1.0, "",
      R"({"license_url": "https://legal.example/eula", "install": {"conf_policy_url": "https://legal.example/privacy"}})");
  MainWindowQt& view = *shown.view;
  auto* make_default = dynamic_cast<ImageCheckBox*>(view.FindControl(kMakeDefaultCheckBoxId));
  ASSERT_NE(make_default, nullptr);
  // Make-default starts checked, and one click through press and release unchecks it.
  EXPECT_TRUE(make_default->IsChecked());
  Click(make_default);
  EXPECT_FALSE(view.IsChecked(kMakeDefaultCheckBoxId));
  Click(view.FindControl(kPrivacyLinkId));
  Click(view.FindControl(kLicenseNoteLinkId));
  // The recording actions keep the opened addresses in click order, so privacy comes before
  // license.
  EXPECT_EQ(shown.actions.opened,
            (std::vector<std::string>{"https://legal.example/privacy?lang=en", "https://legal.example/eula?lang=en"}));
  // Install: the progress screen; closing now asks first.
  Click(view.FindControl(kInstallButtonId));
  shown.Settle();
  EXPECT_TRUE(shown.window->progress_shown());
  int asked = 0;
  // The observer runs before the dialog is shown, so pressing at once would precede the dialog's
  // own loop. The queued call presses button 212 after that loop has started. The close click
  // blocks until the dialog ends, after which the window has ended with the close button's id.
  view.SetDialogObserver([&](DialogView& dialog) {
    ++asked;
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { dialog.Press(kDialogButton212); }, Qt::QueuedConnection);
  });
  Click(view.FindControl(kCloseButtonId));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(shown.window->ended());
  EXPECT_EQ(shown.window->result(), kCloseButtonId);
}

}  // namespace
}  // namespace lite_installer
