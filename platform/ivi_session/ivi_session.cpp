#include "platform/ivi_session/ivi_session.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace {
struct LastError {
  ViStatus code = 0;
  std::string text;
};

struct Session {
  std::mutex mutex;  // guards everything below
  std::condition_variable lockFree;
  std::thread::id owner;
  int depth = 0;
  bool disposed = false;
  ViAddr data = nullptr;
  LastError error;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<ViSession, std::shared_ptr<Session>> sessions;
  ViSession next = 1;
};

Table& Sessions() {
  static auto* table = new Table;  // never destroyed: sessions may outlive static destruction
  return *table;
}

thread_local LastError threadError;

std::atomic<ViStatus> failNext[5] = {};

bool Injected(IviSessionTestOperation operation, ViStatus& status) {
  status = failNext[operation].exchange(0);
  return status != 0;
}

std::shared_ptr<Session> Find(ViSession vi) {
  Table& table = Sessions();
  std::lock_guard lock(table.mutex);
  auto it = table.sessions.find(vi);
  return it == table.sessions.end() ? nullptr : it->second;
}

// Waits until the calling thread may hold the lock and takes one level of it.
ViStatus Acquire(Session& session, std::unique_lock<std::mutex>& guard) {
  auto me = std::this_thread::get_id();
  session.lockFree.wait(guard, [&] {
    return session.disposed || session.depth == 0 || session.owner == me;
  });
  if (session.disposed) return IVI_SESSION_ERROR_INVALID_HANDLE;
  session.owner = me;
  ++session.depth;
  return VI_SUCCESS;
}

ViStatus Release(Session& session) {
  if (session.depth == 0 || session.owner != std::this_thread::get_id())
    return IVI_SESSION_ERROR_NOT_LOCKED;
  if (--session.depth == 0) {
    session.owner = std::thread::id();
    session.lockFree.notify_all();
  }
  return VI_SUCCESS;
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
    // After a wrap, never hand out 0 or a handle that is still open.
    while (table.next == VI_NULL || table.sessions.count(table.next)) ++table.next;
    *vi = table.next++;
    table.sessions.emplace(*vi, std::move(session));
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
  {
    std::unique_lock guard(session->mutex);
    ViStatus status = Acquire(*session, guard);
    if (status != VI_SUCCESS) return status;
    session->disposed = true;
    session->depth = 0;
    session->lockFree.notify_all();
  }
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
  *data = session->data;
  return VI_SUCCESS;
}

extern "C" ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock) {
  ViStatus injected;
  if (Injected(IVI_SESSION_TEST_LOCK, injected)) return injected;
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  if (callerHasLock && *callerHasLock) return VI_SUCCESS;
  std::unique_lock guard(session->mutex);
  ViStatus status = Acquire(*session, guard);
  if (status == VI_SUCCESS && callerHasLock) *callerHasLock = VI_TRUE;
  return status;
}

extern "C" ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock) {
  std::shared_ptr<Session> session = Find(vi);
  if (!session) return IVI_SESSION_ERROR_INVALID_HANDLE;
  if (callerHasLock && !*callerHasLock) return VI_SUCCESS;
  std::lock_guard guard(session->mutex);
  ViStatus status = Release(*session);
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
  session->error = LastError{};
  return VI_SUCCESS;
}

extern "C" void IviSessionTest_FailNext(IviSessionTestOperation operation, ViStatus status) {
  if (operation >= IVI_SESSION_TEST_NEW && operation <= IVI_SESSION_TEST_LOCK)
    failNext[operation] = status;
}
