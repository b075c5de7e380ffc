#include "platform/ivi_session/ivi_session.h"
#include "platform/ivi_session/ivi_session_test.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
struct LastError {
  ViStatus code = 0;
  std::string text;
};

struct Session;

// Where a thread sleeps while it waits for a lock: each release lets one acquire through.
class Parking {
 public:
  void release() {
    {
      std::lock_guard guard(mutex_);
      ++tokens_;
    }
    woken_.notify_one();
  }
  void acquire() {
    std::unique_lock guard(mutex_);
    woken_.wait(guard, [&] { return tokens_ > 0; });
    --tokens_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int tokens_ = 0;
};

// What the lock knows of a thread: a serial that no later thread gets (a thread id may be
// reused), where it sleeps, and the sessions whose lock it holds, which it gives up when it ends.
struct ThreadLocks {
  uint64_t serial;
  Parking wakeup;
  std::vector<std::shared_ptr<Session>> held;

  ThreadLocks();
  ~ThreadLocks();
};

// A thread in line for a session's lock, on its own stack while it waits.
struct Waiter {
  ThreadLocks* thread;
  std::atomic<bool> done{false};  // granted, or the session was disposed
  bool parked = false;            // asleep rather than spinning
  ViStatus result = VI_SUCCESS;
};

struct Session {
  std::mutex mutex;  // guards everything below
  uint64_t owner = 0;
  int depth = 0;
  std::deque<Waiter*> line;  // first come, first served
  bool disposed = false;
  ViAddr data = nullptr;
  LastError error;
  // Until then waiters sleep instead of spinning: a spinner was seen pushed off its processor, and
  // a lock handed to a spinner that is not running waits until the scheduler comes back to it,
  // where a woken sleeper would be run at once.
  std::chrono::steady_clock::time_point spinAgainAt{};
};

// How long waiters sleep once a spinner was pushed off its processor.
constexpr std::chrono::milliseconds kNoSpinAfterPreemption{20};

constexpr ViSession kLastHandle = 0xFFFFFFFFu;

struct Table {
  std::mutex mutex;
  std::unordered_map<ViSession, std::shared_ptr<Session>> sessions;
  uint64_t next = 1;  // past kLastHandle once every handle has been made
};

Table& Sessions() {
  static auto* table = new Table;  // never destroyed: sessions may outlive static destruction
  return *table;
}

thread_local LastError threadError;

std::atomic<uint64_t> nextThreadSerial{1};

ThreadLocks& ThisThread() {
  thread_local ThreadLocks locks;
  return locks;
}

#ifdef QUARN_IVI_SESSION_TEST_HOOKS
std::atomic<ViStatus> failNext[5] = {};

bool Injected(IviSessionTestOperation operation, ViStatus& status) {
  // Read before it is cleared, so that calls on several threads do not all write this line.
  status = failNext[operation].load(std::memory_order_relaxed);
  if (status == 0) return false;
  status = failNext[operation].exchange(0);
  return status != 0;
}
#else
// The installed library has no hooks: no call fails on demand.
constexpr bool Injected(IviSessionTestOperation, ViStatus&) { return false; }
#endif

// The session a thread used last, kept so that its next call on it needs no process-wide lock. A
// handle is never reused, so the entry stays right; the session's own `disposed` says when it
// has ended.
struct LastFound {
  ViSession vi = VI_NULL;
  std::shared_ptr<Session> session;
};
thread_local LastFound lastFound;

std::shared_ptr<Session> Find(ViSession vi) {
  if (vi != VI_NULL && lastFound.vi == vi) return lastFound.session;
  std::shared_ptr<Session> found;
  {
    Table& table = Sessions();
    std::lock_guard lock(table.mutex);
    auto it = table.sessions.find(vi);
    if (it == table.sessions.end()) return nullptr;
    found = it->second;
  }
  lastFound = LastFound{vi, found};
  return found;
}

void Forget(ThreadLocks& thread, const Session& session) {
  for (auto it = thread.held.begin(); it != thread.held.end(); ++it)
    if (it->get() == &session) {
      thread.held.erase(it);
      return;
    }
}

// The threads a hand-over wakes once the session's mutex is let go.
struct Wakeups {
  ThreadLocks* owner = nullptr;    // the new owner, when it slept
  ThreadLocks* spinner = nullptr;  // the new first in line, when it slept

  void Run() const {
    if (owner) owner->wakeup.release();
    if (spinner) spinner->wakeup.release();
  }
};

// The lock has just become free: the first in line gets it. Whoever is then first in line is
// woken too, to wait awake: otherwise, once one hand-over had to wake its new owner, every later
// one would too, each paying a whole wake-up while nobody holds the lock.
Wakeups HandOver(Session& session) {
  Wakeups wake;
  session.owner = 0;
  if (session.line.empty()) return wake;
  Waiter* next = session.line.front();
  session.line.pop_front();
  session.owner = next->thread->serial;
  session.depth = 1;
  next->done.store(true, std::memory_order_release);
  if (next->parked) wake.owner = next->thread;
  if (!session.line.empty() && session.line.front()->parked &&
      std::chrono::steady_clock::now() >= session.spinAgainAt) {
    session.line.front()->parked = false;
    wake.spinner = session.line.front()->thread;
  }
  return wake;
}

// A short pause in a busy wait, which lets a sibling hardware thread run.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

enum class Spun { kGranted, kGaveUp, kPreempted };

// Waits for a while awake, as the first in line, so that the hand-over needs no wake-up. Mostly it
// pauses: a system call at every turn costs more than the hand-over it waits for. Now and then it
// yields, so that an owner (or the peer it talks to) sharing its processor goes on working; a
// yield that took long means the processor had other work waiting, and the spinner gives up.
Spun SpinFor(const Waiter& me) {
  auto checked = std::chrono::steady_clock::now();
  const auto until = checked + std::chrono::microseconds(200);
  for (unsigned i = 1;; ++i) {
    if (me.done.load(std::memory_order_acquire)) return Spun::kGranted;
    if (i % 128 != 0) {
      CpuRelax();
      continue;
    }
    sched_yield();
    const auto now = std::chrono::steady_clock::now();
    // A round of pauses and a yield takes a few microseconds when the processor is its own, and as
    // long as the owner's own work when the scheduler put the owner (or its peer) beside the
    // spinner; only a yield of a scheduler slice or more means other work is queued there.
    if (now - checked > std::chrono::microseconds(500)) return Spun::kPreempted;
    if (now >= until) return Spun::kGaveUp;
    checked = now;
  }
}

// Waits until the calling thread holds the lock and takes one level of it.
ViStatus Acquire(const std::shared_ptr<Session>& shared, std::unique_lock<std::mutex>& guard) {
  Session& session = *shared;
  ThreadLocks& thread = ThisThread();
  if (session.disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
  if (session.depth > 0 && session.owner == thread.serial) {
    ++session.depth;
    return VI_SUCCESS;
  }
  if (session.depth == 0 && session.line.empty()) {
    session.owner = thread.serial;
    session.depth = 1;
  } else {
    Waiter me{&thread};
    session.line.push_back(&me);
    for (;;) {
      const bool spin = session.line.front() == &me &&
                        std::chrono::steady_clock::now() >= session.spinAgainAt;
      guard.unlock();
      const Spun spun = spin ? SpinFor(me) : Spun::kGaveUp;
      if (spun != Spun::kGranted) {
        guard.lock();
        if (me.done.load(std::memory_order_relaxed)) break;
        if (spun == Spun::kPreempted)
          session.spinAgainAt = std::chrono::steady_clock::now() + kNoSpinAfterPreemption;
        me.parked = true;
        guard.unlock();
        thread.wakeup.acquire();
      }
      guard.lock();
      if (me.done.load(std::memory_order_relaxed)) break;
    }
    if (me.result != VI_SUCCESS) return me.result;
  }
  thread.held.push_back(shared);
  return VI_SUCCESS;
}

ViStatus Release(Session& session, Wakeups& wake) {
  ThreadLocks& thread = ThisThread();
  if (session.depth == 0 || session.owner != thread.serial) return IVI_SESSION_ERROR_NOT_LOCKED;
  if (--session.depth == 0) {
    Forget(thread, session);
    wake = HandOver(session);
  }
  return VI_SUCCESS;
}

ThreadLocks::ThreadLocks() : serial(nextThreadSerial++) {}

// A thread that ends holding a lock abandons it: the next in line takes it.
ThreadLocks::~ThreadLocks() {
  for (const std::shared_ptr<Session>& session : held) {
    Wakeups wake;
    {
      std::lock_guard guard(session->mutex);
      if (session->depth > 0 && session->owner == serial) {
        session->depth = 0;
        wake = HandOver(*session);
      }
    }
    wake.Run();
  }
}

ViStatus CopyText(const std::string& text, ViInt32 bufferSize, ViChar* buffer) {
  auto needed = static_cast<ViInt32>(text.size() + 1);
  if (!buffer || bufferSize == 0) return needed;
  if (bufferSize < 0 || bufferSize >= needed) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return VI_SUCCESS;
  }
  std::memcpy(buffer, text.data(), static_cast<size_t>(bufferSize - 1));
  buffer[bufferSize - 1] = '\0';
  return needed;
}
}  // namespace

extern "C" ViStatus IviSession_New(ViSession* vi) {
  if (!vi) return IVI_SESSION_ERROR_NULL_POINTER;
  ViStatus injected;
  if (Injected(IVI_SESSION_TEST_NEW, injected)) return injected;
  try {
    auto session = std::make_shared<Session>();
    Table& table = Sessions();
    std::lock_guard lock(table.mutex);
    // Counting on would bring back handles that threads may still hold as their last session.
    if (table.next > kLastHandle) {
      threadError = LastError{IVI_SESSION_ERROR_CANNOT_RECOVER,
                              "No session handle is left: this process has opened 4294967295 "
                              "sessions, and a handle is never used twice."};
      return IVI_SESSION_ERROR_CANNOT_RECOVER;
    }
    const auto handle = static_cast<ViSession>(table.next);
    table.sessions.emplace(handle, std::move(session));
    ++table.next;
    *vi = handle;
    return VI_SUCCESS;
  } catch (...) {
    return IVI_SESSION_ERROR_OUT_OF_MEMORY;
  }
}

extern "C" ViStatus IviSession_Dispose(ViSession vi) {
  ViStatus injected;
  if (Injected(IVI_SESSION_TEST_DISPOSE, injected)) return injected;
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  std::vector<ThreadLocks*> parked;
  {
    std::unique_lock guard(session->mutex);
    ViStatus status = Acquire(session, guard);
    if (status != VI_SUCCESS) return status;
    Forget(ThisThread(), *session);
    session->disposed = true;
    session->depth = 0;
    session->owner = 0;
    // Everyone in line learns that the session is gone; those asleep are woken below.
    for (Waiter* waiter : session->line) {
      waiter->result = IVI_SESSION_ERROR_INVALID_HANDLE;
      waiter->done.store(true, std::memory_order_release);
      if (waiter->parked) parked.push_back(waiter->thread);
    }
    session->line.clear();
  }
  for (ThreadLocks* thread : parked) thread->wakeup.release();
  Table& table = Sessions();
  std::lock_guard lock(table.mutex);
  table.sessions.erase(vi);
  return VI_SUCCESS;
}

extern "C" ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr data) {
  ViStatus injected;
  if (Injected(IVI_SESSION_TEST_SET_DATA_PTR, injected)) return injected;
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  std::lock_guard guard(session->mutex);
  if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
  session->data = data;
  return VI_SUCCESS;
}

extern "C" ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* data) {
  if (!data) return IVI_SESSION_ERROR_NULL_POINTER;
  ViStatus injected;
  if (Injected(IVI_SESSION_TEST_GET_DATA_PTR, injected)) return injected;
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  std::lock_guard guard(session->mutex);
  if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
  *data = session->data;
  return VI_SUCCESS;
}

extern "C" ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock) {
  ViStatus injected;
  if (Injected(IVI_SESSION_TEST_LOCK, injected)) return injected;
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  std::unique_lock guard(session->mutex);
  if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
  if (callerHasLock && *callerHasLock) return VI_SUCCESS;
  ViStatus status = Acquire(session, guard);
  if (status == VI_SUCCESS && callerHasLock) *callerHasLock = VI_TRUE;
  return status;
}

extern "C" ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock) {
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  Wakeups wake;
  ViStatus status;
  {
    std::lock_guard guard(session->mutex);
    if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
    if (callerHasLock && !*callerHasLock) return VI_SUCCESS;
    status = Release(*session, wake);
  }
  wake.Run();
  if (status == VI_SUCCESS && callerHasLock) *callerHasLock = VI_FALSE;
  return status;
}

extern "C" ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description) {
  try {
    LastError error{code, description ? description : ""};
    if (vi == VI_NULL) {
      threadError = std::move(error);
      return VI_SUCCESS;
    }
    std::shared_ptr<Session> session = Find(vi);
    if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
    std::lock_guard guard(session->mutex);
    if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
    session->error = std::move(error);
    return VI_SUCCESS;
  } catch (...) {
    return IVI_SESSION_ERROR_OUT_OF_MEMORY;
  }
}

extern "C" ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code,
                                        ViChar description[]) {
  if (!code) return IVI_SESSION_ERROR_NULL_POINTER;
  try {
    LastError error;
    if (vi == VI_NULL) {
      error = threadError;
    } else {
      std::shared_ptr<Session> session = Find(vi);
      if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
      std::lock_guard guard(session->mutex);
      if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
      error = session->error;
    }
    *code = error.code;
    return CopyText(error.text, bufferSize, description);
  } catch (...) {
    return IVI_SESSION_ERROR_OUT_OF_MEMORY;
  }
}

extern "C" ViStatus IviSession_ClearError(ViSession vi) {
  if (vi == VI_NULL) {
    threadError = LastError{};
    return VI_SUCCESS;
  }
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  std::lock_guard guard(session->mutex);
  if (session->disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
  session->error = LastError{};
  return VI_SUCCESS;
}

#ifdef QUARN_IVI_SESSION_TEST_HOOKS
void ivi_session_test::LeaveHandles(ViUInt32 left) {
  Table& table = Sessions();
  std::lock_guard lock(table.mutex);
  table.next = std::max<uint64_t>(table.next, uint64_t{kLastHandle} - left + 1);
}

extern "C" void IviSessionTest_FailNext(IviSessionTestOperation operation, ViStatus status) {
  if (operation >= IVI_SESSION_TEST_NEW && operation <= IVI_SESSION_TEST_LOCK)
    failNext[operation] = status;
}
#endif
