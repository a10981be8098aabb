// Every dialog in every language at scales 1, 1.25 and 2, rendered
// offscreen into build/screenshots/ with an index page, and checked: texts
// fit their rectangles, every character has a glyph in its font, every
// picture has its design size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextStream>
#include <string>
#include <vector>

#include "tests/support/ui_fakes.h"
#include "ui/dialogs.h"
#include "ui/qt/dialog_view.h"
#include "ui/qt/image_button.h"
#include "ui/qt/qt_test_util.h"
#include "ui/qt/view_bitmaps.h"
#include "ui/qt/view_checks.h"
#include "ui/ui_scale.h"
#include "ui/ui_strings.h"

namespace lite_installer {
namespace {

constexpr double kScales[] = {1.0, 1.25, 2.0};

std::string ScaleName(double scale) {
  QString text = QString::number(scale, 'g', 3);
  return text.toStdString() + "x";
}

// Dialogs have one look; the window's screens (light and dark) join later.
constexpr char kTheme[] = "light";

std::string PictureName(const std::string& what, uint16_t language_id, double scale) {
  return what + "_" + LangIdToLanguageCode(language_id) + "_" + kTheme + "_" + ScaleName(scale) + ".png";
}

QString ScreenshotDir() { return QStringLiteral(TAVRIX_SCREENSHOT_DIR); }

// The page lists every picture the suite writes, grouped by dialog and
// scale with the languages side by side. Written whole to a temporary file
// and renamed, so test processes running at once never leave half a page.
void WriteIndex() {
  QSaveFile file(ScreenshotDir() + QStringLiteral("/index.html"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream out(&file);
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Installer dialogs</title>\n"
         "<style>body{font-family:sans-serif;background:#e9ebee;margin:24px}"
         "h2{margin-top:40px}h3{color:#555;font-weight:normal}"
         ".row{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}"
         "figure{margin:0;background:repeating-conic-gradient(#fff 0 25%,#f3f3f3 0 50%) 0 0/16px 16px;padding:4px}"
         "figcaption{font-size:12px;color:#333;text-align:center}</style></head><body>\n"
         "<h1>Installer window, dialogs and controls: every language, scales 1, 1.25 and 2</h1>\n";
  for (const auto& dialog : qt_test::AllDialogs(kUiLanguageEnglish)) {
    out << "<h2>" << QString::fromStdString(dialog.name) << "</h2>\n";
    for (double scale : kScales) {
      out << "<h3>" << kTheme << ", scale " << scale << "</h3>\n<div class=\"row\">\n";
      for (uint16_t language : kUiLanguageIds) {
        const QString name = QString::fromStdString(PictureName(dialog.name, language, scale));
        out << "<figure><img src=\"" << name << "\" alt=\"" << name << "\"><figcaption>"
            << QString::fromStdString(LangIdToLanguageCode(language)) << "</figcaption></figure>\n";
      }
      out << "</div>\n";
    }
  }
  // The window's two screens (main_window_qt_test.cc) and the controls on
  // the theme's pictures (controls_screenshots_test.cc).
  for (const char* panel :
       {"window-first", "window-progress", "window-skipped", "controls-first", "controls-progress"}) {
    out << "<h2>" << panel << "</h2>\n";
    for (const char* theme : {"light", "dark"}) {
      for (double scale : kScales) {
        out << "<h3>" << theme << ", scale " << scale << "</h3>\n<div class=\"row\">\n";
        for (uint16_t language : kUiLanguageIds) {
          const QString name = QString::fromStdString(std::string(panel) + "_" + LangIdToLanguageCode(language) + "_" +
                                                      theme + "_" + ScaleName(scale) + ".png");
          out << "<figure><img src=\"" << name << "\" alt=\"" << name << "\"><figcaption>"
              << QString::fromStdString(LangIdToLanguageCode(language)) << "</figcaption></figure>\n";
        }
        out << "</div>\n";
      }
    }
  }
  // The interactive role under a virtual display, step by step, as its
  // end-to-end tests (src/ui/interactive_e2e_test.cc) leave it. The steps
  // those tests require are always listed; the bar's pictures only when a
  // run left them (setup's messages may come faster than a repaint).
  out << "<h2>The interactive role end to end (virtual display, real input events)</h2>\n";
  struct Run {
    const char* name;
    const char* title;
    std::vector<const char*> steps;
    std::vector<const char*> optional_steps;
  };
  const Run runs[] = {
      {"install",
       "Install pressed: setup's messages move the bar, the window closes, exit 0",
       {"first"},
       {"progress", "bar-75", "bar-79", "bar-100"}},
      {"verify", "The archive fails verification: the error dialog, exit 402", {"first", "dialog-kind6"}, {}},
      {"cancel", "Closed during the download: the confirmation, exit 500", {"first", "progress", "dialog-kind7"}, {}},
  };
  for (const Run& run : runs) {
    out << "<h3>" << run.title << "</h3>\n<div class=\"row\">\n";
    auto figure = [&](const char* step, bool optional) {
      const QString file = QStringLiteral("e2e-%1-%2.png").arg(QLatin1String(run.name), QLatin1String(step));
      if (optional && !QFile::exists(ScreenshotDir() + "/" + file)) return;
      out << "<figure><img src=\"" << file << "\" alt=\"" << file << "\"><figcaption>" << step
          << "</figcaption></figure>\n";
    };
    for (const char* step : run.steps) figure(step, false);
    for (const char* step : run.optional_steps) figure(step, true);
    out << "</div>\n";
  }
  out << "<h2>message-processor (the system's message box)</h2>\n<div class=\"row\">\n";
  for (uint16_t language : kUiLanguageIds) {
    const QString name = QString::fromStdString(PictureName("message-processor", language, 1.0));
    out << "<figure><img src=\"" << name << "\" alt=\"" << name << "\"><figcaption>"
        << QString::fromStdString(LangIdToLanguageCode(language)) << "</figcaption></figure>\n";
  }
  out << "</div>\n";
  out << "<h2>Keyboard focus on the second button, pointer over the first</h2>\n<div class=\"row\">\n";
  for (const char* name : {"notice-kind7-focus-hover", "classic-cancel-focus-hover"}) {
    for (double scale : kScales) {
      const QString file = QString::fromStdString(PictureName(name, kUiLanguageEnglish, scale));
      out << "<figure><img src=\"" << file << "\" alt=\"" << file << "\"><figcaption>" << file
          << "</figcaption></figure>\n";
    }
  }
  out << "</div>\n</body></html>\n";
  out.flush();
  ASSERT_TRUE(file.commit());
}

class DialogScreenshots : public testing::TestWithParam<uint16_t> {};

TEST_P(DialogScreenshots, EveryDialogFitsAndIsSaved) {
  const uint16_t language = GetParam();
  UiToolkit& toolkit = qt_test::Toolkit();
  ASSERT_TRUE(QDir().mkpath(ScreenshotDir()));
  tavrix_test::RecordingActions actions;
  TakeViewBitmapProblems();
  for (double scale : kScales) {
    ScopedUiScaleFactorForTesting scoped_scale(scale);
    for (const auto& dialog : qt_test::AllDialogs(language)) {
      const std::string name = PictureName(dialog.name, language, scale);
      SCOPED_TRACE(name);
      DialogView view(dialog.model, actions, toolkit, scale);
      view.show();
      for (const std::string& problem : CheckWindowTexts(view, language)) ADD_FAILURE() << problem;
      for (const std::string& problem : TakeViewBitmapProblems()) ADD_FAILURE() << problem;
      const QImage picture = view.RenderScreenshot();
      ASSERT_FALSE(picture.isNull());
      EXPECT_TRUE(picture.save(ScreenshotDir() + "/" + QString::fromStdString(name), "PNG"));
      view.hide();
    }
  }
  // The processor message box is the system's kind of box: drawn by Qt at
  // the screen's own DPI, in the language's text.
  const auto box = BuildMessageBox(BuildProcessorMessageBox(language, true, false));
  box->show();
  EXPECT_TRUE(box->grab().save(
      ScreenshotDir() + "/" + QString::fromStdString(PictureName("message-processor", language, 1.0)), "PNG"));
  box->hide();
  EXPECT_TRUE(actions.opened.empty());
  WriteIndex();
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, DialogScreenshots, testing::ValuesIn(kUiLanguageIds),
                         [](const testing::TestParamInfo<uint16_t>& info) {
                           std::string code = LangIdToLanguageCode(info.param);
                           for (char& c : code) {
                             if (c == '-') c = '_';
                           }
                           return code;
                         });

}  // namespace
}  // namespace lite_installer

namespace lite_installer {
namespace {

// A dialog as the keyboard and the mouse leave it: Tab focus on the second
// button (a focus rectangle) and the pointer over the first (the hover
// frame). Saved beside the others; each state must change the picture.
TEST(DialogStateScreenshots, FocusAndHoverArePainted) {
  UiToolkit& toolkit = qt_test::Toolkit();
  ASSERT_TRUE(QDir().mkpath(ScreenshotDir()));
  tavrix_test::RecordingActions actions;
  const auto dialogs = qt_test::AllDialogs(kUiLanguageEnglish);
  for (const auto& dialog : dialogs) {
    if (dialog.name != "notice-kind7" && dialog.name != "classic-cancel") continue;
    for (double scale : kScales) {
      ScopedUiScaleFactorForTesting scoped_scale(scale);
      DialogView view(dialog.model, actions, toolkit, scale);
      view.show();
      QApplication::setActiveWindow(&view);
      const QImage plain = view.RenderScreenshot();

      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(QApplication::focusWidget(), &tab);
      ASSERT_EQ(QApplication::focusWidget(), view.FindButton(kDialogButton212));
      const QImage focused = view.RenderScreenshot();
      EXPECT_NE(focused, plain) << dialog.name << " " << scale;

      ImageButton* first = view.FindButton(kDialogButton1);
      QEnterEvent enter(QPointF(3, 3), view.mapFromGlobal(first->mapToGlobal(QPointF(3, 3))),
                        first->mapToGlobal(QPointF(3, 3)));
      QApplication::sendEvent(first, &enter);
      ASSERT_TRUE(first->IsHot());
      const QImage hovered = view.RenderScreenshot();
      EXPECT_NE(hovered, focused) << dialog.name << " " << scale;
      EXPECT_TRUE(
          hovered.save(ScreenshotDir() + "/" +
                           QString::fromStdString(PictureName(dialog.name + "-focus-hover", kUiLanguageEnglish, scale)),
                       "PNG"));
    }
  }
}

}  // namespace
}  // namespace lite_installer
