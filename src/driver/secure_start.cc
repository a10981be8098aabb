#include "driver/secure_start.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "platform/secure_start.h"
#include "platform/temp_dir.h"

namespace lite_installer {
namespace {

constexpr char kRunAsAdminSwitch[] = "run-as-admin";
constexpr char kSpawnedSwitch[] = "spawned_in_protected_dir";

SecureStartState CheckOwnDirectory(const base::FilePath& exe) {
  return platform::HasSharedObjectFiles(exe.parent_path()) ? SecureStartState::kDllFound
                                                           : SecureStartState::kSecureEnvironment;
}

// Relaunches a private copy of the executable with a clean loader
// environment and waits for it.
SecureStartResult RelaunchFromProtectedDirectory(const CommandLine& command_line, const base::FilePath& exe) {
  SecureStartResult result;
  result.state = SecureStartState::kNoSecureEnvironment;
  if (exe.empty()) return result;

  base::FilePath dir = platform::CreateUniqueTempDirectory();
  if (dir.empty()) return result;
  base::FilePath copy = dir / exe.filename();
  if (!base::CopyFile(exe, copy)) {
    base::DeletePathRecursively(dir);
    return result;
  }

  CommandLine relaunch = command_line;
  relaunch.set_program(base::PathToUTF16(copy));
  relaunch.AppendSwitch(kSpawnedSwitch);

  platform::LaunchOptions options;
  options.argv = CommandLineToArgv(relaunch);
  options.working_directory = dir;
  options.unset_environment = platform::LoaderVariableNames();
  platform::Process process = platform::LaunchProcess(options);
  if (!process.IsValid()) {
    base::DeletePathRecursively(dir);
    return result;
  }

  std::optional<int> code = process.WaitForExit();
  if (!code) {
    // The copy's outcome is unknown: report a failure, never success.
    result.state = SecureStartState::kRelaunchFailedCheck;
    result.exit_code = -1;
  } else {
    result.exit_code = *code;
    result.state = platform::SameExitCode(*code, -200) ? SecureStartState::kRelaunchFailedCheck
                                                       : SecureStartState::kRelaunched;
    if (result.state == SecureStartState::kRelaunchFailedCheck) result.exit_code = -200;
  }
  base::DeletePathRecursively(dir);
  return result;
}

}  // namespace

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
