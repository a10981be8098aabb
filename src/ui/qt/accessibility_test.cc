// Screen readers walk every control of a dialog through Qt's accessibility
// interface and find the role, name and state each one must have.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/qt/dialog_view.h"
#include "ui/qt/image_check_box.h"
#include "ui/qt/link_check_box.h"
#include "ui/qt/link_label.h"
#include "ui/qt/progress_bar.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_test_util.h"
#include "ui/qt/text_with_links_view.h"
#include "ui/qt/view_bitmaps.h"
#include "ui/qt/view_checks.h"
#include "ui/ui_scale.h"
#include "ui/ui_strings.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

// One accessible node found by the walk; `iface` is kept so tests can run its actions afterwards.
struct Seen {
  QAccessible::Role role;
  QString name;
  QAccessible::State state;
  QString value;
  QAccessibleInterface* iface;
};

// Depth-first and pre-order: each child is recorded before its own children. The root itself is
// never recorded.
void Walk(QAccessibleInterface* iface, std::vector<Seen>& out) {
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    // Qt may return no interface for a child index; such children are skipped along with their
    // subtrees.
    if (!child) continue;
    out.push_back(
        {child->role(), child->text(QAccessible::Name), child->state(), child->text(QAccessible::Value), child});
    Walk(child, out);
  }
}

std::vector<Seen> WalkWindow(QWidget& window) {
  std::vector<Seen> seen;
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
  // A missing root fails the test but still returns an empty list, so the callers' Find lookups
  // come back null instead of crashing.
  EXPECT_NE(root, nullptr);
  if (root) Walk(root, seen);
  return seen;
}

// Returns the first node in walk order whose role and name both match, or null when there is none.
const Seen* Find(const std::vector<Seen>& seen, QAccessible::Role role, const QString& name) {
  for (const Seen& s : seen) {
    if (s.role == role && s.name == name) return &s;
  }
  return nullptr;
}

// Loads UI string `id` in `language` (English by default) as a QString, to compare with accessible
// names.
QString Str(int id, uint16_t language = kUiLanguageEnglish) { return ToQString(LoadUiString(id, language)); }

class DialogAccessibility : public testing::Test {
 protected:
  tavrix_test::RecordingActions actions_;
  UiToolkit& toolkit_ = qt_test::Toolkit();
};

TEST_F(DialogAccessibility, NoticeButtonsTitleAndTextAreNamedWithTheirRoles) {
  const auto dialogs = qt_test::AllDialogs(kUiLanguageEnglish);
  // Index 4 of AllDialogs is expected to be the general-failure notice; the ASSERT stops the test
  // if the list's order changes.
  const DialogModel& kind6 = dialogs[4].model;  // notice-kind6
  ASSERT_EQ(kind6.kind, NoticeKind::kGeneralFailure);
  DialogView view(kind6, actions_, toolkit_, 1.0);
  view.show();
  // Activating the window lets the accessible focused state reflect where keyboard focus actually
  // is.
  QApplication::setActiveWindow(&view);

  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->role(), QAccessible::Dialog);
  // The dialog's accessible name equals the title string that is also exposed as a static text
  // below.
  EXPECT_EQ(root->text(QAccessible::Name), Str(433));

  const auto seen = WalkWindow(view);
  const Seen* download = Find(seen, QAccessible::Button, Str(508));
  const Seen* stop = Find(seen, QAccessible::Button, Str(504));
  const Seen* close = Find(seen, QAccessible::Button, Str(416));
  ASSERT_TRUE(download && stop && close);
  // The role is compared as a raw number, which pins the exact value handed to screen readers.
  EXPECT_EQ(static_cast<int>(download->role), 43);  // push button
  EXPECT_TRUE(download->state.focusable);
  EXPECT_TRUE(download->state.focused);  // the default button starts with focus
  EXPECT_FALSE(stop->state.focused);
  EXPECT_TRUE(close->state.focusable);
  EXPECT_FALSE(download->state.checkable);
  EXPECT_NE(Find(seen, QAccessible::StaticText, Str(433)), nullptr);
  EXPECT_NE(Find(seen, QAccessible::StaticText, Str(453)), nullptr);
  // Title, text and three buttons: nothing else a reader would stop on.
  EXPECT_EQ(seen.size(), 5u);

  // The reader's press action is the button's click: button 1 opens the
  // download page and ends the dialog with 1.
  QAccessibleActionInterface* action = download->iface->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // The press action is handled at once: the dialog's result and the opened URL are checked right
  // after it.
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(view.result(), kDialogButton1);
  ASSERT_EQ(actions_.opened.size(), 1u);
  EXPECT_EQ(actions_.opened[0], kind6.buttons[0].action.url);
}

TEST_F(DialogAccessibility, KindNineHasNoTextAndClassicConfirmationHasNoCloseButton) {
  const auto dialogs = qt_test::AllDialogs(kUiLanguageEnglish);
  {
    // Each case runs at a different scale (1.25 here, 2.0 below), so the accessible tree is
    // checked apart from size.
    DialogView view(dialogs[7].model, actions_, toolkit_, 1.25);  // notice-kind9
    view.show();
    const auto seen = WalkWindow(view);
    EXPECT_NE(Find(seen, QAccessible::StaticText, Str(448)), nullptr);
    EXPECT_NE(Find(seen, QAccessible::Button, Str(506)), nullptr);
    int texts = 0;
    for (const Seen& s : seen) texts += s.role == QAccessible::StaticText;
    // Exactly one static text means the kind-9 notice exposes its title and no separate body text.
    EXPECT_EQ(texts, 1);
  }
  {
    DialogView view(dialogs[14].model, actions_, toolkit_, 2.0);  // classic-cancel
    // Asserts that index 14 is the cancel confirmation before checking for the absence of the
    // close button.
    ASSERT_EQ(view.model().classic_use, ClassicUse::kCancelConfirmation);
    view.show();
    const auto seen = WalkWindow(view);
    EXPECT_NE(Find(seen, QAccessible::Button, Str(420)), nullptr);
    EXPECT_NE(Find(seen, QAccessible::Button, Str(421)), nullptr);
    EXPECT_EQ(Find(seen, QAccessible::Button, Str(416)), nullptr);
    EXPECT_NE(Find(seen, QAccessible::StaticText, Str(419)), nullptr);
  }
}

TEST_F(DialogAccessibility, NamesFollowTheDialogLanguage) {
  // Language id passed to AllDialogs and Str, so the accessible names are compared in that
  // language.
  constexpr uint16_t kKazakh = 1087;
  const auto dialogs = qt_test::AllDialogs(kKazakh);
  DialogView view(dialogs[5].model, actions_, toolkit_, 1.0);  // notice-kind7
  view.show();
  const auto seen = WalkWindow(view);
  EXPECT_NE(Find(seen, QAccessible::Button, Str(503, kKazakh)), nullptr);
  EXPECT_NE(Find(seen, QAccessible::Button, Str(504, kKazakh)), nullptr);
  EXPECT_NE(Find(seen, QAccessible::Button, Str(416, kKazakh)), nullptr);
  EXPECT_NE(Find(seen, QAccessible::StaticText, Str(422, kKazakh)), nullptr);
}

// The window's other controls: checkbox, links in a text, progress bar.
TEST_F(DialogAccessibility, CheckBoxLinkAndProgressBarReportRoleNameStateAndValue) {
  constexpr double kScale = 1.0;
  QWidget panel;
  panel.resize(802, 430);
  const FontSpec small = MakeFontSpec(kFontQfText, 12, 400, kScale);
  // The checkbox starts checked, which the state assertion below relies on before toggling it.
  auto* check_box = new ImageCheckBox(&panel, 109, LoadViewBitmap({2019, 2020}, kScale, toolkit_), Str(426),
                                      ToQFont(small), QColor(0, 0, 0, 168), 8, /*checked=*/true, true);
  // The height comes from MeasureHeight at the same width of 395, so the caption's wrapped lines
  // fit.
  check_box->setGeometry(59, 207, 395, check_box->MeasureHeight(395));
  std::vector<int> followed;
  // Text inside "((...))" becomes links. The two links take ids 223 and 218 in order, and the
  // callback gets each link's index.
  const auto note = CreateTextWithLinks(&panel, {557, 333, 759, 428},
                                        u"By clicking ((Install)), you accept the ((License agreement))",
                                        {small, QColor(0, 0, 0, 115), QColor(0, 0, 0, 168), 1, true}, toolkit_, 0,
                                        {223, 218}, [&](int index) { followed.push_back(index); });
  auto* bar = new CustomProgressBar(&panel, 215, LoadViewBitmap({2038, 2039}, kScale, toolkit_),
                                    LoadViewBitmap({2040, 2041}, kScale, toolkit_));
  bar->setGeometry(61, 358, 393, 5);
  bar->SetRange(0, 100);
  // Position 37 in the range 0..100 is exposed as the accessible value "37%".
  bar->SetPos(37);
  panel.show();

  auto seen = WalkWindow(panel);
  const Seen* box = Find(seen, QAccessible::CheckBox, Str(426));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(static_cast<int>(box->role), 44);
  EXPECT_TRUE(box->state.checkable);
  EXPECT_TRUE(box->state.checked);
  box->iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  // The interface is queried again after the toggle to read the control's current state rather
  // than the one recorded during the walk.
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(check_box)->state().checked);
  EXPECT_FALSE(check_box->IsChecked());

  ASSERT_EQ(note.links.size(), 2u);
  const Seen* install = Find(seen, QAccessible::Link, "Install");
  const Seen* license = Find(seen, QAccessible::Link, "License agreement");
  ASSERT_TRUE(install && license);
  EXPECT_EQ(static_cast<int>(license->role), 30);
  EXPECT_TRUE(license->state.focusable);
  EXPECT_EQ(note.links[0]->control_id(), 223);
  EXPECT_EQ(note.links[1]->control_id(), 218);
  license->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Pressing the second link reports index 1: its place in the text, not its control id 218.
  EXPECT_EQ(followed, std::vector<int>{1});
  // The plain words between links are exposed as static texts of their own; one of them is exactly
  // "you ".
  EXPECT_NE(Find(seen, QAccessible::StaticText, "you "), nullptr);

  const Seen* progress = nullptr;
  // Keeps the last progress bar in walk order; the panel holds only one.
  for (const Seen& s : seen) {
    if (s.role == QAccessible::ProgressBar) progress = &s;
  }
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(static_cast<int>(progress->role), 48);
  EXPECT_EQ(progress->value, "37%");
  bar->SetPos(100);
  // The value follows SetPos without another walk.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Value), "100%");
}

// The send-statistics checkbox: its caption ends in the privacy-policy
// link, which is a link of its own over the caption's last words.
TEST_F(DialogAccessibility, CheckBoxWithALinkInItsCaption) {
  // Runs in English and in language 1087 so that a longer translated caption is also checked to
  // fit.
  for (uint16_t language : {kUiLanguageEnglish, uint16_t{1087}}) {
    QWidget panel;
    panel.resize(802, 430);
    const FontSpec small = MakeFontSpec(kFontQfText, 12, 400, 1.0);
    auto* box = new LinkCheckBox(&panel, 110, LoadViewBitmap({2019, 2020}, 1.0, toolkit_), small, QColor(0, 0, 0, 168),
                                 8, /*checked=*/false, true);
    box->setGeometry(59, 207, 395, 60);
    std::vector<int> followed;
    // The privacy-policy words are wrapped in "((...))" after a space, so they become the
    // caption's only link.
    const std::u16string caption = LoadUiString(427, language) + u" ((" + LoadUiString(431, language) + u"))";
    box->LayoutCaption(caption, {218}, 1, false, 0, QColor(0, 0, 0, 255), toolkit_,
                       [&](int index) { followed.push_back(index); });
    panel.show();

    ASSERT_EQ(box->links().size(), 1u);
    LinkLabel* link = box->links()[0];
    EXPECT_EQ(link->control_id(), 218);
    EXPECT_EQ(link->text(), Str(431, language));
    // The link must lie inside the checkbox and start at or right of the caption's left edge,
    // never over the box image.
    EXPECT_TRUE(box->geometry().contains(link->geometry())) << language;
    EXPECT_GE(link->x(), box->x() + box->caption_left());

    const auto seen = WalkWindow(panel);
    // The checkbox's accessible name is the whole caption without the "((" and "))" markers, the
    // two strings joined by one space.
    const Seen* check = Find(seen, QAccessible::CheckBox, Str(427, language) + " " + Str(431, language));
    ASSERT_NE(check, nullptr) << language;
    EXPECT_FALSE(check->state.checked);
    const Seen* policy = Find(seen, QAccessible::Link, Str(431, language));
    ASSERT_NE(policy, nullptr);
    policy->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The only link reports index 0.
    EXPECT_EQ(followed, std::vector<int>{0});
    EXPECT_FALSE(box->IsChecked());  // following the link does not toggle the box
    check->iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box->IsChecked());
    // CheckWindowTexts returns one message per text problem found in the panel; each becomes a
    // separate failure.
    for (const std::string& problem : CheckWindowTexts(panel, language)) ADD_FAILURE() << problem;
  }
}

}  // namespace
}  // namespace lite_installer
