// A named mutex shared by the processes of one user (the system's "Local\"
// namespace). Held by a thread; when the holder ends without releasing it,
// the next locker gets kAbandonedRecovered and owns it.
//
// Like the system's mutex it is recursive: the holding thread may lock it
// again and must unlock it as often. Names are free text (blanks and
// backslashes included); equal names give the same mutex in every process
// of the user, different names independent ones. Destroying the object does
// not release a lock that its thread still holds: the mutex stays held until
// that thread unlocks it or ends (and is then abandoned).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

enum class LockResult {
  kLocked,
  kAbandonedRecovered,
  kNotLocked,  // timeout, failure
};

class NamedMutex {
 public:
  // Lock() with this timeout waits without limit (the system's INFINITE).
  static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

  virtual ~NamedMutex() = default;
  // Creates the mutex or opens the existing one (not owned). nullptr when it
  // cannot be created or opened; errno tells why.
  static std::unique_ptr<NamedMutex> Create(std::string_view name);

  // Removes the system object behind `name`, so tests that make up fresh
  // names leave nothing behind (the object outlives its processes). Holders
  // keep using the mutex they have; a later Create in another process gets a
  // new one. Never for a name that live processes still share.
  static void RemoveForTesting(std::string_view name);

  // Waits at most timeout_ms (0 = try once).
  virtual LockResult Lock(uint32_t timeout_ms) = 0;
  virtual void Unlock() = 0;
};

}  // namespace platform
