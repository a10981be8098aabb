// Test fixtures for setup launch: the stub setup archives (built once under
// the build tree by tavrix-dev-cdn, shared by every test process through a
// lock file), a running tavrix-dev-cdn child, and reading the stub setup's
// record of its runs.
//
// Header only: included by the pipeline tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "platform/digest.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace dev_cdn_test {

struct Archives {
  bool ok = false;
  std::string error;
  base::FilePath dir;
  base::FilePath Path(const std::string& name) const { return dir / (name + ".arc"); }
  std::string Sha256(const std::string& name) const {
    std::string bytes;
    base::ReadFileToString(Path(name), &bytes);
    return platform::SHA256HexDigest(bytes);
  }
};

// The build-tree directory for files tests share across processes.
inline base::FilePath SharedTestDir() {
  return tavrix_test::BuiltProgram("tavrix-lite-installer").parent_path().parent_path() / "test-tmp";
}

inline Archives BuildArchives() {
  Archives archives;
  base::FilePath parent = SharedTestDir();
  base::CreateDirectories(parent);
  archives.dir = parent / "stub-archives";
  const std::string lock_path = archives.dir.string() + ".lock";
  int lock = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    archives.error = "cannot lock " + lock_path;
    if (lock >= 0) close(lock);
    return archives;
  }
  // A complete, recent set is kept as it is; anything else is made again.
  tavrix_test::RunResult result = tavrix_test::RunProgram(
      {tavrix_test::BuiltProgram("tavrix-dev-cdn").string(), "--make-archives", archives.dir.string()});
  close(lock);
  archives.ok = result.exit_code == 0;
  if (!archives.ok) archives.error = "tavrix-dev-cdn --make-archives: " + result.output;
  return archives;
}

// Built once per process.
inline const Archives& GetArchives() {
  static const Archives archives = BuildArchives();
  return archives;
}

// Lines of a JSON-lines file, parsed (malformed lines skipped).
inline std::vector<base::Json> ReadJsonLines(const base::FilePath& path) {
  std::vector<base::Json> result;
  std::string text;
  base::ReadFileToString(path, &text);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (std::optional<base::Json> json = base::ParseJson(line)) result.push_back(*json);
  }
  return result;
}

// The stub setup's runs recorded under a user's local data folder
// (XDG_DATA_HOME).
inline std::vector<base::Json> StubRuns(const base::FilePath& data_home) {
  return ReadJsonLines(data_home / "Tavrix" / "StubSetup" / "runs.jsonl");
}

// A tavrix-dev-cdn child process serving the shared archives; terminated
// on destruction.
class DevCdnProcess {
 public:
  explicit DevCdnProcess(const base::FilePath& dir) : dir_(dir) {}
  ~DevCdnProcess() {
    if (process_.IsValid() && !process_.WaitForExit(0)) {
      process_.Terminate();
      process_.WaitForExit();
    }
  }
  DevCdnProcess(const DevCdnProcess&) = delete;
  DevCdnProcess& operator=(const DevCdnProcess&) = delete;

  // Starts it with `options` (e.g. {"--setup", "status=404"}) and waits
  // until it listens; false with `error` when it exits or never listens.
  bool Start(const std::vector<std::string>& options, std::string* error) {
    const Archives& archives = GetArchives();
    if (!archives.ok) {
      *error = archives.error;
      return false;
    }
    // The shell only sends the server's output to a file.
    platform::LaunchOptions launch;
    launch.argv = {"/bin/sh",
                   "-c",
                   "exec \"$0\" \"$@\" >\"$TAVRIX_TEST_CDN_OUTPUT\" 2>&1",
                   tavrix_test::BuiltProgram("tavrix-dev-cdn").string(),
                   "--archives",
                   archives.dir.string(),
                   "--work-dir",
                   (dir_ / "cdn").string(),
                   "--env-file",
                   env_file().string(),
                   "--requests",
                   requests_file().string(),
                   "--quiet"};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.set_environment["TAVRIX_TEST_CDN_OUTPUT"] = output_file().string();
    process_ = platform::LaunchProcess(launch);
    if (!process_.IsValid()) {
      *error = "cannot start tavrix-dev-cdn";
      return false;
    }
    // Setting up takes a few hundred milliseconds (keys, certificates); the
    // bound only keeps a broken server from hanging the test.
    for (int i = 0; i < 600; ++i) {
      if (base::PathExists(env_file())) return ParseEnvironment(error);
      if (std::optional<int> code = process_.WaitForExit(50)) {
        *error = "tavrix-dev-cdn exited with " + std::to_string(*code) + ": " + output();
        return false;
      }
    }
    *error = "tavrix-dev-cdn did not start listening";
    return false;
  }

  // The variables it printed (TAVRIX_DEV_CA_FILE, TAVRIX_DEV_ORIGIN_*,
  // TAVRIX_PE_RUNNER).
  const std::map<std::string, std::string>& environment() const { return environment_; }
  std::vector<base::Json> requests() const { return ReadJsonLines(requests_file()); }
  // What it printed so far.
  std::string output() const {
    std::string text;
    base::ReadFileToString(output_file(), &text);
    return text;
  }
  // Asks it to stop (SIGTERM) and waits: its exit code.
  std::optional<int> Stop() {
    if (!process_.IsValid()) return std::nullopt;
    kill(process_.pid(), SIGTERM);
    return process_.WaitForExit();
  }
  // The recorded requests whose path starts with `prefix`.
  std::vector<base::Json> RequestsUnder(const std::string& prefix) const {
    std::vector<base::Json> result;
    for (const base::Json& request : requests()) {
      if (request.value("path", "").rfind(prefix, 0) == 0) result.push_back(request);
    }
    return result;
  }

 private:
  base::FilePath env_file() const { return dir_ / "cdn.env"; }
  base::FilePath requests_file() const { return dir_ / "cdn-requests.jsonl"; }
  base::FilePath output_file() const { return dir_ / "cdn.out"; }

  bool ParseEnvironment(std::string* error) {
    std::string text;
    base::ReadFileToString(env_file(), &text);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      const std::string prefix = "export ";
      size_t eq = line.find('=');
      if (line.rfind(prefix, 0) != 0 || eq == std::string::npos) continue;
      environment_[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 1);
    }
    if (!environment_.count("TAVRIX_DEV_CA_FILE") || !environment_.count("TAVRIX_DEV_ORIGIN_DOWNLOAD")) {
      *error = "unexpected environment file:\n" + text;
      return false;
    }
    return true;
  }

  base::FilePath dir_;
  platform::Process process_;
  std::map<std::string, std::string> environment_;
};

}  // namespace dev_cdn_test
