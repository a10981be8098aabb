// Fatal signals handed to a helper process (see platform/crash_handler.h).
//
// Everything the handler needs is prepared when the handler is installed:
// the helper's argv as C strings, the alternate stack, and the hand-off
// bytes published through one atomic pointer. The handler itself calls only
// async-signal-safe system calls (clone, dup2, execve, socketpair, prctl,
// poll, send, recv, kill, clock_gettime, sigaction, tgkill).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/crash_handler.h"
#include "platform/posix/crash_message_posix.h"

extern char** environ;

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kAltStackSize = 64 * 1024;

struct Handoff {
  size_t size = 0;
  std::unique_ptr<char[]> data;
};

struct HandlerState {
  std::vector<std::string> argv_storage;
  std::vector<char*> argv;  // null-terminated
  int64_t wait_ms = 0;
  struct sigaction previous[kSignalCount];
};

// Written only while no handler is installed, read by the handler.
HandlerState* g_state = nullptr;
std::atomic<bool> g_installed{false};
std::atomic<const Handoff*> g_handoff{nullptr};
// The thread that handles a crash; 0 while none does.
std::atomic<pid_t> g_crashing_thread{0};

// Every hand-off ever published stays alive until the handler is removed:
// a crash may be reading an older one while a newer one is published.
std::mutex g_handoff_mutex;
std::vector<std::unique_ptr<Handoff>>* g_handoffs = nullptr;

pid_t SysGetTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int RemainingMs(int64_t deadline) {
  int64_t left = deadline - MonotonicMs();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Sends all `size` bytes before the deadline; false when the peer is gone,
// stalls or the time is up.
bool SendAll(int fd, const void* data, size_t size, int64_t deadline) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      int timeout = RemainingMs(deadline);
      if (timeout == 0 || poll(&pfd, 1, timeout) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Waits until the helper answers, closes its end or the deadline passes;
// true unless the time ran out.
bool WaitForHelper(int fd, int64_t deadline) {
  while (true) {
    int timeout = RemainingMs(deadline);
    if (timeout == 0) return false;
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r < 0;  // a failed poll cannot wait any longer
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return true;  // an answer, the end of the stream or an error
  }
}

// The child between clone and execve: only system calls.
[[noreturn]] void ExecHelper(int helper_end) {
  if (helper_end == kCrashHelperFd) {
    fcntl(helper_end, F_SETFD, 0);
  } else {
    dup2(helper_end, kCrashHelperFd);
  }
  // Nothing else of the crashed process is handed down.
  syscall(SYS_close_range, kCrashHelperFd + 1, ~0U, 0);
  // The handler runs with signals blocked; the helper starts with none.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(g_state->argv[0], g_state->argv.data(), environ);
  _exit(127);
}

void HandOffToHelper(int signal, siginfo_t* info, ucontext_t* context, pid_t tid) {
  const int64_t deadline = MonotonicMs() + g_state->wait_ms;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
  // A fork that runs no fork handlers of the crashed process.
  pid_t helper = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (helper == 0) ExecHelper(sv[1]);
  close(sv[1]);
  if (helper < 0) {
    close(sv[0]);
    return;
  }
  // Where the system restricts tracing to ancestors, allow this helper.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(helper), 0, 0, 0);

  static CrashMessageHead head;  // too large for a small stack; one crash at a time
  memset(static_cast<void*>(&head), 0, sizeof(head));
  head.magic = kCrashMessageMagic;
  head.size = sizeof(head);
  head.process_id = getpid();
  head.thread_id = tid;
  head.signal = signal;
  head.signal_code = info ? info->si_code : 0;
  head.fault_address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  if (context) {
    memcpy(&head.machine_context, &context->uc_mcontext, sizeof(head.machine_context));
#if defined(__x86_64__) || defined(__i386__)
    if (context->uc_mcontext.fpregs) {
      memcpy(head.fpstate, context->uc_mcontext.fpregs, sizeof(head.fpstate));
      head.has_fpstate = 1;
    }
#endif
  }
  const Handoff* handoff = g_handoff.load(std::memory_order_acquire);
  head.handoff_size = handoff ? static_cast<uint32_t>(handoff->size) : 0;

  bool sent = SendAll(sv[0], &head, sizeof(head), deadline);
  if (sent && handoff && handoff->size > 0) sent = SendAll(sv[0], handoff->data.get(), handoff->size, deadline);
  if (!sent || !WaitForHelper(sv[0], deadline)) {
    // A helper that does not answer in time must not hold the process: its
    // end also releases every thread it traces.
    kill(helper, SIGKILL);
  }
  close(sv[0]);
  waitpid(helper, nullptr, WNOHANG);
}

// Restores the default action and raises the signal again, so the process
// ends with it once the handler returns (for a fault, the faulting
// instruction also runs again and faults under the default action).
void ReraiseWithDefaultAction(int signal) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  syscall(SYS_tgkill, getpid(), SysGetTid(), signal);
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const pid_t tid = SysGetTid();
  pid_t expected = 0;
  if (g_crashing_thread.compare_exchange_strong(expected, tid)) {
    if (g_state) HandOffToHelper(signal, info, static_cast<ucontext_t*>(context), tid);
  } else if (expected != tid) {
    // Another thread's crash is being handled; the process ends with it.
    struct timespec pause_time = {1, 0};
    for (int i = 0; i < 3600; ++i) nanosleep(&pause_time, nullptr);
  }
  ReraiseWithDefaultAction(signal);
  errno = saved_errno;
}

// The alternate stack of one thread, owned by that thread: it is taken out
// of use before it is freed when the thread ends.
struct AltStack {
  std::unique_ptr<char[]> memory;
  ~AltStack() {
    if (!memory) return;
    stack_t disable;
    memset(&disable, 0, sizeof(disable));
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
  }
};
thread_local AltStack t_alt_stack;

bool SetUpAltStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
    return true;
  std::unique_ptr<char[]> memory(new (std::nothrow) char[kAltStackSize]);
  if (!memory) return false;
  stack_t stack;
  stack.ss_sp = memory.get();
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) return false;
  t_alt_stack.memory = std::move(memory);
  return true;
}

// The sanitizers' own checks would turn this fault into a report and an
// abort, and an optimiser that sees a constant null pointer may drop the
// store; the pointer is read at run time, so the write really happens.
[[gnu::noinline]] [[gnu::no_sanitize("undefined", "address")]] void CrashWithNullWrite() {
  volatile int* volatile null_pointer = nullptr;
  *null_pointer = 0x5EAD;
}

[[gnu::noinline]] void CrashWithDivisionByZero() {
  // The processor's own division: the compiler's division-by-zero check
  // cannot be switched off for one function.
  volatile int zero = 0;
  int divisor = zero;
  int result = 1;
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("cltd\n\tidivl %1" : "+a"(result) : "r"(divisor) : "edx");
#else
  result = result / divisor;
#endif
  zero = result;
}

}  // namespace

bool EnsureCrashSignalStack() { return SetUpAltStack(); }

bool InstallCrashHandler(const CrashHandlerOptions& options) {
  if (options.helper_argv.empty() || g_installed.load()) return false;
  if (!SetUpAltStack()) return false;
  auto state = std::make_unique<HandlerState>();
  state->argv_storage = options.helper_argv;
  for (std::string& arg : state->argv_storage) state->argv.push_back(arg.data());
  state->argv.push_back(nullptr);
  state->wait_ms = options.wait_ms > 0 ? options.wait_ms : 0;
  g_state = state.get();
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  action.sa_sigaction = &OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &action, &state->previous[i]) != 0) {
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j], &state->previous[j], nullptr);
      g_state = nullptr;
      return false;
    }
  }
  state.release();
  g_installed.store(true);
  return true;
}

void RemoveCrashHandler() {
  if (!g_installed.exchange(false)) return;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_state->previous[i], nullptr);
  std::unique_ptr<HandlerState> state(g_state);
  g_state = nullptr;
  g_handoff.store(nullptr);
  std::lock_guard<std::mutex> lock(g_handoff_mutex);
  delete g_handoffs;
  g_handoffs = nullptr;
}

void SetCrashHandoff(std::string_view bytes) {
  auto handoff = std::make_unique<Handoff>();
  handoff->size = std::min<size_t>(bytes.size(), kMaxCrashHandoffSize);
  handoff->data.reset(new char[handoff->size ? handoff->size : 1]);
  memcpy(handoff->data.get(), bytes.data(), handoff->size);
  std::lock_guard<std::mutex> lock(g_handoff_mutex);
  if (!g_handoffs) g_handoffs = new std::vector<std::unique_ptr<Handoff>>();
  g_handoff.store(handoff.get(), std::memory_order_release);
  g_handoffs->push_back(std::move(handoff));
}

std::optional<CrashReceipt> ReceiveCrash(int fd) {
  const int64_t deadline = MonotonicMs() + 5000;
  auto read_all = [&](void* out, size_t size) {
    char* p = static_cast<char*>(out);
    while (size > 0) {
      struct pollfd pfd = {fd, POLLIN, 0};
      int timeout = RemainingMs(deadline);
      int r = timeout > 0 ? poll(&pfd, 1, timeout) : 0;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      ssize_t n = read(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  };
  auto head = std::make_unique<CrashMessageHead>();
  if (!read_all(head.get(), sizeof(*head))) return std::nullopt;
  if (head->magic != kCrashMessageMagic || head->size != sizeof(*head) || head->handoff_size > kMaxCrashHandoffSize)
    return std::nullopt;
  CrashReceipt receipt;
  receipt.process_id = static_cast<uint32_t>(head->process_id);
  receipt.thread_id = static_cast<uint32_t>(head->thread_id);
  receipt.signal = head->signal;
  receipt.signal_code = head->signal_code;
  receipt.fault_address = head->fault_address;
  receipt.handoff.resize(head->handoff_size);
  if (!read_all(receipt.handoff.data(), receipt.handoff.size())) return std::nullopt;
  receipt.context.assign(reinterpret_cast<const char*>(head.get()), sizeof(*head));
  return receipt;
}

std::optional<SimulatedCrash> ParseSimulatedCrash(std::string_view name) {
  if (name == "segv") return SimulatedCrash::kSegv;
  if (name == "abort") return SimulatedCrash::kAbort;
  if (name == "fpe") return SimulatedCrash::kFpe;
  if (name == "thread") return SimulatedCrash::kThread;
  return std::nullopt;
}

void SimulateCrash(SimulatedCrash kind) {
  switch (kind) {
    case SimulatedCrash::kSegv:
      CrashWithNullWrite();
      break;
    case SimulatedCrash::kAbort:
      abort();
    case SimulatedCrash::kFpe:
      CrashWithDivisionByZero();
      break;
    case SimulatedCrash::kThread: {
      std::thread crasher([] {
        EnsureCrashSignalStack();
        CrashWithNullWrite();
      });
      crasher.join();
      break;
    }
  }
  // Not reached while a crash ends the process; never return to the caller.
  abort();
}

}  // namespace platform
