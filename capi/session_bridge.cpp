/*
 * Binds IVI-C session handles to an IVI-COM driver object so the driver can be reached from any
 * thread. OpenSession creates and initialises the driver, allocates a session, registers the
 * driver in the process's COM global interface table and stores the registration cookie as the
 * session's data word, with OpenedDriver undoing these steps if one fails. Later calls go through
 * LookUpDriver, which under the session lock turns the cookie back into a driver pointer for the
 * calling thread. CloseSession first replaces the cookie with a closing mark so concurrent calls
 * see a closed session, then closes the driver, revokes the registration and disposes of the
 * handle. Every thread entering here must first pass InitComForThread.
 */
#include "capi/session_bridge.h"

#include <atomic>
#include <cstdint>

#include "QuarnPlatform/QuarnPlatform.h"
#include "QuarnPlatform/QuarnPlatformLib.h"
#include "capi/export_guard.h"
#include "capi/status_map.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/ivi_session/ivi_session.h"

namespace {

constexpr const char* kNoTable = "Could not access global interface table.";
constexpr const char* kNoRegistration =
    "Could not register IVI-COM driver pointer in global interface table.";
constexpr const char* kNoRetrieval =
    "Could not retrieve pointer to IVI-COM driver from global interface table.";
constexpr const char* kNoRevocation =
    "Could not remove IVI-COM driver pointer from global interface table.";

// Whether this library put the calling thread into the multithreaded apartment.
thread_local bool comInitialisedHere = false;

// The process's global interface table, asked of the class table once and kept; null while it
// cannot be made. Every call looks a driver up in it, and the class table takes a process-wide
// lock.
IGlobalInterfaceTable* GlobalTable() {
  // Shared across threads; acquire pairs with the compare-exchange so a thread that sees the
  // pointer also sees the table it points to.
  static std::atomic<IGlobalInterfaceTable*> kept{nullptr};
  if (IGlobalInterfaceTable* table = kept.load(std::memory_order_acquire)) return table;
  IGlobalInterfaceTable* made = nullptr;
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                              IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&made))) ||
      !made) {
    return nullptr;
  }
  IGlobalInterfaceTable* expected = nullptr;
  // When two threads create a table at once, the loser releases its own and returns the one
  // already stored.
  if (!kept.compare_exchange_strong(expected, made)) {
    made->Release();
    return expected;
  }
  return made;
}

ViAddr DataWordOf(DWORD cookie) {
  // The cookie is widened through uintptr_t into the pointer-sized data word; CookieOf narrows it
  // back unchanged.
  return reinterpret_cast<ViAddr>(static_cast<uintptr_t>(cookie));
}
DWORD CookieOf(ViAddr data) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(data));
}

VARIANT_BOOL VariantBool(ViBoolean value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Everything an open made after the driver's Initialize succeeded, undone when a later step fails.
class OpenedDriver {
 public:
  explicit OpenedDriver(IIviDriver* driver) : driver_(driver) {}
  // Any return from OpenSession before Commit runs Undo, unwinding whatever the setters recorded.
  ~OpenedDriver() {
    if (!committed_) Undo();
  }
  OpenedDriver(const OpenedDriver&) = delete;
  OpenedDriver& operator=(const OpenedDriver&) = delete;

  void SetSession(ViSession vi) { session_ = vi; }
  void SetCookie(IGlobalInterfaceTable* table, DWORD cookie) {
    table_ = table;
    cookie_ = cookie;
  }
  void Commit() { committed_ = true; }

 private:
  void Undo() noexcept {
    // The registration is revoked before the driver is closed, and the session is disposed only
    // when one was made.
    if (table_ && cookie_) table_->RevokeInterfaceFromGlobal(cookie_);
    driver_->Close();
    if (session_ != VI_NULL) IviSession_Dispose(session_);
  }

  ComPtr<IIviDriver> driver_;
  ComPtr<IGlobalInterfaceTable> table_;
  DWORD cookie_ = 0;
  ViSession session_ = VI_NULL;
  bool committed_ = false;
};

}  // namespace

HRESULT InitComForThread() {
  if (comInitialisedHere) return S_OK;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The thread's apartment is left alone, and the flag stays unset so the next call tries again.
  if (hr == RPC_E_CHANGED_MODE) return S_OK;  // a single-threaded apartment: asked again later
  if (hr == S_FALSE) {
    CoUninitialize();  // someone else's multithreaded apartment; keep its count as it was
    return S_OK;
  }
  // Only a call that created the apartment here marks the thread; other successes leave it
  // unmarked.
  if (hr == S_OK) comInitialisedHere = true;
  return FAILED(hr) ? hr : S_OK;
}

SessionLockGuard::SessionLockGuard(ViSession vi) : vi_(vi) {
  if (vi_ != VI_NULL) locked_ = IviSession_Lock(vi_, nullptr) == VI_SUCCESS;
}

SessionLockGuard::~SessionLockGuard() {
  if (locked_) IviSession_Unlock(vi_, nullptr);
}

ViStatus OpenSession(ViConstString resourceName, ViBoolean idQuery, ViBoolean reset,
                     ViConstString optionString, ViSession* vi) {
  if (!vi) return capi_status::kNullPointer;
  *vi = VI_NULL;
  // Only *vi is reset before COM is touched, so every failure below leaves the caller with
  // VI_NULL.
  if (FAILED(InitComForThread())) return capi_status::kUnmapped;

  ComPtr<IUnknown> object;
  if (FAILED(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_ALL, IID_IUnknown,
                              object.ReceiveVoid())) ||
      !object) {
    return capi_status::kUnmapped;
  }
  ComPtr<IIviDriver> driver;
  HRESULT hr = object->QueryInterface(IID_IIviDriver, driver.ReceiveVoid());
  if (FAILED(hr)) return MapHresultToStatus(VI_NULL, hr);

  Bstr resource = ToBstr(resourceName, "ResourceName");
  Bstr options = ToBstr(optionString, "OptionString");
  const HRESULT initialised =
      driver->Initialize(resource.Get(), VariantBool(idQuery), VariantBool(reset), options.Get());
  // A failed Initialize returns before OpenedDriver exists, so the driver is not closed on that
  // path.
  if (FAILED(initialised)) return MapHresultToStatus(VI_NULL, initialised);

  OpenedDriver opened(driver.Get());
  ViSession session = VI_NULL;
  if (ViStatus status = IviSession_New(&session); status != VI_SUCCESS) {
    // The session library may have said why (no handle left); its text says more than the table's.
    ViStatus recorded = VI_SUCCESS;
    IviSession_GetError(VI_NULL, 0, &recorded, nullptr);
    // If the session library recorded the same status, its text is kept; otherwise the status is
    // reported with the table's text.
    return recorded == status ? status : ReportStatus(VI_NULL, status);
  }
  opened.SetSession(session);

  IGlobalInterfaceTable* table = GlobalTable();
  if (!table) return SetSessionError(VI_NULL, capi_status::kCannotRecover, kNoTable);
  DWORD cookie = 0;
  if (FAILED(table->RegisterInterfaceInGlobal(driver.Get(), IID_IUnknown, &cookie))) {
    return SetSessionError(VI_NULL, capi_status::kCannotRecover, kNoRegistration);
  }
  opened.SetCookie(table, cookie);
  if (ViStatus status = IviSession_SetDataPtr(session, DataWordOf(cookie));
      status != VI_SUCCESS) {
    return ReportStatus(VI_NULL, status);
  }
  // Committed only after the data word holds the cookie, so a returned session can always find its
  // driver.
  opened.Commit();
  *vi = session;
  // A success code the table does not hold is a success all the same.
  if (initialised != S_OK && !LookupStatus(initialised)) return VI_SUCCESS;
  // *vi is set first so that a mapped warning is recorded on the new session.
  return MapHresultToStatus(session, initialised);
}

namespace {

// The data word of a session whose close has begun: no cookie of the table is ever this address.
ViAddr ClosingMark() {
  static const char mark = 0;
  return const_cast<char*>(&mark);
}

// The session's driver object, looked up under the session lock. A session whose close has begun
// answers as a closed one. With `claim`, the lookup begins the close: it puts the closing mark in
// the data word, so that every later call, and a second close, answers so too; `cookie` then
// receives the registration to revoke.
ViStatus LookUpDriver(ViSession vi, IUnknown** driver, bool claim, DWORD* cookie) {
  *driver = nullptr;
  SessionLockGuard lock(vi);
  if (FAILED(InitComForThread())) {
    return SetSessionError(vi, capi_status::kCannotRecover, "Could not initialize COM.");
  }
  ViAddr data = nullptr;
  if (ViStatus status = IviSession_GetDataPtr(vi, &data); status != VI_SUCCESS) {
    // Only the invalid-session status gets the standard invalid-session report; other failures
    // pass through unchanged.
    return status == capi_status::kInvalidSession ? ReportInvalidSession(vi) : status;
  }
  if (data == ClosingMark()) return ReportInvalidSession(vi);
  IGlobalInterfaceTable* table = GlobalTable();
  if (!table) return SetSessionError(vi, capi_status::kCannotRecover, kNoTable);
  if (FAILED(table->GetInterfaceFromGlobal(CookieOf(data), IID_IUnknown,
                                           reinterpret_cast<void**>(driver))) ||
      !*driver) {
    return SetSessionError(vi, capi_status::kCannotRecover, kNoRetrieval);
  }
  if (claim) {
    // The mark is set while the lock is still held, so two concurrent closes cannot both claim the
    // same cookie.
    if (ViStatus status = IviSession_SetDataPtr(vi, ClosingMark()); status != VI_SUCCESS) {
      (*driver)->Release();
      *driver = nullptr;
      return status;
    }
    *cookie = CookieOf(data);
  }
  return VI_SUCCESS;
}

}  // namespace

bool SessionClosing(ViSession vi) {
  ViAddr data = nullptr;
  // Read without the session lock, so the answer can change right after it is given.
  return IviSession_GetDataPtr(vi, &data) == capi_status::kInvalidSession ||
         data == ClosingMark();
}

ViStatus CloseSession(ViSession vi) {
  ComPtr<IUnknown> object;
  DWORD cookie = 0;
  if (ViStatus status = LookUpDriver(vi, object.Receive(), true, &cookie);
      status != VI_SUCCESS) {
    return status;
  }
  ViStatus closeStatus;
  {
    ComPtr<IIviDriver> driver;
    const HRESULT hr = object->QueryInterface(IID_IIviDriver, driver.ReceiveVoid());
    // A failed QueryInterface is reported as the close's result, and Close is not called.
    closeStatus = MapHresultOfClose(vi, FAILED(hr) ? hr : driver->Close());
  }

  ViStatus tableStatus;
  IGlobalInterfaceTable* table = GlobalTable();
  if (!table) {
    tableStatus = SetSessionError(vi, capi_status::kCannotRecover, kNoTable);
  } else if (FAILED(table->RevokeInterfaceFromGlobal(cookie))) {
    tableStatus = SetSessionError(vi, capi_status::kCannotRecover, kNoRevocation);
  } else {
    tableStatus = VI_SUCCESS;
  }
  // The handle is disposed even when revoking failed; a close failure outranks a table failure,
  // and the dispose status shows only when the table step succeeded.
  const ViStatus disposed = IviSession_Dispose(vi);
  if (tableStatus == VI_SUCCESS) tableStatus = disposed;
  return closeStatus != VI_SUCCESS ? closeStatus : tableStatus;
}

ViStatus GetSessionDriver(ViSession vi, IUnknown** driver) {
  if (!driver) return capi_status::kNullPointer;
  return LookUpDriver(vi, driver, false, nullptr);
}

ViStatus GetDriverObject(ViSession vi, IUnknown** driver) {
  // Without a session, a new driver object is created but not initialised; the caller receives its
  // reference.
  if (vi != VI_NULL) return GetSessionDriver(vi, driver);
  if (!driver) return capi_status::kNullPointer;
  *driver = nullptr;
  if (FAILED(InitComForThread())) return capi_status::kUnmapped;
  if (FAILED(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(driver))) ||
      !*driver) {
    return capi_status::kUnmapped;
  }
  return VI_SUCCESS;
}

void GetDriverClsid(GUID* clsid) {
  if (clsid) *clsid = CLSID_QuarnPlatform;
}

ViStatus GetSessionInterface(ViSession vi, REFIID iid, void** object) {
  if (!object) return capi_status::kNullPointer;
  *object = nullptr;
  ComPtr<IUnknown> driver;
  if (ViStatus status = GetSessionDriver(vi, driver.Receive()); status != VI_SUCCESS) {
    return status;
  }
  // The interface comes from the driver object this thread received from the table, and a failed
  // QueryInterface is mapped against the session.
  return MapHresultToStatus(vi, driver->QueryInterface(iid, object));
}

// ---- exports

extern "C" ViStatus QuarnPlatform_init(ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset,
                                       ViSession* vi) {
  if (!vi) return capi_status::kNullPointer;
  // The option string is empty, so init is InitWithOptions with no options.
  return GuardExport(VI_NULL,
                     [&] { return OpenSession(resourceName, idQuery, reset, "", vi); });
}

extern "C" ViStatus QuarnPlatform_InitWithOptions(ViRsrc resourceName, ViBoolean idQuery,
                                                  ViBoolean reset, ViConstString optionString,
                                                  ViSession* vi) {
  return GuardExport(VI_NULL, [&] {
    return OpenSession(resourceName, idQuery, reset, optionString, vi);
  });
}

extern "C" ViStatus QuarnPlatform_close(ViSession vi) {
  return GuardExport(vi, [&] { return CloseSession(vi); });
}

extern "C" ViStatus QuarnPlatform_LockSession(ViSession vi, ViBoolean* callerHasLock) {
  // Locking and unlocking go straight to the session library, outside GuardExport.
  return IviSession_Lock(vi, callerHasLock);
}

extern "C" ViStatus QuarnPlatform_UnlockSession(ViSession vi, ViBoolean* callerHasLock) {
  return IviSession_Unlock(vi, callerHasLock);
}
