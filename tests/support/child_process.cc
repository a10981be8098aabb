#include "tests/support/child_process.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace tavrix_test {
namespace {

constexpr char kChildFlag[] = "--tavrix-test-child=";

std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}

}  // namespace

bool RegisterChild(const char* name, ChildMain main) {
  Children()[name] = main;
  return true;
}

std::optional<int> RunChildIfAsked(int argc, char** argv) {
  if (argc < 2 || std::strncmp(argv[1], kChildFlag, std::strlen(kChildFlag)) != 0) return std::nullopt;
  auto it = Children().find(argv[1] + std::strlen(kChildFlag));
  if (it == Children().end()) return 127;
  return it->second(std::vector<std::string>(argv + 2, argv + argc));
}

platform::Process StartChild(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  platform::LaunchOptions options;
  options.argv.push_back(platform::GetOwnExecutablePath().string());
  options.argv.push_back(kChildFlag + name);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.set_environment = env;
  return platform::LaunchProcess(options);
}

std::string UniqueName(const std::string& prefix) {
  static std::mt19937_64 random{std::random_device{}()};
  return prefix + " " + std::to_string(getpid()) + " " + std::to_string(random());
}

bool WaitForFile(const base::FilePath& path, platform::Process& child) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!base::PathExists(path)) {
    if (child.WaitForExit(0).has_value()) return base::PathExists(path);
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool ChildWaitForFile(const base::FilePath& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!base::PathExists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool TouchFile(const base::FilePath& path) { return base::WriteFileAtomically(path, "1"); }

bool DropPermissionOverrides() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace tavrix_test
