// The elevated copy ("run-as-admin"): started by its master through the
// system's elevation prompt, it waits in one wait for the master's go
// event, its cancel event or the master's end; on go it takes the shared
// values, adds them to the setup command line it was given, verifies the
// sealed archive the master handed over with the master's own module
// verification (offline), runs setup from it, and returns 0 when setup ran
// successfully, -1 otherwise. An archive that fails verification is never
// run: the copy logs it, leaves the general error (1) in shared_error and
// returns -1. Whoever hands the bytes over is only a process of the user,
// as anything posing as the master can be.
//
// On this platform the copy runs as the superuser for the user in
// PKEXEC_UID: it opens only that user's objects (a socket, block or event
// of anyone else is refused), logs into the master's log through the
// descriptor the master handed over, and takes its development overrides
// from the master only (in builds that honour them).
#pragma once

#include <cstdint>

#include "cmdline/command_line.h"
#include "pipeline/installer_delegate.h"
#include "pipeline/shared_install_state.h"

namespace lite_installer {

int RunElevatedCopy(const CommandLine& command_line);

// Adds the shared values to the copy's setup command line.
void ApplyDelayedParams(const SharedInstallState& state, CommandLine* setup);

// The copy's InstallerDelegate: forwards progress to the master's window
// as window messages (SetProgress: WM_APP+100 with wParam = percent;
// OnTimeLeft: WM_APP+101 with wParam = seconds, lParam = mode;
// HideCancelButton: WM_APP+102 with wParam = 212, the control to hide, as
// no process reaches another's controls here). The other operations are
// never called in the copy and do nothing.
class ElevatedDelegateForwarder : public InstallerDelegate {
 public:
  explicit ElevatedDelegateForwarder(uint32_t window) : window_(window) {}
  void SetDownloadProgress(float) override {}
  void OnLongDownload() override {}
  void OnTimeLeft(int seconds, int mode) override;
  void OnInstallFinished(int) override {}
  void OnError(int) override {}
  uint32_t GetWindowHandle() override { return window_; }
  void SetProgress(int percent) override;
  void HideCancelButton() override;

 private:
  uint32_t window_;
};

}  // namespace lite_installer
