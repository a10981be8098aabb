// The message the crash handler writes to its helper: a fixed head, then
// `handoff_size` hand-off bytes. The head carries the crashing thread's
// registers as the signal delivered them (the machine context and the
// floating-point state it points to), so the helper records the thread as
// it was at the fault, not as it is inside the handler.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

namespace platform {

inline constexpr uint32_t kCrashMessageMagic = 0x54435248;  // "HRCT"
inline constexpr uint32_t kMaxCrashHandoffSize = 1 << 20;

struct CrashMessageHead {
  uint32_t magic = kCrashMessageMagic;
  uint32_t size = sizeof(CrashMessageHead);
  int32_t process_id = 0;
  int32_t thread_id = 0;
  int32_t signal = 0;
  int32_t signal_code = 0;
  uint64_t fault_address = 0;
  mcontext_t machine_context;
#if defined(__x86_64__) || defined(__i386__)
  // The floating-point state (FXSAVE layout on x86-64; the FNSAVE layout
  // followed by the FXSAVE area on x86), valid when has_fpstate is set.
  uint8_t fpstate[sizeof(struct _libc_fpstate)];
#endif
  uint32_t has_fpstate = 0;
  uint32_t handoff_size = 0;
};

}  // namespace platform
