// Module verification of a 256 MiB setup module signed twice (SHA-1, then a
// nested SHA-256 signature), against its peers in the same run:
// - osslsigncode verify of the same file (verifies both signatures): the
//   goal is at most half its time;
// - sha256sum of the same file: the floor (one digest, no signature work).
//
// Cases:
//   Authenticode/both_signatures  the platform verifier, signature 0 then 1,
//                                 as the installer's verification loop asks
//                                 for them (one read of the file for both
//                                 digests)
//   VerifyModuleFile              the whole verification (trust list,
//                                 signatures, list match), in process
//   process/tavrix-trustlist      `tavrix-trustlist verify` as a process:
//                                 the whole verification, start to exit
//   process/osslsigncode          `osslsigncode verify`
//   process/sha256sum             `sha256sum`
// Process cases run under /usr/bin/time, which also gives their peak
// resident memory (counter peak_rss_MiB). The file is read from the page
// cache in every case (one untimed warm-up read first). At the end the
// ratios are printed.
//
// The module is built once by tests/data/verify/make_fixtures.sh (BIG_MB=256)
// in build/bench-verify/ and reused while its recipe is unchanged.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/file_util.h"
#include "pipeline/module_verifier.h"
#include "platform/authenticode.h"
#include "platform/digest.h"

namespace {

constexpr int kModuleMiB = 256;

// The source tree (__FILE__ may be relative to the build directory, which
// is not where scripts/bench runs the benchmarks from).
const base::FilePath kSource = base::FilePath(TAVRIX_SOURCE_DIR);

std::string ReadText(const base::FilePath& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The directory of the benchmark's fixtures; empty when they cannot be made.
const base::FilePath& FixtureDir() {
  static const base::FilePath dir = []() -> base::FilePath {
    std::string recipe;
    for (const char* file : {"tests/data/verify/make_fixtures.sh", "tests/data/verify/ca.cnf",
                             "tests/data/verify/setup.rc", "resources/keys/TEST-ONLY-codesign-root.pem"}) {
      recipe += ReadText(kSource / file);
    }
    base::FilePath out =
        base::FilePath(std::getenv("TAVRIX_BENCH_DIR") ? std::getenv("TAVRIX_BENCH_DIR")
                                                       : (kSource / "build" / "bench-verify").string()) /
        platform::SHA256HexDigest(recipe + std::to_string(kModuleMiB)).substr(0, 16);
    if (!base::PathExists(out / "big-dual.exe")) {
      base::DeletePathRecursively(out);
      std::string command = "BIG_MB=" + std::to_string(kModuleMiB) + " bash " +
                            Quote((kSource / "tests/data/verify/make_fixtures.sh").string()) + " " +
                            Quote(out.string()) + " >/dev/null";
      if (std::system(command.c_str()) != 0) return {};
    }
    // Warm the page cache, so every case reads from memory.
    std::system(("cat " + Quote((out / "big-dual.exe").string()) + " >/dev/null").c_str());
    return out;
  }();
  return dir;
}

base::FilePath Module() { return FixtureDir() / "big-dual.exe"; }

// The benchmark lives in <build>/bin beside the tools.
base::FilePath BuiltTool(const char* name) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name;
}

struct ProcessRun {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;  // user + system
  double peak_mib = 0;
};

// Runs `command` under /usr/bin/time; its wall time and peak RSS.
ProcessRun RunTimed(const std::string& command) {
  const base::FilePath report = FixtureDir() / "time.txt";
  std::string full = "/usr/bin/time -f '%e %M %U %S' -o " + Quote(report.string()) + " " + command + " >/dev/null 2>&1";
  ProcessRun run;
  auto start = std::chrono::steady_clock::now();
  int status = std::system(full.c_str());
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::istringstream fields(ReadText(report));
  double elapsed = 0, kib = 0, user = 0, system = 0;
  fields >> elapsed >> kib >> user >> system;
  run.peak_mib = kib / 1024.0;
  run.cpu_seconds = user + system;
  run.ok = status == 0;
  return run;
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}
std::map<std::string, double>& CpuSeconds() {
  static std::map<std::string, double> cpu;
  return cpu;
}
std::map<std::string, double>& PeakMiB() {
  static std::map<std::string, double> peak;
  return peak;
}

void Record(benchmark::State& state, const std::string& name, double seconds) {
  double& best = Seconds()[name];
  if (best == 0 || seconds < best) best = seconds;
  state.SetIterationTime(seconds);
}

void BM_AuthenticodeBothSignatures(benchmark::State& state) {
  if (FixtureDir().empty()) return state.SkipWithError("cannot build the 256 MiB module");
  platform::AuthenticodeSettings settings;
  settings.cache_only_url_retrieval = true;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    platform::AuthenticodeVerifier verifier;
    bool ok = verifier.Verify(Module(), 0, settings) == platform::TrustResult::kSuccess &&
              verifier.secondary_signature_count() == 1 &&
              verifier.Verify(Module(), 1, settings) == platform::TrustResult::kSuccess;
    Record(state, "authenticode", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) return state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{kModuleMiB} << 20));
}

void BM_VerifyModuleFile(benchmark::State& state) {
  if (FixtureDir().empty()) return state.SkipWithError("cannot build the 256 MiB module");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool ok = install_util::VerifyModuleFile(Module());
    Record(state, "VerifyModuleFile", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) return state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{kModuleMiB} << 20));
}

void BM_Process(benchmark::State& state, const std::string& name) {
  if (FixtureDir().empty()) return state.SkipWithError("cannot build the 256 MiB module");
  std::string command;
  if (name == "tavrix-trustlist")
    command = Quote(BuiltTool("tavrix-trustlist").string()) + " verify " + Quote(Module().string());
  if (name == "osslsigncode") {
    command = "osslsigncode verify -CAfile " + Quote((FixtureDir() / "root.pem").string()) + " -in " +
              Quote(Module().string());
  }
  if (name == "sha256sum") command = "sha256sum " + Quote(Module().string());
  for (auto _ : state) {
    ProcessRun run = RunTimed(command);
    if (!run.ok) return state.SkipWithError((name + " failed").c_str());
    Record(state, name, run.seconds);
    double& peak = PeakMiB()[name];
    if (run.peak_mib > peak) peak = run.peak_mib;
    double& cpu = CpuSeconds()[name];
    if (cpu == 0 || run.cpu_seconds < cpu) cpu = run.cpu_seconds;
  }
  state.counters["peak_rss_MiB"] = PeakMiB()[name];
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{kModuleMiB} << 20));
}

BENCHMARK(BM_AuthenticodeBothSignatures)
    ->Name("Authenticode/both_signatures")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyModuleFile)->Name("VerifyModuleFile")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Process, tavrix_trustlist, std::string("tavrix-trustlist"))
    ->Name("process/tavrix-trustlist")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Process, osslsigncode, std::string("osslsigncode"))
    ->Name("process/osslsigncode")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Process, sha256sum, std::string("sha256sum"))
    ->Name("process/sha256sum")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = Seconds();
  if (s.count("osslsigncode") && s.count("sha256sum")) {
    std::printf("\nBest times on the %d MiB dual-signed module (ratios: lower is better)\n", kModuleMiB);
    for (const char* ours : {"authenticode", "VerifyModuleFile", "tavrix-trustlist"}) {
      if (!s.count(ours)) continue;
      std::printf("  %-18s %8.1f ms   %.2f x osslsigncode   %.2f x sha256sum\n", ours, s[ours] * 1000,
                  s[ours] / s["osslsigncode"], s[ours] / s["sha256sum"]);
    }
    std::printf("  %-18s %8.1f ms\n  %-18s %8.1f ms\n", "osslsigncode", s["osslsigncode"] * 1000, "sha256sum",
                s["sha256sum"] * 1000);
    for (const auto& [name, mib] : PeakMiB()) std::printf("  peak RSS %-18s %6.1f MiB\n", name.c_str(), mib);
    // CPU time does not depend on how busy the machine is.
    auto& cpu = CpuSeconds();
    if (cpu.count("tavrix-trustlist") && cpu["osslsigncode"] > 0 && cpu["sha256sum"] > 0) {
      std::printf(
          "  CPU time (user + system): tavrix-trustlist %.2f s, osslsigncode %.2f s (%.2f x), sha256sum %.2f s "
          "(%.2f x)\n",
          cpu["tavrix-trustlist"], cpu["osslsigncode"], cpu["tavrix-trustlist"] / cpu["osslsigncode"], cpu["sha256sum"],
          cpu["tavrix-trustlist"] / cpu["sha256sum"]);
    }
  }
  return 0;
}
