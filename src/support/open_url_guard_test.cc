#include "support/open_url_guard.h"

#include <gtest/gtest.h>

namespace {

using installer::DescribeOpenUrlFault;
using installer::GuardedOpenUrl;
using installer::IsCryptoProFault;
using installer::kAccessViolation;
using installer::kDelayLoadModuleNotFound;
using installer::OpenUrlFault;

TEST(OpenUrlFaultTest, Description) {
  struct Case {
    OpenUrlFault fault;
    std::string text;
  } cases[] = {
      {{kAccessViolation, "", ""}, "Exception with code=3221225477"},
      {{kDelayLoadModuleNotFound, "cplib.dll", "CryptoProInit"},
       "Exception with code=3228369022dll_name=cplib.dllproc_name=CryptoProInit"},
      {{kDelayLoadModuleNotFound, "cplib.dll", ""}, "Exception with code=3228369022dll_name=cplib.dll"},
      {{kDelayLoadModuleNotFound, "", "proc"}, "Exception with code=3228369022proc_name=proc"},
      {{0, "", ""}, "Exception with code=0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeOpenUrlFault(c.fault), c.text);
}

TEST(OpenUrlFaultTest, CryptoProRecognition) {
  struct Case {
    OpenUrlFault fault;
    bool crypto_pro;
  } cases[] = {
      {{kDelayLoadModuleNotFound, "CPLIB.DLL", "xCryptoProFoo"}, true},
      {{kDelayLoadModuleNotFound, "cplib.dll", "cryptopro"}, true},
      {{kDelayLoadModuleNotFound, "cplib.dll", ""}, false},  // import by ordinal
      {{kDelayLoadModuleNotFound, "cplib.dll", "CryptoPr"}, false},
      {{kDelayLoadModuleNotFound, "cplib2.dll", "CryptoPro"}, false},
      {{kDelayLoadModuleNotFound, "cplib", "CryptoPro"}, false},
      {{kAccessViolation, "cplib.dll", "CryptoPro"}, false},
      {{0, "cplib.dll", "CryptoPro"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCryptoProFault(c.fault), c.crypto_pro) << DescribeOpenUrlFault(c.fault);
  }
}

TEST(GuardedOpenUrlTest, PassesTheResultThroughAndRecordsOnlyFaults) {
  OpenUrlFault fault{7, "kept", "kept"};
  int handle = GuardedOpenUrl<int>([](OpenUrlFault*) { return 42; }, &fault);
  EXPECT_EQ(handle, 42);
  EXPECT_EQ(fault.code, 7u);  // untouched without a fault
  EXPECT_EQ(fault.dll_name, "kept");

  handle = GuardedOpenUrl<int>(
      [](OpenUrlFault* caught) {
        caught->code = kDelayLoadModuleNotFound;
        caught->dll_name = "cplib.dll";
        caught->proc_name = "CryptoProX";
        return 42;
      },
      &fault, -1);
  EXPECT_EQ(handle, -1);
  EXPECT_TRUE(IsCryptoProFault(fault));
}

}  // namespace
