/*
 * Builds environment maps that point a run's temp, registry, config and data folders into one test
 * directory. It adds a session name made unique by the process id, plus development switches.
 * InstallerEnvironment owns that directory as a ScopedTempDir, runs the built installer with these
 * variables, and reads the installer's log from the temp folder. SetTempName changes the temp
 * folder's name for every later call.
 */
#include "tests/support/installer_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrix_test {

namespace {

std::map<std::string, std::string> UserFolders(const base::FilePath& dir, const std::string& temp_name = "tmp") {
  // TMPDIR alone carries a trailing "/"; the other folders are plain paths.
  return {{"TMPDIR", (dir / temp_name).string() + "/"},
          {"TAVRIX_REGISTRY_ROOT", (dir / "registry").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"XDG_DATA_HOME", (dir / "data").string()}};
}

}  // namespace

std::map<std::string, std::string> IsolatedInstallerEnvironment(const base::FilePath& dir, const std::string& session) {
  // Only the temp folder is created here; the registry, config and data folders are left to
  // whoever uses them.
  base::CreateDirectories(dir / "tmp");
  std::map<std::string, std::string> env = UserFolders(dir);
  // The process id keeps concurrent test processes apart even when they pass the same name:
  // "update" becomes "update-12345".
  env["TAVRIX_DEV_SESSION"] = session + "-" + std::to_string(getpid());
  env["TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE"] = "unavailable";
  env["TAVRIX_DEV_RETRY_DELAY_MS"] = "0";
  return env;
}

InstallerEnvironment::InstallerEnvironment(const std::string& session) : session_(session) {
  base::CreateDirectories(temp_dir());
}

void InstallerEnvironment::SetTempName(const std::string& name) {
  temp_name_ = name;
  base::CreateDirectories(temp_dir());
}

std::map<std::string, std::string> InstallerEnvironment::UserEnvironment() const {
  return UserFolders(dir(), temp_name_);
}

std::map<std::string, std::string> InstallerEnvironment::Environment() const {
  // The shared helper always uses and creates tmp/; TMPDIR is then replaced so a name set by
  // SetTempName takes effect.
  std::map<std::string, std::string> env = IsolatedInstallerEnvironment(dir(), session_);
  env["TMPDIR"] = temp_dir().string() + "/";
  return env;
}

RunResult InstallerEnvironment::Run(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env = Environment();
  // Applied after Environment(), so an entry in `extra` replaces a variable of the same name.
  for (const auto& [name, value] : extra) env[name] = value;
  std::vector<std::string> argv = {BuiltProgram("tavrix-lite-installer").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, env);
}

std::string InstallerEnvironment::Log() const { return ReadFile(temp_dir() / "lite_installer.log"); }

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t pos = 0;
  for (const std::string& line : lines) {
    // Each search starts just past the previous match, so the lines must occur in order without
    // overlapping. In "a b a", {"b","a"} passes and {"b","b"} fails.
    const size_t found = log.find(line, pos);
    // ASSERT_NE returns from this function only, not from the calling test, though the failure is
    // still recorded.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    pos = found + line.size();
  }
}

}  // namespace tavrix_test
