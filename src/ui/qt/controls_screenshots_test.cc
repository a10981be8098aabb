// The owner-drawn controls on the theme's own pictures, light and dark, in
// every language at scales 1, 1.25 and 2: the first screen's controls
// (checkboxes, one with a link, the Install button, close and minimize) and
// the progress controls (heading, bar, stage text). Saved under
// build/screenshots/ and checked like the dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "support/windows_version.h"
#include "ui/layout.h"
#include "ui/qt/image_button.h"
#include "ui/qt/image_check_box.h"
#include "ui/qt/link_check_box.h"
#include "ui/qt/progress_bar.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_image.h"
#include "ui/qt/qt_test_util.h"
#include "ui/qt/static_text.h"
#include "ui/qt/view_bitmaps.h"
#include "ui/qt/view_checks.h"
#include "ui/theme.h"
#include "ui/ui_scale.h"
#include "ui/ui_strings.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

// Passed to the Brand below; the is_dark assertion in the test checks that each darktheme value
// chosen takes effect.
constexpr char kDarkAllowed[] = R"({"overridden_features": {"InstallerDarkTheme2024": {"enabled": true}}})";

// A window-sized panel painting the theme's background and logo.
class Backdrop : public QWidget {
 public:
  Backdrop(ResourceBitmap background, ResourceBitmap logo, Rect logo_rect)
      : background_(std::move(background)), logo_(std::move(logo)), logo_rect_(logo_rect) {}

 protected:
  // The grey fill shows wherever the background picture leaves gaps. The background is stretched
  // to the panel, but the logo keeps its own size, placed at the layout's logo origin.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(207, 207, 207));
    QtCanvas canvas(painter);
    background_.Draw(canvas, {0, 0, width(), height()});
    logo_.Draw(canvas,
               {logo_rect_.left, logo_rect_.top, logo_rect_.left + logo_.width(), logo_rect_.top + logo_.height()});
  }

 private:
  ResourceBitmap background_;
  ResourceBitmap logo_;
  Rect logo_rect_;
};

// Converts a theme text role's colour and opacity into one QColor, so captions get their alpha.
QColor Style(const InstallationWindowThemeBase& theme, ThemeText role) {
  const TextStyle style = theme.GetTextStyle(role);
  return ToQColor(style.color, style.opacity);
}

std::unique_ptr<Backdrop> BuildPanel(const InstallationWindowThemeBase& theme, uint16_t language, double scale,
                                     bool progress) {
  UiToolkit& toolkit = qt_test::Toolkit();
  const InstallationWindowLayout& layout = theme.layout();
  // Layout rectangles are in design units and are scaled to device pixels here; every control is
  // placed with them.
  auto rect = [&](LayoutRect which) { return layout.GetScaledRect(which, scale); };
  auto image = [&](ThemeImage role) { return LoadViewBitmap(theme.GetImage(role), scale, toolkit); };
  auto panel = std::make_unique<Backdrop>(image(ThemeImage::kFirstScreenBackground), image(ThemeImage::kLogo),
                                          rect(LayoutRect::kLogo));
  // The panel takes the layout's window size scaled, for example a width of 802 at scale 1.25
  // becomes ScaleValue(802, 1.25).
  panel->resize(ScaleValue(layout.width(), scale), ScaleValue(layout.height(), scale));

  auto* close = new ImageButton(panel.get(), 213, image(ThemeImage::kCloseButton), QString(),
                                ToQString(LoadUiString(416, language)), {});
  close->move(rect(LayoutRect::kCloseButton).left, rect(LayoutRect::kCloseButton).top);
  auto* minimize = new ImageButton(panel.get(), 214, image(ThemeImage::kMinimizeButton), QString(),
                                   ToQString(LoadUiString(417, language)), {});
  minimize->move(rect(LayoutRect::kMinimizeButton).left, rect(LayoutRect::kMinimizeButton).top);

  const QFont heading_font = ToQFont(theme.GetFont(ThemeFont::kHeading, scale));
  const Rect heading = rect(LayoutRect::kHeading);
  // The heading uses one string on the progress screen and another on the first screen.
  auto* title = new StaticText(panel.get(), 107, NormalizeLineBreaks(LoadUiString(progress ? 411 : 410, language)),
                               heading_font, Style(theme, ThemeText::kHeading), false);
  // The text is measured in a rectangle 1<<20 pixels tall, so the height of the wrapped heading is
  // never clipped. The label is then sized to exactly that height.
  const int heading_height =
      QFontMetrics(heading_font).boundingRect(QRect(0, 0, heading.width(), 1 << 20), 0, title->text()).height();
  title->setGeometry(heading.left, heading.top, heading.width(), heading_height);

  if (progress) {
    auto* bar =
        new CustomProgressBar(panel.get(), 215, image(ThemeImage::kProgressFill), image(ThemeImage::kProgressTrack));
    bar->setGeometry(ToQRect(rect(LayoutRect::kProgressBar)));
    // Fixed at 37 so the fill and the track both show in the screenshot.
    bar->SetPos(37);
    const Rect stage = rect(LayoutRect::kStageText);
    auto* text =
        new StaticText(panel.get(), 224, ToQString(LoadUiString(412, language)),
                       ToQFont(theme.GetFont(ThemeFont::kBody, scale)), Style(theme, ThemeText::kStageText), false);
    text->setGeometry(ToQRect(stage));
    // The progress panel stops here; the checkboxes and the Install button belong only to the
    // first screen.
    return panel;
  }

  const FontSpec small = theme.GetFont(ThemeFont::kSmall, scale);
  const int gap = ScaleValue(layout.GetCheckBoxCaptionGap(), scale);
  const Rect stats = rect(LayoutRect::kSendStatistics);
  auto* send_stats = new LinkCheckBox(panel.get(), 110, image(ThemeImage::kCheckBox), small,
                                      Style(theme, ThemeText::kCheckBoxCaption), gap, true, true);
  // The link checkbox gets a fixed height of 56 design units, scaled, before its caption is laid
  // out.
  send_stats->setGeometry(stats.left, stats.top, stats.width(), ScaleValue(56, scale));
  // The caption's last words become the privacy link (id 218). A null callback is passed because
  // no click is followed here.
  send_stats->LayoutCaption(LoadUiString(427, language) + u" ((" + LoadUiString(431, language) + u"))", {218}, 1, false,
                            0, Style(theme, ThemeText::kPrivacyLink), toolkit, nullptr);
  const Rect make_default = rect(LayoutRect::kMakeDefault);
  auto* default_box = new ImageCheckBox(panel.get(), 109, image(ThemeImage::kCheckBox),
                                        ToQString(LoadUiString(theme.GetMakeDefaultStringId(), language)),
                                        ToQFont(small), Style(theme, ThemeText::kCheckBoxCaption), gap, true, true);
  // Unlike the link checkbox, this one is sized to the height its caption needs at the layout's
  // width.
  default_box->setGeometry(make_default.left, make_default.top, make_default.width(),
                           default_box->MeasureHeight(make_default.width()));

  const Rect install = rect(LayoutRect::kInstallButton);
  auto* button = new ImageButton(panel.get(), 1, image(ThemeImage::kInstallButton),
                                 ToQString(LoadUiString(415, language)), QString(),
                                 {ToQFont(theme.GetFont(ThemeFont::kInstallButton, scale)),
                                  Style(theme, ThemeText::kInstallCaption),
                                  {},
                                  {0, 1},
                                  0});
  button->move(install.left, install.top);
  return panel;
}

class ControlsScreenshots : public testing::TestWithParam<uint16_t> {};

TEST_P(ControlsScreenshots, ThemePicturesAndControlsFitAndAreSaved) {
  const uint16_t language = GetParam();
  qt_test::Toolkit();
  const QString dir = QStringLiteral(TAVRIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  tavrix_test::Brand brand(kDarkAllowed);
  // Drains any problems already recorded, so each later call reports only the bitmaps of the panel
  // just built.
  TakeViewBitmapProblems();
  for (bool dark : {false, true}) {
    tavrix_test::FixedParams params(dark ? "darktheme=1" : "darktheme=0");
    const auto layout = CreateLayout(kWindowsVersionIndexWin10, &brand.info, &params, 3);
    const auto theme = CreateTheme(kWindowsVersionIndexWin10, &brand.info, &params, layout, nullptr);
    ASSERT_EQ(theme->is_dark(), dark);
    for (double scale : {1.0, 1.25, 2.0}) {
      // Every scale-dependent value built inside this loop iteration uses `scale`.
      ScopedUiScaleFactorForTesting scoped_scale(scale);
      for (bool progress : {false, true}) {
        // For example, "controls-progress_<code>_dark_2x.png": number() with 'g' and 3 digits
        // turns 1.0 into "1", 1.25 into "1.25" and 2.0 into "2".
        const std::string name = std::string(progress ? "controls-progress" : "controls-first") + "_" +
                                 LangIdToLanguageCode(language) + "_" + (dark ? "dark" : "light") + "_" +
                                 QString::number(scale, 'g', 3).toStdString() + "x.png";
        SCOPED_TRACE(name);
        const auto panel = BuildPanel(*theme, language, scale, progress);
        panel->show();
        for (const std::string& problem : CheckWindowTexts(*panel, language)) ADD_FAILURE() << problem;
        for (const std::string& problem : TakeViewBitmapProblems()) ADD_FAILURE() << problem;
        // grab() renders the shown panel and its children into a pixmap, which is saved as PNG
        // under the screenshot directory.
        EXPECT_TRUE(panel->grab().save(dir + "/" + QString::fromStdString(name), "PNG"));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, ControlsScreenshots, testing::ValuesIn(kUiLanguageIds),
                         [](const testing::TestParamInfo<uint16_t>& info) {
                           std::string code = LangIdToLanguageCode(info.param);
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so hyphens in language codes are replaced.
                           for (char& c : code) {
                             if (c == '-') c = '_';
                           }
                           return code;
                         });

}  // namespace
}  // namespace lite_installer
