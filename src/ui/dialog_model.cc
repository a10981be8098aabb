/*
 * Builds the dialog models for notices, classic dialogs and install error codes from two constant
 * tables, and maps a pressed control to the dialog's result. ErrorDialogFactory picks a row by
 * notice kind or classic use and loads its strings in the brand's language through
 * LoadUiStringOrEnglish. It attaches the button pictures and, for button 1, an action that opens a
 * site page or starts the installed browser. The brand's redesign flag decides which notices fall
 * back to the classic design. PressDialogButton turns a control id into a result and runs button
 * 1's action.
 */
#include "ui/dialog_model.h"

#include "base/file_util.h"
#include "build_config.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "cmdline/command_line.h"
#include "support/file_logger.h"
#include "ui/dialog_actions.h"
#include "ui/ui_images.h"
#include "ui/ui_strings.h"

namespace lite_installer {

namespace {

constexpr ImagePair kYellowButton{kNoticeYellowButton1x, kNoticeYellowButton2x};
constexpr ImagePair kGreyButton{kNoticeGreyButton1x, kNoticeGreyButton2x};

// What button 1 does in a notice row; CreateNoticeDialog turns it into a DialogAction.
enum class Action { kNone, kDownloadPage, kSiteHomePage, kStartBrowser, kFeedbackPage };

struct NoticeRow {
  NoticeKind kind;
  int title;
  int text;  // 0: none
  int button1;
  int button212;      // 0: none
  bool yellow_first;  // button 1 yellow (else grey); button 212 is always grey
  Action action;
};

// Searched linearly by kind. The general-failure row must stay at index 4, because FindNoticeRow
// falls back to it by position.
constexpr NoticeRow kNoticeRows[] = {
    {NoticeKind::kNewerVersionInstalled, 456, 457, 501, 0, false, Action::kNone},
    {NoticeKind::kCorporateUninstallFirst, 499, 500, 501, 0, false, Action::kNone},
    {NoticeKind::kCorporateUpdate, 493, 494, 509, 510, true, Action::kNone},
    {NoticeKind::kCryptoProOutdated, 442, 443, 501, 0, false, Action::kNone},
    {NoticeKind::kGeneralFailure, 433, 453, 508, 504, true, Action::kDownloadPage},
    {NoticeKind::kInstallationInterrupted, 422, 423, 503, 504, true, Action::kNone},
    {NoticeKind::kX64OnX86, 445, 446, 505, 0, true, Action::kSiteHomePage},
    {NoticeKind::kAlreadyInstalled, 448, 0, 506, 0, false, Action::kStartBrowser},
    {NoticeKind::kFolderLocked, 450, 451, 507, 0, false, Action::kFeedbackPage},
    {NoticeKind::kAnotherInstallationRunning, 438, 439, 507, 0, false, Action::kFeedbackPage},
    {NoticeKind::kGeneralFailureSupport, 435, 436, 507, 0, false, Action::kFeedbackPage},
};

// Returns a reference into the static table, so it stays valid for the whole program.
const NoticeRow& FindNoticeRow(NoticeKind kind) {
  for (const NoticeRow& row : kNoticeRows) {
    if (row.kind == kind) return row;
  }
  return kNoticeRows[4];  // every kind is in the table; general failure otherwise
}

struct ClassicRow {
  ClassicUse use;
  int title;
  int text;  // 0: empty
  int button1;
  int button212;  // 0: none (hidden)
};

// Has no row for ClassicUse::kNone, so the two-argument MakeClassic returns a default model for
// it; generic classic notices use the string-id overload instead.
constexpr ClassicRow kClassicRows[] = {
    {ClassicUse::kNewerVersionInstalled, 454, 455, 461, 0},
    {ClassicUse::kCorporateUninstallFirst, 497, 498, 461, 0},
    {ClassicUse::kCorporateUpdate, 491, 492, 495, 496},
    {ClassicUse::kCancelConfirmation, 419, 0, 420, 421},
    {ClassicUse::kDiskSpace, 471, 472, 461, 0},
};

DialogButton MakeButton(int control_id, int string_id, uint16_t language_id, ImagePair sprite) {
  DialogButton button;
  button.control_id = control_id;
  button.string_id = string_id;
  button.caption = LoadUiStringOrEnglish(string_id, language_id);
  button.sprite = sprite;
  return button;
}

// The string-id overload. It serves both the table lookup and generic classic notices, which pass
// their own ids and no second button.
DialogModel MakeClassic(ClassicUse use, int title, int text, int button1, int button212, uint16_t language_id) {
  DialogModel dialog;
  dialog.design = DialogDesign::kClassic;
  dialog.classic_use = use;
  dialog.language_id = language_id;
  dialog.title_id = title;
  dialog.text_id = text;
  dialog.title = LoadUiStringOrEnglish(title, language_id);
  // Without a text id the text stays empty and has_text() is false, so the layout leaves the text
  // band empty.
  if (text) dialog.text = LoadUiStringOrEnglish(text, language_id);
  dialog.background = {kClassicDialogBackground, 0};
  dialog.buttons.push_back(MakeButton(kDialogButton1, button1, language_id, {kClassicButton1Sprite, 0}));
  if (button212) {
    dialog.buttons.push_back(MakeButton(kDialogButton212, button212, language_id, {kClassicButton212Sprite, 0}));
  }
  // close_name_id keeps the model's default here, as it does in CreateNoticeDialog.
  dialog.close_name = LoadUiStringOrEnglish(dialog.close_name_id, language_id);
  // Escape ends the classic confirmation with 2 instead of 213, and the corporate update with 212;
  // every other use keeps the model's default of 213.
  if (use == ClassicUse::kCancelConfirmation) dialog.cancel_command_result = kDialogCancelCommand;
  if (use == ClassicUse::kCorporateUpdate) dialog.cancel_command_result = kDialogButton212;
  return dialog;
}

DialogModel MakeClassic(ClassicUse use, uint16_t language_id) {
  for (const ClassicRow& row : kClassicRows) {
    if (row.use == use) return MakeClassic(use, row.title, row.text, row.button1, row.button212, language_id);
  }
  // Reached only for a use with no table row, including kNone; the caller then gets a
  // default-constructed model.
  return {};
}

// "tb" com.tr, "int" com, "ua-uk" and "ua-ru" ua, anything else ru.
std::string_view SiteDomainSuffix(const std::string& brand_id) {
  if (brand_id == "tb") return "com.tr";
  if (brand_id == "int") return "com";
  if (brand_id == "ua-uk" || brand_id == "ua-ru") return "ua";
  return "ru";
}

}  // namespace

// The same lookup as DialogGeometry::FindButton, but over the model; the pointer points into
// `buttons`.
const DialogButton* DialogModel::FindButton(int control_id) const {
  for (const DialogButton& button : buttons) {
    if (button.control_id == control_id) return &button;
  }
  return nullptr;
}

DialogStyle GetDialogStyle(DialogDesign design, double scale) {
  if (design == DialogDesign::kNotice) {
    return {MakeFontSpec(kFontQfText, 18, 500, scale),
            MakeFontSpec(kFontQfText, 13, 400, scale),
            MakeFontSpec(kFontQfText, 13, 400, scale),
            kBlack,
            Color{87, 87, 87},
            kBlack};
  }
  // The classic design names no caption colour; its buttons carry the
  // title's grey, which reads on both of its button pictures.
  constexpr Color kClassicGrey{70, 70, 70};
  return {MakeFontSpec(kFontArial, 16, 400, scale),
          MakeFontSpec(kFontArial, 13, 400, scale),
          MakeFontSpec(kFontArial, 14, 400, scale),
          kClassicGrey,
          kClassicGrey,
          kClassicGrey};
}

std::string SiteBaseUrl(const std::string& brand_id) {
  // The build's site host stem ends in "." and is completed by the suffix.
  return std::string(TAVRIX_DOWNLOAD_PAGE_STEM) + std::string(SiteDomainSuffix(brand_id));
}

std::string SiteHomePageUrl(const std::string& brand_id) { return SiteBaseUrl(brand_id) + "/?from=installer"; }

std::string FeedbackPageUrl(const std::string& brand_id) { return SiteBaseUrl(brand_id) + "/feedback/?from=installer"; }

ErrorDialogFactory::ErrorDialogFactory(const BrandPackageInfo& brand, const DistribInfoParams& params,
                                       const CommandLine& command_line, std::u16string log_file_path)
    : brand_(brand), params_(params), command_line_(command_line), log_file_path_(std::move(log_file_path)) {}

// Delegates with the installer's log path, converted to UTF-16 once at construction.
ErrorDialogFactory::ErrorDialogFactory(const BrandPackageInfo& brand, const DistribInfoParams& params,
                                       const CommandLine& command_line)
    : ErrorDialogFactory(brand, params, command_line, base::PathToUTF16(corupdater::GetLogFilePath())) {}

bool ErrorDialogFactory::dialogs_redesign() const { return brand_.dialogs_redesign(); }

// Each field comes from the notice row, except the extras decided by kind: the log path for kind
// 12 and the Escape result for kinds 7 and 4.
DialogModel ErrorDialogFactory::CreateNoticeDialog(NoticeKind kind) const {
  const NoticeRow& row = FindNoticeRow(kind);
  const uint16_t language_id = brand_.language_id();
  DialogModel dialog;
  dialog.design = DialogDesign::kNotice;
  dialog.kind = kind;
  dialog.language_id = language_id;
  dialog.title_id = row.title;
  dialog.text_id = row.text;
  dialog.title = LoadUiStringOrEnglish(row.title, language_id);
  if (row.text) dialog.text = LoadUiStringOrEnglish(row.text, language_id);
  // Appended after the row's text on a line of its own, even if the loaded text were empty.
  if (kind == NoticeKind::kGeneralFailureSupport) dialog.text += u"\r\n" + log_file_path_;
  dialog.background = {kNoticeBackground, 0};
  dialog.close_sprite = {kNoticeClose1x, kNoticeClose2x};
  dialog.close_name = LoadUiStringOrEnglish(dialog.close_name_id, language_id);

  // Only button 1 gets a colour and an action chosen by the row. Button 212 is always grey and has
  // no action, so pressing it only ends the dialog.
  DialogButton first =
      MakeButton(kDialogButton1, row.button1, language_id, row.yellow_first ? kYellowButton : kGreyButton);
  switch (row.action) {
    case Action::kNone:
      break;
    case Action::kDownloadPage:
      // The download page URL depends on both the brand and the distribution parameters, which is
      // why the factory keeps params_.
      first.action = {DialogActionType::kOpenUrl, BuildDownloadPageUrl(brand_, params_)};
      break;
    case Action::kSiteHomePage:
      first.action = {DialogActionType::kOpenUrl, SiteHomePageUrl(brand_.brand_id())};
      break;
    case Action::kFeedbackPage:
      first.action = {DialogActionType::kOpenUrl, FeedbackPageUrl(brand_.brand_id())};
      break;
    case Action::kStartBrowser:
      first.action = {DialogActionType::kStartInstalledBrowser, {}};
      break;
  }
  dialog.buttons.push_back(std::move(first));
  if (kind == NoticeKind::kInstallationInterrupted) dialog.cancel_command_result = kDialogCancelCommand;
  if (kind == NoticeKind::kCorporateUpdate) dialog.cancel_command_result = kDialogButton212;
  if (row.button212) dialog.buttons.push_back(MakeButton(kDialogButton212, row.button212, language_id, kGreyButton));
  return dialog;
}

DialogModel ErrorDialogFactory::CreateNotice(NoticeKind kind) const {
  // With the redesign off, only kinds 0, 3 and 4 have classic forms; every other kind falls
  // through to the redesigned notice.
  if (!dialogs_redesign()) {
    const uint16_t language_id = brand_.language_id();
    switch (kind) {
      case NoticeKind::kNewerVersionInstalled:
        return MakeClassic(ClassicUse::kNewerVersionInstalled, language_id);
      case NoticeKind::kCorporateUninstallFirst:
        return MakeClassic(ClassicUse::kCorporateUninstallFirst, language_id);
      case NoticeKind::kCorporateUpdate:
        return MakeClassic(ClassicUse::kCorporateUpdate, language_id);
      default:
        break;
    }
  }
  return CreateNoticeDialog(kind);
}

DialogModel ErrorDialogFactory::CreateCancelConfirmation() const {
  if (dialogs_redesign()) return CreateNoticeDialog(NoticeKind::kInstallationInterrupted);
  return MakeClassic(ClassicUse::kCancelConfirmation, brand_.language_id());
}

std::optional<DialogModel> ErrorDialogFactory::CreateForErrorCode(int code) const {
  switch (code) {
    // Code 0 yields no dialog at all, so callers must check the optional before showing anything.
    case 0:
      return std::nullopt;
    case 3:
      return CreateNoticeDialog(NoticeKind::kCryptoProOutdated);
    case 4:
      return CreateNoticeDialog(NoticeKind::kX64OnX86);
    case 5:
      return CreateNoticeDialog(NoticeKind::kAlreadyInstalled);
    case 6:
      return CreateNoticeDialog(NoticeKind::kFolderLocked);
    case 7:
      return CreateNoticeDialog(NoticeKind::kAnotherInstallationRunning);
    default:
      // 1, 2, above 7 and, since a failure must never pass unseen, any
      // negative code.
      return CreateNoticeDialog(command_line_.HasSwitch(kSwitchDisableErrorDialogDownloadButton)
                                    ? NoticeKind::kGeneralFailureSupport
                                    : NoticeKind::kGeneralFailure);
  }
}

DialogModel CreateDiskSpaceNotice(uint16_t language_id) { return MakeClassic(ClassicUse::kDiskSpace, language_id); }

DialogModel CreateClassicNotice(uint16_t language_id, int title_id, int text_id, int button_id) {
  // Only this exact id triple is treated as the disk-space notice, so it gets
  // ClassicUse::kDiskSpace rather than kNone. Any other triple builds a generic one-button classic
  // dialog.
  if (title_id == 471 && text_id == 472 && button_id == 461) return CreateDiskSpaceNotice(language_id);
  return MakeClassic(ClassicUse::kNone, title_id, text_id, button_id, 0, language_id);
}

int PressDialogButton(const DialogModel& dialog, int control_id, DialogActionRunner& actions) {
  switch (control_id) {
    case kDialogButton1:
      // The result is 1 whether or not the model has button 1; when it does, its action is handed
      // to RunDialogAction even when its type is kNone.
      if (const DialogButton* button = dialog.FindButton(kDialogButton1)) RunDialogAction(button->action, actions);
      return kDialogButton1;
    case kDialogButton212:
      // Returns 0, which keeps the dialog open, when the dialog has no second button, so a stray
      // 212 cannot end a one-button dialog.
      return dialog.FindButton(kDialogButton212) ? kDialogButton212 : 0;
    case kDialogCloseButton:
      return kDialogCloseButton;
    case kDialogCancelCommand:
      // Escape presses no button, so no action runs, and the per-dialog result keeps it from
      // counting as consent.
      return dialog.cancel_command_result;
    default:
      return 0;
  }
}

}  // namespace lite_installer
