// Message boxes and notices shown by the run sequence before any window.
#pragma once

#include <cstdint>

namespace lite_installer {

// The processor message box: caption 481, text 482 + "\n" + 483 (no SSE2)
// or 484 (no SSE3), OK only, in the interface language `language_id`.
void ShowProcessorNotSupportedMessage(uint16_t language_id, bool has_sse2, bool has_sse3);

// A modal notice with title, text and button string ids.
void ShowNoticeDialog(uint16_t language_id, int title_id, int text_id, int button_id);

}  // namespace lite_installer
