// The process's last-chance crash handling and the helper that records a
// crash from outside the crashed process.
//
//   InstallCrashHandler   SetUnhandledExceptionFilter(filter) (the previous
//                         filter is kept)
//   RemoveCrashHandler    SetUnhandledExceptionFilter(previous filter)
//   the filter's call     the exception pointers of the crashing thread,
//                         handed to the helper (below) instead of being
//                         processed on the crashed thread
//
// On this platform a crash is a fatal signal: SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT or SIGTRAP. The handler runs on an alternate signal stack
// (set up for the installing thread; other threads use their own stack, or
// the alternate stack they set up with EnsureCrashSignalStack) and does only
// async-signal-safe work: it starts the helper program (a fresh process, so
// nothing of the crashed heap or its locks is used), allows it to trace this
// process, writes the crash (process and thread id, signal, the thread's
// registers) and the hand-off bytes to it, and waits for the helper to end,
// at most `wait_ms`. A helper still running then is killed (which also
// releases any thread it still holds). Finally the handler restores the
// default action and raises the signal again, so the process ends with the
// crash's own signal status. A crash inside the handler, or a second crash
// while one is handled, never waits: it ends the process the same way.
//
// The helper receives the crash on descriptor kCrashHelperFd: ReceiveCrash
// reads it, WriteMinidump (platform/minidump_writer.h) records the process,
// and the helper's exit lets the crashed process go on to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kCrashHelperFd = 3;

struct CrashHandlerOptions {
  // The helper's command line: argv[0] is the program started on a crash.
  std::vector<std::string> helper_argv;
  // Longest wait for the helper after a crash, in milliseconds.
  int64_t wait_ms = 75000;
};

// Installs the handler for this process (replacing the previous one, which
// RemoveCrashHandler reinstates). False when the signal actions or the
// alternate stack cannot be set; then nothing is installed.
bool InstallCrashHandler(const CrashHandlerOptions& options);
void RemoveCrashHandler();
// Gives the calling thread an alternate signal stack (a no-op when it has
// one), so a stack overflow on it is still handled.
bool EnsureCrashSignalStack();

// Bytes handed to the helper together with the crash: a copy of `bytes`
// replaces the previous ones in one step, so a crash on another thread
// hands over either the old or the new bytes, never a mixture.
void SetCrashHandoff(std::string_view bytes);

// The crash as the helper received it.
struct CrashReceipt {
  uint32_t process_id = 0;
  uint32_t thread_id = 0;  // the crashing thread
  int signal = 0;
  int signal_code = 0;         // si_code
  uint64_t fault_address = 0;  // si_addr
  std::string handoff;         // the bytes of SetCrashHandoff
  std::string context;         // the crashing thread's registers (platform layout)
};

// Reads the crash from `fd` (the helper's kCrashHelperFd); nullopt when
// the descriptor does not carry a whole, well-formed crash within a few
// seconds.
std::optional<CrashReceipt> ReceiveCrash(int fd);

// Crashes the calling process on purpose (development override and tests):
// a write through a null pointer, abort(), an integer division by zero, or
// a null write on a second thread while this one waits.
enum class SimulatedCrash { kSegv, kAbort, kFpe, kThread };
std::optional<SimulatedCrash> ParseSimulatedCrash(std::string_view name);  // "segv", "abort", "fpe", "thread"
[[noreturn]] void SimulateCrash(SimulatedCrash kind);

}  // namespace platform
