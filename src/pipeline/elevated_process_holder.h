// The master's handle on its elevated copy. The copy, once started, waits
// until the master has written the setup values into the shared block
// (shared_install_state.h) and handed over the sealed archive, and the go
// event releases it; it verifies the archive, runs setup and exits 0
// (success) or -1 (also for an archive it refused). The cancel event
// withdraws a copy that was never released.
//
// Lifetime: made by StartElevatedInstaller; Attach gives it the started
// copy. The destructor cancels a copy that was never released, then
// EnsureProcessFinished gives the copy 30 s before it is killed; a holder
// without a process only closes its events. Used from the install thread
// (RunModule) and destroyed from whichever thread destroys the Installer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/installer.h"
#include "pipeline/shared_install_state.h"

namespace platform {
class ElevatedProcess;
class Event;
class NamedEvent;
class SealedProgramImage;
class SharedBlock;
}  // namespace platform

// The values the elevated copy adds to its setup command line.
struct DelayedParams {
  std::u16string browser_arc_path;
  std::u16string clids_file_path;
  std::u16string website_icon_path;
  std::u16string installer_data_path;
  std::u16string brand_package_path;
  std::u16string partner_package_path;
  std::u16string partner_package_override_path;
  std::u16string download_time;  // whole seconds, decimal
  std::u16string start_time;     // install start time, decimal
  bool send_statistics = false;
  bool make_default = false;
  bool install_zupin = true;
};

class Installer::ElevatedProcessHolder {
 public:
  // How long EnsureProcessFinished waits before it kills the copy.
  static constexpr int kFinishWaitMs = 30000;

  // Creates the shared block (zeroed) and both events (not signalled).
  // nullptr when one of them cannot be made (errno set; the caller logs):
  // an object another user made under the name is refused, never used.
  static std::unique_ptr<ElevatedProcessHolder> Create();

  // ---- Virtual operations, in slot order. ----
  virtual void Attach(std::unique_ptr<platform::ElevatedProcess> process, uint32_t anchor_window);
  virtual ~ElevatedProcessHolder();
  // Sets the go event and waits, without a time limit, for the copy's end
  // or `stop`; true when the copy exited with 0.
  virtual bool RunModule(platform::Event* stop);
  // Waits up to 30 s for the copy, kills it after that (killed), then
  // closes the process and both events.
  virtual void EnsureProcessFinished();

  // Fills the shared block; false, after the "Too large string length,"
  // line, when a value does not fit (nothing is released then).
  static bool WriteDelayedParams(SharedInstallState* state, const DelayedParams& params);
  bool WriteDelayedParams(const DelayedParams& params) { return WriteDelayedParams(state(), params); }

  // Hands the sealed, verified archive to the copy (before RunModule).
  bool HandOverArchive(const platform::SealedProgramImage& image);

  // The error code the copy left in the block (0: none).
  int32_t shared_error() const;
  // The copy's exit code; -1 until it has ended.
  int32_t exit_code() const { return exit_code_; }
  bool run_started() const { return run_started_; }
  bool killed() const { return killed_; }
  SharedInstallState* state() const;

 protected:
  ElevatedProcessHolder(std::unique_ptr<platform::SharedBlock> block, std::unique_ptr<platform::NamedEvent> go,
                        std::unique_ptr<platform::NamedEvent> cancel);

 private:
  void CloseAll();

  std::unique_ptr<platform::ElevatedProcess> process_;
  uint32_t anchor_window_ = 0;
  std::unique_ptr<platform::NamedEvent> go_event_;
  std::unique_ptr<platform::NamedEvent> cancel_event_;
  bool run_started_ = false;
  bool killed_ = false;
  int32_t exit_code_ = -1;
  std::unique_ptr<platform::SharedBlock> block_;
};
