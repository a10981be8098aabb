/*
 * Holds an elevated installer process together with the named objects it shares with that process:
 * a shared block laid out as SharedInstallState and two named events, one to release the process
 * and one to withdraw it. Create makes all three objects or returns null, and Attach then takes
 * over the launched process. HandOverArchive sends it the sealed program image, and RunModule
 * releases it and waits until it exits or `stop` fires. The destructor withdraws a process that
 * was never released, waits for it or terminates it, and then removes the named objects.
 * WriteDelayedParams fills the shared state, but only after every string has passed its length
 * check.
 */
#include "pipeline/elevated_process_holder.h"

#include <utility>

#include "base/strings.h"
#include "platform/elevation.h"
#include "platform/event.h"
#include "platform/named_event.h"
#include "platform/shared_block.h"
#include "platform/thread.h"
#include "platform/wait.h"
#include "support/logging.h"

namespace {

// The function names that TPLOG attaches to each line, so log readers can match lines by function,
// as the downloader test does with its own warning.
constexpr char kRunModuleFn[] = "virtual Installer::ElevatedProcessHolder::RunModule";
constexpr char kEnsureFn[] = "virtual Installer::ElevatedProcessHolder::EnsureProcessFinished";
constexpr char kWriteFn[] = "static Installer::ElevatedProcessHolder::WriteDelayedParams";

// An in-process stop event as something a system wait can end on: a
// helper thread waits for `stop` (or for the end of the bridge) and sets a
// waitable flag. The wait itself stays one call.
class StopBridge {
 public:
  // Without a stop event, or when no flag could be made, no thread starts and the flag is never
  // set, so a wait on it ends only on its other objects. Index 0 of WaitForAnyEvent means `stop`
  // fired first; a wakeup through done_ leaves the flag unset.
  explicit StopBridge(platform::Event* stop) : flag_(platform::CreateWaitableFlag()) {
    if (!stop || !flag_) return;
    thread_.Start([this, stop] {
      if (platform::WaitForAnyEvent({stop, &done_}, platform::kWaitInfinite) == 0) flag_->Set();
    });
  }
  // done_ is a manual-reset event, so once signalled it stays set and the helper's wait ends
  // however late it starts. Joining in the body finishes the thread before flag_ is destroyed,
  // since the thread still writes to flag_.
  ~StopBridge() {
    done_.Signal();
    if (thread_.IsStarted()) thread_.Join(platform::kWaitInfinite);
  }
  platform::Waitable* waitable() const { return flag_.get(); }

 private:
  std::unique_ptr<platform::WaitableFlag> flag_;
  platform::Event done_{platform::Event::ResetPolicy::kManual};
  platform::Thread thread_;
};

}  // namespace

// Each failure returns null, and the objects created so far are released as their unique_ptrs go
// out of scope. Only a holder that owns all three objects is ever built.
std::unique_ptr<Installer::ElevatedProcessHolder> Installer::ElevatedProcessHolder::Create() {
  std::unique_ptr<platform::SharedBlock> block =
      platform::SharedBlock::Create(kSharedInstallStateName, sizeof(SharedInstallState));
  if (!block) return nullptr;
  std::unique_ptr<platform::NamedEvent> go = platform::NamedEvent::Create(kElevatedGoEventName);
  if (!go) return nullptr;
  std::unique_ptr<platform::NamedEvent> cancel = platform::NamedEvent::Create(kElevatedCancelEventName);
  if (!cancel) return nullptr;
  return std::unique_ptr<ElevatedProcessHolder>(
      new ElevatedProcessHolder(std::move(block), std::move(go), std::move(cancel)));
}

Installer::ElevatedProcessHolder::ElevatedProcessHolder(std::unique_ptr<platform::SharedBlock> block,
                                                        std::unique_ptr<platform::NamedEvent> go,
                                                        std::unique_ptr<platform::NamedEvent> cancel)
    : go_event_(std::move(go)), cancel_event_(std::move(cancel)), block_(std::move(block)) {}

// anchor_window_ is kept only until CloseAll sets it back to 0.
void Installer::ElevatedProcessHolder::Attach(std::unique_ptr<platform::ElevatedProcess> process,
                                              uint32_t anchor_window) {
  process_ = std::move(process);
  anchor_window_ = anchor_window;
}

// run_started_ tells whether RunModule was reached. If it never was, the cancel event is signalled
// before the wait, so a process still waiting to be released is withdrawn instead of waiting until
// it is terminated. Both branches end in CloseAll, because EnsureProcessFinished calls it too.
Installer::ElevatedProcessHolder::~ElevatedProcessHolder() {
  if (process_) {
    // A copy that was never released is withdrawn rather than left waiting.
    if (!run_started_ && cancel_event_) cancel_event_->Signal();
    EnsureProcessFinished();
  } else {
    CloseAll();
  }
}

// The block was sized to sizeof(SharedInstallState) in Create, and this cast reads its memory with
// that layout.
SharedInstallState* Installer::ElevatedProcessHolder::state() const {
  return static_cast<SharedInstallState*>(block_->data());
}

int32_t Installer::ElevatedProcessHolder::shared_error() const { return state()->shared_error; }

bool Installer::ElevatedProcessHolder::HandOverArchive(const platform::SealedProgramImage& image) {
  return process_ && process_->SendSealedImage(image);
}

// run_started_ is set before any other step, so the destructor never signals cancel after this
// call, even when no process is attached. In the wait, index 0 is the stop bridge and index 1 is
// the process handle opened by pid. Only index 1 leads to an exit code, and success means that
// code is 0. Any other result, including a stop, returns false.
bool Installer::ElevatedProcessHolder::RunModule(platform::Event* stop) {
  run_started_ = true;
  if (!process_) return false;
  go_event_->Signal();
  StopBridge stop_bridge(stop);
  std::unique_ptr<platform::Waitable> copy = platform::OpenProcessForWait(process_->process().pid());
  const uint32_t result =
      platform::WaitForMultipleObjects({stop_bridge.waitable(), copy.get()}, platform::kWaitInfinite);
  if (result == 1) {
    const std::optional<int> code = process_->process().WaitForExit();
    if (!code) {
      TPLOG(ERROR, kRunModuleFn) << "Failed to get exit code of the elevated installer.";
    } else {
      exit_code_ = *code;
    }
    return exit_code_ == 0;
  }
  if (result == 0) TPLOG(ERROR, kRunModuleFn) << "The elevated installer was terminated due to stop event.";
  return false;
}

// The process gets kFinishWaitMs to end by itself before it is terminated. killed_ keeps a
// termination from being recorded as the installer's own exit code.
void Installer::ElevatedProcessHolder::EnsureProcessFinished() {
  if (process_) {
    platform::Process& process = process_->process();
    if (!process.Wait(kFinishWaitMs)) {
      killed_ = true;
      TPLOG(ERROR, kEnsureFn) << "The elevated installer hangs and must be forcibly terminated.";
      process.Terminate();
    }
    // Collects the copy, so no ended process is left behind.
    if (const std::optional<int> code = process.WaitForExit(); code && !killed_) exit_code_ = *code;
  }
  CloseAll();
}

// The process is released first, and only then are the named objects removed and the event handles
// dropped. After the two events are reset, a later CloseAll skips removing them.
void Installer::ElevatedProcessHolder::CloseAll() {
  process_.reset();
  // No copy uses the objects any more (it has ended, or never started):
  // they go, as the system's objects go with their last handle.
  if (go_event_) platform::NamedEvent::Remove(kElevatedGoEventName);
  if (cancel_event_) platform::NamedEvent::Remove(kElevatedCancelEventName);
  if (block_) platform::SharedBlock::Remove(kSharedInstallStateName);
  go_event_.reset();
  cancel_event_.reset();
  anchor_window_ = 0;  // the launcher here takes no owner window: nothing to destroy
}

// Every string is checked before anything is written, so a failed call leaves `state` exactly as
// it was. A null `state` takes the same error path as an oversized string and logs all the values
// it was given. The three flags are stored as 1 or 0.
bool Installer::ElevatedProcessHolder::WriteDelayedParams(SharedInstallState* state, const DelayedParams& p) {
  auto path_fits = [](const std::u16string& s) { return s.size() <= kMaxSharedPathLength; };
  auto time_fits = [](const std::u16string& s) { return s.size() <= kMaxSharedTimeLength; };
  const bool fits = path_fits(p.browser_arc_path) && path_fits(p.clids_file_path) && path_fits(p.website_icon_path) &&
                    path_fits(p.installer_data_path) && path_fits(p.brand_package_path) &&
                    path_fits(p.partner_package_path) && path_fits(p.partner_package_override_path) &&
                    time_fits(p.download_time) && time_fits(p.start_time);
  if (!fits || !state) {
    using base::UTF16ToUTF8;
    TPLOG(ERROR, kWriteFn) << "Too large string length,"
                           << " browser_arc_path=" << UTF16ToUTF8(p.browser_arc_path)
                           << " clids_file_path=" << UTF16ToUTF8(p.clids_file_path)
                           << " tavrix_website_icon_file_path=" << UTF16ToUTF8(p.website_icon_path)
                           << " installer_data_path=" << UTF16ToUTF8(p.installer_data_path)
                           << " brand_package_path=" << UTF16ToUTF8(p.brand_package_path)
                           << " partner_package_path=" << UTF16ToUTF8(p.partner_package_path)
                           << " partner_package_override_path=" << UTF16ToUTF8(p.partner_package_override_path)
                           << " histogram_download_time=" << UTF16ToUTF8(p.download_time)
                           << " histogram_full_time=" << UTF16ToUTF8(p.start_time)
                           << " send_statistics=" << (p.send_statistics ? 1 : 0)
                           << " make_default=" << (p.make_default ? 1 : 0)
                           << " install_zupin=" << (p.install_zupin ? 1 : 0);
    return false;
  }
  StoreSharedString(state->browser_arc_path, p.browser_arc_path);
  StoreSharedString(state->clids_file_path, p.clids_file_path);
  StoreSharedString(state->tavrix_website_icon_file_path, p.website_icon_path);
  StoreSharedString(state->installer_data_path, p.installer_data_path);
  StoreSharedString(state->brand_package_path, p.brand_package_path);
  StoreSharedString(state->partner_package_path, p.partner_package_path);
  StoreSharedString(state->partner_package_override_path, p.partner_package_override_path);
  StoreSharedString(state->histogram_download_time, p.download_time);
  StoreSharedString(state->histogram_full_time, p.start_time);
  state->send_statistics = p.send_statistics ? 1 : 0;
  state->make_default = p.make_default ? 1 : 0;
  state->install_zupin = p.install_zupin ? 1 : 0;
  return true;
}
