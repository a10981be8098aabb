// Exit codes across processes.
//
// The installer documents 32-bit exit codes (700, 701, -200, 600, 404, 403,
// 500, 400..402, 0, -1). A POSIX parent sees only the low 8 bits of a child's
// code, so every documented code keeps a distinct low byte and codes read
// back from another process are compared by their low bytes.
#pragma once

#include <cstdint>

namespace platform {

constexpr int ExitStatusByte(int code) { return static_cast<int>(static_cast<uint32_t>(code) & 0xFFu); }
constexpr bool SameExitCode(int a, int b) { return ExitStatusByte(a) == ExitStatusByte(b); }

}  // namespace platform
