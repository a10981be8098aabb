// End-to-end runs of the built installer, isolated: a fresh directory holds
// the user's temp folder (TMPDIR, where the log goes), registry store,
// config and data folders, and the run gets a named-object session of its
// own, so runs never see each other, a concurrent test or the machine's
// real state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace tavrix_test {

// An origin nothing answers on (a closed loopback port): a download from it
// fails at once.
inline constexpr char kUnreachableOrigin[] = "https://127.0.0.1:1";

class InstallerEnvironment {
 public:
  // `session` names the run's objects (the process id is added).
  explicit InstallerEnvironment(const std::string& session);
  InstallerEnvironment(const InstallerEnvironment&) = delete;
  InstallerEnvironment& operator=(const InstallerEnvironment&) = delete;

  const base::FilePath& dir() const { return dir_.path(); }
  base::FilePath temp_dir() const { return dir() / temp_name_; }
  // Makes dir()/`name` (created here) the user's temp folder, for runs in
  // a temp folder of an unusual name.
  void SetTempName(const std::string& name);
  base::FilePath registry_root() const { return dir() / "registry"; }
  base::FilePath config_home() const { return dir() / "config"; }
  base::FilePath data_home() const { return dir() / "data"; }

  // The user's folders: TMPDIR (with its trailing separator),
  // TAVRIX_REGISTRY_ROOT, XDG_CONFIG_HOME and XDG_DATA_HOME.
  std::map<std::string, std::string> UserEnvironment() const;
  // The user's folders, the session, no default-browser interface and no
  // pause between download attempts.
  std::map<std::string, std::string> Environment() const;

  // Runs the built installer with `arguments` in Environment() plus `extra`
  // (which wins); exit status byte and output.
  RunResult Run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {}) const;
  // The installer's log file; empty before the first run.
  std::string Log() const;

 private:
  ScopedTempDir dir_;
  std::string session_;
  std::string temp_name_ = "tmp";
};

// The environment of an isolated installer run whose folders live in `dir`
// (tmp/, registry/, config/, data/; tmp/ is created): what
// InstallerEnvironment::Environment() gives for its own directory.
std::map<std::string, std::string> IsolatedInstallerEnvironment(const base::FilePath& dir, const std::string& session);

// Fails the test unless each line occurs in `log` after the one before it.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines);

}  // namespace tavrix_test
