#include "driver/secure_start.h"

#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "platform/secure_start.h"

namespace lite_installer {
namespace {

constexpr char kRunAsAdminSwitch[] = "run-as-admin";
constexpr char kSpawnedSwitch[] = "spawned_in_protected_dir";

SecureStartState CheckOwnDirectory(const base::FilePath& exe) {
  return platform::HasSharedObjectFiles(exe.parent_path()) ? SecureStartState::kDllFound
                                                           : SecureStartState::kSecureEnvironment;
}

// The full exit code the copy reported in `report`, when it agrees with
// the status byte the system kept.
std::optional<int> ReportedExitCode(int status, const base::FilePath& report) {
  std::string text;
  if (status < 0 || !base::ReadFileToString(report, &text, 32)) return std::nullopt;
  int32_t full = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), full);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!platform::SameExitCode(full, status)) return std::nullopt;
  return full;
}

// Relaunches a private copy of the executable with a clean loader
// environment and waits for it.
SecureStartResult RelaunchFromProtectedDirectory(const CommandLine& command_line, const base::FilePath& exe) {
  SecureStartResult result;
  result.state = SecureStartState::kNoSecureEnvironment;
  if (exe.empty()) return result;

  // Held until it is removed below; should this process die first, the
  // next start removes it once the copy has ended too.
  platform::RelaunchDirectory dir = platform::RelaunchDirectory::Create();
  if (!dir.IsValid()) return result;
  base::FilePath copy = dir.path() / exe.filename();
  if (!base::CopyFile(exe, copy)) {
    dir.RemoveAndRelease();
    return result;
  }

  CommandLine relaunch = command_line;
  relaunch.set_program(base::PathToUTF16(copy));
  relaunch.AppendSwitch(kSpawnedSwitch);

  const base::FilePath report = dir.path() / "exit_code";
  platform::LaunchOptions options;
  options.argv = CommandLineToArgv(relaunch);
  options.working_directory = dir.path();
  options.unset_environment = platform::LoaderVariableNames();
  options.set_environment[kExitCodeFileVariable] = report.string();
  platform::Process process = platform::LaunchProcess(options);
  if (!process.IsValid()) {
    dir.RemoveAndRelease();
    return result;
  }

  std::optional<int> status = process.WaitForExit();
  if (!status) {
    // The copy's outcome is unknown: report a failure, never success.
    result.state = SecureStartState::kRelaunchFailedCheck;
    result.exit_code = -1;
  } else {
    // Without a report (a copy that could not write it) the status byte
    // is all there is, and the byte of -200 counts as -200.
    const std::optional<int> reported = ReportedExitCode(*status, report);
    const bool refused = reported ? *reported == -200 : platform::SameExitCode(*status, -200);
    result.state = refused ? SecureStartState::kRelaunchFailedCheck : SecureStartState::kRelaunched;
    result.exit_code = refused ? -200 : reported.value_or(*status);
  }
  dir.RemoveAndRelease();
  return result;
}

// Where this copy reports its full exit code (empty: nowhere). Taken out of
// the environment at the start, so no program this copy starts inherits it.
std::string& ExitCodeFile() {
  static std::string path;
  return path;
}

}  // namespace

void ReportExitCodeToLauncher(int exit_code) {
  if (ExitCodeFile().empty()) return;
  base::WriteFileAtomically(base::FilePath(ExitCodeFile()), std::to_string(exit_code));
}

std::vector<std::string> CommandLineToArgv(const CommandLine& command_line) {
  std::vector<std::string> argv;
  argv.push_back(base::UTF16ToUTF8(command_line.program()));
  for (const auto& [name, value] : command_line.switches()) {
    std::string arg = "--" + name;
    if (!value.empty()) arg += "=" + base::UTF16ToUTF8(value);
    argv.push_back(std::move(arg));
  }
  return argv;
}

SecureStartResult RunSecureStart(const CommandLine& command_line) {
  const bool spawned = command_line.HasSwitch(kSpawnedSwitch);
  const bool elevated = command_line.HasSwitch(kRunAsAdminSwitch);
  const bool insecure = !platform::InsecureLoaderVariables().empty();

  SecureStartResult result;
  if (spawned) {
    if (const char* report = getenv(kExitCodeFileVariable)) ExitCodeFile() = report;
    unsetenv(kExitCodeFileVariable);
    // The folder this copy runs from stays while it runs.
    platform::HoldDirectoryUntilExit(platform::GetOwnExecutablePath().parent_path());
  } else if (!elevated) {
    // Folders of relaunches whose processes died are removed here.
    platform::RemoveAbandonedRelaunchDirectories();
  }
  if (spawned || (elevated && insecure)) {
    // This copy cannot be relaunched again: it only checks its own folder.
    result.state = CheckOwnDirectory(platform::GetOwnExecutablePath());
    return result;
  }
  if (!insecure) {
    result.state = SecureStartState::kSecureEnvironment;
    return result;
  }
  return RelaunchFromProtectedDirectory(command_line, platform::GetOwnExecutablePath());
}

}  // namespace lite_installer
