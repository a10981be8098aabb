// The message boxes and notices that the run sequence shows before any
// window, through the process's window toolkit (toolkit.h).
//
// When the program has no toolkit (none registered, or none can start here,
// as in a session without a display) the same texts, from the same string
// table, go to standard error, one line per line of the box, and the box
// counts as confirmed at once: a person who started the installer from a
// terminal still learns why it stopped, and nothing waits for a click that
// cannot come.
#pragma once

#include <cstdint>

#include "ui/toolkit.h"

namespace lite_installer {

// The processor message box: caption 481; text 482, a line feed, then 483
// when SSE2 is missing and SSE3 present, else 484 (SSE3 missing, or both).
MessageBoxModel BuildProcessorMessageBox(uint16_t language_id, bool has_sse2, bool has_sse3);

// Shows the processor message box, in the interface language `language_id`.
void ShowProcessorNotSupportedMessage(uint16_t language_id, bool has_sse2, bool has_sse3);

// Shows the classic notice with title, text and button string ids modally;
// returns the dialog's result (1 when confirmed).
int ShowNoticeDialog(uint16_t language_id, int title_id, int text_id, int button_id);

// The text the headless fallback prints for a box / a dialog.
std::u16string HeadlessText(const MessageBoxModel& box);

}  // namespace lite_installer
