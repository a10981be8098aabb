// Waiting on several system objects of different kinds at once: named
// events, other processes.
//
//   OpenProcessForWait      OpenProcess(SYNCHRONIZE, TRUE, pid)
//   WaitForMultipleObjects  WaitForMultipleObjects(bWaitAll = FALSE)
//
// One wait covers every object: nothing polls. The result is the index of
// the first signalled object (lowest index wins when several are), or
// kWaitTimeout, or kWaitFailed when the wait cannot be made at all (an
// object is missing or invalid), as the system's call answers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

inline constexpr uint32_t kWaitTimeout = 258;        // WAIT_TIMEOUT
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;  // WAIT_FAILED

// Something a wait can end on.
class Waitable {
 public:
  virtual ~Waitable() = default;
  // The system object the wait watches (turns readable when signalled);
  // -1 when there is none.
  virtual int WaitDescriptor() const = 0;
  // Called once when a wait ended on this object: an auto-reset event
  // resets itself here (the waiter takes it).
  virtual void OnWaitSatisfied() {}
};

// A process of any user, signalled when it ends. nullptr (errno set) when
// no such process exists or it cannot be watched; pid 0 is never a process.
std::unique_ptr<Waitable> OpenProcessForWait(uint32_t pid);

// `objects` may hold nullptr entries: the wait then fails (kWaitFailed).
// timeout_ms < 0 waits without limit.
uint32_t WaitForMultipleObjects(const std::vector<Waitable*>& objects, int64_t timeout_ms);

}  // namespace platform

namespace platform {

// A flag that a wait can end on, set from any thread of the process (an
// unnamed manual-reset event of the system): the bridge from in-process
// events to waits on system objects.
class WaitableFlag : public Waitable {
 public:
  virtual void Set() = 0;
};

// nullptr (errno set) when the system cannot make one.
std::unique_ptr<WaitableFlag> CreateWaitableFlag();

}  // namespace platform
