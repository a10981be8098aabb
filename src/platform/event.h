// In-process events: the system's unnamed events (CreateEventW with a null
// name), manual-reset or auto-reset, and the waits on them.
//
//   Event::Event        CreateEventW(nullptr, manual_reset, initial_state, nullptr)
//   Event::Signal       SetEvent
//   Event::Reset        ResetEvent
//   Event::Wait         WaitForSingleObject
//   WaitForAnyEvent     WaitForMultipleObjects(bWaitAll = FALSE)
//
// A wait that ends because an auto-reset event was signalled resets that
// event (one waiter takes it); a manual-reset event stays signalled until
// Reset. Events may be signalled and waited on from any thread of the
// process. Never fails.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace platform {

// A wait with this timeout has no limit (the system's INFINITE).
inline constexpr int64_t kWaitInfinite = -1;

class Event {
 public:
  enum class ResetPolicy { kManual, kAutomatic };

  explicit Event(ResetPolicy policy = ResetPolicy::kManual, bool initially_signaled = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Signal();
  void Reset();
  // The state without waiting and without taking an auto-reset event.
  bool IsSignaled() const;
  // True when the event was (or became) signalled within timeout_ms
  // (kWaitInfinite: no limit; 0: test once).
  bool Wait(int64_t timeout_ms);

 private:
  friend int WaitForAnyEvent(std::initializer_list<Event*> events, int64_t timeout_ms);
  const ResetPolicy policy_;
  bool signaled_;  // guarded by the process-wide event lock
};

// The index (0-based, in list order) of the first signalled event, or -1
// when none was signalled within timeout_ms. When several are signalled the
// lowest index wins, as with the system's call.
int WaitForAnyEvent(std::initializer_list<Event*> events, int64_t timeout_ms);

}  // namespace platform
