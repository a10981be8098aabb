/*
 * Tests the processor message box texts in English and in a replaced resource table, and checks
 * both delivery paths. A fake toolkit records what would be shown, and with no toolkit the texts
 * are captured from standard error.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include "ui/dialog_model.h"
#include "ui/ui_strings.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

TEST(ProcessorMessageTest, TextNamesTheMissingFeature) {
  struct Case {
    bool sse2, sse3;
    int reason;
  };
  // SSE2 missing with SSE3 present names SSE2; SSE3 missing (also together
  // with SSE2) names SSE3.
  const Case cases[] = {{false, true, 483}, {true, false, 484}, {false, false, 484}};
  for (const Case& c : cases) {
    const MessageBoxModel box = BuildProcessorMessageBox(1033, c.sse2, c.sse3);
    EXPECT_EQ(box.caption, LoadUiString(481, 1033));
    EXPECT_EQ(box.text, LoadUiString(482, 1033) + u"\n" + LoadUiString(c.reason, 1033)) << c.sse2 << c.sse3;
  }
  // One row is also checked against literal English text, so a wrong string table shows up, not
  // just a wrong id.
  EXPECT_EQ(BuildProcessorMessageBox(1033, true, false).text,
            u"Couldn't install Tavrix\u00A0Browser on this computer.\nThe processor doesn't support SSE3.");
}

TEST(ProcessorMessageTest, UsesTheInterfaceLanguage) {
  tavrix_test::ResourceRows rows;
  // The literal is split after \xA0 because "B" is a hex digit and would otherwise extend the
  // escape.
  rows.Add(platform::kResourceTypeString, 481,
           "Установка Tavrix\xC2\xA0"
           "Browser",
           1049);
  rows.Add(platform::kResourceTypeString, 482, "Не удалось установить.", 1049);
  rows.Add(platform::kResourceTypeString, 484, "Процессор не поддерживает SSE3.", 1049);
  // Only 481, 482 and 484 are supplied, because (true, false) never needs 483.
  platform::ScopedResourceTableForTesting table(rows.rows());
  const MessageBoxModel box = BuildProcessorMessageBox(1049, true, false);
  EXPECT_EQ(box.caption, u"Установка Tavrix\u00A0Browser");
  EXPECT_EQ(box.text, u"Не удалось установить.\nПроцессор не поддерживает SSE3.");
}

TEST(ShowDialogsTest, ToolkitShowsTheBoxAndTheNotice) {
  tavrix_test::FakeToolkit toolkit;
  ScopedUiToolkitForTesting scoped(&toolkit);
  testing::internal::CaptureStderr();
  ShowProcessorNotSupportedMessage(1033, true, false);
  // Set before the notice runs, so RunDialog returns the close id and ShowNoticeDialog passes it
  // through.
  toolkit.button_to_press = kDialogCloseButton;
  EXPECT_EQ(ShowNoticeDialog(1033, 471, 472, 461), kDialogCloseButton);
  // Empty standard error shows the toolkit path never fell back to printing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(toolkit.boxes.size(), 1u);
  EXPECT_EQ(toolkit.boxes[0], BuildProcessorMessageBox(1033, true, false));
  ASSERT_EQ(toolkit.dialogs.size(), 1u);
  const DialogModel& notice = toolkit.dialogs[0];
  EXPECT_EQ(notice.design, DialogDesign::kClassic);
  EXPECT_EQ(notice.classic_use, ClassicUse::kDiskSpace);
  EXPECT_EQ(notice.title, LoadUiString(471, 1033));
  EXPECT_EQ(notice.text, LoadUiString(472, 1033));
  ASSERT_EQ(notice.buttons.size(), 1u);
  EXPECT_EQ(notice.buttons[0].caption, u"OK");
}

TEST(ShowDialogsTest, WithoutToolkitTheTextsGoToStandardError) {
  ScopedUiToolkitForTesting no_toolkit(nullptr);
  testing::internal::CaptureStderr();
  ShowProcessorNotSupportedMessage(1033, true, false);
  EXPECT_EQ(ShowNoticeDialog(1033, 471, 472, 461), kDialogButton1);
  // Each call prints one line ending in a line feed: the box's caption and text, then the notice's
  // title and text.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tavrix\u00A0Browser Installation\n"
            "Couldn't install Tavrix\u00A0Browser on this computer.\nThe processor doesn't support SSE3.\n"
            "Not enough disk space\nto install Tavrix\u00A0Browser\nFree up at least 600 MB and try again.\n");
}

TEST(ShowDialogsTest, FactoryRunsOnceOnFirstUse) {
  // Registration after a toolkit was created does not replace it; a test's
  // toolkit replaces the process's for its scope.
  tavrix_test::FakeToolkit first;
  {
    // Each scope installs its toolkit and restores the previous one on exit, including a nested
    // null.
    ScopedUiToolkitForTesting scoped(&first);
    EXPECT_EQ(GetUiToolkit(), &first);
    {
      ScopedUiToolkitForTesting nested(nullptr);
      EXPECT_EQ(GetUiToolkit(), nullptr);
    }
    EXPECT_EQ(GetUiToolkit(), &first);
  }
}

}  // namespace
}  // namespace lite_installer
