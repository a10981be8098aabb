// The main() of every test program: a child routine when the command line
// asks for one (tests/support/child_process.h), else the tests.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

int main(int argc, char** argv) {
  if (std::optional<int> code = tavrix_test::RunChildIfAsked(argc, argv)) return *code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
