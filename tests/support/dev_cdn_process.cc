/*
 * Builds the shared stub archives once per process under a file lock, so parallel test processes
 * share one set. It then runs tavrix-dev-cdn as a child through a shell that sends its output into
 * a file, and polls until the server writes its environment file. That file's "export" lines are
 * parsed into a map. Requests the server records are read back from a JSON-lines file on demand.
 * GetArchives must succeed before Start launches anything, and the destructor terminates a child
 * that is still running.
 */
#include "tests/support/dev_cdn_process.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "platform/digest.h"
#include "tests/support/test_support.h"

namespace tavrix_test {
namespace {

Archives BuildArchives() {
  Archives archives;
  base::FilePath parent = SharedTestDir();
  base::CreateDirectories(parent);
  archives.dir = parent / "stub-archives";
  // Declared outside the locked block so the lock is released as soon as the tool returns, while
  // its result is still checked afterwards.
  RunResult result;
  {
    ScopedFileLock lock(archives.dir);
    // Without the lock the tool is never run; the archives come back with ok false and the lock's
    // error.
    if (!lock.locked()) {
      archives.error = lock.error();
      return archives;
    }
    // A complete, recent set is kept as it is; anything else is made again.
    result = RunProgram({BuiltProgram("tavrix-dev-cdn").string(), "--make-archives", archives.dir.string()});
  }
  archives.ok = result.exit_code == 0;
  // Only exit code 0 counts as success; otherwise the tool's whole output becomes the error text.
  if (!archives.ok) archives.error = "tavrix-dev-cdn --make-archives: " + result.output;
  return archives;
}

}  // namespace

std::string Archives::Sha256(const std::string& name) const {
  std::string bytes;
  // Reads the whole <name>.arc file into memory and hashes it, giving a hex digest.
  base::ReadFileToString(Path(name), &bytes);
  return platform::SHA256HexDigest(bytes);
}

const Archives& GetArchives() {
  // A function-local static is built on the first call only, so a failed build is returned
  // unchanged to every later caller too.
  static const Archives archives = BuildArchives();
  return archives;
}

std::vector<base::Json> ReadJsonLines(const base::FilePath& path) {
  std::vector<base::Json> result;
  std::string text;
  base::ReadFileToString(path, &text);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Each line is parsed on its own, and lines ParseJson rejects are dropped instead of failing
    // the whole read.
    if (std::optional<base::Json> json = base::ParseJson(line)) result.push_back(*json);
  }
  return result;
}

std::vector<base::Json> StubRuns(const base::FilePath& data_home) {
  return ReadJsonLines(data_home / "Tavrix" / "StubSetup" / "runs.jsonl");
}

DevCdnProcess::~DevCdnProcess() {
  // WaitForExit(0) only polls; a child still running is terminated and then waited for, so it
  // never outlives this object.
  if (process_.IsValid() && !process_.WaitForExit(0)) {
    process_.Terminate();
    process_.WaitForExit();
  }
}

bool DevCdnProcess::Start(const std::vector<std::string>& options, std::string* error) {
  const Archives& archives = GetArchives();
  if (!archives.ok) {
    *error = archives.error;
    return false;
  }
  // The shell only sends the server's output to a file.
  platform::LaunchOptions launch;
  // With sh -c the next argument becomes $0, so "$0" "$@" rebuilds the server's command line; exec
  // replaces the shell, so process_ is the server itself. The output path arrives through an
  // environment variable, so the script needs no quoting of it.
  launch.argv = {"/bin/sh",
                 "-c",
                 "exec \"$0\" \"$@\" >\"$TAVRIX_TEST_CDN_OUTPUT\" 2>&1",
                 BuiltProgram("tavrix-dev-cdn").string(),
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

std::string DevCdnProcess::output() const {
  std::string text;
  base::ReadFileToString(output_file(), &text);
  return text;
}

std::optional<int> DevCdnProcess::Stop() {
  if (!process_.IsValid()) return std::nullopt;
  // Because of the exec in Start, the pid is the server's own, so SIGTERM reaches it directly; the
  // wait then blocks until it exits.
  kill(process_.pid(), SIGTERM);
  return process_.WaitForExit();
}

std::vector<base::Json> DevCdnProcess::RequestsUnder(const std::string& prefix) const {
  std::vector<base::Json> result;
  for (const base::Json& request : requests()) {
    // rfind(prefix, 0) == 0 is a starts-with test: prefix "/setup" matches "/setup/a.arc". A
    // request without "path" is compared as "", which only an empty prefix matches.
    if (request.value("path", "").rfind(prefix, 0) == 0) result.push_back(request);
  }
  return result;
}

bool DevCdnProcess::ParseEnvironment(std::string* error) {
  std::string text;
  base::ReadFileToString(env_file(), &text);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string prefix = "export ";
    size_t eq = line.find('=');
    // Only "export NAME=VALUE" lines count. The key lies between "export " and the first '=', and
    // the value is the rest as written: "export TAVRIX_DEV_CA_FILE=/w/ca.pem" gives
    // TAVRIX_DEV_CA_FILE → /w/ca.pem. A repeated name keeps its last value.
    if (line.rfind(prefix, 0) != 0 || eq == std::string::npos) continue;
    environment_[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 1);
  }
  // Both variables are required. Entries parsed so far stay in environment_ even when this check
  // fails.
  if (!environment_.count("TAVRIX_DEV_CA_FILE") || !environment_.count("TAVRIX_DEV_ORIGIN_DOWNLOAD")) {
    *error = "unexpected environment file:\n" + text;
    return false;
  }
  return true;
}

}  // namespace tavrix_test
