// Random bytes from the system's cryptographic generator, and random GUIDs
// made of them.
//
//   RandomBytes     BCryptGenRandom(NULL, buffer, size,
//                   BCRYPT_USE_SYSTEM_PREFERRED_RNG)
//   GenerateGuid    CoCreateGuid
//
// Both fail only when the generator cannot deliver: RandomBytes then
// returns false (the buffer's contents are unspecified) and GenerateGuid
// nullopt. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>

#include "base/guid.h"

namespace platform {

bool RandomBytes(void* buffer, size_t size);

// A random (version 4) GUID.
std::optional<base::Guid> GenerateGuid();

}  // namespace platform
