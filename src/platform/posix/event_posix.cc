#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// One lock and one condition for every event of the process: a waiter on
// several events needs a single place to sleep, and events are few and
// signalled rarely, so sharing costs nothing measurable.
struct EventLock {
  std::mutex mutex;
  std::condition_variable changed;
};

EventLock& Lock() {
  static EventLock* lock = new EventLock();  // never destroyed: events may outlive static destructors
  return *lock;
}

// Waits until `ready` (called under the lock) answers true or the timeout
// passes; returns its last answer.
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& held, int64_t timeout_ms, Ready ready) {
  EventLock& lock = Lock();
  if (timeout_ms < 0) {
    lock.changed.wait(held, ready);
    return true;
  }
  return lock.changed.wait_for(held, std::chrono::milliseconds(timeout_ms), ready);
}

}  // namespace

Event::Event(ResetPolicy policy, bool initially_signaled) : policy_(policy), signaled_(initially_signaled) {}

Event::~Event() = default;

void Event::Signal() {
  EventLock& lock = Lock();
  {
    std::lock_guard held(lock.mutex);
    signaled_ = true;
  }
  lock.changed.notify_all();
}

void Event::Reset() {
  std::lock_guard held(Lock().mutex);
  signaled_ = false;
}

bool Event::IsSignaled() const {
  std::lock_guard held(Lock().mutex);
  return signaled_;
}

bool Event::Wait(int64_t timeout_ms) { return WaitForAnyEvent({this}, timeout_ms) == 0; }

int WaitForAnyEvent(std::initializer_list<Event*> events, int64_t timeout_ms) {
  std::unique_lock held(Lock().mutex);
  int index = -1;
  auto ready = [&] {
    int i = 0;
    for (Event* event : events) {
      if (event->signaled_) {
        index = i;
        return true;
      }
      ++i;
    }
    return false;
  };
  if (!WaitUntil(held, timeout_ms, ready)) return -1;
  Event* chosen = std::data(events)[index];
  if (chosen->policy_ == Event::ResetPolicy::kAutomatic) chosen->signaled_ = false;
  return index;
}

}  // namespace platform
