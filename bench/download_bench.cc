// Download throughput and memory of the installer's downloader against the
// peer, curl -o, in the same run and from the same loopback HTTPS server.
//
// Method: the benchmark serves pattern files of 64 MiB and 512 MiB from the
// loopback test server (TLS with the test CA). For each size it runs, in
// alternation, a copy of itself that downloads the file exactly as the
// installer downloads its archive (DownloadLoop into a FileSink, 32 KiB
// reads) and "curl -s -o" of the same URL, each under /usr/bin/time, which
// reports the wall time and the process's peak resident memory. Every
// downloaded file is checked against the pattern's SHA-256. The best of
// the rounds counts for each side. Printed: MB/s of both, the throughput
// ratio (installer / curl; goal at least 0.9) and the installer's peak
// memory per size (goal: under 16 MB whatever the size).
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "pipeline/byte_sink.h"
#include "pipeline/downloader.h"
#include "platform/digest.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/support/test_https_server.h"

namespace {

constexpr char kDownloadFlag[] = "--download-bench-child";
constexpr int kRounds = 3;

// The child: one download as the installer does it. 0 on success.
int DownloadChild(const std::string& url, const std::string& out) {
  platform::File file = platform::File::CreateForWriting(base::FilePath(out), platform::FileShare::kRead);
  if (!file.IsValid()) return 2;
  installer::FileSink sink(&file);
  installer::DownloadOutcome outcome;
  if (!installer::DownloadLoop(url, &sink, nullptr, nullptr, &outcome)) {
    fprintf(stderr, "download failed: %s\n", outcome.stage.c_str());
    return 1;
  }
  return 0;
}

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// Runs argv under /usr/bin/time; wall seconds and peak resident memory.
Measure Timed(const std::vector<std::string>& argv, const base::FilePath& work,
              const std::map<std::string, std::string>& env) {
  const base::FilePath report = work / "time.txt";
  platform::LaunchOptions options;
  options.argv = {"/usr/bin/time", "-f", "%e %M", "-o", report.string()};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.set_environment = env;
  platform::Process process = platform::LaunchProcess(options);
  Measure measure;
  if (!process.IsValid() || process.WaitForExit() != 0) return measure;
  std::string text;
  if (!base::ReadFileToString(report, &text)) return measure;
  // The last line holds the figures (earlier ones may be the child's own).
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  std::istringstream(last) >> measure.seconds >> measure.peak_kb;
  measure.ok = measure.seconds > 0;
  return measure;
}

// The file's SHA-256, by sha256sum (streaming: the file may be larger than
// this process should hold), equals the pattern's.
bool SameAsPattern(const base::FilePath& file, const std::string& sha256) {
  const base::FilePath out = file.parent_path() / "sum.txt";
  platform::LaunchOptions options;
  options.argv = {"/bin/sh", "-c", "sha256sum \"$0\" > \"$1\"", file.string(), out.string()};
  platform::Process process = platform::LaunchProcess(options);
  if (!process.IsValid() || process.WaitForExit() != 0) return false;
  std::string text;
  return base::ReadFileToString(out, &text) && text.substr(0, 64) == sha256;
}

int RunBenchmark(const std::string& self) {
  tavrix_test::TestHttpsServer server;
  const std::vector<uint64_t> sizes = {64ull << 20, 512ull << 20};
  for (uint64_t size : sizes) server.Serve("/file" + std::to_string(size), tavrix_test::Content::Pattern(size));
  if (!server.Start()) {
    fprintf(stderr, "cannot start the loopback server\n");
    return 1;
  }
  const base::FilePath work = platform::CreateUniqueTempDirectory();
  if (work.empty()) return 1;
  const std::map<std::string, std::string> env = {{"TAVRIX_DEV_CA_FILE", server.ca_file().string()}};

  printf("%-8s %14s %14s %8s %16s %12s\n", "size", "installer MB/s", "curl MB/s", "ratio", "installer peak",
         "curl peak");
  int failures = 0;
  for (uint64_t size : sizes) {
    const std::string url = server.Url("/file" + std::to_string(size));
    const std::string sha256 = tavrix_test::PatternSha256(size);
    const base::FilePath out = work / "download";
    Measure ours_best, curl_best;
    long ours_peak = 0;
    for (int round = 0; round < kRounds; ++round) {
      base::DeleteFile(out);
      Measure ours = Timed({self, kDownloadFlag, url, out.string()}, work, env);
      if (!ours.ok || !SameAsPattern(out, sha256)) {
        fprintf(stderr, "installer download of %llu bytes failed\n", static_cast<unsigned long long>(size));
        ++failures;
        continue;
      }
      ours_peak = std::max(ours_peak, ours.peak_kb);
      if (!ours_best.ok || ours.seconds < ours_best.seconds) ours_best = ours;
      base::DeleteFile(out);
      Measure peer =
          Timed({"/usr/bin/curl", "-s", "-o", out.string(), "--cacert", server.ca_file().string(), url}, work, env);
      if (!peer.ok || !SameAsPattern(out, sha256)) {
        fprintf(stderr, "curl download of %llu bytes failed\n", static_cast<unsigned long long>(size));
        ++failures;
        continue;
      }
      if (!curl_best.ok || peer.seconds < curl_best.seconds) curl_best = peer;
    }
    if (!ours_best.ok || !curl_best.ok) continue;
    const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
    printf("%-8s %14.1f %14.1f %8.2f %13.1f MB %9.1f MB\n", (std::to_string(size >> 20) + "MiB").c_str(),
           mb / ours_best.seconds, mb / curl_best.seconds, curl_best.seconds / ours_best.seconds, ours_peak / 1024.0,
           curl_best.peak_kb / 1024.0);
  }
  base::DeletePathRecursively(work);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kDownloadFlag) return DownloadChild(argv[2], argv[3]);
  // Flags meant for Google Benchmark programs (scripts/bench) are ignored.
  return RunBenchmark(platform::GetOwnExecutablePath().string());
}
