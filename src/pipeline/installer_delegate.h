// The interface through which the install side talks to the installation
// window (or, in the elevated copy, to a forwarder to the master's window).
// Calls arrive on the install thread. The silent role has no delegate.
#pragma once

#include <cstdint>

namespace lite_installer {

// The private window messages through which a delegate reaches the window
// from another thread or, in the elevated copy, from another process.
// WM_APP+100: wParam = percent (SetProgress). WM_APP+101: wParam =
// seconds, lParam = mode (OnTimeLeft; the window ignores it).
// WM_APP+102: wParam = the id of a child control to hide; the window
// accepts only the cancel-installation command (HideCancelButton), as no
// process can reach another's controls on every system.
inline constexpr uint32_t kProgressMessage = 0x8000 + 100;
inline constexpr uint32_t kTimeLeftMessage = 0x8000 + 101;
inline constexpr uint32_t kHideControlMessage = 0x8000 + 102;
inline constexpr int kCancelInstallationControlId = 212;

class InstallerDelegate {
 public:
  // 0
  virtual ~InstallerDelegate() = default;
  // 1: download progress, 0.0 to 1.0; the window shows it as 5 % to 40 %.
  virtual void SetDownloadProgress(float fraction) = 0;
  // 2: the download is estimated to take more than two minutes in all.
  virtual void OnLongDownload() = 0;
  // 3: time left in seconds; mode 0 at the start (unknown), 1 an
  // estimate, 2 done.
  virtual void OnTimeLeft(int seconds, int mode) = 0;
  // 4: the installation is over (1).
  virtual void OnInstallFinished(int result) = 0;
  // 5: the installation failed with an Installer error code (1 to 7).
  virtual void OnError(int code) = 0;
  // 6: the window handle for the setup switch "progress-window" (0: none).
  virtual uint32_t GetWindowHandle() = 0;
  // 7: overall progress in percent.
  virtual void SetProgress(int percent) = 0;
  // 8: the installation can no longer be cancelled.
  virtual void HideCancelButton() = 0;
};

}  // namespace lite_installer
