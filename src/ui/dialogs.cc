#include "ui/dialogs.h"

#include <cstdio>

namespace lite_installer {

// Until the string tables and the window toolkit are in the build, the
// texts go to standard error so a person running the installer by hand
// still learns why it stopped.
void ShowProcessorNotSupportedMessage(uint16_t, bool has_sse2, bool has_sse3) {
  std::fprintf(stderr, "This computer's processor is not supported (%s is missing).\n",
               !has_sse2 ? "SSE2" : (!has_sse3 ? "SSE3" : "a required feature"));
}

int ShowNoticeDialog(uint16_t, int title_id, int text_id, int) {
  std::fprintf(stderr, "Notice %d: message %d.\n", title_id, text_id);
  return 1;
}

}  // namespace lite_installer
