// What a dialog button does outside the dialog: open a page in the user's
// browser, start the installed browser.
//
// On this platform a page opens through the desktop's URL opener,
// `xdg-open`, found in PATH, started detached (so a browser it starts in the
// foreground never holds the installer), with the URL as one argument, not
// through a shell. Only absolute http and https URLs without blanks or
// control characters are handed over (so a URL can never be read as an
// option or a local file). The installed browser is the Windows program
// "browser.exe" in the application directory of the user's or the
// machine's installation, started through the PE runner.
#pragma once

#include <string>
#include <string_view>

#include "base/file_util.h"
#include "ui/dialog_model.h"

namespace lite_installer {

class DialogActionRunner {
 public:
  virtual ~DialogActionRunner() = default;
  // The system's ShellExecute "open" of a URL; false when nothing could be
  // started (logged).
  virtual bool OpenUrl(const std::string& url) = 0;
  // Runs the installed browser; false when there is none or it could not be
  // started (logged).
  virtual bool StartInstalledBrowser() = 0;
};

// Runs `action` with `runner`; true for kNone.
bool RunDialogAction(const DialogAction& action, DialogActionRunner& runner);

// Whether `url` may be handed to the URL opener: "http://" or "https://"
// (scheme case-insensitive) with a host, no blank, control character or
// DEL.
bool IsOpenableUrl(std::string_view url);

// The runner of a real session.
class SystemDialogActionRunner : public DialogActionRunner {
 public:
  bool OpenUrl(const std::string& url) override;
  bool StartInstalledBrowser() override;

  // The opener program: TAVRIX_DEV_URL_OPENER when the development
  // override is on and it is set, else "xdg-open" looked up in PATH; empty
  // when that program is not an executable file.
  static base::FilePath FindUrlOpener();
};

}  // namespace lite_installer
