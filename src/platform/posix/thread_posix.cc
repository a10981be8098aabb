#include "platform/thread.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/crash_handler.h"

namespace platform {

struct Thread::State {
  std::function<void()> body;
  pthread_t handle{};
  std::mutex mutex;
  std::condition_variable ended_changed;
  bool ended = false;
  std::atomic<bool> frozen{false};
};

namespace {

// Terminate's mechanism. POSIX cannot end one thread of a process from the
// outside without unwinding it; so the thread is parked instead: a signal
// whose handler never returns. The thread sleeps there until the process
// ends and touches nothing of the program again.
int FreezeSignal() { return SIGRTMIN + 7; }

thread_local Thread::State* current_state = nullptr;

void FreezeHandler(int) {
  if (current_state) current_state->frozen.store(true);
  while (true) pause();
}

void InstallFreezeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = &FreezeHandler;
    sigemptyset(&action.sa_mask);
    sigaction(FreezeSignal(), &action, nullptr);
  });
}

void* ThreadMain(void* arg) {
  // The thread holds its own reference: the state lives until it returns,
  // whatever happens to the Thread object.
  auto* owned = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*owned);
  delete owned;
  current_state = state.get();
  sigset_t freeze;
  sigemptyset(&freeze);
  sigaddset(&freeze, FreezeSignal());
  pthread_sigmask(SIG_UNBLOCK, &freeze, nullptr);
  // A stack overflow on this thread still reaches the crash handler.
  EnsureCrashSignalStack();
  state->body();
  {
    std::lock_guard held(state->mutex);
    state->ended = true;
  }
  state->ended_changed.notify_all();
  return nullptr;
}

}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
  if (started_) Join(-1);
}

bool Thread::Start(std::function<void()> body) {
  if (started_) {
    errno = EBUSY;
    return false;
  }
  InstallFreezeHandler();
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  auto* arg = new std::shared_ptr<State>(state);
  int rc = pthread_create(&state->handle, nullptr, &ThreadMain, arg);
  if (rc != 0) {
    delete arg;
    errno = rc;
    return false;
  }
  state_ = std::move(state);
  started_ = true;
  return true;
}

bool Thread::Join(int64_t timeout_ms) {
  if (!started_) return true;
  {
    std::unique_lock held(state_->mutex);
    auto ended = [&] { return state_->ended; };
    if (timeout_ms < 0) {
      state_->ended_changed.wait(held, ended);
    } else if (!state_->ended_changed.wait_for(held, std::chrono::milliseconds(timeout_ms), ended)) {
      errno = ETIMEDOUT;
      return false;
    }
  }
  pthread_join(state_->handle, nullptr);
  state_.reset();
  started_ = false;
  return true;
}

void Thread::Terminate() {
  if (!started_) return;
  {
    std::lock_guard held(state_->mutex);
    if (state_->ended) {
      // It finished on its own meanwhile.
      pthread_join(state_->handle, nullptr);
      state_.reset();
      started_ = false;
      return;
    }
  }
  pthread_kill(state_->handle, FreezeSignal());
  // The handler runs as soon as the thread next gets the processor (a
  // blocked call is interrupted for it); wait until it has.
  while (!state_->frozen.load()) {
    {
      std::lock_guard held(state_->mutex);
      if (state_->ended) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pthread_detach(state_->handle);
  state_.reset();  // the parked thread keeps its own reference
  started_ = false;
}

}  // namespace platform
