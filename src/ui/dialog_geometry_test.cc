/*
 * Checks the layout arithmetic against a fake toolkit with predictable text metrics, so each
 * expected rectangle can be worked out by hand. The Notice and Classic helpers build minimal
 * models. The notice cases vary the text, title width, button count, scale and Windows version.
 * The classic cases run through a table of designs and scales in one loop. The shadow test checks
 * the margin, the inset and the first and last of the eight picture ids for each release family.
 */
#include "ui/dialog_geometry.h"

#include <gtest/gtest.h>

#include "support/windows_version.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

constexpr int kWin10 = kWindowsVersionIndexWin10;
// An index the tests treat as below kWindowsVersionIndexWin8: they expect square notice corners
// and the pre-8 shadow pictures with it.
constexpr int kWin7 = 4;

// With the fake metrics (a character is half the pixel height wide, a line
// the pixel height + 3 high): title 18 px = 9 × 21 a character, text and
// captions 13 px = 6 × 16.
DialogModel Notice(std::u16string title, std::u16string text, std::vector<std::u16string> captions) {
  DialogModel dialog;
  dialog.design = DialogDesign::kNotice;
  dialog.title_id = 433;
  dialog.title = std::move(title);
  // has_text() reads text_id, not the string, so an empty text must also clear the id for the
  // layout to skip the text band.
  dialog.text_id = text.empty() ? 0 : 453;
  dialog.text = std::move(text);
  // The first caption becomes button 1 and every later caption becomes button 212.
  int id = kDialogButton1;
  for (std::u16string& caption : captions) {
    DialogButton button;
    button.control_id = id;
    button.caption = std::move(caption);
    dialog.buttons.push_back(std::move(button));
    id = kDialogButton212;
  }
  return dialog;
}

TEST(DialogGeometryTest, NoticeWithTitleTextAndTwoButtons) {
  tavrix_test::FakeToolkit measurer;
  const DialogGeometry g =
      LayoutNoticeDialog(Notice(u"Title", u"ab\ncdef", {u"OK", u"Stop"}), 1.0, kWin10, measurer, {20, 20});
  // "Title" is 5 characters of 9 px, so 45 wide, on one 21-px line.
  EXPECT_EQ(g.title, (Rect{30, 30, 75, 51}));
  // Two 16-px lines whose widest holds four 6-px characters: 24 × 32.
  EXPECT_EQ(g.text, (Rect{30, 67, 54, 99}));  // 16 below the title
  // Row 24 below the text; buttons: caption + 16 each side, + 10 above and below.
  ASSERT_EQ(g.buttons.size(), 2u);
  EXPECT_EQ(g.buttons[0].control_id, kDialogButton1);
  // "OK" is 12 × 16, padded to 44 × 36. It starts at the left margin because the row sets the
  // width.
  EXPECT_EQ(g.buttons[0].rect, (Rect{30, 123, 74, 159}));
  EXPECT_EQ(g.buttons[1].control_id, kDialogButton212);
  EXPECT_EQ(g.buttons[1].rect, (Rect{84, 123, 140, 159}));  // ends 40 from the right edge
  // Width from the button row (30 + 40 + 44 + 10 + 56), height row + button + 30.
  EXPECT_EQ(g.size, (Size{180, 189}));
  // The 20 × 20 close frame puts the close button's left edge at 180 − 10 − 20 = 150.
  EXPECT_EQ(g.close, (Rect{150, 10, 170, 30}));
  EXPECT_EQ(g.corner_ellipse, 32);
  EXPECT_EQ(g.cap_width, 16);
  EXPECT_EQ(*g.FindButton(kDialogButton212), g.buttons[1].rect);
  // The close button has no entry in `buttons`, so the lookup fails.
  EXPECT_EQ(g.FindButton(kDialogCloseButton), nullptr);
}

TEST(DialogGeometryTest, WideTitleSetsTheWidthAndALoneButtonIsRightmost) {
  tavrix_test::FakeToolkit measurer;
  const DialogGeometry g =
      LayoutNoticeDialog(Notice(std::u16string(30, u'W'), u"short", {u"Contact us"}), 1.0, kWin7, measurer, {20, 20});
  // Thirty 9-px characters make a title 270 wide, which beats the one-button row 40 + 92, so the
  // width is left margin + right margin + title.
  EXPECT_EQ(g.size.width, 30 + 50 + 270);
  ASSERT_EQ(g.buttons.size(), 1u);
  EXPECT_EQ(g.buttons[0].rect.right, g.size.width - 40);
  // "Contact us" is ten 6-px characters, 60 wide, plus 16 on each side.
  EXPECT_EQ(g.buttons[0].rect.width(), 60 + 32);
  EXPECT_EQ(g.corner_ellipse, 0);  // square corners before Windows 8
}

TEST(DialogGeometryTest, NoticeWithoutTextIsTitlePlusButtonRow) {
  tavrix_test::FakeToolkit measurer;
  const DialogGeometry g = LayoutNoticeDialog(Notice(u"Title", u"", {u"Open"}), 1.0, kWin10, measurer, {20, 20});
  EXPECT_TRUE(g.text.IsEmpty());
  // With no text, the row sits 24 below the title's bottom at 51.
  EXPECT_EQ(g.buttons[0].rect.top, 51 + 24);
  // Top 30, a 21-px title line, gap 24, a button 36 high, bottom margin 30.
  EXPECT_EQ(g.size.height, 30 + 21 + 24 + 36 + 30);
}

TEST(DialogGeometryTest, NoticeMarginsScale) {
  tavrix_test::FakeToolkit measurer;
  // Scale 1.25: title 22 px (11 × 25), captions 16 px (8 × 19); margins 37
  // left, top and bottom, 62 right; gaps 20 and 30; the row 50 from the right.
  const DialogGeometry g = LayoutNoticeDialog(Notice(u"Title", u"", {u"OK"}), 1.25, kWin10, measurer, {25, 25});
  EXPECT_EQ(g.title, (Rect{37, 37, 92, 62}));
  // "OK" at 16 px is 2 × 8 = 16 wide and 19 high; the padding scales to 20 and 12.
  const int button_width = 16 + 2 * 20, button_height = 19 + 2 * 12;
  // The title is 5 × 11 = 55 wide. The row, 50 + 56 = 106, loses to 62 + 55 = 117, so the width is
  // 154.
  EXPECT_EQ(g.size.width, 37 + std::max(50 + button_width, 62 + 55));
  EXPECT_EQ(g.buttons[0].rect,
            (Rect{g.size.width - 50 - button_width, 62 + 30, g.size.width - 50, 62 + 30 + button_height}));
  EXPECT_EQ(g.size.height, 62 + 30 + button_height + 37);
  // The 25 × 25 close frame is used as given; only the 10-px offset scales, to 12.
  EXPECT_EQ(g.close, (Rect{g.size.width - 12 - 25, 12, g.size.width - 12, 37}));
  EXPECT_EQ(g.corner_ellipse, 40);
}

DialogModel Classic(ClassicUse use, int buttons, bool text) {
  DialogModel dialog;
  dialog.design = DialogDesign::kClassic;
  dialog.classic_use = use;
  dialog.text_id = text ? 472 : 0;
  // Only the control ids matter to LayoutClassicDialog, which never measures captions; the string
  // and sprite ids just complete the brace-initialized button.
  dialog.buttons.push_back({kDialogButton1, 461, u"OK", {105, 0}, {}});
  if (buttons == 2) dialog.buttons.push_back({kDialogButton212, 421, u"Cancel", {106, 0}, {}});
  return dialog;
}

TEST(DialogGeometryTest, ClassicDialogs) {
  struct Case {
    const char* name;
    DialogModel dialog;
    double scale;
    Size background, frame;
    Size size;
    Rect title, text, button1, button212;
  };
  // At scale 1 the 410 × 186 background gives 397 × 174, the row at 126, the text band 76..126 and
  // the title 30..76. The 2x case doubles the inputs and the results alike.
  const Case cases[] = {
      {"disk space",
       Classic(ClassicUse::kDiskSpace, 1, true),
       1.0,
       {410, 186},
       {120, 28},
       {397, 174},
       {40, 30, 367, 76},
       {40, 76, 367, 126},
       {40, 126, 160, 154},
       {}},
      {"kind 4",
       Classic(ClassicUse::kCorporateUpdate, 2, true),
       1.0,
       {410, 186},
       {120, 28},
       {397, 174},
       {40, 30, 367, 76},
       {40, 76, 367, 126},
       {40, 126, 160, 154},
       {170, 126, 290, 154}},
      // The confirmation's buttons are right-aligned to width − 30 − 10.
      {"confirmation",
       Classic(ClassicUse::kCancelConfirmation, 2, false),
       1.0,
       {410, 186},
       {120, 28},
       {397, 174},
       {40, 30, 367, 76},
       {},
       {107, 126, 227, 154},
       {237, 126, 357, 154}},
      {"disk space 2x",
       Classic(ClassicUse::kDiskSpace, 1, true),
       2.0,
       {820, 372},
       {240, 56},
       {794, 348},
       {80, 60, 734, 152},
       {80, 152, 734, 252},
       {80, 252, 320, 308},
       {}},
  };
  for (const Case& c : cases) {
    const DialogGeometry g = LayoutClassicDialog(c.dialog, c.scale, c.background, c.frame);
    EXPECT_EQ(g.size, c.size) << c.name;
    EXPECT_EQ(g.title, c.title) << c.name;
    EXPECT_EQ(g.text, c.text) << c.name;
    EXPECT_EQ(*g.FindButton(kDialogButton1), c.button1) << c.name;
    const Rect* second = g.FindButton(kDialogButton212);
    // A missing 212 compares as an empty Rect, matching the {} expected for one-button cases.
    EXPECT_EQ(second ? *second : Rect{}, c.button212) << c.name;
    // Classic layouts never set `close`.
    EXPECT_TRUE(g.close.IsEmpty());
  }
}

TEST(DialogGeometryTest, NoticeShadowByRelease) {
  const NoticeShadow win10 = GetNoticeShadow(1.25, kWin10);
  // ScaleValue(8, 1.25) and ScaleValue(16, 1.25) give 10 and 20.
  EXPECT_EQ(win10.margin, 10);
  EXPECT_EQ(win10.inset, 20);
  EXPECT_EQ(win10.images[0], (ImagePair{2240, 0}));
  EXPECT_EQ(win10.images[7], (ImagePair{2247, 0}));
  const NoticeShadow win7 = GetNoticeShadow(1.0, kWin7);
  EXPECT_EQ(win7.margin, 8);
  EXPECT_EQ(win7.inset, 0);
  EXPECT_EQ(win7.images[0], (ImagePair{2248, 0}));
  EXPECT_EQ(win7.images[7], (ImagePair{2255, 0}));
}

}  // namespace
}  // namespace lite_installer
