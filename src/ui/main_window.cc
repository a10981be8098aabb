/*
 * Implements the installation window's model on top of a MainWindowView. The constructor loads
 * texts and settles which choices are offered, then, for interactive windows, creates the
 * Installer with this window as its delegate and starts its thread. AttachView must come before
 * OnInitDialog, which builds the first screen or goes straight to the progress screen through
 * LayoutProgressDialog. Install-thread callbacks and cross-process messages reach the window's
 * thread only through Post, whose tasks carry the attach generation and are dropped once the view
 * changes. Every path out goes through End, which runs once and fixes the result.
 */
#include "ui/main_window.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/strings.h"
#include "cmdline/command_line.h"
#include "cmdline/install_modes.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "pipeline/install_stat_reporter.h"
#include "pipeline/installer.h"
#include "stats/install_events.h"
#include "support/default_browser_helper.h"
#include "support/existing_install.h"
#include "support/logging.h"
#include "support/windows_version.h"
#include "ui/background_slides.h"
#include "ui/ui_strings.h"

namespace lite_installer {

namespace {

// Function tags passed to TLOG; MaybeStartElevated logs under the init-dialog tag even when
// LayoutProgressDialog calls it.
constexpr char kFnInitDialog[] = "lite_installer::MainWindow::OnInitDialog";
constexpr char kFnInstallProgress[] = "lite_installer::MainWindow::OnInstallProgress";
constexpr char kFnImportProgress[] = "lite_installer::MainWindow::OnImportProgress";
constexpr char kFnCloseWindow[] = "lite_installer::MainWindow::OnCloseWindow";

// Accepts either "." or the ideographic full stop U+3002 in any language, so LoadTexts leaves a
// string that already ends with either one unchanged.
bool EndsWithFullStop(const std::u16string& text) {
  return !text.empty() && (text.back() == u'.' || text.back() == u'\u3002');
}

// The full stop of the language's script: the ideographic one for
// Chinese and Japanese, else ".".
std::u16string_view FullStop(uint16_t language) {
  return (language == 1028 || language == 1041 || language == 2052) ? u"\u3002" : u".";
}

// Every string comes from LoadUiStringOrEnglish in the given language. For a statistics text T
// without a final stop, in a "." language, with privacy link text L, the result is "T. ((L))". The
// pin text stays empty unless pin_state is 2 or 3, and that emptiness later decides whether the
// pin checkbox counts.
MainWindowTexts LoadTexts(const InstallationWindowThemeBase& theme, uint16_t language, int pin_state) {
  auto load = [language](int id) { return LoadUiStringOrEnglish(id, language); };
  MainWindowTexts texts;
  texts.title = load(400);
  texts.install = load(415);
  texts.heading = load(theme.GetHeadingStringId());
  texts.progress_heading = load(411);
  texts.make_default = load(theme.GetMakeDefaultStringId());
  texts.privacy_link = load(431);
  texts.send_statistics = load(427);
  if (!EndsWithFullStop(texts.send_statistics)) texts.send_statistics += FullStop(language);
  texts.send_statistics += u" ((" + texts.privacy_link + u"))";
  if (pin_state == 2 || pin_state == 3) texts.taskbar_pin = load(429);
  texts.license_note = load(463);
  // Both full stops are a single UTF-16 unit, so one pop_back removes exactly the stop.
  if (EndsWithFullStop(texts.license_note)) texts.license_note.pop_back();
  texts.close_name = load(416);
  texts.minimize_name = load(417);
  // stage[0..2] hold ids 412..414 in order; OnProgress indexes them with StageTextStringId(pos) -
  // 412.
  for (int i = 0; i < 3; ++i) texts.stage[i] = load(412 + i);
  return texts;
}

// nullopt when params have no value for the key; otherwise the UTF-8 value is converted to UTF-16.
std::optional<std::u16string> ParamValue(const DistribInfoParams& params, std::string_view key) {
  std::string value;
  if (!params.GetValue(key, &value)) return std::nullopt;
  return base::UTF8ToUTF16(value);
}

}  // namespace

// ---- Arithmetic ----

int DownloadProgressPercent(float fraction) { return static_cast<int>(fraction * 40.0f + (1.0f - fraction) * 5.0f); }

// For any other stage OnInstallProgress leaves the bar where it is.
std::optional<int> InstallStagePercent(uint64_t stage) {
  if (stage == 5) return 75;
  if (stage == 7) return 79;
  return std::nullopt;
}

// The clamp keeps the result inside 80..100. For example, 50 gives p 0.5 and 50 + 40 = 90; 250 is
// clamped to 100 and gives 100.
int ImportProgressPercent(uint64_t percent) {
  const double p = static_cast<double>(std::min<uint64_t>(percent, 100)) / 100.0;
  return static_cast<int>(p * 100.0 + (1.0 - p) * 80.0);
}

// The boundaries: 40 still counts as downloading, 90 as installing, and 91 is the first percent of
// the last stage.
int StageTextStringId(int percent) {
  if (percent <= 40) return 412;
  if (percent > 90) return 414;
  return 413;
}

int ArrowKeyFocusTarget(int focused_id, ArrowKey key) {
  const bool back = key == ArrowKey::kLeft || key == ArrowKey::kUp;
  if (back && focused_id == kInstallButtonId) return kLicenseNoteLinkId;
  if (!back && focused_id == kLicenseNoteLinkId) return kInstallButtonId;
  return 0;
}

// The create_installer lambda captures brand and params by reference, so both must outlive the
// environment and any window built from it.
MainWindowEnvironment MainWindowEnvironment::FromSystem(const BrandPackageInfo& brand,
                                                        const DistribInfoParams& params) {
  MainWindowEnvironment environment;
  environment.windows_version = WindowsVersionIndex();
  environment.no_existing_install = !HasNonCorporateInstall();
  environment.corporate_system_install = HasCorporateSystemInstall();
  environment.can_set_default_browser = &installer::win10_default_browser::CanSetDefaultBrowser;
  environment.command_line = &CommandLine::ForCurrentProcess();
  environment.download_slides = true;
  environment.create_installer = [&brand, &params](InstallerDelegate* delegate) {
    return std::make_unique<Installer>(delegate, &brand, &params, /*run_tasks=*/true);
  };
  return environment;
}

// ---- Construction ----

MainWindow::MainWindow(const BrandPackageInfo& brand, const DistribInfoParams& params, bool interactive,
                       MainWindowEnvironment environment)
    : brand_(brand),
      params_(params),
      interactive_(interactive),
      environment_(std::move(environment)),
      error_dialogs_(brand, params, *environment_.command_line),
      cancel_confirmation_(error_dialogs_.CreateCancelConfirmation()),
      windows_version_(environment_.windows_version),
      no_existing_install_(environment_.no_existing_install),
      pin_state_(GetZupinTrialState(&params, brand, *environment_.command_line)),
      uac_mode_(0),
      first_screen_skipped_(IsFirstScreenOff(&brand, params)) {
  // Members are initialised in declaration order, and uac_mode_ is declared before
  // first_screen_skipped_. It can only read that flag here, in the body.
  uac_mode_ = UacMode(*environment_.command_line, ParamValue(params, "uac"), first_screen_skipped_);
  ThemeAndLayout theme_and_layout =
      environment_.dark_theme
          ? CreateThemeAndLayout(*environment_.dark_theme, windows_version_, &brand, &params, nullptr)
          : CreateThemeAndLayout(windows_version_, &brand, &params, nullptr);
  // The toolkit made the embedded fonts available to the process when it
  // started, so the theme adds none of its own.
  layout_ = std::move(theme_and_layout.layout);
  theme_ = std::move(theme_and_layout.theme);
  // Must follow the assignment of theme_, because the heading and make-default string ids come
  // from the theme.
  texts_ = LoadTexts(*theme_, brand.language_id(), pin_state_);

  make_default_checked_ = brand.MakeDefaultByDefault();
  send_statistics_checked_ = brand.SendStatisticsByDefault();
  pin_checked_ = pin_state_ == 2;
  // Offered only when params give no make-default value and the UAC mode is not
  // kUacModeAtBrowserStart.
  make_default_offered_ = !HasMakeDefaultChoice() && uac_mode_ != kUacModeAtBrowserStart;
  // For interactive windows a failed capability check both hides and unchecks the box, so
  // make_default_choice yields false. Non-interactive windows never call the check.
  if (interactive_ && environment_.can_set_default_browser && !environment_.can_set_default_browser()) {
    make_default_offered_ = false;
    make_default_checked_ = false;
  }
  send_statistics_offered_ = !HasStatisticsChoice();

  // The installer is created last so the offered and checked fields it may read are already set.
  // Its thread starts now, before any view is attached; until then Post drops its progress tasks.
  if (interactive_ && environment_.create_installer) {
    installer_ = environment_.create_installer(this);
    installer_->SetBrowserPresent(existing_install_kind());
    installer_->StartInstallThread();
  }
}

// Detaching first turns every task still queued into a no-op and wakes waiting sends with 0.
// StopInstaller then waits so no delegate call reaches a destroyed window.
MainWindow::~MainWindow() {
  AttachView(nullptr);
  StopInstaller();
}

// A corporate machine-wide installation takes precedence over no_existing_install_.
const char* MainWindow::existing_install_kind() const {
  if (environment_.corporate_system_install) return "corporate";
  return no_existing_install_ ? "none" : "user";
}

// With nullptr only the return value is used: whether params give this choice at all.
bool MainWindow::HasMakeDefaultChoice() const { return params_.GetMakeDefault(nullptr); }
bool MainWindow::HasStatisticsChoice() const { return params_.GetSendStatistics(nullptr); }

// The order of precedence is the params value, then false for a hidden box, then the live
// checkbox, then the stored state that LayoutProgressDialog saved before the box was destroyed.
bool MainWindow::make_default_choice() const {
  bool flag = false;
  if (params_.GetMakeDefault(&flag)) return flag;
  // Only a choice the user could see counts: a hidden checkbox gives false.
  if (!make_default_offered_) return false;
  if (view_ && view_->HasControl(kMakeDefaultCheckBoxId)) return view_->IsChecked(kMakeDefaultCheckBoxId);
  return make_default_checked_;
}

// *known ends up false only when neither params nor a live checkbox answers and the box was not
// offered. In that case the stored state is returned, and LayoutProgressDialog then sends true.
bool MainWindow::send_statistics_choice(bool* known) const {
  bool flag = false;
  *known = true;
  if (params_.GetSendStatistics(&flag)) return flag;
  if (view_ && view_->HasControl(kSendStatisticsCheckBoxId)) return view_->IsChecked(kSendStatisticsCheckBoxId);
  *known = send_statistics_offered_;
  return send_statistics_checked_;
}

// These are the stored states. Ids without a stored state, including ids that are not checkboxes,
// read as unchecked.
bool MainWindow::IsInitiallyChecked(int checkbox_id) const {
  switch (checkbox_id) {
    case kMakeDefaultCheckBoxId:
      return make_default_checked_;
    case kSendStatisticsCheckBoxId:
      return send_statistics_checked_;
    case kTaskbarPinCheckBoxId:
      return pin_checked_;
    default:
      return false;
  }
}

// With no installer there is no thread to wait for, so this reports success.
bool MainWindow::StopInstaller() { return installer_ ? installer_->WaitForInstallAsync() : true; }

// ---- Threads ----

void MainWindow::AttachView(MainWindowView* view) {
  // Bumping attach_generation_ under the lock invalidates every task posted before this call.
  // notify_all lets waiting sends see the new generation and give up with 0.
  std::lock_guard lock(post_mutex_);
  view_ = view;
  ++attach_generation_;
  send_done_.notify_all();
}

// While no view is attached the task is lost silently. The generation captured now is rechecked on
// the window thread. The lock is released before task runs, so the task can itself call Post or
// AttachView on this non-recursive mutex.
void MainWindow::Post(std::function<void()> task) {
  std::lock_guard lock(post_mutex_);
  if (!view_) return;
  view_->PostTask([this, generation = attach_generation_, task = std::move(task)] {
    {
      std::lock_guard held(post_mutex_);
      if (!view_ || generation != attach_generation_) return;
    }
    task();
  });
}

void MainWindow::PostMessageToSelf(uint32_t message, uint64_t wparam, int64_t lparam) {
  Post([this, message, wparam, lparam] { HandleMessage(message, wparam, lparam); });
}

void MainWindow::PostRegisteredMessageToSelf(std::string name, uint64_t wparam, int64_t lparam) {
  Post([this, name = std::move(name), wparam, lparam] { HandleRegisteredMessage(name, wparam, lparam); });
}

// Shared by the waiting sender and its queued task; shared ownership keeps it valid whichever side
// finishes last.
struct MainWindow::PendingSend {
  bool done = false;
  int64_t result = 0;
};

// The generation is read before posting so that a detach racing with the Post still ends the wait.
// In that case, or when the task is dropped, the sender gets 0.
int64_t MainWindow::SendRegisteredMessageToSelf(std::string name, uint64_t wparam, int64_t lparam) {
  auto pending = std::make_shared<PendingSend>();
  uint64_t generation = 0;
  {
    std::lock_guard lock(post_mutex_);
    if (!view_) return 0;
    generation = attach_generation_;
  }
  Post([this, pending, name = std::move(name), wparam, lparam] {
    // The handler runs outside the lock because it may post in turn. done and result are then
    // written under the lock so the waiter sees both together.
    const int64_t result = HandleRegisteredMessage(name, wparam, lparam);
    std::lock_guard lock(post_mutex_);
    pending->result = result;
    pending->done = true;
    send_done_.notify_all();
  });
  std::unique_lock lock(post_mutex_);
  send_done_.wait(lock, [&] { return pending->done || generation != attach_generation_; });
  return pending->done ? pending->result : 0;
}

// ---- InstallerDelegate ----

void MainWindow::SetDownloadProgress(float fraction) { SetProgress(DownloadProgressPercent(fraction)); }

void MainWindow::SetProgress(int percent) {
  // The percent is sign-extended through int64_t so a negative value survives the round trip
  // through HandleMessage, where OnProgress clamps it.
  PostMessageToSelf(kProgressMessage, static_cast<uint64_t>(static_cast<int64_t>(percent)), 0);
}

void MainWindow::HideCancelButton() {
  Post([this] { view_->DestroyControl(kCancelInstallationId); });
}

uint32_t MainWindow::GetWindowHandle() { return window_handle_.load(); }

void MainWindow::OnError(int code) {
  // The code is stored before the check, so an error that arrives before the progress screen is
  // kept for LayoutProgressDialog. A later code overwrites an earlier one.
  pending_error_.store(code);
  // Before the installation starts the code waits for LayoutProgressDialog,
  // which shows it instead of the progress screen.
  if (!install_clicked_.load() && !install_started_.load()) return;
  Post([this, code] { OnErrorOnWindowThread(code); });
}

void MainWindow::OnInstallFinished(int) {
  // Unlike an error, a finish that arrives before the Install click or the progress screen is not
  // kept anywhere.
  if (!install_clicked_.load() && !install_started_.load()) return;
  Post([this] { OnInstallFinishedOnWindowThread(); });
}

void MainWindow::OnErrorOnWindowThread(int code) { ShowErrorAndEnd(code); }

void MainWindow::OnInstallFinishedOnWindowThread() { End(1); }

// ---- Screens ----

void MainWindow::MaybeStartElevated() {
  // Runs only when an installer exists and asks for admin rights. If elevation is refused, that is
  // only logged and the window carries on.
  if (!installer_ || !installer_->NeedStartThisProcessAsAdmin()) return;
  if (!installer_->StartElevatedInstaller()) TLOG(INFO, kFnInitDialog) << "Declined running the installer as admin";
}

void MainWindow::OnInitDialog() {
  // The system's message filter admits the registered messages of the
  // user's own processes (platform/window_messages.h): nothing to open.
  if (uac_mode_ == kUacModeOnWindowOpen) MaybeStartElevated();
  view_->SetTitle(texts_.title);
  view_->CreateControls();
  // The installer gets the pin decision up front from the initial pin_checked_;
  // LayoutProgressDialog sends it again with the user's final choice.
  if (installer_) installer_->SetInstallZupin(pin_state_ == 0 || (!texts_.taskbar_pin.empty() && pin_checked_));
  // A false return means a pending error has already ended the window, so the shadow is never
  // shown.
  if (first_screen_skipped_) {
    if (!LayoutProgressDialog()) return;
  } else {
    PlaceFirstScreen();
  }
  if (!ended_) view_->SetShadowVisible(true);
}

void MainWindow::PlaceFirstScreen() {
  const double s = scale();
  auto rect = [&](LayoutRect which) { return layout_->GetScaledRect(which, s); };
  view_->PlaceControl(kHeadingId, rect(LayoutRect::kHeading));
  view_->ShowControl(kHeadingId, true);
  // next_top stays -1 when the statistics box is hidden, so make-default keeps its layout
  // position. Otherwise it sits ScaleValue(4, s) below the statistics box.
  int next_top = -1;
  if (send_statistics_offered_) {
    Rect box = rect(LayoutRect::kSendStatistics);
    // The height is measured for the checkbox text at the layout's width and replaces the layout's
    // own bottom.
    box.bottom = box.top + view_->MeasureCheckBoxHeight(kSendStatisticsCheckBoxId, box.width());
    view_->PlaceControl(kSendStatisticsCheckBoxId, box);
    view_->ShowControl(kSendStatisticsCheckBoxId, true);
    view_->ShowControl(kPrivacyLinkId, true);
    next_top = box.bottom + ScaleValue(4, s);
  } else {
    view_->ShowControl(kPrivacyLinkId, false);
  }
  if (make_default_offered_) {
    Rect box = rect(LayoutRect::kMakeDefault);
    if (next_top >= 0) box.top = next_top;
    box.bottom = box.top + view_->MeasureCheckBoxHeight(kMakeDefaultCheckBoxId, box.width());
    view_->PlaceControl(kMakeDefaultCheckBoxId, box);
    view_->ShowControl(kMakeDefaultCheckBoxId, true);
  }
  view_->PlaceControl(kInstallButtonId, rect(LayoutRect::kInstallButton));
  view_->ShowControl(kInstallButtonId, true);
  view_->PlaceControl(kCloseButtonId, rect(LayoutRect::kCloseButton));
  view_->ShowControl(kCloseButtonId, true);
  view_->SetScreen(WindowScreen::kFirst);
  view_->Focus(kInstallButtonId);
}

void MainWindow::OnInstall() {
  // exchange makes any repeated click do nothing. With the first screen skipped, the click is only
  // marked, since OnInitDialog has already built the progress screen.
  if (install_clicked_.exchange(true)) return;
  if (first_screen_skipped_) return;
  if (installer_) installer_->RecordOkButtonTime();
  ReportClick(installer::kClickedButton, u"install");
  bool known = false;
  const bool send_statistics = send_statistics_choice(&known);
  if (installer_) installer_->stats().SendEvent(installer::InstallButtonEvent(make_default_choice(), send_statistics));
  if (LayoutProgressDialog()) {
    view_->Invalidate(nullptr);
    if (windows_version_ >= kWindowsVersionIndexWin8) view_->RedrawShadow();
  }
}

bool MainWindow::LayoutProgressDialog() {
  // The user's last choices, before the first screen's controls go.
  if (view_->HasControl(kMakeDefaultCheckBoxId)) make_default_checked_ = view_->IsChecked(kMakeDefaultCheckBoxId);
  if (view_->HasControl(kSendStatisticsCheckBoxId)) {
    send_statistics_checked_ = view_->IsChecked(kSendStatisticsCheckBoxId);
  }
  if (view_->HasControl(kTaskbarPinCheckBoxId)) pin_checked_ = view_->IsChecked(kTaskbarPinCheckBoxId);
  if (installer_) {
    installer_->SetMakeDefault(make_default_choice());
    bool known = false;
    const bool send_statistics = send_statistics_choice(&known);
    // Without a choice the value is "unknown", which reads as allowed.
    installer_->SetSendStatistics(known ? send_statistics : true);
    // The pin: always for state 0, else the (hidden) checkbox when the
    // state offers one, else not.
    installer_->SetInstallZupin(pin_state_ == 0 || (!texts_.taskbar_pin.empty() && pin_checked_));
  }
  // With kUacModeOnInstall, elevation is attempted here, after the choices reach the installer and
  // before the progress screen is built.
  if (uac_mode_ == kUacModeOnInstall) MaybeStartElevated();

  const double s = scale();
  auto rect = [&](LayoutRect which) { return layout_->GetScaledRect(which, s); };
  view_->SetShadowVisible(false);
  view_->Focus(0);
  view_->SetTaskbarProgress(0);
  ProgressSlidesSetup slides;
  slides.window = {ScaleValue(layout_->width(), s), ScaleValue(layout_->height(), s)};
  // Without a decoder the initial slides stay empty, so has_intro is false; an intro needs more
  // than one initial slide.
  if (environment_.decoder) slides.initial = InitialSlides(*theme_, first_screen_skipped_, s, *environment_.decoder);
  slides.has_intro = slides.initial.size() > 1;
  slides.period_ms = kSlidePeriodMs;
  slides.now_us = environment_.now_us;
  slides.download = environment_.download_slides;
  slides.base_url = SlideBaseUrl(brand_, theme_->is_dark());
  slides.decoder = environment_.decoder;
  slides.scale = s;
  slides.windows_version = windows_version_;
  slides_ = CreateProgressSlides(std::move(slides));
  view_->PlaceControl(kProgressBarId, rect(LayoutRect::kProgressBar));
  view_->PlaceControl(kStageTextId, rect(LayoutRect::kStageText));
  view_->ShowControl(kStageTextId, true);
  view_->ShowControl(kMinimizeButtonId, true);

  // Checked after the progress controls are placed but before the first-screen controls go and
  // before install_started_ is set, so the installer is never confirmed.
  if (const int code = pending_error_.load(); code != 0) {
    ShowErrorAndEnd(code);
    return false;
  }

  for (int id : {kInstallButtonId, kHeadingId, kLicenseNoteLinkId, kMakeDefaultCheckBoxId, kSendStatisticsCheckBoxId,
                 kTaskbarPinCheckBoxId, kPrivacyLinkId, kLicenseNotePlainId}) {
    // With the first screen skipped the heading is kept and retitled; OnTimer destroys it once the
    // slides first advance.
    if (id == kHeadingId && first_screen_skipped_) continue;
    view_->DestroyControl(id);
  }
  view_->PlaceControl(kMinimizeButtonId, rect(LayoutRect::kMinimizeButton));
  if (first_screen_skipped_) {
    view_->SetControlText(kHeadingId, texts_.progress_heading);
    view_->PlaceControl(kHeadingId, rect(LayoutRect::kHeading));
    view_->ShowControl(kHeadingId, true);
    view_->PlaceControl(kCloseButtonId, rect(LayoutRect::kCloseButton));
    view_->ShowControl(kCloseButtonId, true);
    heading_on_progress_ = true;
  }
  view_->ShowControl(kProgressBarId, true);
  view_->SetProgressPos(0);
  view_->SetScreen(WindowScreen::kProgress);
  view_->StartTimer(kSlideTimerId, kSlideTimerPeriodMs);

  view_->Focus(kProgressBarId);
  // Set before ConfirmInstall so that errors and finishes from then on are posted to the window
  // rather than held or dropped.
  install_started_.store(true);
  if (installer_) installer_->ConfirmInstall();
  progress_shown_ = true;
  // This is posted rather than applied directly, so the 0% text shows from the window's queue
  // after this returns. It relies on progress_shown_ being true by then.
  SetProgress(0);
  return true;
}

void MainWindow::OnProgress(int percent) {
  // Percents that arrive before the progress screen are discarded, not buffered.
  if (!progress_shown_) return;
  const int pos = std::clamp(percent, 0, 100);
  // The first percent is always drawn because progress_text_shown_ starts false; for example, the
  // initial 0 is drawn although progress_pos_ is already 0.
  if (pos == progress_pos_ && progress_text_shown_) return;
  progress_text_shown_ = true;
  progress_pos_ = pos;
  view_->SetProgressPos(pos);
  // For example, 45 maps to id 413, which is stage[1], giving that text plus " 45%".
  stage_text_ = texts_.stage[StageTextStringId(pos) - 412] + u" " + base::UTF8ToUTF16(std::to_string(pos)) + u"%";
  view_->SetControlText(kStageTextId, stage_text_);
  const Rect area = layout_->GetScaledRect(LayoutRect::kStageText, scale());
  view_->Invalidate(&area);
  view_->SetTaskbarProgress(pos);
}

void MainWindow::OnTimer(int id) {
  // Ignored for other timers, before the slides exist, and after the window has ended.
  if (id != kSlideTimerId || !slides_ || ended_) return;
  if (slides_->HasAdvanced() && heading_on_progress_) {
    view_->DestroyControl(kHeadingId);
    heading_on_progress_ = false;
  }
  slides_->Tick();
  view_->Invalidate(nullptr);
}

// ---- Commands ----

void MainWindow::ReportClick(const char* kind, std::u16string_view name) {
  if (installer_) installer_->stats().SendDialogEvent(installer::DialogEvent(kind, name));
}

void MainWindow::OpenLink(const std::string& base_url) {
  // The click is reported even when no action runner exists to open the link. The report widens
  // each byte of the URL into one UTF-16 unit.
  const std::string url = base_url + "?lang=" + brand_.default_language();
  if (environment_.actions) environment_.actions->OpenUrl(url);
  ReportClick(installer::kClickedLink, std::u16string(url.begin(), url.end()));
}

bool MainWindow::ConfirmCancel() {
  // confirmation_open_ lets OnCloseWindow close this nested dialog. If the window ended while the
  // dialog was open the answer is discarded; only kDialogButton212 or the dialog's close button
  // confirm.
  confirmation_open_ = true;
  const int answer = view_->RunDialog(cancel_confirmation_);
  confirmation_open_ = false;
  if (ended_ || (answer != kDialogButton212 && answer != kDialogCloseButton)) return false;
  if (installer_) installer_->IncrementCancelCount();
  return true;
}

void MainWindow::OnCommand(int id) {
  // Every command is ignored once the window has ended.
  if (ended_) return;
  switch (id) {
    case kInstallButtonId:
      OnInstall();
      return;
    case kCancelCommandId:
      ReportClick(installer::kClickedButton, u"cancel");
      return;
    case kCloseButtonId:
      // On the progress screen, closing needs a confirmed cancel; on the first screen it ends at
      // once. Either way the result is 213.
      if (progress_shown_) {
        if (!ConfirmCancel()) return;
        ReportClick(installer::kClickedButton, u"cancel");
      } else {
        ReportClick(installer::kClickedButton, u"close");
      }
      view_->SetShadowVisible(false);
      End(kCloseButtonId);
      return;
    case kCancelInstallationId:
      // A confirmed cancel ends the window with 212.
      if (ConfirmCancel()) End(kCancelInstallationId);
      return;
    case kMinimizeButtonId:
      view_->SetShadowVisible(false);
      view_->Minimize();
      ReportClick(installer::kClickedButton, u"minimize");
      return;
    case kPrivacyLinkId:
      OpenLink(brand_.conf_policy_url());
      return;
    case kLicenseNoteLinkId:
      OpenLink(brand_.license_url());
      return;
    case kMakeDefaultCheckBoxId:
      ReportClick(installer::kChosenCheckbox, u"default");
      return;
    case kSendStatisticsCheckBoxId:
      ReportClick(installer::kChosenCheckbox, u"sendstat");
      return;
    case kTaskbarPinCheckBoxId:
      ReportClick(installer::kChosenCheckbox, u"zupin_trial");
      return;
    default:
      return;
  }
}

void MainWindow::OnSysCommandRestore() {
  if (ended_) return;
  ReportClick(installer::kClickedButton, u"restore");
  view_->Restore();
  view_->SetShadowVisible(true);
}

// The system close ends with 2 without asking, even during the installation.
void MainWindow::OnSysCommandClose() {
  if (ended_) return;
  End(2);
}

void MainWindow::OnMoveWindow() {
  if (!ended_) view_->MoveShadow();
}

// ---- Messages ----

int64_t MainWindow::HandleMessage(uint32_t message, uint64_t wparam, int64_t) {
  // Once ended, messages are ignored and return 0.
  if (ended_) return 0;
  // The cast back through int64_t undoes SetProgress's encoding.
  if (message == kProgressMessage) OnProgress(static_cast<int>(static_cast<int64_t>(wparam)));
  if (message == kHideControlMessage && wparam == kCancelInstallationControlId) {
    view_->DestroyControl(kCancelInstallationId);
  }
  return 0;
}

// Names are compared with the registered message constants. Only the corporate-browser question
// can return nonzero; every other handled name returns 0.
int64_t MainWindow::HandleRegisteredMessage(std::string_view name, uint64_t wparam, int64_t) {
  if (ended_) return 0;
  if (name == kSetInstallProgressMessage) {
    OnInstallProgress(wparam);
  } else if (name == kSetImportProgressMessage) {
    OnImportProgress(wparam);
  } else if (name == kCloseWindowMessage) {
    OnCloseWindow();
  } else if (name == kHigherVersionExistMessage) {
    ShowNoticeAndEnd(NoticeKind::kNewerVersionInstalled);
  } else if (name == kMoveWindowMessage) {
    view_->MoveShadow();
  } else if (name == kCorpUserHigherVersionExistMessage) {
    ShowNoticeAndEnd(NoticeKind::kCorporateUninstallFirst);
  } else if (name == kCorpUserBrowserExistsMessage) {
    return OnCorporateBrowserExists();
  } else if (name == kBringToFrontMessage) {
    view_->BringToFront();
  }
  return 0;
}

void MainWindow::OnInstallProgress(uint64_t stage) {
  TLOG(INFO, kFnInstallProgress) << "--> Installer > MainWindow::OnInstallProgress: " << stage;
  if (const std::optional<int> percent = InstallStagePercent(stage)) SetProgress(*percent);
}

void MainWindow::OnImportProgress(uint64_t value) {
  TLOG(INFO, kFnImportProgress) << "--> Installer > MainWindow::OnImportProgress: " << value;
  SetProgress(ImportProgressPercent(value));
}

// The window is hidden first, then the install thread is waited for, so result 1 comes only after
// that thread has finished or the wait timed out. kDialogButton1 is not a confirming answer, so an
// open ConfirmCancel returns false.
void MainWindow::OnCloseWindow() {
  view_->SetShadowVisible(false);
  view_->ShowWindow(false);
  TLOG(INFO, kFnCloseWindow) << "--> Installer > MainWindow::OnCloseWindow";
  if (installer_ && !installer_->WaitForInstallAsync()) {
    TPLOG(ERROR, kFnCloseWindow) << "--> Installer > MainWindow::OnCloseWindow: WaitForInstallAsync timeout";
  }
  if (confirmation_open_) view_->EndRunningDialog(kDialogButton1);
  End(1);
  view_->StopTimer(kSlideTimerId);
}

// The notice runs modally with the window and shadow hidden, and the window then ends with 1
// whatever the answer.
void MainWindow::ShowNoticeAndEnd(NoticeKind kind) {
  view_->ShowWindow(false);
  view_->SetShadowVisible(false);
  view_->RunDialog(error_dialogs_.CreateNotice(kind));
  End(1);
}

int64_t MainWindow::OnCorporateBrowserExists() {
  const int answer = view_->RunDialog(error_dialogs_.CreateNotice(NoticeKind::kCorporateUpdate));
  // Tells the sending process 1 for any answer other than kDialogButton212 or the close button,
  // and 0 for those two. The window stays open.
  return (answer != kDialogButton212 && answer != kDialogCloseButton) ? 1 : 0;
}

void MainWindow::ShowErrorAndEnd(int code) {
  // error_shown_ blocks re-entry while the dialog runs, so a second error arriving meanwhile is
  // ignored. When CreateForErrorCode gives no dialog, the window still ends.
  if (ended_ || error_shown_) return;
  error_shown_ = true;
  view_->ShowWindow(false);
  view_->SetShadowVisible(false);
  if (const std::optional<DialogModel> dialog = error_dialogs_.CreateForErrorCode(code)) view_->RunDialog(*dialog);
  End(1);
}

void MainWindow::End(int result) {
  // Only the first call counts and fixes result_; later calls keep that result. It stops the slide
  // timer and ends the view's dialog with the result.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  view_->StopTimer(kSlideTimerId);
  view_->EndDialog(result);
}

}  // namespace lite_installer
