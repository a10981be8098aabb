// A thread of this process (CreateThread and the calls on its handle).
//
//   Thread::Start      CreateThread
//   Thread::Join       WaitForSingleObject(thread, timeout) (+ CloseHandle once ended)
//   Thread::Terminate  TerminateThread
//
// The object must not be destroyed while its thread runs: Join or Terminate
// first (the destructor of a still running thread waits for it without
// limit, so nothing it uses is freed under it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Thread {
 public:
  Thread();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread. False (errno set) when the system cannot
  // create one, or when this object already has a thread.
  bool Start(std::function<void()> body);
  // True between a successful Start and the end of Join / Terminate.
  bool IsStarted() const { return started_; }
  // Waits at most timeout_ms (negative: no limit) for the body to return.
  // True when it has returned (the thread is then released and the object
  // may start another); false on a timeout.
  bool Join(int64_t timeout_ms);
  // Stops the thread where it is, at once, for good: it never runs another
  // instruction of the program, so the objects it was using may be freed
  // afterwards. As with the system's call nothing on its stack is destroyed
  // and the locks it holds stay held; its memory goes with the process.
  // The last resort for a thread that did not end in time. The object may
  // start another thread afterwards.
  void Terminate();

  // Shared by the object and its running thread (implementation detail).
  struct State;

 private:
  std::shared_ptr<State> state_;
  bool started_ = false;
};

}  // namespace platform
