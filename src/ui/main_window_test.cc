// The installation window's flow without a display: the model driven
// through its events, a recording view, and a real Installer whose
// download waits until the window stops it.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "cmdline/command_line.h"
#include "platform/window_messages.h"
#include "support/windows_version.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_fakes.h"
#include "ui/lite_main_window.h"
#include "ui/main_window_port.h"
#include "ui/ui_strings.h"

namespace lite_installer {
namespace {

using installer::StatEvent;

// Records what the model asks; dialogs answer from a script.
class FakeView : public MainWindowView {
 public:
  // Per-id state the fake keeps for a control: it starts hidden, unchecked, with an empty rect and
  // text.
  struct Control {
    bool visible = false;
    Rect rect;
    std::u16string text;
    bool checked = false;
  };

  explicit FakeView(MainWindow& window) : window_(window) {}

  // No message loop runs here: OnInitDialog is called synchronously, and the window's stored
  // result is returned at once.
  int RunModal() override {
    window_.OnInitDialog();
    return window_.result();
  }
  // Each end is recorded instead of closing anything, so tests compare `ended` against the whole
  // sequence, and an empty vector proves the window never ended.
  void EndDialog(int result) override { ended.push_back(result); }
  void CreateControls() override {
    // Only these ids exist; checkboxes 109, 110 and 112 take their initial state from the window,
    // the way a real view would after creating them.
    for (int id : {1, 107, 109, 110, 112, 212, 213, 214, 215, 218, 222, 223, 224}) controls[id] = {};
    for (int id : {109, 110, 112}) controls[id].checked = window_.IsInitiallyChecked(id);
    controls[1].visible = true;  // the template shows these
    controls[213].visible = true;
    controls[107].visible = controls[224].visible = controls[218].visible = true;
  }
  void SetTitle(const std::u16string& text) override { title = text; }
  // Calls for ids that were never created or were destroyed are ignored, so a destroyed control
  // cannot come back by being placed or shown.
  void PlaceControl(int id, const Rect& rect) override {
    if (controls.count(id)) controls[id].rect = rect;
  }
  void ShowControl(int id, bool visible) override {
    if (controls.count(id)) controls[id].visible = visible;
  }
  void DestroyControl(int id) override { controls.erase(id); }
  bool HasControl(int id) const override { return controls.count(id) != 0; }
  // Each text set is counted per id in text_sets; this count is what lets the progress test prove
  // that a repeated percent writes no new text.
  void SetControlText(int id, const std::u16string& text) override {
    if (!controls.count(id)) return;
    controls[id].text = text;
    ++text_sets[id];
  }
  // Control 110 measures 50 tall and every other checkbox 24. That is why the layout test expects
  // 110 to span 207 to 257 and 109 to start 4 pixels lower, at 261, and end at 285.
  int MeasureCheckBoxHeight(int id, int) override { return id == 110 ? 50 : 24; }
  bool IsChecked(int id) const override { return controls.count(id) && controls.at(id).checked; }
  void Focus(int id) override { focus = id; }
  void SetProgressPos(int percent) override { bar = percent; }
  int GetProgressPos() const override { return bar; }
  void SetTaskbarProgress(int percent) override { taskbar = percent; }
  void SetScreen(WindowScreen value) override { screen = value; }
  void Invalidate(const Rect*) override { ++invalidations; }
  void ShowWindow(bool visible) override { window_visible = visible; }
  void Minimize() override { minimized = true; }
  void Restore() override { minimized = false; }
  void BringToFront() override {
    minimized = false;
    ++brought_to_front;
  }
  void SetShadowVisible(bool visible) override { shadow_visible = visible; }
  void MoveShadow() override { ++shadow_moves; }
  void RedrawShadow() override { ++shadow_redraws; }
  // Records the dialog and whether the window was visible at that moment. A during_dialog hook is
  // moved out before it runs, so it fires once and cannot re-enter. If the hook ended the dialog
  // through EndRunningDialog, that result wins. Otherwise the scripted answers are returned in
  // order, with kDialogButton1 once the script is empty.
  int RunDialog(const DialogModel& dialog) override {
    dialogs.push_back(dialog);
    window_visible_at_dialog.push_back(window_visible);
    if (during_dialog) {
      auto hook = std::move(during_dialog);
      hook();
      if (running_dialog_result) return *std::exchange(running_dialog_result, std::nullopt);
    }
    if (answers.empty()) return kDialogButton1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Holds the result for RunDialog to return after its hook, the way a modal dialog closed from
  // inside returns.
  void EndRunningDialog(int result) override { running_dialog_result = result; }
  // timers maps id to period, and StopTimer erases the id, so an empty map means no timer is
  // running.
  void StartTimer(int id, int period) override { timers[id] = period; }
  void StopTimer(int id) override { timers.erase(id); }
  // Tasks can be posted from install threads and sending threads, so the queue is guarded by the
  // mutex.
  void PostTask(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs the queued tasks (and those they queue) on this thread.
  void RunTasks() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // Lets a test thread wait until a sent message has reached the queue before running it.
  size_t queued() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  bool visible(int id) const { return controls.count(id) && controls.at(id).visible; }

  std::map<int, Control> controls;
  std::map<int, int> text_sets;
  std::u16string title;
  std::vector<int> ended;
  int focus = -1;
  // -1 means SetProgressPos was never called; the progress test relies on it to show that progress
  // before the progress screen changes nothing.
  int bar = -1;
  int taskbar = -1;
  WindowScreen screen = WindowScreen::kFirst;
  int invalidations = 0;
  bool window_visible = true;
  bool minimized = false;
  bool shadow_visible = false;
  int shadow_moves = 0;
  int shadow_redraws = 0;
  int brought_to_front = 0;
  std::vector<DialogModel> dialogs;
  std::vector<bool> window_visible_at_dialog;
  std::deque<int> answers;
  std::function<void()> during_dialog;
  std::optional<int> running_dialog_result;
  std::map<int, int> timers;

 private:
  MainWindow& window_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

// Its download waits until the window stops the installer (then fails
// with code 2, which a stopped installer does not report).
class ParkedInstaller : public tavrix_test::TestInstaller {
 public:
  using TestInstaller::TestInstaller;
  // Blocks on the stop event and only then reports kErrorDownloadFailed, so an installation in
  // these tests never ends by itself.
  int DownloadModule(platform::File*, const CommandLine&) override {
    stop_event().Wait(-1);
    return Installer::kErrorDownloadFailed;
  }
  // Reads whether start_install_event was signaled: 0 before the window starts the installation, 1
  // after.
  int confirms() const { return start_install_event_.IsSignaled() ? 1 : 0; }
  bool make_default() const { return make_default_; }
  bool send_statistics() const { return send_statistics_; }
  bool install_zupin() const { return install_zupin_; }
};

class MainWindowFlow : public ::testing::Test {
 protected:
  // A window over `params` and a brand made of `brand_json`.
  void Open(const std::string& params, const std::string& brand_json = "{}", bool can_set_default = true) {
    params_ = std::make_unique<tavrix_test::ParamsFromText>(params);
    brand_ = tavrix_test::MakeBrand(env_.temp_dir16(), brand_json);
    MainWindowEnvironment environment;
    environment.windows_version = kWindowsVersionIndexWin10;
    environment.no_existing_install = true;
    environment.can_set_default_browser = [can_set_default] { return can_set_default; };
    environment.command_line = &command_line_;
    // installer_ points at the installer the window owns, so it is valid only while window_ lives.
    environment.create_installer = [this](InstallerDelegate* delegate) {
      auto installer = std::make_unique<ParkedInstaller>(delegate, brand_.get(), params_.get());
      installer_ = installer.get();
      return installer;
    };
    environment.actions = &actions_;
    environment.decoder = &toolkit_;
    environment.scale = 1.0;
    environment.dark_theme = false;
    // The clock reads now_us_, so tests move time forward by hand; slide changes depend on it.
    environment.now_us = [this] { return now_us_; };
    window_ = std::make_unique<LiteMainWindow>(*brand_, *params_, true, std::move(environment));
    view_ = std::make_unique<FakeView>(*window_);
    // The view is made after the window because it keeps a reference to it, and only then
    // attached.
    window_->AttachView(view_.get());
  }
  // Calls OnInitDialog directly rather than through RunModal, leaving the queued tasks for the
  // test to run.
  void Init() { window_->OnInitDialog(); }
  // Presses Install, then drains the tasks the press posted so their effects are visible to the
  // checks.
  void Install() {
    window_->OnCommand(kInstallButtonId);
    view_->RunTasks();
  }
  // A progress call of the install thread, from another thread.
  void FromInstallThread(std::function<void()> call) {
    std::thread thread(std::move(call));
    thread.join();
    view_->RunTasks();
  }
  std::vector<StatEvent> DialogEvents() const { return installer_->recorder().dialog_events(); }
  std::vector<StatEvent> Events(const std::u16string& action) const { return installer_->events(action); }
  // Every expected click event has this shape: kind mapped to name, plus dialog_window set to
  // liteinstall.
  static StatEvent Click(const char* kind, const std::u16string& name) {
    return {{kind, name}, {"dialog_window", u"liteinstall"}};
  }

  tavrix_test::ScopedPipelineEnvironment env_;
  CommandLine command_line_;
  tavrix_test::FakeToolkit toolkit_;
  tavrix_test::RecordingActions actions_;
  std::unique_ptr<DistribInfoParams> params_;
  std::unique_ptr<BrandPackageInfo> brand_;
  ParkedInstaller* installer_ = nullptr;
  // Starts at one second in microseconds; the skip test adds 10,000,000 to pass a slide.
  int64_t now_us_ = 1'000'000;
  std::unique_ptr<LiteMainWindow> window_;
  // Declared after window_, so it is destroyed first, before the window it references.
  std::unique_ptr<FakeView> view_;
};

// The expected numbers trace the mappings. Download 0 to 1 covers 5 to 40, with 0.5 giving 22.
// Install stages 5 and 7 give 75 and 79, while 6 and 0 give none. Import values match 80 plus
// value/5, capped at 100: 7 gives 81 and 1000 gives 100. Stage text 412 covers up to 40, 413
// covers 41 to 90 and 414 covers 91 and above.
TEST(MainWindowArithmetic, ProgressPercentsAndStageTexts) {
  EXPECT_EQ(DownloadProgressPercent(0.0f), 5);
  EXPECT_EQ(DownloadProgressPercent(0.5f), 22);
  EXPECT_EQ(DownloadProgressPercent(1.0f), 40);
  EXPECT_EQ(InstallStagePercent(5), 75);
  EXPECT_EQ(InstallStagePercent(7), 79);
  EXPECT_EQ(InstallStagePercent(6), std::nullopt);
  EXPECT_EQ(InstallStagePercent(0), std::nullopt);
  struct Import {
    uint64_t value;
    int percent;
  };
  for (const Import& c : {Import{0, 80}, Import{50, 90}, Import{100, 100}, Import{7, 81}, Import{1000, 100}}) {
    EXPECT_EQ(ImportProgressPercent(c.value), c.percent) << c.value;
  }
  struct Stage {
    int percent;
    int id;
  };
  for (const Stage& c :
       {Stage{0, 412}, Stage{40, 412}, Stage{41, 413}, Stage{90, 413}, Stage{91, 414}, Stage{100, 414}}) {
    EXPECT_EQ(StageTextStringId(c.percent), c.id) << c.percent;
  }
}

// Left and Up on Install go to the license link, Right and Down on the link return; 0 means the
// key moves nothing.
TEST(MainWindowArithmetic, ArrowKeysMoveBetweenInstallAndLicenseLink) {
  EXPECT_EQ(ArrowKeyFocusTarget(kInstallButtonId, ArrowKey::kLeft), kLicenseNoteLinkId);
  EXPECT_EQ(ArrowKeyFocusTarget(kInstallButtonId, ArrowKey::kUp), kLicenseNoteLinkId);
  EXPECT_EQ(ArrowKeyFocusTarget(kInstallButtonId, ArrowKey::kRight), 0);
  EXPECT_EQ(ArrowKeyFocusTarget(kLicenseNoteLinkId, ArrowKey::kRight), kInstallButtonId);
  EXPECT_EQ(ArrowKeyFocusTarget(kLicenseNoteLinkId, ArrowKey::kDown), kInstallButtonId);
  EXPECT_EQ(ArrowKeyFocusTarget(kLicenseNoteLinkId, ArrowKey::kLeft), 0);
  EXPECT_EQ(ArrowKeyFocusTarget(kCloseButtonId, ArrowKey::kUp), 0);
}

TEST_F(MainWindowFlow, FirstScreenOffersTheChoicesTheParametersLeaveOpen) {
  struct Case {
    const char* params;
    const char* brand;
    bool can_set_default;
    bool stats_shown, default_shown, stats_checked, default_checked;
  };
  // Per row: def=1 and uac=2 hide make-default, stat=2 hides statistics, and no default-browser
  // right both hides and unchecks make-default. Brand defaults of false only untick the two
  // checkboxes, leaving them shown.
  const Case cases[] = {
      {"", "{}", true, true, true, true, true},
      {"def=1", "{}", true, true, false, true, true},
      {"stat=2", "{}", true, false, true, true, true},
      {"uac=2", "{}", true, true, false, true, true},
      {"", "{}", false, true, false, true, false},
      {"", R"({"install": {"make_browser_default": false, "send_statistics": false}})", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since one test body runs all rows.
    SCOPED_TRACE(c.params + std::string(" ") + c.brand);
    Open(c.params, c.brand, c.can_set_default);
    Init();
    EXPECT_EQ(view_->visible(110), c.stats_shown);
    EXPECT_EQ(view_->visible(218), c.stats_shown);  // the privacy link lives in its caption
    EXPECT_EQ(view_->visible(109), c.default_shown);
    EXPECT_EQ(view_->IsChecked(110), c.stats_checked);
    EXPECT_EQ(view_->IsChecked(109), c.default_checked);
    EXPECT_FALSE(view_->visible(112));  // the pin has no place in either layout
    EXPECT_FALSE(view_->visible(214));
    EXPECT_FALSE(view_->visible(215));
    EXPECT_TRUE(view_->visible(1));
    EXPECT_TRUE(view_->visible(213));
    EXPECT_EQ(view_->focus, kInstallButtonId);
    EXPECT_TRUE(view_->shadow_visible);
    EXPECT_EQ(view_->title, LoadUiString(400, 1033));
    // With both shown, 110 (50 tall) sits at 207 and 109 follows 4 pixels below; alone, 109 takes
    // 110's place at 207.
    if (c.stats_shown && c.default_shown) {
      // Make-default goes right under the statistics checkbox.
      EXPECT_EQ(view_->controls[110].rect, (Rect{59, 207, 454, 257}));
      EXPECT_EQ(view_->controls[109].rect, (Rect{59, 261, 454, 285}));
    } else if (c.default_shown) {
      EXPECT_EQ(view_->controls[109].rect.top, 207);
    }
    // view_ goes before window_ because it holds a reference to it; the next Open builds both
    // anew.
    view_.reset();
    window_.reset();
  }
}

TEST_F(MainWindowFlow, TextsOfTheSendStatisticsCaptionAndTheLicenseNote) {
  Open("");
  const MainWindowTexts& texts = window_->texts();
  // The caption is string 427, then ". ((", string 431 and "))", in language 1033.
  EXPECT_EQ(texts.send_statistics, LoadUiString(427, 1033) + u". ((" + LoadUiString(431, 1033) + u"))");
  EXPECT_FALSE(texts.license_note.empty());
  EXPECT_NE(texts.license_note.back(), u'.');
  EXPECT_TRUE(texts.taskbar_pin.empty());
}

TEST_F(MainWindowFlow, InstallBuildsTheProgressScreenAndStartsTheInstallerOnce) {
  Open("");
  Init();
  EXPECT_EQ(installer_->confirms(), 0);
  view_->controls[109].checked = false;  // the user unticks make-default
  Install();
  // The second press must not start the installation again, which confirms() staying at 1 shows.
  window_->OnCommand(kInstallButtonId);  // pressed twice
  view_->RunTasks();
  EXPECT_EQ(installer_->confirms(), 1);
  EXPECT_TRUE(window_->progress_shown());
  // Checkbox states are read at the press: make-default was unticked, statistics stays ticked, and
  // the click event records them as "0" and "1".
  EXPECT_FALSE(installer_->make_default());
  EXPECT_TRUE(installer_->send_statistics());
  EXPECT_EQ(Events(u"install_browser_button_clicked").size(), 1u);
  const StatEvent install = Events(u"install_browser_button_clicked").at(0);
  EXPECT_EQ(install.at("checkbox_default"), u"0");
  EXPECT_EQ(install.at("checkbox_sendstat"), u"1");
  EXPECT_EQ(DialogEvents(), (std::vector<StatEvent>{Click("clicked_button", u"install")}));
  // The first screen's controls are gone; the progress controls show.
  for (int id : {1, 107, 109, 110, 112, 218, 222, 223}) EXPECT_FALSE(view_->HasControl(id)) << id;
  for (int id : {213, 214, 215, 224}) EXPECT_TRUE(view_->visible(id)) << id;
  EXPECT_EQ(view_->controls[215].rect, (Rect{61, 358, 454, 363}));
  EXPECT_EQ(view_->screen, WindowScreen::kProgress);
  // Only the slide timer runs, at period 20.
  EXPECT_EQ(view_->timers, (std::map<int, int>{{kSlideTimerId, 20}}));
  EXPECT_EQ(view_->focus, kProgressBarId);
  EXPECT_EQ(view_->bar, 0);
  // The bar starts at 0, with text 412 and " 0%".
  EXPECT_EQ(view_->controls[224].text, LoadUiString(412, 1033) + u" 0%");
  EXPECT_EQ(view_->shadow_redraws, 1);
  ASSERT_NE(window_->slides(), nullptr);
  EXPECT_FALSE(window_->slides()->ShowingIntro());
}

TEST_F(MainWindowFlow, ProgressFromTheInstallThreadAndFromSetupMovesTheBar) {
  Open("");
  Init();
  // Progress before the progress screen changes nothing.
  FromInstallThread([this] { window_->SetDownloadProgress(0.5f); });
  EXPECT_EQ(view_->bar, -1);
  Install();
  const std::u16string downloading = LoadUiString(412, 1033), installing = LoadUiString(413, 1033),
                       almost = LoadUiString(414, 1033);
  struct Step {
    std::function<void()> call;
    int bar;
    std::u16string text;
  };
  // Traced in order: 0.5 download gives 22. 40 keeps text 412, and 41 switches to 413. Stage 6 has
  // no percent, so the bar stays at 41. Stages 5 and 7 give 75 and 79, and imports 0 and 50 give
  // 80 and 90. 91 switches to 414, import 100 gives 100, and 250 is held at 100.
  const Step steps[] = {
      {[this] { window_->SetDownloadProgress(0.5f); }, 22, downloading + u" 22%"},
      {[this] { window_->SetProgress(40); }, 40, downloading + u" 40%"},
      {[this] { window_->SetProgress(41); }, 41, installing + u" 41%"},
      {[this] { window_->PostRegisteredMessageToSelf(kSetInstallProgressMessage, 6, 0); }, 41, installing + u" 41%"},
      {[this] { window_->PostRegisteredMessageToSelf(kSetInstallProgressMessage, 5, 0); }, 75, installing + u" 75%"},
      {[this] { window_->PostRegisteredMessageToSelf(kSetInstallProgressMessage, 7, 0); }, 79, installing + u" 79%"},
      {[this] { window_->PostRegisteredMessageToSelf(kSetImportProgressMessage, 0, 0); }, 80, installing + u" 80%"},
      {[this] { window_->PostRegisteredMessageToSelf(kSetImportProgressMessage, 50, 0); }, 90, installing + u" 90%"},
      {[this] { window_->SetProgress(91); }, 91, almost + u" 91%"},
      {[this] { window_->PostRegisteredMessageToSelf(kSetImportProgressMessage, 100, 0); }, 100, almost + u" 100%"},
      {[this] { window_->SetProgress(250); }, 100, almost + u" 100%"},
  };
  for (const Step& step : steps) {
    FromInstallThread(step.call);
    EXPECT_EQ(view_->bar, step.bar);
    EXPECT_EQ(view_->controls[224].text, step.text);
    // The taskbar always follows the bar.
    EXPECT_EQ(view_->taskbar, step.bar);
  }
  // A repeated percent changes nothing.
  const int sets = view_->text_sets[224];
  FromInstallThread([this] { window_->SetProgress(100); });
  EXPECT_EQ(view_->text_sets[224], sets);
}

TEST_F(MainWindowFlow, SetupMessagesAreLogged) {
  tavrix_test::LogCapture log;
  Open("");
  Init();
  Install();
  window_->HandleRegisteredMessage(kSetInstallProgressMessage, 5, 0);
  window_->HandleRegisteredMessage(kSetImportProgressMessage, 42, 0);
  // Each handled setup message is logged exactly once with its value.
  EXPECT_EQ(log.Count("--> Installer > MainWindow::OnInstallProgress: 5"), 1u) << log.Dump();
  EXPECT_EQ(log.Count("--> Installer > MainWindow::OnImportProgress: 42"), 1u) << log.Dump();
}

TEST_F(MainWindowFlow, EscapeOnTheFirstScreenOnlyReportsCancel) {
  Open("");
  Init();
  // Escape on the first screen ends nothing and only records a cancel click.
  window_->OnCommand(kCancelCommandId);
  EXPECT_TRUE(view_->ended.empty());
  EXPECT_EQ(DialogEvents(), (std::vector<StatEvent>{Click("clicked_button", u"cancel")}));
}

TEST_F(MainWindowFlow, CloseOnTheFirstScreenEndsWithoutAsking) {
  Open("");
  Init();
  // Close before installing ends with 213 at once, with no dialog, no shadow and no installer
  // cancel.
  window_->OnCommand(kCloseButtonId);
  EXPECT_TRUE(view_->dialogs.empty());
  EXPECT_EQ(view_->ended, std::vector<int>{213});
  EXPECT_FALSE(view_->shadow_visible);
  EXPECT_EQ(installer_->cancel_count(), 0);
  EXPECT_EQ(DialogEvents(), (std::vector<StatEvent>{Click("clicked_button", u"close")}));
}

TEST_F(MainWindowFlow, CloseWhileInstallingAsksAndEndsOnlyWhenConfirmed) {
  // Only kDialogButton212 and kDialogCloseButton confirm. A confirmed close ends with 213, cancels
  // the installer once and records a cancel click last; any other answer leaves everything
  // running.
  for (int answer : {kDialogButton1, kDialogCancelCommand, kDialogButton212, kDialogCloseButton}) {
    SCOPED_TRACE(answer);
    // With the dialogsRedesign override the question is the kInstallationInterrupted notice.
    Open("", R"({"overridden_features": {"InstallerNewIdentity2024": {"params": {"dialogsRedesign": true}}}})");
    Init();
    Install();
    view_->answers = {answer};
    window_->OnCommand(kCloseButtonId);
    ASSERT_EQ(view_->dialogs.size(), 1u);
    EXPECT_EQ(view_->dialogs[0].kind, NoticeKind::kInstallationInterrupted);
    const bool confirmed = answer == kDialogButton212 || answer == kDialogCloseButton;
    EXPECT_EQ(view_->ended, confirmed ? std::vector<int>{213} : std::vector<int>{});
    EXPECT_EQ(installer_->cancel_count(), confirmed ? 1 : 0);
    EXPECT_EQ(DialogEvents().back() == Click("clicked_button", u"cancel"), confirmed);
    view_.reset();
    window_.reset();
  }
}

TEST_F(MainWindowFlow, CancelInstallationCommandEndsWith212WhenConfirmed) {
  Open("");
  Init();
  Install();
  view_->answers = {kDialogButton212};
  // Without the override the classic cancel confirmation is used, and confirming ends with 212.
  window_->OnCommand(kCancelInstallationId);
  EXPECT_EQ(view_->dialogs.at(0).classic_use, ClassicUse::kCancelConfirmation);
  EXPECT_EQ(view_->ended, std::vector<int>{212});
  EXPECT_EQ(installer_->cancel_count(), 1);
}

TEST_F(MainWindowFlow, AnErrorBeforeInstallIsShownWhenInstallIsPressed) {
  Open("");
  Init();
  // An error before Install is only kept as pending code 2: no dialog and no end yet.
  FromInstallThread([this] { window_->OnError(Installer::kErrorDownloadFailed); });
  EXPECT_TRUE(view_->dialogs.empty());
  EXPECT_TRUE(view_->ended.empty());
  EXPECT_EQ(window_->pending_error(), 2);
  // Pressing Install shows the failure with the window hidden and ends with 1. The installation
  // never starts, and the first screen's Install button remains.
  Install();
  ASSERT_EQ(view_->dialogs.size(), 1u);
  EXPECT_EQ(view_->dialogs[0].kind, NoticeKind::kGeneralFailure);
  EXPECT_FALSE(view_->window_visible_at_dialog[0]);
  EXPECT_EQ(view_->ended, std::vector<int>{1});
  EXPECT_FALSE(window_->progress_shown());
  EXPECT_EQ(installer_->confirms(), 0);  // the installation never starts
  EXPECT_TRUE(view_->HasControl(kInstallButtonId));
}

TEST_F(MainWindowFlow, AnErrorAfterInstallShowsItsDialogOnceAndEnds) {
  struct Case {
    int code;
    NoticeKind kind;
  };
  // Each installer code maps to its notice kind; codes 2 and 9 both map to kGeneralFailure in this
  // file.
  for (const Case& c :
       {Case{3, NoticeKind::kCryptoProOutdated}, Case{4, NoticeKind::kX64OnX86}, Case{5, NoticeKind::kAlreadyInstalled},
        Case{7, NoticeKind::kAnotherInstallationRunning}, Case{9, NoticeKind::kGeneralFailure}}) {
    SCOPED_TRACE(c.code);
    Open("");
    Init();
    Install();
    FromInstallThread([&] {
      window_->OnError(c.code);
      // The same error twice still yields one dialog, and the window ends with 1 with its timers
      // stopped.
      window_->OnError(c.code);
    });
    ASSERT_EQ(view_->dialogs.size(), 1u);
    EXPECT_EQ(view_->dialogs[0].kind, c.kind);
    EXPECT_EQ(view_->ended, std::vector<int>{1});
    EXPECT_TRUE(view_->timers.empty());
    view_.reset();
    window_.reset();
  }
}

TEST_F(MainWindowFlow, ErrorZeroEndsWithoutADialog) {
  Open("");
  Init();
  Install();
  FromInstallThread([this] { window_->OnError(0); });
  // 0 records no pending error: nothing is shown, the window stays.
  EXPECT_TRUE(view_->dialogs.empty());
}

// A finish reported before Install ends nothing; after Install it ends the window with 1.
TEST_F(MainWindowFlow, InstallFinishedEndsTheWindowOnlyAfterInstall) {
  Open("");
  Init();
  FromInstallThread([this] { window_->OnInstallFinished(1); });
  EXPECT_TRUE(view_->ended.empty());
  Install();
  FromInstallThread([this] {
    window_->SetProgress(100);
    window_->OnInstallFinished(1);
  });
  EXPECT_EQ(view_->bar, 100);
  EXPECT_EQ(view_->ended, std::vector<int>{1});
}

// Brand override that turns the first screen off.
constexpr char kSkipBrand[] =
    R"({"overridden_features": {"InstallerNewIdentity2024": {"params": {"firstScreenOff": true}}}})";

TEST_F(MainWindowFlow, SkippedFirstScreenStartsAtOnceAndEndsOnCloseWindow) {
  tavrix_test::LogCapture log;
  // With the first screen skipped, Init alone starts the installation with make-default and
  // statistics from def=1 and stat=1, and records no click events.
  Open("def=1&stat=1", kSkipBrand);
  ASSERT_TRUE(window_->first_screen_skipped());
  EXPECT_EQ(window_->uac_mode(), 0);
  Init();
  view_->RunTasks();
  EXPECT_TRUE(window_->progress_shown());
  EXPECT_FALSE(window_->install_clicked());
  EXPECT_EQ(installer_->confirms(), 1);
  EXPECT_TRUE(installer_->make_default());
  EXPECT_TRUE(installer_->send_statistics());
  EXPECT_TRUE(DialogEvents().empty());  // nobody pressed Install
  EXPECT_TRUE(Events(u"install_browser_button_clicked").empty());
  // The heading on the progress screen, until the first slide change.
  EXPECT_EQ(view_->controls[107].text, LoadUiString(411, 1033));
  EXPECT_EQ(view_->controls[107].rect.top, 147);
  EXPECT_TRUE(view_->visible(213));
  EXPECT_TRUE(window_->slides()->ShowingIntro());
  // A tick before the clock moves changes nothing.
  window_->OnTimer(kSlideTimerId);
  EXPECT_TRUE(view_->HasControl(107));
  // Ten seconds later the next tick changes the slide; the heading is removed only on the tick
  // after that.
  now_us_ += 10'000'000;
  window_->OnTimer(kSlideTimerId);  // the slide changes
  EXPECT_FALSE(window_->slides()->ShowingIntro());
  EXPECT_TRUE(view_->HasControl(107));
  window_->OnTimer(kSlideTimerId);  // the heading goes on the next tick
  EXPECT_FALSE(view_->HasControl(107));

  // The close-window message ends with 1, hides the window, stops the timers, signals the
  // installer's stop event and logs once.
  window_->PostRegisteredMessageToSelf(kCloseWindowMessage, 0, 0);
  view_->RunTasks();
  EXPECT_EQ(view_->ended, std::vector<int>{1});
  EXPECT_FALSE(view_->window_visible);
  EXPECT_TRUE(view_->timers.empty());
  EXPECT_TRUE(installer_->stop_event().IsSignaled());
  EXPECT_EQ(log.Count("--> Installer > MainWindow::OnCloseWindow"), 1u);
}

TEST_F(MainWindowFlow, SkippedFirstScreenEndsWhenTheInstallationEndsWithoutCloseWindow) {
  // first=1 also skips the first screen without the brand override; def=2 and stat=2 give false
  // for both.
  Open("first=1&def=2&stat=2");
  ASSERT_TRUE(window_->first_screen_skipped());
  EXPECT_EQ(window_->uac_mode(), 0);
  Init();
  view_->RunTasks();
  EXPECT_FALSE(installer_->make_default());
  EXPECT_FALSE(installer_->send_statistics());
  // With nothing pressed, the installation's end itself ends the window.
  FromInstallThread([this] { window_->OnInstallFinished(1); });
  EXPECT_EQ(view_->ended, std::vector<int>{1});
}

TEST_F(MainWindowFlow, SkippedFirstScreenShowsAnEarlierErrorInsteadOfTheProgressScreen) {
  Open("first=1&def=1&stat=1");
  // An error that arrives before Init replaces the progress screen with its dialog, and the
  // installation never starts.
  FromInstallThread([this] { window_->OnError(Installer::kErrorGeneral); });
  Init();
  ASSERT_EQ(view_->dialogs.size(), 1u);
  EXPECT_EQ(view_->ended, std::vector<int>{1});
  EXPECT_FALSE(window_->progress_shown());
  EXPECT_EQ(installer_->confirms(), 0);
}

TEST_F(MainWindowFlow, CloseWindowWhileTheCancelConfirmationIsOpenEndsBoth) {
  Open("");
  Init();
  Install();
  // The close-window message arrives while the cancel confirmation is still open. The window ends
  // with 1 and the installer is not cancelled.
  view_->during_dialog = [this] { window_->HandleRegisteredMessage(kCloseWindowMessage, 0, 0); };
  window_->OnCommand(kCloseButtonId);
  EXPECT_EQ(view_->ended, std::vector<int>{1});
  EXPECT_EQ(installer_->cancel_count(), 0);
}

TEST_F(MainWindowFlow, NoticesFromSetup) {
  Open("");
  Init();
  Install();
  // The corporate update notice: the window stays; the answer is the result.
  view_->answers = {kDialogButton212, kDialogButton1};
  EXPECT_EQ(window_->HandleRegisteredMessage(kCorpUserBrowserExistsMessage, 0, 0), 0);
  EXPECT_EQ(window_->HandleRegisteredMessage(kCorpUserBrowserExistsMessage, 0, 0), 1);
  EXPECT_EQ(view_->dialogs.at(0).classic_use, ClassicUse::kCorporateUpdate);
  EXPECT_TRUE(view_->ended.empty());
  window_->HandleRegisteredMessage(kMoveWindowMessage, 0, 0);
  EXPECT_EQ(view_->shadow_moves, 1);
  // A newer version: the window hides, the notice shows, the window ends.
  window_->HandleRegisteredMessage(kHigherVersionExistMessage, 0, 0);
  EXPECT_EQ(view_->dialogs.back().classic_use, ClassicUse::kNewerVersionInstalled);
  EXPECT_FALSE(view_->window_visible_at_dialog.back());
  EXPECT_EQ(view_->ended, std::vector<int>{1});
  // Nothing after the end.
  window_->HandleRegisteredMessage(kCorpUserHigherVersionExistMessage, 0, 0);
  EXPECT_EQ(view_->dialogs.size(), 3u);
}

TEST_F(MainWindowFlow, SentMessagesWaitForTheWindowThreadAndGiveUpWhenItGoes) {
  Open("");
  Init();
  view_->answers = {kDialogButton1};
  int64_t answer = -1;
  // The sender blocks until the window thread runs its queued task and returns the dialog's
  // result, 1.
  std::thread sender([&] { answer = window_->SendRegisteredMessageToSelf(kCorpUserBrowserExistsMessage, 0, 0); });
  while (view_->queued() == 0) std::this_thread::yield();
  view_->RunTasks();
  sender.join();
  EXPECT_EQ(answer, 1);

  std::thread abandoned([&] { answer = window_->SendRegisteredMessageToSelf(kCorpUserBrowserExistsMessage, 0, 0); });
  while (view_->queued() == 0) std::this_thread::yield();
  // Detaching the view while a send waits releases the sender with 0, and the stale task shows no
  // dialog when run later.
  window_->AttachView(nullptr);
  abandoned.join();
  EXPECT_EQ(answer, 0);
  view_->RunTasks();  // the stale task is dropped
  EXPECT_EQ(view_->dialogs.size(), 1u);
}

TEST_F(MainWindowFlow, SystemCommandsMinimizeAndLinks) {
  Open(
      "",
      R"({"license_url": "https://legal.example/license", "install": {"conf_policy_url": "https://legal.example/privacy"}})");
  Init();
  window_->OnCommand(kLicenseNoteLinkId);
  window_->OnCommand(kPrivacyLinkId);
  window_->OnCommand(kSendStatisticsCheckBoxId);
  window_->OnCommand(kMakeDefaultCheckBoxId);
  // Minimizing hides the shadow and restoring shows it again; both are recorded as clicks.
  window_->OnCommand(kMinimizeButtonId);
  EXPECT_TRUE(view_->minimized);
  EXPECT_FALSE(view_->shadow_visible);
  window_->OnSysCommandRestore();
  EXPECT_FALSE(view_->minimized);
  EXPECT_TRUE(view_->shadow_visible);
  window_->OnMoveWindow();
  EXPECT_EQ(view_->shadow_moves, 1);
  // Links open with "?lang=" and the brand's default language appended, and are recorded under
  // that full address.
  const std::string lang = "?lang=" + brand_->default_language();
  EXPECT_EQ(actions_.opened,
            (std::vector<std::string>{brand_->license_url() + lang, brand_->conf_policy_url() + lang}));
  const std::u16string license = tavrix_test::U16(brand_->license_url() + lang);
  const std::u16string privacy = tavrix_test::U16(brand_->conf_policy_url() + lang);
  EXPECT_EQ(DialogEvents(),
            (std::vector<StatEvent>{Click("clicked_link", license), Click("clicked_link", privacy),
                                    Click("chosen_checkbox", u"sendstat"), Click("chosen_checkbox", u"default"),
                                    Click("clicked_button", u"minimize"), Click("clicked_button", u"restore")}));
  window_->OnSysCommandClose();
  // The system close command ends with 2.
  EXPECT_EQ(view_->ended, std::vector<int>{2});
}

TEST_F(MainWindowFlow, TheExistingInstallationKindGoesToTheInstaller) {
  Open("");
  // With no existing install the kind is "none", and the installer receives it as its parameter
  // 10.
  EXPECT_STREQ(window_->existing_install_kind(), "none");
  EXPECT_EQ(installer_->recorder().params().at(10), u"none");
}

TEST_F(MainWindowFlow, HideCancelButtonRemovesControl212) {
  Open("");
  Init();
  Install();
  // Hiding the cancel button from the install thread destroys control 212's command outright.
  FromInstallThread([this] { window_->HideCancelButton(); });
  EXPECT_FALSE(view_->HasControl(kCancelInstallationId));
}

// The window's handle reached the way the setup program and the browser
// reach it: the system's window messages, from this process's other
// threads as from another process.
TEST_F(MainWindowFlow, MessagesThroughTheWindowHandleReachTheWindowThread) {
  Open("");
  Init();
  Install();
  const std::unique_ptr<MainWindowPort> port = CreateMessageWindowPort(*window_);
  ASSERT_NE(port, nullptr);
  ASSERT_NE(port->handle(), 0u);
  // Drains the queue every millisecond, up to 5000 tries, until the condition holds or the tries
  // run out.
  auto pump_until = [this](const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      view_->RunTasks();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  ASSERT_TRUE(
      platform::PostWindowMessage(port->handle(), platform::RegisterWindowMessage(kSetInstallProgressMessage), 5, 0));
  pump_until([this] { return view_->bar == 75; });
  EXPECT_EQ(view_->bar, 75);
  // The private progress number carries the percent itself in wparam.
  ASSERT_TRUE(platform::PostWindowMessage(port->handle(), kProgressMessage, 77, 0));
  pump_until([this] { return view_->bar == 77; });
  EXPECT_EQ(view_->bar, 77);
  // WM_APP+101 (time left) is not this window's.
  ASSERT_TRUE(platform::PostWindowMessage(port->handle(), kTimeLeftMessage, 30, 1));
  // WM_APP+102 hides the cancel-installation command for the elevated copy,
  // and no other control.
  ASSERT_TRUE(platform::PostWindowMessage(port->handle(), kHideControlMessage, kCloseButtonId, 0));
  ASSERT_TRUE(platform::PostWindowMessage(port->handle(), kHideControlMessage, kCancelInstallationControlId, 0));
  pump_until([this] { return !view_->HasControl(kCancelInstallationId); });
  EXPECT_FALSE(view_->HasControl(kCancelInstallationId));
  EXPECT_TRUE(view_->HasControl(kCloseButtonId));
  // A sent notice waits for the user's answer on the window thread.
  view_->answers = {kDialogButton1};
  std::optional<int64_t> answer;
  std::thread sender([&] {
    // The sender waits, with 10000 as its time limit, while the window thread shows the dialog and
    // answers 1.
    answer = platform::SendWindowMessage(port->handle(), platform::RegisterWindowMessage(kCorpUserBrowserExistsMessage),
                                         0, 0, 10000);
  });
  pump_until([this] { return !view_->dialogs.empty(); });
  sender.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(view_->bar, 77);
  // A second installer asks the running one to come to the front.
  window_->OnCommand(kMinimizeButtonId);
  ASSERT_TRUE(platform::PostWindowMessage(port->handle(), platform::RegisterWindowMessage(kBringToFrontMessage), 0, 0));
  pump_until([this] { return view_->brought_to_front == 1; });
  EXPECT_EQ(view_->brought_to_front, 1);
  EXPECT_FALSE(view_->minimized);
}

TEST(LiteMainWindowWithoutDisplay, EndsWithoutInstallingAndStopsTheInstallThread) {
  tavrix_test::ScopedPipelineEnvironment env;
  tavrix_test::FakeToolkit* no_toolkit = nullptr;
  // Installs a null toolkit for this scope, which the window treats as having no display.
  ScopedUiToolkitForTesting scoped(no_toolkit);
  const auto brand = tavrix_test::MakeBrand(env.temp_dir16(), "{}");
  tavrix_test::ParamsFromText params("");
  CommandLine command_line;
  MainWindowEnvironment environment;
  environment.command_line = &command_line;
  ParkedInstaller* created = nullptr;
  environment.create_installer = [&](InstallerDelegate* delegate) {
    auto installer = std::make_unique<ParkedInstaller>(delegate, brand.get(), &params);
    created = installer.get();
    return installer;
  };
  environment.dark_theme = false;
  tavrix_test::LogCapture log;
  LiteMainWindow window(*brand, params, true, std::move(environment));
  // Without a display, RunModal returns 0 and shows nothing. The installer is still created and
  // then stopped during its download.
  EXPECT_EQ(window.RunModal(), 0);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->stop_event().IsSignaled());
  // The stopped download leaves kExitCodeModuleNotObtained as the installer's exit code.
  EXPECT_EQ(window.installer_exit_code(), Installer::kExitCodeModuleNotObtained);  // stopped in its download
  EXPECT_EQ(log.Count("The installation window cannot be shown: no display"), 1u);
}

}  // namespace
}  // namespace lite_installer
