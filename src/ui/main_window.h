// The installation window's model: its screens (first screen, progress
// screen), the user's commands, progress from the install thread and from
// other processes, errors and notices, and the window's statistics.
//
// Threads: every operation runs on the window's thread except the
// InstallerDelegate operations (called by the install thread) and
// PostMessageToSelf / SendMessageToSelf (any thread). Those hand their work
// to the window's thread through MainWindowView::PostTask; nothing the
// install thread calls touches the view directly, and a task that arrives
// after the view has been detached is dropped.
//
// Results of the window (RunModal): 1 finished, closed by
// "tavrix.lite.close_window", or after an error or notice dialog; 2 the
// system's close command; 212 or 213 the user cancelled or closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/installer_delegate.h"
#include "ui/dialog_actions.h"
#include "ui/dialog_model.h"
#include "ui/main_window_view.h"
#include "ui/progress_slides.h"
#include "ui/theme.h"

class BrandPackageInfo;
class DistribInfoParams;
class Installer;

namespace lite_installer {

class CommandLine;

// ---- Child controls ----
inline constexpr int kInstallButtonId = 1;
inline constexpr int kCancelCommandId = 2;
inline constexpr int kHeadingId = 107;
inline constexpr int kMakeDefaultCheckBoxId = 109;
inline constexpr int kSendStatisticsCheckBoxId = 110;
inline constexpr int kTaskbarPinCheckBoxId = 112;
inline constexpr int kCancelInstallationId = 212;
inline constexpr int kCloseButtonId = 213;
inline constexpr int kMinimizeButtonId = 214;
inline constexpr int kProgressBarId = 215;
inline constexpr int kPrivacyLinkId = 218;
inline constexpr int kLicenseNotePlainId = 222;
inline constexpr int kLicenseNoteLinkId = 223;
inline constexpr int kStageTextId = 224;
inline constexpr int kMainWindowTemplateId = 901;

// The slide-show timer.
inline constexpr int kSlideTimerId = 100;
inline constexpr int kSlideTimerPeriodMs = 20;
inline constexpr int kSlidePeriodMs = 10000;


// The registered messages the window admits from other processes.
inline constexpr char kSetInstallProgressMessage[] = "tavrix.lite.set_install_progress";
inline constexpr char kSetImportProgressMessage[] = "tavrix.lite.set_import_progress";
inline constexpr char kCloseWindowMessage[] = "tavrix.lite.close_window";
inline constexpr char kHigherVersionExistMessage[] = "tavrix.higher_version_exist";
inline constexpr char kMoveWindowMessage[] = "tavrix.lite.move_window";
inline constexpr char kCorpUserHigherVersionExistMessage[] = "tavrix.corp.user_higher_version_exist";
inline constexpr char kCorpUserBrowserExistsMessage[] = "tavrix.corp.user_browser_exists";
// Sent by a second installer instance (platform/window.h) so the user sees
// the running one.
inline constexpr char kBringToFrontMessage[] = "tavrix.lite.bring_to_front";
inline constexpr const char* kRegisteredWindowMessages[] = {
    kSetInstallProgressMessage,    kSetImportProgressMessage, kCloseWindowMessage,
    kHigherVersionExistMessage,    kMoveWindowMessage,        kCorpUserHigherVersionExistMessage,
    kCorpUserBrowserExistsMessage,
};

// ---- The arithmetic of the progress bar ----
// truncate(fraction × 40 + (1 − fraction) × 5): downloads fill 5..40 %.
int DownloadProgressPercent(float fraction);
// Setup stage 5 → 75, 7 → 79; nullopt for any other stage.
std::optional<int> InstallStagePercent(uint64_t stage);
// truncate(p/100 × 100 + (1 − p/100) × 80) for the import percent p, which
// is taken as 100 when larger: the import fills 80..100 %.
int ImportProgressPercent(uint64_t percent);
// 412 "Downloading..." up to 40 %, 414 "Almost done..." above 90 %, else
// 413 "Installing...".
int StageTextStringId(int percent);

// The keyboard rule between the Install button and the license link: Left
// or Up on 1 moves focus to 223, Right or Down on 223 back to 1. The new
// focus, or 0 when the key does nothing here.
enum class ArrowKey { kLeft, kUp, kRight, kDown };
int ArrowKeyFocusTarget(int focused_id, ArrowKey key);

// The texts of the window in the brand's UI language.
struct MainWindowTexts {
  std::u16string title;             // 400
  std::u16string install;           // 415
  std::u16string heading;           // the theme's heading string (410)
  std::u16string progress_heading;  // 411, when the first screen is skipped
  std::u16string make_default;      // the theme's make-default string (426)
  std::u16string send_statistics;   // 427 + "." when missing + " ((" 431 "))"
  std::u16string privacy_link;      // 431
  std::u16string taskbar_pin;       // 429 when the pin is offered
  std::u16string license_note;      // 463 without its trailing full stop
  std::u16string close_name;        // 416
  std::u16string minimize_name;     // 417
  std::u16string stage[3];          // 412, 413, 414
};

// What the window reads from the machine, given by the program (FromSystem)
// or by a test.
struct MainWindowEnvironment {
  int windows_version = 0;
  // No non-corporate installation (HasNonCorporateInstall is false).
  bool no_existing_install = true;
  // A corporate machine-wide installation (HasCorporateSystemInstall).
  bool corporate_system_install = false;
  // The default-browser capability check (asked only for interactive
  // windows).
  std::function<bool()> can_set_default_browser;
  const CommandLine* command_line = nullptr;
  // Creates the window's Installer with the window as its delegate.
  std::function<std::unique_ptr<Installer>(InstallerDelegate* delegate)> create_installer;
  // Opens links (not owned).
  DialogActionRunner* actions = nullptr;
  // Decodes the window's pictures (not owned); null draws none.
  ImageDecoder* decoder = nullptr;
  double scale = 1.0;
  // Dark theme (the theme rule's answer, asked once).
  std::optional<bool> dark_theme;
  // The slide show's clock (microseconds, monotonic); empty: the system's.
  std::function<int64_t()> now_us;
  // Whether the progress screen fetches more slides from the brand's
  // slide location.
  bool download_slides = false;

  // The real machine, the process's command line and toolkit, an
  // Installer with the side downloads.
  static MainWindowEnvironment FromSystem(const BrandPackageInfo& brand, const DistribInfoParams& params);
};

class MainWindow : public InstallerDelegate {
 public:
  // Registers nothing and starts nothing itself; see LiteMainWindow.
  MainWindow(const BrandPackageInfo& brand, const DistribInfoParams& params, bool interactive,
             MainWindowEnvironment environment);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // ---- InstallerDelegate (install thread) ----
  void SetDownloadProgress(float fraction) override;
  void OnLongDownload() override {}
  void OnTimeLeft(int, int) override {}
  void OnInstallFinished(int result) override;
  void OnError(int code) override;
  uint32_t GetWindowHandle() override;
  void SetProgress(int percent) override;
  void HideCancelButton() override;

  // ---- The view ----
  // The view the window talks to (null detaches: later posted tasks are
  // dropped, and sent messages waiting for an answer get 0).
  void AttachView(MainWindowView* view);
  // The window's cross-process handle (0: none yet).
  void set_window_handle(uint32_t handle) { window_handle_.store(handle); }

  // ---- Window events (window thread) ----
  void OnInitDialog();
  void OnCommand(int id);
  void OnSysCommandRestore();
  void OnSysCommandClose();
  void OnTimer(int id);
  // The window was dragged: the shadow follows (the window's own
  // "tavrix.lite.move_window").
  void OnMoveWindow();
  // A private or registered message on the window's thread; registered
  // messages come by name. Returns the message result.
  int64_t HandleMessage(uint32_t message, uint64_t wparam, int64_t lparam);
  int64_t HandleRegisteredMessage(std::string_view name, uint64_t wparam, int64_t lparam);

  // ---- Any thread ----
  // Queues the message for the window's thread.
  void PostMessageToSelf(uint32_t message, uint64_t wparam, int64_t lparam);
  void PostRegisteredMessageToSelf(std::string name, uint64_t wparam, int64_t lparam);
  // Hands a registered message to the window's thread and waits for its
  // result; 0 when the window goes away first.
  int64_t SendRegisteredMessageToSelf(std::string name, uint64_t wparam, int64_t lparam);

  // ---- What the view reads ----
  const InstallationWindowThemeBase& theme() const { return *theme_; }
  const InstallationWindowLayout& layout() const { return *layout_; }
  double scale() const { return environment_.scale; }
  ImageDecoder* decoder() const { return environment_.decoder; }
  // Runs the links' and dialogs' actions (null: none).
  DialogActionRunner* actions() const { return environment_.actions; }
  const MainWindowTexts& texts() const { return texts_; }
  bool IsInitiallyChecked(int checkbox_id) const;
  bool first_screen_skipped() const { return first_screen_skipped_; }
  bool progress_shown() const { return progress_shown_; }
  bool heading_on_progress() const { return heading_on_progress_; }
  // The slide show (null before the progress screen).
  const ProgressSlides* slides() const { return slides_.get(); }
  // The bar's stage text last set ("Downloading... 5%").
  const std::u16string& stage_text() const { return stage_text_; }

  // ---- State ----
  Installer* installer() const { return installer_.get(); }
  bool interactive() const { return interactive_; }
  int uac_mode() const { return uac_mode_; }
  int pin_state() const { return pin_state_; }
  bool install_clicked() const { return install_clicked_.load(); }
  int pending_error() const { return pending_error_.load(); }
  bool ended() const { return ended_; }
  int result() const { return result_; }
  // The existing-installation kind given to the installer.
  const char* existing_install_kind() const;

 protected:
  // Stops the install thread (at most 60 s) so no delegate call comes after
  // the window is gone. False on a timeout.
  bool StopInstaller();

 private:
  struct PendingSend;

  // Runs `task` on the window's thread while a view is attached.
  void Post(std::function<void()> task);
  void OnInstall();
  bool LayoutProgressDialog();
  void PlaceFirstScreen();
  void OnProgress(int percent);
  void OnInstallProgress(uint64_t stage);
  void OnImportProgress(uint64_t value);
  void OnCloseWindow();
  void ShowNoticeAndEnd(NoticeKind kind);
  int64_t OnCorporateBrowserExists();
  // Shows the error dialog for `code` (if any) with the window hidden, then
  // ends the window with 1. Once per window.
  void ShowErrorAndEnd(int code);
  void OnErrorOnWindowThread(int code);
  void OnInstallFinishedOnWindowThread();
  // Asks to confirm the cancel; true when the user confirmed (the cancel
  // counter then counts it).
  bool ConfirmCancel();
  void ReportClick(const char* kind, std::u16string_view name);
  void OpenLink(const std::string& base_url);
  void MaybeStartElevated();
  void End(int result);
  bool make_default_choice() const;
  bool send_statistics_choice(bool* known) const;
  bool HasStatisticsChoice() const;
  bool HasMakeDefaultChoice() const;

  const BrandPackageInfo& brand_;
  const DistribInfoParams& params_;
  const bool interactive_;
  MainWindowEnvironment environment_;
  std::shared_ptr<InstallationWindowLayout> layout_;
  std::unique_ptr<InstallationWindowThemeBase> theme_;
  ErrorDialogFactory error_dialogs_;
  DialogModel cancel_confirmation_;
  MainWindowTexts texts_;

  int windows_version_;
  bool no_existing_install_;
  int pin_state_;
  int uac_mode_;
  bool first_screen_skipped_;
  bool make_default_offered_ = false;
  bool send_statistics_offered_ = false;
  bool make_default_checked_ = false;
  bool send_statistics_checked_ = false;
  bool pin_checked_ = false;

  std::atomic<int> pending_error_{0};
  std::atomic<bool> install_clicked_{false};
  // The progress screen was built and the installer told to start (also
  // when the first screen was skipped): from then on an error or the end
  // of the installation ends the window.
  std::atomic<bool> install_started_{false};
  bool progress_shown_ = false;
  bool progress_text_shown_ = false;
  bool heading_on_progress_ = false;
  bool error_shown_ = false;
  bool confirmation_open_ = false;
  bool ended_ = false;
  int result_ = 0;
  int progress_pos_ = 0;
  std::u16string stage_text_;
  std::unique_ptr<ProgressSlides> slides_;
  std::atomic<uint32_t> window_handle_{0};

  // Guards view_ for the posting threads and the sends waiting for it.
  std::mutex post_mutex_;
  MainWindowView* view_ = nullptr;
  std::condition_variable send_done_;
  uint64_t attach_generation_ = 0;

  std::unique_ptr<Installer> installer_;
};

}  // namespace lite_installer
