#include "driver/elevation.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "base/strings.h"
#include "pipeline/installer.h"
#include "pipeline/module_file.h"
#include "pipeline/module_verifier.h"
#include "pipeline/setup_launch.h"
#include "platform/elevation.h"
#include "platform/named_event.h"
#include "platform/shared_block.h"
#include "platform/wait.h"
#include "platform/window_messages.h"
#include "support/file_logger.h"
#include "support/logging.h"

namespace lite_installer {
namespace {

constexpr char kFn[] = "(anonymous namespace)::ExecuteAsAdmin";

// The copy's Installer: no brand, no parameters, no side downloads; its
// shared_error is the cell of the block the master reads.
class ElevatedCopyInstaller : public Installer {
 public:
  ElevatedCopyInstaller(InstallerDelegate* delegate, SharedInstallState* state)
      : Installer(delegate, nullptr, nullptr, /*run_tasks=*/false), state_(state) {}
  int32_t GetSharedError() const override { return state_->shared_error; }
  void SetSharedError(int32_t error) override { state_->shared_error = error; }

  // The handed-over archive is checked with the master's own verification
  // (Installer::VerifyModuleFile: the pinned trust list, then the module's
  // signatures), but without network use: this process runs as the
  // superuser and opens no connection, and the master already checked
  // revocation online before it handed the bytes over. What the copy
  // guards against is not a revoked certificate but bytes that were never
  // signed: any process of the user can pose as the master.
  bool VerifyModuleWithTrustJson(const install_util::ModuleFile& module, std::string_view trust_json) override {
    return install_util::VerifyModuleWithTrustJson(module, trust_json, &stop_event_, /*is_prevents_net_usage=*/true);
  }

 private:
  SharedInstallState* state_;
};

std::optional<uint32_t> ParseProcessId(const std::u16string& text) {
  const std::optional<int64_t> value = base::StringToInt64(text);
  if (!value || *value < 0 || *value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// First contact with the master: from here on the copy logs into the
// master's log and sees the master's development overrides.
std::unique_ptr<platform::MasterLink> ContactMaster(uint32_t pid) {
  std::unique_ptr<platform::MasterLink> link = platform::MasterLink::Connect(pid);
  if (!link) return nullptr;
  link->AdoptEnvironment();
  platform::AppendFile log = link->TakeLogFile();
  if (log.IsValid()) {
    corupdater::SetLogger(
        std::make_unique<corupdater::FileLogger>(link->log_path(), corupdater::kLogMaxSize, std::move(log)));
  }
  return link;
}

int ExecuteAsAdmin(const CommandLine& command_line) {
  const std::u16string setup_text = command_line.GetSwitchValueNative("setup-cmd-line");
  const std::u16string pid_text = command_line.GetSwitchValueNative("parent-installer-process-id");
  uint32_t pid = 0;
  if (std::optional<uint32_t> parsed = ParseProcessId(pid_text)) {
    pid = *parsed;
  } else {
    TPLOG(ERROR, kFn) << "Suspicious process id=" << base::UTF16ToUTF8(pid_text);
  }
  std::unique_ptr<platform::Waitable> parent = pid ? platform::OpenProcessForWait(pid) : nullptr;
  std::unique_ptr<platform::MasterLink> link = pid ? ContactMaster(pid) : nullptr;
  if (pid && !link) TPLOG(ERROR, kFn) << "Cannot reach the master installer, pid=" << pid;
  TLOG(INFO, kFn) << "Start installer as admin";

  CommandLine setup = CommandLine::FromString(setup_text);

  std::unique_ptr<platform::NamedEvent> go = platform::NamedEvent::Open(kElevatedGoEventName);
  std::unique_ptr<platform::NamedEvent> cancel = platform::NamedEvent::Open(kElevatedCancelEventName);
  const uint32_t wait_result =
      platform::WaitForMultipleObjects({go.get(), cancel.get(), parent.get()}, platform::kWaitInfinite);
  if (wait_result != 0) {
    TPLOG(ERROR, kFn) << "Installer started as admin has been unexpectedly synced, wr=" << wait_result;
    return -1;
  }

  std::unique_ptr<platform::SharedBlock> block =
      platform::SharedBlock::Open(kSharedInstallStateName, sizeof(SharedInstallState));
  if (!block) {
    TPLOG(ERROR, kFn) << "Cannot open the shared install state.";
    return -1;
  }
  auto* state = static_cast<SharedInstallState*>(block->data());
  ApplyDelayedParams(*state, &setup);

  const base::FilePath archive = base::PathFromUTF16(setup.program());
  if (!base::PathExists(archive)) {
    TPLOG(ERROR, kFn) << "Browser archive " << archive << " does not exist";
    return -1;
  }
  // The bytes the master verified, never the file at the path again.
  std::unique_ptr<SealedSetupArchive> sealed =
      link ? SealedSetupArchive::FromImage(link->ReceiveSealedImage(archive)) : nullptr;
  if (!sealed) {
    TPLOG(ERROR, kFn) << "The verified browser archive was not handed over: " << archive;
    return -1;
  }

  const std::optional<int64_t> window = base::StringToInt64(setup.GetSwitchValueNative("progress-window"));
  ElevatedDelegateForwarder forwarder(window && *window > 0 && *window <= UINT32_MAX ? static_cast<uint32_t>(*window)
                                                                                     : 0);
  ElevatedCopyInstaller installer(&forwarder, state);
  // The master is a process of the user, and so is anything that poses as
  // it: the superuser runs nothing that does not verify here too.
  if (!installer.VerifyModuleFile(*sealed)) {
    TLOG(ERROR, kFn) << "The browser archive handed over by the master failed verification: " << archive;
    installer.SetSharedError(Installer::kErrorGeneral);
    return -1;
  }
  const bool ok = installer.RunModule(*sealed, setup);
  TLOG(INFO, kFn) << "RunModule results: success=" << ok << " error_code=" << installer.exit_code();
  return ok ? 0 : -1;
}

}  // namespace

int RunElevatedCopy(const CommandLine& command_line) { return ExecuteAsAdmin(command_line); }

void ApplyDelayedParams(const SharedInstallState& state, CommandLine* setup) {
  const std::u16string archive = LoadSharedString(state.browser_arc_path);
  if (!archive.empty()) setup->set_program(archive);
  if (std::u16string v = LoadSharedString(state.installer_data_path); !v.empty()) {
    setup->AppendSwitchNative("installerdata", v);
  }
  if (std::u16string v = LoadSharedString(state.clids_file_path); !v.empty())
    setup->AppendSwitchNative("clids-file", v);
  if (std::u16string v = LoadSharedString(state.tavrix_website_icon_file_path); !v.empty()) {
    std::string contents;
    if (base::ReadFileToString(base::PathFromUTF16(v), &contents) && !contents.empty()) {
      setup->AppendSwitchNative("tavrix-website-icon-file", v);
    }
  }
  if (std::u16string v = LoadSharedString(state.brand_package_path); !v.empty()) {
    setup->AppendSwitchNative("brand-package", v);
  }
  if (std::u16string v = LoadSharedString(state.partner_package_path); !v.empty()) {
    setup->AppendSwitchNative("partner-package", v);
  }
  if (std::u16string v = LoadSharedString(state.partner_package_override_path); !v.empty()) {
    setup->AppendSwitchNative("override-partner-package", v);
  }
  if (std::u16string v = LoadSharedString(state.histogram_full_time); !v.empty()) {
    setup->AppendSwitchNative("install-start-time-no-uac", v);
  }
  setup->SetOrRemoveSwitch(state.send_statistics != 0, "send-statistics");
  setup->SetOrRemoveSwitch(state.make_default != 0, "make-browser-default-after-import");
  setup->SetOrRemoveSwitch(state.install_zupin == 0, "disablezupin");
  setup->AppendSwitchNative("histogram-download-time", LoadSharedString(state.histogram_download_time));
}

void ElevatedDelegateForwarder::OnTimeLeft(int seconds, int mode) {
  if (window_) platform::PostWindowMessage(window_, kTimeLeftMessage, static_cast<uint64_t>(seconds), mode);
}

void ElevatedDelegateForwarder::SetProgress(int percent) {
  if (window_) platform::PostWindowMessage(window_, kProgressMessage, static_cast<uint64_t>(percent), 0);
}

void ElevatedDelegateForwarder::HideCancelButton() {
  if (window_) platform::PostWindowMessage(window_, kHideControlMessage, kCancelInstallationControlId, 0);
}

}  // namespace lite_installer
