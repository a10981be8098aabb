/*
 * Shows the processor message box and classic notices through the process's UI toolkit when one
 * exists. Otherwise it prints their texts to standard error, where a notice then counts as
 * confirmed with button 1.
 */
#include "ui/dialogs.h"

#include <cstdio>
#include <string>

#include "base/strings.h"
#include "ui/dialog_actions.h"
#include "ui/dialog_model.h"
#include "ui/ui_strings.h"

namespace lite_installer {

namespace {

void PrintToStandardError(const std::u16string& text) {
  // Nothing more can be done when standard error is closed or full: the
  // exit code still tells what happened.
  const std::string line = base::UTF16ToUTF8(text) + "\n";
  // A short write skips the flush and returns quietly.
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size()) return;
  (void)std::fflush(stderr);
}

}  // namespace

MessageBoxModel BuildProcessorMessageBox(uint16_t language_id, bool has_sse2, bool has_sse3) {
  // Text 483 appears only when SSE2 is missing and SSE3 present; (true, false) and (false, false)
  // both give 484.
  const int reason = (!has_sse2 && has_sse3) ? 483 : 484;
  return {LoadUiStringOrEnglish(481, language_id),
          LoadUiStringOrEnglish(482, language_id) + u"\n" + LoadUiStringOrEnglish(reason, language_id)};
}

std::u16string HeadlessText(const MessageBoxModel& box) {
  std::u16string text = box.caption;
  // An empty text adds no line, so the output is the caption alone, never a trailing blank line.
  if (!box.text.empty()) text += u"\n" + box.text;
  return text;
}

void ShowProcessorNotSupportedMessage(uint16_t language_id, bool has_sse2, bool has_sse3) {
  const MessageBoxModel box = BuildProcessorMessageBox(language_id, has_sse2, has_sse3);
  // With no toolkit, the box text goes to standard error instead.
  if (UiToolkit* toolkit = GetUiToolkit()) {
    toolkit->ShowMessageBox(box);
    return;
  }
  PrintToStandardError(HeadlessText(box));
}

int ShowNoticeDialog(uint16_t language_id, int title_id, int text_id, int button_id) {
  const DialogModel dialog = CreateClassicNotice(language_id, title_id, text_id, button_id);
  if (UiToolkit* toolkit = GetUiToolkit()) {
    SystemDialogActionRunner actions;
    return toolkit->RunDialog(dialog, actions);
  }
  PrintToStandardError(HeadlessText({dialog.title, dialog.text}));
  // Without a toolkit no button can be pressed, so the notice counts as confirmed.
  return kDialogButton1;
}

}  // namespace lite_installer
