// The main() of every test program: a child routine when the command line
// asks for one (tests/support/child_process.h), the crash helper when
// asked for it, else the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "support/crash_reporter.h"
#include "tests/support/child_process.h"

int main(int argc, char** argv) {
  // A test process with a crash reporter starts its own executable as the
  // crash helper, as the installer does.
  if (argc == 2 && std::strcmp(argv[1], upload_file_minicrashpad::kCrashHelperSwitch) == 0)
    return upload_file_minicrashpad::RunCrashHelper();
  if (std::optional<int> code = tavrix_test::RunChildIfAsked(argc, argv)) return *code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
