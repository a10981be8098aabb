// tavrix-elevation-launcher: a stand-in for pkexec in tests and the demo,
// named by TAVRIX_DEV_ELEVATION_LAUNCHER.
//
//   tavrix-elevation-launcher /absolute/program [ARGUMENT...]
//
// Installed set-user-id root (the test does that for a copy it makes), it
// behaves as pkexec does once authorisation is granted: it records the
// caller's real user id in PKEXEC_UID, clears the environment except LANG,
// TERM and PKEXEC_UID (PATH, HOME, USER, LOGNAME and SHELL are those of
// root), closes every descriptor but 0, 1 and 2, changes to /root (or / when
// it is missing), becomes root entirely and executes the program in place
// (same process id). TAVRIX_TEST_ELEVATION_OUTCOME, read before anything is
// cleared, can make it end as pkexec does without running the program:
// "decline" exits 126 (the user dismissed the prompt), "fail" exits 127
// (authorisation could not be obtained). A program that is not an absolute
// path, or that cannot be executed, exits 127 too.
#include <errno.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int kDeclined = 126;
constexpr int kFailed = 127;

constexpr char kUsage[] =
    "usage: tavrix-elevation-launcher /absolute/program [ARGUMENT...]\n"
    "Runs the program as root the way pkexec does (see the source's header).\n"
    "TAVRIX_TEST_ELEVATION_OUTCOME=decline|fail ends with 126|127 instead.\n";

std::string Get(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kFailed : 0;
  }
  if (argv[1][0] != '/') {
    fprintf(stderr, "tavrix-elevation-launcher: the program must be an absolute path: %s\n", argv[1]);
    return kFailed;
  }
  const std::string outcome = Get("TAVRIX_TEST_ELEVATION_OUTCOME");
  if (outcome == "decline") return kDeclined;
  if (outcome == "fail") return kFailed;

  const std::string caller = std::to_string(getuid());
  const std::string lang = Get("LANG");
  const std::string term = Get("TERM");
  if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) {
    fprintf(stderr, "tavrix-elevation-launcher: cannot become root (not set-user-id root?): %s\n", strerror(errno));
    return kFailed;
  }
  clearenv();
  setenv("PKEXEC_UID", caller.c_str(), 1);
  if (!lang.empty()) setenv("LANG", lang.c_str(), 1);
  if (!term.empty()) setenv("TERM", term.c_str(), 1);
  setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  setenv("HOME", "/root", 1);
  setenv("USER", "root", 1);
  setenv("LOGNAME", "root", 1);
  setenv("SHELL", "/bin/sh", 1);
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
    for (int fd = 3; fd < 65536; ++fd) close(fd);
  }
  if (chdir("/root") != 0 && chdir("/") != 0) return kFailed;
  execv(argv[1], argv + 1);
  fprintf(stderr, "tavrix-elevation-launcher: cannot run %s: %s\n", argv[1], strerror(errno));
  return kFailed;
}
