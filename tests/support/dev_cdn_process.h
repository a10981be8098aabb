// The development CDN for tests: the stub setup archives (built once under
// the build tree by tavrix-dev-cdn, shared by every test process through a
// lock file), a running tavrix-dev-cdn child, and reading the stub setup's
// record of its runs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "platform/process.h"

namespace tavrix_test {

struct Archives {
  bool ok = false;
  std::string error;
  base::FilePath dir;
  base::FilePath Path(const std::string& name) const { return dir / (name + ".arc"); }
  std::string Sha256(const std::string& name) const;
};

// Built once per process.
const Archives& GetArchives();

// Lines of a JSON-lines file, parsed (malformed lines skipped).
std::vector<base::Json> ReadJsonLines(const base::FilePath& path);

// The stub setup's runs recorded under a user's local data folder
// (XDG_DATA_HOME).
std::vector<base::Json> StubRuns(const base::FilePath& data_home);

// A tavrix-dev-cdn child process serving the shared archives; terminated
// on destruction.
class DevCdnProcess {
 public:
  explicit DevCdnProcess(const base::FilePath& dir) : dir_(dir) {}
  ~DevCdnProcess();
  DevCdnProcess(const DevCdnProcess&) = delete;
  DevCdnProcess& operator=(const DevCdnProcess&) = delete;

  // Starts it with `options` (e.g. {"--setup", "status=404"}) and waits
  // until it listens; false with `error` when it exits or never listens.
  bool Start(const std::vector<std::string>& options, std::string* error);

  // The variables it printed (TAVRIX_DEV_CA_FILE, TAVRIX_DEV_ORIGIN_*,
  // TAVRIX_PE_RUNNER).
  const std::map<std::string, std::string>& environment() const { return environment_; }
  std::vector<base::Json> requests() const { return ReadJsonLines(requests_file()); }
  // What it printed so far.
  std::string output() const;
  // Asks it to stop (SIGTERM) and waits: its exit code.
  std::optional<int> Stop();
  // The recorded requests whose path starts with `prefix`.
  std::vector<base::Json> RequestsUnder(const std::string& prefix) const;

 private:
  base::FilePath env_file() const { return dir_ / "cdn.env"; }
  base::FilePath requests_file() const { return dir_ / "cdn-requests.jsonl"; }
  base::FilePath output_file() const { return dir_ / "cdn.out"; }

  bool ParseEnvironment(std::string* error);

  base::FilePath dir_;
  platform::Process process_;
  std::map<std::string, std::string> environment_;
};

}  // namespace tavrix_test
