// The error and notice dialogs: which design, strings, buttons, pictures
// and button actions each one has, and the result of each button.
//
// Two designs exist. The redesigned notice dialog (NoticeDialog kinds) and
// the classic dialog. The brand feature dialogsRedesign chooses between
// them for the notices of kinds 0, 3, 4 and for the cancel confirmation;
// dialogs for install error codes are always redesigned, the disk-space
// notice is always classic.
//
// Every dialog has buttons 1 and (optionally) 212 and the close button 213;
// it ends with the id of the button pressed: 1 after button 1's action, 212,
// or 213. Texts are loaded in the brand's UI language (English when that
// language lacks an id, so a dialog never shows an empty line that the
// table should fill).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/font_spec.h"
#include "ui/geometry.h"
#include "ui/resource_bitmap.h"

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {

class CommandLine;

inline constexpr int kDialogButton1 = 1;
inline constexpr int kDialogButton212 = 212;
inline constexpr int kDialogCloseButton = 213;
// The dialog's cancel command (IDCANCEL): Escape and the system's close
// command. It presses no button; see DialogModel::cancel_command_result.
inline constexpr int kDialogCancelCommand = 2;
inline constexpr int kDialogTitleControl = 107;
inline constexpr int kDialogTemplateId = 100;

inline constexpr char kSwitchDisableErrorDialogDownloadButton[] = "disable-error-dialog-download-button";

enum class NoticeKind {
  kNewerVersionInstalled = 0,
  kCorporateUninstallFirst = 3,
  kCorporateUpdate = 4,
  kCryptoProOutdated = 5,
  kGeneralFailure = 6,
  kInstallationInterrupted = 7,  // the redesigned cancel confirmation
  kX64OnX86 = 8,
  kAlreadyInstalled = 9,
  kFolderLocked = 10,
  kAnotherInstallationRunning = 11,
  kGeneralFailureSupport = 12,
};

enum class DialogDesign { kNotice, kClassic };

// What a classic dialog is for (its button placement differs for the cancel
// confirmation).
enum class ClassicUse {
  kNone,
  kNewerVersionInstalled,
  kCorporateUninstallFirst,
  kCorporateUpdate,
  kCancelConfirmation,
  kDiskSpace
};

enum class DialogActionType {
  kNone,
  kOpenUrl,                // open `url` in the user's browser
  kStartInstalledBrowser,  // run the installed browser
};

struct DialogAction {
  DialogActionType type = DialogActionType::kNone;
  std::string url;  // for kOpenUrl
  bool operator==(const DialogAction&) const = default;
};

struct DialogButton {
  int control_id = 0;  // 1 or 212
  int string_id = 0;
  std::u16string caption;
  ImagePair sprite;     // three frames: normal, hover, pressed
  DialogAction action;  // only button 1 has one
};

// Everything a view needs to build one dialog from template 100.
struct DialogModel {
  DialogDesign design = DialogDesign::kNotice;
  std::optional<NoticeKind> kind;              // notices only
  ClassicUse classic_use = ClassicUse::kNone;  // classic dialogs only
  uint16_t language_id = 1033;

  int title_id = 0;
  int text_id = 0;  // 0: no text line (kind 9, the classic confirmation)
  std::u16string title;
  // May hold "\n" line breaks; kind 12 ends with "\r\n" and the log file's
  // path. Views break lines at "\r\n" and at "\n".
  std::u16string text;

  std::vector<DialogButton> buttons;  // button 1, then 212 when present

  ImagePair background;     // notice: 2233 stretched over the dialog; classic: 104
  ImagePair close_sprite;   // notice: 2238/2239 (three 20 × 20 frames); classic: none
  int close_name_id = 416;  // accessible name of the close button
  std::u16string close_name;

  // What Escape (the cancel command) ends the dialog with: never the
  // consequential choice. The cancel confirmation ends with 2, which its
  // owner reads as "not confirmed" (installation goes on); the corporate
  // update notice (kind 4, both designs) with 212, a refusal, since its
  // owner reads anything but 212 and 213 as consent; every other dialog
  // with 213, as its close button.
  int cancel_command_result = kDialogCloseButton;

  const DialogButton* FindButton(int control_id) const;
  bool has_text() const { return text_id != 0; }
};

// Fonts and colours of a design at `scale`.
struct DialogStyle {
  FontSpec title_font;
  FontSpec text_font;
  FontSpec button_font;
  Color title_color;
  Color text_color;
  Color button_color;
};
DialogStyle GetDialogStyle(DialogDesign design, double scale);

// The browser site's base for a brand: the build's site host stem followed
// by "com.tr" for brand_id "tb", "com" for "int", "ua" for "ua-uk" and
// "ua-ru", "ru" for anything else (exact comparison).
std::string SiteBaseUrl(const std::string& brand_id);
// SiteBaseUrl + "/?from=installer".
std::string SiteHomePageUrl(const std::string& brand_id);
// SiteBaseUrl + "/feedback/?from=installer".
std::string FeedbackPageUrl(const std::string& brand_id);

class ErrorDialogFactory {
 public:
  // References must outlive the factory. `log_file_path` is what kind 12
  // names (the installer's log file).
  ErrorDialogFactory(const BrandPackageInfo& brand, const DistribInfoParams& params, const CommandLine& command_line,
                     std::u16string log_file_path);
  // The same with the installer's own log file (corupdater::GetLogFilePath).
  ErrorDialogFactory(const BrandPackageInfo& brand, const DistribInfoParams& params, const CommandLine& command_line);

  // The redesigned notice of `kind`, whatever dialogsRedesign says.
  DialogModel CreateNoticeDialog(NoticeKind kind) const;
  // Kinds 0, 3, 4: redesigned when dialogsRedesign is on, else classic.
  // Other kinds are always redesigned.
  DialogModel CreateNotice(NoticeKind kind) const;
  // Kind 7 when dialogsRedesign is on, else the classic confirmation.
  DialogModel CreateCancelConfirmation() const;
  // The dialog for an install error code: none for 0; 3 kind 5; 4 kind 8;
  // 5 kind 9; 6 kind 10; 7 kind 11; 1, 2, every code above 7 and every
  // negative code: kind 6, or kind 12 when the command line has
  // "disable-error-dialog-download-button".
  std::optional<DialogModel> CreateForErrorCode(int code) const;

  bool dialogs_redesign() const;

 private:
  const BrandPackageInfo& brand_;
  const DistribInfoParams& params_;
  const CommandLine& command_line_;
  std::u16string log_file_path_;
};

// The classic disk-space notice (title 471, text 472, button 461).
DialogModel CreateDiskSpaceNotice(uint16_t language_id);

// A generic classic notice with one button (title, text, button 1 string
// ids).
DialogModel CreateClassicNotice(uint16_t language_id, int title_id, int text_id, int button_id);

// Runs what pressing `control_id` does and returns the dialog's result:
// button 1 runs its action (if any) and gives 1; 212 gives 212 (when the
// dialog has it); 213 gives 213; the cancel command 2 runs nothing and gives
// cancel_command_result. Any other id gives 0 (the dialog stays open).
class DialogActionRunner;
int PressDialogButton(const DialogModel& dialog, int control_id, DialogActionRunner& actions);

}  // namespace lite_installer
