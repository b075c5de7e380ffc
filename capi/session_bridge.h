#pragma once
// The bridge from an IVI-C session to its COM driver object.
//
// Each open session owns one root driver object (QuarnPlatform), initialised by the open and
// parked in the process's global interface table; the session's data word holds the table's
// cookie, and the table holds the only lasting reference. Every later call fetches a reference
// of its own (GetSessionDriver, under the session lock, which covers the table lookup only, never
// the COM call that follows) and releases it before it returns; the close revokes the entry and
// its own reference is the last, so releasing it destroys the driver. The close begins by
// marking the session under its lock; from then on a lookup, a second close, and a call that meets
// the driver already closed answer the invalid-session status (0xBFFA1190) with its text, for the
// calling thread and on the session while it is still there. A call made with VI_NULL does not
// record that text, so that VI_NULL's record keeps the reason of the thread's last failed open;
// its other refusals are recorded there as usual. The global interface table is asked of the
// class table once per process and kept.
//
// An open that fails after the driver was initialised undoes everything (revokes, closes and
// releases the driver, disposes the session) and leaves the caller's session at VI_NULL, with the
// error recorded for VI_NULL: nothing stays connected that the caller could not close.
//
// Every thread that reaches the driver is put into the multithreaded COM apartment once and
// stays there; a thread already in a single-threaded apartment stays in it.

#include "QuarnPlatform/com_base.h"
#include "QuarnPlatform/ivi_c_types.h"
#include "capi/interface_ids.h"

// 0 once COM is usable on the calling thread, else the COM failure.
HRESULT InitComForThread();

ViStatus OpenSession(ViConstString resourceName, ViBoolean idQuery, ViBoolean reset,
                     ViConstString optionString, ViSession* vi);
ViStatus CloseSession(ViSession vi);
// Whether the session's close has begun (or ended, or it never was). The close marks the session
// first, under its lock, so that every call that looks the driver up later, and every call that
// finds the driver already closed, answers the invalid-session status with its text.
bool SessionClosing(ViSession vi);

// On 0 the caller owns one reference to the session's driver object.
ViStatus GetSessionDriver(ViSession vi, IUnknown** driver);
// VI_NULL: a fresh driver object that was never initialised (0x80000000 when none can be made,
// without a text); otherwise GetSessionDriver.
ViStatus GetDriverObject(ViSession vi, IUnknown** driver);
void GetDriverClsid(GUID* clsid);

// One interface of the session's driver object; on 0 the caller owns the reference.
ViStatus GetSessionInterface(ViSession vi, REFIID iid, void** object);
template <class I>
ViStatus GetSessionInterface(ViSession vi, I** object) {
  return GetSessionInterface(vi, IidOf<I>(), reinterpret_cast<void**>(object));
}

// Holds one level of a session's lock for a scope, and releases it only if it was taken.
class SessionLockGuard {
 public:
  explicit SessionLockGuard(ViSession vi);
  ~SessionLockGuard();
  SessionLockGuard(const SessionLockGuard&) = delete;
  SessionLockGuard& operator=(const SessionLockGuard&) = delete;

 private:
  ViSession vi_;
  bool locked_ = false;
};
