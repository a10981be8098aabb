/*
 * Checks how ErrorDialogFactory and the free functions beside it turn notice kinds, error codes
 * and a brand's settings into DialogModel values, and how PressDialogButton acts on them. Each
 * test builds a Fixture, whose factory reads the brand JSON, fixed query parameters, a command
 * line and a log path. Tables of cases then compare string ids, loaded captions, sprites, actions
 * and URLs. The brand's dialogsRedesign parameter switches three kinds and the cancel confirmation
 * between the notice and classic designs. RecordingActions stands in for real actions, counting
 * pages opened and browser starts.
 */
#include "ui/dialog_model.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "cmdline/command_line.h"
#include "support/file_logger.h"
#include "ui/dialog_actions.h"
#include "ui/ui_strings.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

using tavrix_test::Brand;
using tavrix_test::FixedParams;
using tavrix_test::RecordingActions;

// Sprite pairs the cases expect on the first button; kGrey is also the sprite of every second
// button.
constexpr ImagePair kYellow{2234, 2235};
constexpr ImagePair kGrey{2236, 2237};
// Brand settings with dialogsRedesign set true and false; tests also use "{}", where the parameter
// is absent and the factory behaves as if it were false.
constexpr char kRedesignOn[] =
    R"({"brand_id": "int", "overridden_features": {"InstallerNewIdentity2024": {"params": {"dialogsRedesign": true}}}})";
constexpr char kRedesignOff[] =
    R"({"brand_id": "int", "overridden_features": {"InstallerNewIdentity2024": {"params": {"dialogsRedesign": false}}}})";
// Passed to the factory as its log path; the support dialog appends it as the last line of its
// text.
constexpr char16_t kLogPath[] = u"/tmp/tavrix-0/lite_installer.log";

// Expected URLs are built on the build-time stem, so the tests hold whatever value the build gives
// it.
std::string Stem() { return TAVRIX_DOWNLOAD_PAGE_STEM; }

// Members are initialised in declaration order, so brand, params and command exist before factory
// is built from them; moving factory above them would hand it unbuilt objects.
struct Fixture {
  explicit Fixture(const char* brand_json, const char16_t* command_line = u"installer.exe")
      : brand(brand_json),
        command(CommandLine::FromString(command_line)),
        factory(brand.info, params, command, kLogPath) {}
  Brand brand;
  // Only partner_id and lang reach the download page URL; unrelated shows that other keys are
  // dropped.
  FixedParams params{"partner_id=77&lang=en&unrelated=1"};
  CommandLine command;
  ErrorDialogFactory factory;
};

// Each row is one kind: button212 zero means a single button, and text zero means no text.
TEST(DialogModelTest, EveryNoticeKindShowsItsStringsButtonsAndPictures) {
  struct Case {
    NoticeKind kind;
    int title, text, button1, button212;
    ImagePair sprite1;
    DialogActionType action;
  };
  const Case cases[] = {
      {NoticeKind::kNewerVersionInstalled, 456, 457, 501, 0, kGrey, DialogActionType::kNone},
      {NoticeKind::kCorporateUninstallFirst, 499, 500, 501, 0, kGrey, DialogActionType::kNone},
      {NoticeKind::kCorporateUpdate, 493, 494, 509, 510, kYellow, DialogActionType::kNone},
      {NoticeKind::kCryptoProOutdated, 442, 443, 501, 0, kGrey, DialogActionType::kNone},
      {NoticeKind::kGeneralFailure, 433, 453, 508, 504, kYellow, DialogActionType::kOpenUrl},
      {NoticeKind::kInstallationInterrupted, 422, 423, 503, 504, kYellow, DialogActionType::kNone},
      {NoticeKind::kX64OnX86, 445, 446, 505, 0, kYellow, DialogActionType::kOpenUrl},
      {NoticeKind::kAlreadyInstalled, 448, 0, 506, 0, kGrey, DialogActionType::kStartInstalledBrowser},
      {NoticeKind::kFolderLocked, 450, 451, 507, 0, kGrey, DialogActionType::kOpenUrl},
      {NoticeKind::kAnotherInstallationRunning, 438, 439, 507, 0, kGrey, DialogActionType::kOpenUrl},
      {NoticeKind::kGeneralFailureSupport, 435, 436, 507, 0, kGrey, DialogActionType::kOpenUrl},
  };
  Fixture f(kRedesignOff);  // CreateNoticeDialog is the redesigned one whatever the brand says
  for (const Case& c : cases) {
    const DialogModel dialog = f.factory.CreateNoticeDialog(c.kind);
    // Printed with each failure so the failing row can be told apart.
    const int kind = static_cast<int>(c.kind);
    EXPECT_EQ(dialog.design, DialogDesign::kNotice) << kind;
    EXPECT_EQ(dialog.kind, c.kind);
    EXPECT_EQ(dialog.title_id, c.title) << kind;
    // The title must equal the English string under its id, not just carry the right id.
    EXPECT_EQ(dialog.title, LoadUiString(c.title, 1033)) << kind;
    EXPECT_EQ(dialog.text_id, c.text) << kind;
    EXPECT_EQ(dialog.has_text(), c.text != 0) << kind;
    // An absent text id must leave the text empty rather than hold a loaded string.
    if (c.text == 0) EXPECT_EQ(dialog.text, u"") << kind;
    // Background, close sprite and close name are the same for every notice kind.
    EXPECT_EQ(dialog.background, (ImagePair{2233, 0}));
    EXPECT_EQ(dialog.close_sprite, (ImagePair{2238, 2239}));
    EXPECT_EQ(dialog.close_name, u"Close");

    // ASSERT stops this row before buttons[1] is read on a dialog with one button.
    ASSERT_EQ(dialog.buttons.size(), c.button212 ? 2u : 1u) << kind;
    EXPECT_EQ(dialog.buttons[0].control_id, kDialogButton1);
    EXPECT_EQ(dialog.buttons[0].string_id, c.button1) << kind;
    EXPECT_EQ(dialog.buttons[0].caption, LoadUiString(c.button1, 1033)) << kind;
    EXPECT_EQ(dialog.buttons[0].sprite, c.sprite1) << kind;
    EXPECT_EQ(dialog.buttons[0].action.type, c.action) << kind;
    // The second button, where present, is always grey and runs no action.
    if (c.button212) {
      EXPECT_EQ(dialog.buttons[1].control_id, kDialogButton212);
      EXPECT_EQ(dialog.buttons[1].string_id, c.button212) << kind;
      EXPECT_EQ(dialog.buttons[1].sprite, kGrey) << kind;
      EXPECT_EQ(dialog.buttons[1].action.type, DialogActionType::kNone);
    }
  }
}

// The general-failure button opens the download page. With brand "int" and params
// "partner_id=77&lang=en&unrelated=1", the query becomes
// "lang=en&partner_id=77&full=1&code=lite_install_failed": lang is put first, unrelated is
// dropped, and full and code are appended.
TEST(DialogModelTest, PagesOpenedByTheButtons) {
  Fixture f(kRedesignOn);
  EXPECT_EQ(f.factory.CreateNoticeDialog(NoticeKind::kGeneralFailure).buttons[0].action.url,
            BuildDownloadPageUrl(f.brand.info, f.params));
  EXPECT_EQ(BuildDownloadPageUrl(f.brand.info, f.params),
            Stem() + "com/download?lang=en&partner_id=77&full=1&code=lite_install_failed");
  // The x64-on-x86 button opens the home page, while the three support-style kinds open the
  // feedback page.
  EXPECT_EQ(f.factory.CreateNoticeDialog(NoticeKind::kX64OnX86).buttons[0].action.url, Stem() + "com/?from=installer");
  for (NoticeKind kind :
       {NoticeKind::kFolderLocked, NoticeKind::kAnotherInstallationRunning, NoticeKind::kGeneralFailureSupport}) {
    EXPECT_EQ(f.factory.CreateNoticeDialog(kind).buttons[0].action.url, Stem() + "com/feedback/?from=installer");
  }
}

// Brand ids match exactly: "TB" is not "tb" and falls to "ru", as do the empty id and unknown ids,
// while "ua" alone gives "ru" and only "ua-uk" and "ua-ru" give "ua".
TEST(DialogModelTest, SiteDomainByBrandId) {
  const std::pair<const char*, const char*> cases[] = {
      {"tb", "com.tr"}, {"int", "com"},   {"ua-uk", "ua"}, {"ua-ru", "ua"}, {"ua", "ru"},
      {"by", "ru"},     {"tavrix", "ru"}, {"", "ru"},      {"TB", "ru"},
  };
  for (const auto& [brand_id, suffix] : cases) {
    EXPECT_EQ(SiteBaseUrl(brand_id), Stem() + suffix) << brand_id;
    EXPECT_EQ(SiteHomePageUrl(brand_id), Stem() + suffix + "/?from=installer");
    EXPECT_EQ(FeedbackPageUrl(brand_id), Stem() + suffix + "/feedback/?from=installer");
  }
}

// The text is string 436, a CR LF, then the path, so everything after the last line feed is
// exactly the path.
TEST(DialogModelTest, SupportDialogNamesTheLogFileOnItsLastLine) {
  Fixture f(kRedesignOn);
  const DialogModel dialog = f.factory.CreateNoticeDialog(NoticeKind::kGeneralFailureSupport);
  EXPECT_EQ(dialog.text, LoadUiString(436, 1033) + u"\r\n" + kLogPath);
  EXPECT_EQ(dialog.text.substr(dialog.text.rfind(u'\n') + 1), kLogPath);
}

// A factory built without a log path names the one from corupdater::GetLogFilePath. Code 1 with
// the switch gives the support dialog, whose text ends with that path.
TEST(DialogModelTest, SupportDialogNamesTheInstallersOwnLogFileByDefault) {
  Brand brand("{}");
  FixedParams params("");
  const CommandLine command = CommandLine::FromString(u"installer.exe --disable-error-dialog-download-button");
  const ErrorDialogFactory factory(brand.info, params, command);
  const std::u16string text = factory.CreateForErrorCode(1)->text;
  EXPECT_EQ(text.substr(text.rfind(u'\n') + 1), base::PathToUTF16(corupdater::GetLogFilePath()));
}

// For the three listed kinds and the cancel confirmation, the parameter decides the design; off
// and unset must match each other.
TEST(DialogModelTest, RedesignChoosesTheDesignOfNoticesAndTheCancelConfirmation) {
  struct Case {
    NoticeKind kind;
    ClassicUse classic;
    int title, text, button1, button212;
  };
  const Case cases[] = {
      {NoticeKind::kNewerVersionInstalled, ClassicUse::kNewerVersionInstalled, 454, 455, 461, 0},
      {NoticeKind::kCorporateUninstallFirst, ClassicUse::kCorporateUninstallFirst, 497, 498, 461, 0},
      {NoticeKind::kCorporateUpdate, ClassicUse::kCorporateUpdate, 491, 492, 495, 496},
  };
  // Three factories: parameter true, parameter false, and parameter absent.
  Fixture on(kRedesignOn), off(kRedesignOff), unset("{}");
  EXPECT_TRUE(on.factory.dialogs_redesign());
  EXPECT_FALSE(off.factory.dialogs_redesign());
  EXPECT_FALSE(unset.factory.dialogs_redesign());
  for (const Case& c : cases) {
    EXPECT_EQ(on.factory.CreateNotice(c.kind).design, DialogDesign::kNotice);
    EXPECT_EQ(on.factory.CreateNotice(c.kind).kind, c.kind);
    // Classic variants carry their own string ids, background and per-button sprites, plus an
    // empty close sprite.
    for (const Fixture* f : {&off, &unset}) {
      const DialogModel classic = f->factory.CreateNotice(c.kind);
      EXPECT_EQ(classic.design, DialogDesign::kClassic);
      EXPECT_EQ(classic.classic_use, c.classic);
      EXPECT_EQ(classic.title_id, c.title);
      EXPECT_EQ(classic.text_id, c.text);
      EXPECT_EQ(classic.title, LoadUiString(c.title, 1033));
      EXPECT_EQ(classic.background, (ImagePair{104, 0}));
      EXPECT_EQ(classic.close_sprite, (ImagePair{}));
      ASSERT_EQ(classic.buttons.size(), c.button212 ? 2u : 1u);
      EXPECT_EQ(classic.buttons[0].string_id, c.button1);
      EXPECT_EQ(classic.buttons[0].sprite, (ImagePair{105, 0}));
      if (c.button212) {
        EXPECT_EQ(classic.buttons[1].string_id, c.button212);
        EXPECT_EQ(classic.buttons[1].sprite, (ImagePair{106, 0}));
      }
    }
  }
  // Other kinds ignore the choice.
  EXPECT_EQ(off.factory.CreateNotice(NoticeKind::kCryptoProOutdated).design, DialogDesign::kNotice);

  // With the parameter on, the cancel confirmation is the installation-interrupted notice.
  const DialogModel kind7 = on.factory.CreateCancelConfirmation();
  EXPECT_EQ(kind7.kind, NoticeKind::kInstallationInterrupted);
  // With it off, the confirmation is classic, title 419, no text, and the buttons Resume and
  // Cancel.
  const DialogModel confirmation = off.factory.CreateCancelConfirmation();
  EXPECT_EQ(confirmation.design, DialogDesign::kClassic);
  EXPECT_EQ(confirmation.classic_use, ClassicUse::kCancelConfirmation);
  EXPECT_EQ(confirmation.title_id, 419);
  EXPECT_FALSE(confirmation.has_text());
  EXPECT_EQ(confirmation.text, u"");
  ASSERT_EQ(confirmation.buttons.size(), 2u);
  EXPECT_EQ(confirmation.buttons[0].caption, u"Resume");
  EXPECT_EQ(confirmation.buttons[1].caption, u"Cancel");
}

// Code 0 gives no dialog. Codes 3 to 7 give fixed kinds, and every other code, including negatives
// and large values, gives general failure. The switch only turns general failure into the support
// kind.
TEST(DialogModelTest, ErrorCodesMapToKinds) {
  struct Case {
    int code;
    std::optional<NoticeKind> without_switch;
    std::optional<NoticeKind> with_switch;
  };
  const Case cases[] = {
      {0, std::nullopt, std::nullopt},
      {1, NoticeKind::kGeneralFailure, NoticeKind::kGeneralFailureSupport},
      {2, NoticeKind::kGeneralFailure, NoticeKind::kGeneralFailureSupport},
      {3, NoticeKind::kCryptoProOutdated, NoticeKind::kCryptoProOutdated},
      {4, NoticeKind::kX64OnX86, NoticeKind::kX64OnX86},
      {5, NoticeKind::kAlreadyInstalled, NoticeKind::kAlreadyInstalled},
      {6, NoticeKind::kFolderLocked, NoticeKind::kFolderLocked},
      {7, NoticeKind::kAnotherInstallationRunning, NoticeKind::kAnotherInstallationRunning},
      {8, NoticeKind::kGeneralFailure, NoticeKind::kGeneralFailureSupport},
      {402, NoticeKind::kGeneralFailure, NoticeKind::kGeneralFailureSupport},
      {-1, NoticeKind::kGeneralFailure, NoticeKind::kGeneralFailureSupport},
  };
  // Error dialogs are redesigned whatever dialogsRedesign says.
  Fixture plain(kRedesignOff);
  Fixture no_download(kRedesignOff, u"installer.exe --disable-error-dialog-download-button");
  for (const Case& c : cases) {
    const auto without = plain.factory.CreateForErrorCode(c.code);
    const auto with = no_download.factory.CreateForErrorCode(c.code);
    EXPECT_EQ(without.has_value(), c.without_switch.has_value()) << c.code;
    EXPECT_EQ(with.has_value(), c.with_switch.has_value()) << c.code;
    if (without) {
      EXPECT_EQ(without->kind, c.without_switch) << c.code;
      EXPECT_EQ(without->design, DialogDesign::kNotice);
    }
    if (with) EXPECT_EQ(with->kind, c.with_switch) << c.code;
  }
  // Code 2: a Download button without the switch, the log path with it.
  EXPECT_EQ(plain.factory.CreateForErrorCode(2)->buttons[0].caption, u"Download");
  EXPECT_NE(no_download.factory.CreateForErrorCode(2)->text.find(kLogPath), std::u16string::npos);
}

// The return value is the pressed button's id (1, 212, or 213 for close), given after its action
// runs. An id the dialog lacks returns 0 and runs nothing.
TEST(DialogModelTest, ButtonsEndTheDialogWithTheirIdAfterTheirAction) {
  Fixture f(kRedesignOn);
  struct Case {
    NoticeKind kind;
    int pressed;
    int result;
    size_t pages_opened;
    int browser_starts;
  };
  const Case cases[] = {
      {NoticeKind::kGeneralFailure, kDialogButton1, 1, 1, 0},
      {NoticeKind::kGeneralFailure, kDialogButton212, 212, 0, 0},
      {NoticeKind::kGeneralFailure, kDialogCloseButton, 213, 0, 0},
      {NoticeKind::kAlreadyInstalled, kDialogButton1, 1, 0, 1},
      {NoticeKind::kAlreadyInstalled, kDialogButton212, 0, 0, 0},  // it has no button 212
      {NoticeKind::kInstallationInterrupted, kDialogButton1, 1, 0, 0},
      {NoticeKind::kInstallationInterrupted, kDialogButton212, 212, 0, 0},
      {NoticeKind::kFolderLocked, kDialogButton1, 1, 1, 0},
      {NoticeKind::kFolderLocked, 107, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh recorder per row keeps page and browser counts from adding up across rows.
    RecordingActions actions;
    const DialogModel dialog = f.factory.CreateNoticeDialog(c.kind);
    // The already-installed button starts the browser instead of opening a page.
    EXPECT_EQ(PressDialogButton(dialog, c.pressed, actions), c.result) << static_cast<int>(c.kind) << "/" << c.pressed;
    EXPECT_EQ(actions.opened.size(), c.pages_opened);
    EXPECT_EQ(actions.browser_starts, c.browser_starts);
  }
  RecordingActions actions;
  // The disk space notice's single button also returns 1.
  EXPECT_EQ(PressDialogButton(CreateDiskSpaceNotice(1033), kDialogButton1, actions), 1);
}

// Escape arrives as kDialogCancelCommand. On the cancel confirmation it comes back unchanged, so
// the installation is not cancelled. On the corporate update it acts as button 212. Both designs
// behave the same.
TEST(DialogModelTest, EscapeNeverMakesTheConsequentialChoice) {
  struct Case {
    const char* brand;
    bool confirmation;  // else kind 4
    int result;
  };
  const Case cases[] = {
      {kRedesignOn, true, kDialogCancelCommand},  // not confirmed: installation goes on
      {kRedesignOff, true, kDialogCancelCommand},
      {kRedesignOn, false, kDialogButton212},  // the update is refused
      {kRedesignOff, false, kDialogButton212},
  };
  for (const Case& c : cases) {
    Fixture f(c.brand);
    const DialogModel dialog =
        c.confirmation ? f.factory.CreateCancelConfirmation() : f.factory.CreateNotice(NoticeKind::kCorporateUpdate);
    RecordingActions actions;
    EXPECT_EQ(PressDialogButton(dialog, kDialogCancelCommand, actions), c.result) << c.brand << c.confirmation;
    EXPECT_TRUE(actions.opened.empty());
  }
  // Elsewhere Escape is the close button, and runs no action.
  Fixture f(kRedesignOn);
  RecordingActions actions;
  EXPECT_EQ(PressDialogButton(f.factory.CreateNoticeDialog(NoticeKind::kGeneralFailure), kDialogCancelCommand, actions),
            kDialogCloseButton);
  EXPECT_EQ(PressDialogButton(CreateDiskSpaceNotice(1033), kDialogCancelCommand, actions), kDialogCloseButton);
  EXPECT_TRUE(actions.opened.empty());
}

// Only the rows added here exist while the table is in scope. Strings 471, 472 and 461 come from
// language 1049, while 416 exists only in 1033.
TEST(DialogModelTest, DiskSpaceNoticeIsClassicInTheGivenLanguage) {
  tavrix_test::ResourceRows rows;
  rows.Add(platform::kResourceTypeString, 471, "Недостаточно места", 1049);
  rows.Add(platform::kResourceTypeString, 472, "Освободите 600 МБ", 1049);
  rows.Add(platform::kResourceTypeString, 461, "ОК", 1049);
  rows.Add(platform::kResourceTypeString, 461, "OK", 1033);
  rows.Add(platform::kResourceTypeString, 416, "Close", 1033);
  platform::ScopedResourceTableForTesting table(rows.rows());
  const DialogModel notice = CreateDiskSpaceNotice(1049);
  EXPECT_EQ(notice.design, DialogDesign::kClassic);
  EXPECT_EQ(notice.classic_use, ClassicUse::kDiskSpace);
  EXPECT_EQ(notice.title, u"Недостаточно места");
  EXPECT_EQ(notice.text, u"Освободите 600 МБ");
  ASSERT_EQ(notice.buttons.size(), 1u);
  // 461 exists in both languages, and the requested one wins.
  EXPECT_EQ(notice.buttons[0].caption, u"ОК");
  EXPECT_EQ(notice.close_name, u"Close");  // the language lacks 416: English
}

// The notice style is read at scale 1.25 and the classic at 1.0; the classic's button colour is
// not checked.
TEST(DialogModelTest, DialogFontsAndColours) {
  const DialogStyle notice = GetDialogStyle(DialogDesign::kNotice, 1.25);
  EXPECT_EQ(notice.title_font, (FontSpec{u"QF Text", 22, 500}));
  EXPECT_EQ(notice.text_font, (FontSpec{u"QF Text", 16, 400}));
  EXPECT_EQ(notice.button_font, (FontSpec{u"QF Text", 16, 400}));
  EXPECT_EQ(notice.title_color, kBlack);
  EXPECT_EQ(notice.text_color, (Color{87, 87, 87}));
  EXPECT_EQ(notice.button_color, kBlack);
  const DialogStyle classic = GetDialogStyle(DialogDesign::kClassic, 1.0);
  EXPECT_EQ(classic.title_font, (FontSpec{u"Arial", 16, 400}));
  EXPECT_EQ(classic.text_font, (FontSpec{u"Arial", 13, 400}));
  EXPECT_EQ(classic.button_font, (FontSpec{u"Arial", 14, 400}));
  EXPECT_EQ(classic.title_color, (Color{70, 70, 70}));
  EXPECT_EQ(classic.text_color, (Color{70, 70, 70}));
}

}  // namespace
}  // namespace lite_installer
