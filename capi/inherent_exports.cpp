// The IVI inherent functions: each fetches one inherent interface of the session's driver object
// and calls one of its methods; the driver does the work.

#include "QuarnPlatform/QuarnPlatform.h"
#include "QuarnPlatform/QuarnPlatformLib.h"
#include "capi/export_guard.h"
#include "capi/session_bridge.h"
#include "capi/status_map.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

// Size given for the 256-character output arrays of self_test, error_query and revision_query,
// whose C signatures carry no size argument; each of those arrays must hold at least this many
// characters.
constexpr ViInt32 kFixedBuffer = 256;

// Interface I's method without outputs.
template <class I>
ViStatus CallMethod(ViSession vi, HRESULT (I::*method)()) {
  // The interface fetch runs inside GuardExport too, so an exception from it or from the driver
  // call becomes a status recorded on the session and never reaches the C caller.
  return GuardExport(vi, [&] {
    ComPtr<I> object;
    // When the driver object does not answer interface I, the lookup's status is returned and the
    // method is never called.
    if (ViStatus status = GetSessionInterface(vi, object.Receive()); status != VI_SUCCESS) {
      return status;
    }
    return MapHresultToStatus(vi, (object.Get()->*method)());
  });
}

// IIviDriverOperation's methods that hand out one text.
ViStatus NextText(ViSession vi, HRESULT (IIviDriverOperation::*method)(BSTR*),
                  ViInt32 bufferSize, ViChar* buffer) {
  // Same shape as CallMethod with one text out; the member pointer's type allows only
  // IIviDriverOperation methods that take a BSTR*.
  return GuardExport(vi, [&] {
    ComPtr<IIviDriverOperation> operation;
    if (ViStatus status = GetSessionInterface(vi, operation.Receive()); status != VI_SUCCESS) {
      return status;
    }
    Bstr text;
    const HRESULT hr = (operation.Get()->*method)(text.Receive());
    const ViStatus status = MapHresultToStatus(vi, hr);
    // StringResult gets both the raw HRESULT and its mapped status, along with the text and the
    // caller's bufferSize, and its answer is the export's answer.
    return StringResult(hr, status, text.Get(), buffer, bufferSize);
  });
}

// SelfTest and ErrorQuery: a code that goes in with the caller's value and comes back (a self
// test's result keeps its low 16 bits), and a message into a fixed buffer.
template <class Code>
ViStatus CodeAndMessage(ViSession vi, Code* code, const char* nullText,
                        HRESULT (IIviDriverUtility::*method)(LONG*, BSTR*), ViChar* message) {
  return GuardExport(vi, [&] {
    // Checked before the interface fetch, so a null code pointer is reported with its own text
    // even when the driver object cannot be reached.
    if (!code) return SetSessionError(vi, capi_status::kNullPointer, nullText);
    ComPtr<IIviDriverUtility> utility;
    if (ViStatus status = GetSessionInterface(vi, utility.Receive()); status != VI_SUCCESS) {
      return status;
    }
    // The caller's value goes in; for self_test the ViInt16 is widened to LONG here.
    LONG value = *code;
    Bstr text;
    const HRESULT hr = (utility.Get()->*method)(&value, text.Receive());
    const ViStatus status = MapHresultToStatus(vi, hr);
    // Written back only when the call succeeded; for self_test the cast keeps the low 16 bits, so
    // a driver value of 65537 comes back as 1.
    if (SUCCEEDED(hr)) *code = static_cast<Code>(value);
    return StringResult(hr, status, text.Get(), message, kFixedBuffer);
  });
}

}  // namespace

extern "C" ViStatus QuarnPlatform_reset(ViSession vi) {
  return CallMethod(vi, &IIviDriverUtility::Reset);
}

extern "C" ViStatus QuarnPlatform_ResetWithDefaults(ViSession vi) {
  return CallMethod(vi, &IIviDriverUtility::ResetWithDefaults);
}

extern "C" ViStatus QuarnPlatform_Disable(ViSession vi) {
  return CallMethod(vi, &IIviDriverUtility::Disable);
}

extern "C" ViStatus QuarnPlatform_InvalidateAllAttributes(ViSession vi) {
  return CallMethod(vi, &IIviDriverOperation::InvalidateAllAttributes);
}

extern "C" ViStatus QuarnPlatform_ClearInterchangeWarnings(ViSession vi) {
  return CallMethod(vi, &IIviDriverOperation::ClearInterchangeWarnings);
}

extern "C" ViStatus QuarnPlatform_ResetInterchangeCheck(ViSession vi) {
  return CallMethod(vi, &IIviDriverOperation::ResetInterchangeCheck);
}

extern "C" ViStatus QuarnPlatform_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize,
                                                        ViChar record[]) {
  return NextText(vi, &IIviDriverOperation::GetNextCoercionRecord, bufferSize, record);
}

extern "C" ViStatus QuarnPlatform_GetNextInterchangeWarning(ViSession vi, ViInt32 bufferSize,
                                                            ViChar warning[]) {
  return NextText(vi, &IIviDriverOperation::GetNextInterchangeWarning, bufferSize, warning);
}

extern "C" ViStatus QuarnPlatform_self_test(ViSession vi, ViInt16* testResult,
                                            ViChar testMessage[256]) {
  return CodeAndMessage(vi, testResult, "Parameter TestResult is VI_NULL.",
                        &IIviDriverUtility::SelfTest, testMessage);
}

extern "C" ViStatus QuarnPlatform_error_query(ViSession vi, ViInt32* errorCode,
                                              ViChar errorMessage[256]) {
  return CodeAndMessage(vi, errorCode, "Parameter ErrorCode is VI_NULL.",
                        &IIviDriverUtility::ErrorQuery, errorMessage);
}

extern "C" ViStatus QuarnPlatform_revision_query(ViSession vi, ViChar driverRev[256],
                                                 ViChar instrRev[256]) {
  return GuardExport(vi, [&] {
    ComPtr<IIviDriverIdentity> identity;
    if (ViStatus status = GetSessionInterface(vi, identity.Receive()); status != VI_SUCCESS) {
      return status;
    }
    Bstr revision;
    HRESULT hr = identity->get_Revision(revision.Receive());
    ViStatus status = MapHresultToStatus(vi, hr);
    // A failed revision call returns before driverRev or instrRev is written.
    if (FAILED(hr)) return status;
    // driverRev is filled before the firmware revision is asked for, so a failure of that second
    // call still leaves driverRev written.
    CopyBstrToFixedBuffer(revision.Get(), driverRev, kFixedBuffer);

    Bstr firmware;
    hr = identity->get_InstrumentFirmwareRevision(firmware.Receive());
    status = MapHresultToStatus(vi, hr);
    // The export answers with the firmware call's status alone, because the revision call's status
    // was overwritten above.
    return StringResult(hr, status, firmware.Get(), instrRev, kFixedBuffer);
  });
}
