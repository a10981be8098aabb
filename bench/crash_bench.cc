// What the crash handler costs and what a crash costs, with figures and
// ratios only (no goal is asserted here).
//
// Method: the local CDN (tavrix-dev-cdn, release build beside this program)
// serves the setup archive slowly (1,000 bytes per second), so a silent
// installer started against it stays in its download. That installer holds
// the single-instance mutex, so further silent runs go through the start of
// the run (secure start, crash reporter, logger) and end at the mutex (exit
// 600): these runs are timed in alternation with the handler installed and
// with it switched off (TAVRIX_DEV_CRASH_HANDLER=off), and the medians and
// their ratio are printed, beside the in-process cost of installing and
// removing the handler. Then the downloading installer gets SIGSEGV: the
// time from the signal to its exit (dump, gzip and upload to the CDN), the
// dump's size as the CDN stored it (goal: under 2 MB) and its gzip size are
// printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "platform/crash_handler.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "support/http_body.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// "export NAME=value" lines.
std::map<std::string, std::string> ReadEnvFile(const base::FilePath& file) {
  std::map<std::string, std::string> env;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("export ", 0) != 0) continue;
    size_t equals = line.find('=');
    if (equals != std::string::npos) env[line.substr(7, equals - 7)] = line.substr(equals + 1);
  }
  return env;
}

// Runs a program to its end; its exit code (minus the signal number when a
// signal ended it), or -1000 when it could not start.
int Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
  platform::LaunchOptions options;
  options.argv = argv;
  options.set_environment = env;
  platform::Process process = platform::LaunchProcess(options);
  if (!process.IsValid()) return -1000;
  return process.WaitForExit().value_or(-1000);
}

base::FilePath Program(const std::string& name) { return platform::GetOwnExecutablePath().parent_path() / name; }

uint64_t GzipSize(const base::FilePath& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return 0;
  upload_file_minicrashpad::GzipHTTPBodyStream gzip(
      std::make_unique<upload_file_minicrashpad::FileReaderHTTPBodyStream>(f));
  uint8_t buffer[32768];
  uint64_t total = 0;
  for (int64_t n; (n = gzip.GetBytesBuffer(buffer, sizeof(buffer))) > 0;) total += static_cast<uint64_t>(n);
  return total;
}

}  // namespace

int main() {
  const base::FilePath installer = Program("tavrix-lite-installer");
  const base::FilePath cdn_program = Program("tavrix-dev-cdn");
  const base::FilePath work = platform::CreateUniqueTempDirectory();
  if (work.empty()) return 1;

  // In process: installing and removing the handler.
  constexpr int kInstalls = 2000;
  platform::CrashHandlerOptions options;
  options.helper_argv = {"/proc/self/exe"};
  const auto install_start = Clock::now();
  for (int i = 0; i < kInstalls; ++i) {
    platform::InstallCrashHandler(options);
    platform::RemoveCrashHandler();
  }
  const double install_us = Ms(Clock::now() - install_start) * 1000 / kInstalls;

  platform::LaunchOptions cdn_options;
  cdn_options.argv = {cdn_program.string(),
                      "--env-file",
                      (work / "cdn.env").string(),
                      "--work-dir",
                      (work / "cdn").string(),
                      "--quiet",
                      "--setup",
                      "success,bytes-per-second=1000"};
  platform::Process cdn = platform::LaunchProcess(cdn_options);
  for (int i = 0; i < 600 && !base::PathExists(work / "cdn.env"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::map<std::string, std::string> env = ReadEnvFile(work / "cdn.env");
  if (env.empty()) {
    std::fprintf(stderr, "crash_bench: the local CDN did not start\n");
    return 1;
  }
  base::CreateDirectories(work / "tmp");
  env["TMPDIR"] = (work / "tmp").string();
  env["XDG_CONFIG_HOME"] = (work / "config").string();
  env["XDG_DATA_HOME"] = (work / "data").string();
  env["TAVRIX_REGISTRY_ROOT"] = (work / "registry").string();
  env["TAVRIX_DEV_SESSION"] = "crash-bench-" + std::to_string(platform::GetCurrentProcessId());

  platform::LaunchOptions holder_options;
  holder_options.argv = {installer.string(), "--silent"};
  holder_options.set_environment = env;
  platform::Process holder = platform::LaunchProcess(holder_options);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // well into the slow download
  if (holder.WaitForExit(0)) {
    std::fprintf(stderr, "crash_bench: the downloading installer ended early\n");
    return 1;
  }

  constexpr int kRounds = 15;
  std::vector<double> with_handler, without_handler;
  std::map<std::string, std::string> off = env;
  off["TAVRIX_DEV_CRASH_HANDLER"] = "off";
  for (int round = 0; round < kRounds; ++round) {
    for (bool handler : {true, false}) {
      const auto start = Clock::now();
      const int code = Run({installer.string(), "--silent"}, handler ? env : off);
      const double ms = Ms(Clock::now() - start);
      if (code != 88) std::fprintf(stderr, "crash_bench: start run ended with %d\n", code);
      (handler ? with_handler : without_handler).push_back(ms);
    }
  }

  const auto crash_start = Clock::now();
  Run({"/bin/kill", "-SEGV", std::to_string(holder.pid())});
  std::optional<int> crash_code = holder.WaitForExit(180000);
  const double crash_ms = Ms(Clock::now() - crash_start);
  base::FilePath dump;
  for (int i = 0; i < 20 && dump.empty(); ++i) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(work / "cdn" / "crash-reports", ec))
      if (entry.path().extension() == ".dmp") dump = entry.path();
    if (dump.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const uint64_t dump_size = dump.empty() ? 0 : base::GetFileSize(dump).value_or(0);

  std::printf("handler install + remove (in process): %.1f us\n", install_us);
  std::printf("silent run start to exit 600, median of %d: with handler %.2f ms, without %.2f ms, ratio %.3f\n",
              kRounds, Median(with_handler), Median(without_handler),
              Median(without_handler) > 0 ? Median(with_handler) / Median(without_handler) : 0.0);
  std::printf("crash during download: exit %d, signal to exit (dump + gzip + upload) %.0f ms\n", crash_code.value_or(0),
              crash_ms);
  std::printf("dump as received: %llu bytes (goal < 2097152: %s), gzip %llu bytes\n",
              static_cast<unsigned long long>(dump_size), dump_size > 0 && dump_size < (2u << 20) ? "met" : "NOT met",
              static_cast<unsigned long long>(dump.empty() ? 0 : GzipSize(dump)));
  cdn.Terminate();
  cdn.WaitForExit(5000);
  base::DeletePathRecursively(work);
  return dump_size > 0 ? 0 : 1;
}
