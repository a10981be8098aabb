// The guard around the network stack's open-URL call, and what a caught
// fault says about its cause.
//
// On Windows the guard catches a structured exception raised inside the
// call (notably the delay-load failure of a third-party crypto provider)
// and turns it into a failed open plus an `OpenUrlFault`. POSIX has no
// recoverable equivalent: a fault inside the network stack is a fatal
// signal that the crash reporter handles. So `GuardedOpenUrl` here runs the
// call and returns its result; the record keeps code 0 ("nothing caught")
// unless the call itself reports a fault through it. The description and
// the CryptoPro test are the same everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace installer {

// The structured-exception code of a delay-loaded module that cannot be
// found (VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND)).
inline constexpr uint32_t kDelayLoadModuleNotFound = 0xC06D007E;
inline constexpr uint32_t kAccessViolation = 0xC0000005;

struct OpenUrlFault {
  uint32_t code = 0;      // 0: nothing was caught
  std::string dll_name;   // for kDelayLoadModuleNotFound: the module
  std::string proc_name;  // and the procedure, empty for an import by ordinal
};

// Runs `open_url` (the open call with its arguments bound) under the guard
// and returns its connection handle, or `none` after a caught fault, which
// is then stored in `*fault`. Without a fault `*fault` is left as it was.
template <typename Handle>
Handle GuardedOpenUrl(const std::function<Handle(OpenUrlFault* fault)>& open_url, OpenUrlFault* fault,
                      Handle none = Handle()) {
  OpenUrlFault caught;
  Handle handle = open_url(&caught);
  if (caught.code == 0) return handle;
  *fault = std::move(caught);
  return none;
}

// "Exception with code=<code>" + "dll_name=<dll>" when the DLL name is set
// + "proc_name=<proc>" when the procedure name is set, without separators.
std::string DescribeOpenUrlFault(const OpenUrlFault& fault);

// True exactly for a delay-load module-not-found fault of "cplib.dll" whose
// procedure name contains "cryptopro", both compared in ASCII lower case.
bool IsCryptoProFault(const OpenUrlFault& fault);

}  // namespace installer
