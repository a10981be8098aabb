// A minidump of a crashed process, written from outside it by the crash
// helper (platform/crash_handler.h).
//
//   WriteMinidump  MiniDumpWriteDump(process, process id, file,
//                  MiniDumpWithIndirectlyReferencedMemory, exception
//                  information of the crashing thread, user streams,
//                  no callback)
//
// The file holds, in this order: the header and the stream directory,
// ThreadList (every thread with its registers and its stack), MemoryList
// (the stacks again, and the memory around the faulting instruction and
// the faulting address), Exception (the signal as the exception code, the
// signal's si_code as the flags, the faulting address, the crashing
// thread's registers as the signal delivered them), SystemInfo (AMD64 or
// x86 as built, the Linux platform id, the kernel's name and release as the
// service-pack text), MiscInfo (process id, start time, user and system
// time), ModuleList (every ELF file mapped, with its build id as a
// CodeView record so symbols can be found) and the user streams.
//
// Stacks hold environment strings and other private data of the user, so
// the dump is kept to what a backtrace needs: each stack from its stack
// pointer (less the red zone) up to at most kMaxStackBytes, and at most
// kAroundFaultBytes either side of the faulting instruction and the
// faulting address. No heap, no other mapping.
//
// On this platform the threads are read with ptrace (seize and interrupt,
// then detached again before the function returns) and process_vm_readv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/crash_handler.h"

namespace platform {

inline constexpr uint64_t kMaxStackBytes = 128 * 1024;
inline constexpr uint64_t kAroundFaultBytes = 256;

struct MinidumpUserStream {
  uint32_t type = 0;
  std::string data;
};

// Creates `path` (a new file: an existing one makes the call fail; mode
// 0600) and writes the minidump of the crash into it. False on any
// failure; a file that was created stays, as far as it was written.
bool WriteMinidump(const CrashReceipt& crash, const std::vector<MinidumpUserStream>& user_streams,
                   const base::FilePath& path);

}  // namespace platform
