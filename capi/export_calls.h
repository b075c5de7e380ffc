#pragma once
// The three shapes of an IVI-C function export, each inside GuardExport:
//   OnRoot<I>        one call on interface I of the session's driver object
//   OnEveryItem      one call per item a selector names (ranges allowed), in selector order,
//                    stopping at the first status that is not 0 (a warning too); nothing is
//                    undone, and a selector that names nothing does nothing and answers 0
//   OnFirstItem      one call on the first item a selector names (ranges refused); a selector
//                    that names nothing is badly formed
// `call` takes the interface pointer and answers the export's status.

#include <vector>

#include "capi/c_values.h"
#include "capi/export_guard.h"
#include "capi/resolvers.h"
#include "capi/session_bridge.h"
#include "capi/status_map.h"
#include "platform/com_ptr.h"

template <class I>
using RepCapResolver = ViStatus (*)(ViSession, const char*, bool, std::vector<ComPtr<I>>&);

template <class I, class Call>
ViStatus OnRoot(ViSession vi, Call&& call) {
  return GuardExport(vi, [&] {
    ComPtr<I> object;
    if (ViStatus status = GetSessionInterface(vi, object.Receive()); status != VI_SUCCESS) {
      return status;
    }
    return call(object.Get());
  });
}

template <class I, class Call>
ViStatus OnEveryItem(ViSession vi, ViConstString selector, RepCapResolver<I> resolve, Call&& call) {
  return GuardExport(vi, [&] {
    std::vector<ComPtr<I>> items;
    if (ViStatus status = resolve(vi, selector, true, items); status != VI_SUCCESS) {
      return status;
    }
    for (const ComPtr<I>& item : items) {
      if (ViStatus status = call(item.Get()); status != VI_SUCCESS) return status;
    }
    return VI_SUCCESS;
  });
}

template <class I, class Call>
ViStatus OnFirstItem(ViSession vi, ViConstString selector, RepCapResolver<I> resolve, Call&& call) {
  return GuardExport(vi, [&] {
    std::vector<ComPtr<I>> items;
    if (ViStatus status = resolve(vi, selector, false, items); status != VI_SUCCESS) {
      return status;
    }
    if (ViStatus status = RequireOneRepCapItem(vi, items); status != VI_SUCCESS) return status;
    return call(items.front().Get());
  });
}

// A text of interface I of the session's driver object, copied by the buffer result rule.
template <class I, class Call>
ViStatus TextOnRoot(ViSession vi, ViInt32 bufferSize, ViChar* buffer, Call&& call) {
  return OnRoot<I>(vi, [&](I* object) {
    Bstr text;
    const ViStatus status = MapHresultToStatus(vi, call(object, text.Receive()));
    return BufferResult(status, text.Get(), buffer, bufferSize);
  });
}

// GetSystemTime of IIviLxiSyncTime or IQuarnPlatformTime: both outputs are checked (seconds
// first) before the driver is asked, and written only when the call did not fail.
template <class I>
ViStatus SystemTimeOnRoot(ViSession vi, ViReal64* timeSeconds, ViReal64* timeFractional) {
  return GuardExport(vi, [&] {
    if (!timeSeconds) {
      return SetSessionError(vi, capi_status::kNullPointer, "Parameter TimeSeconds is VI_NULL.");
    }
    if (!timeFractional) {
      return SetSessionError(vi, capi_status::kNullPointer, "Parameter TimeFractional is VI_NULL.");
    }
    return OnRoot<I>(vi, [&](I* time) {
      DOUBLE seconds = 0;
      DOUBLE fraction = 0;
      const ViStatus status = MapHresultToStatus(vi, time->GetSystemTime(&seconds, &fraction));
      if (status >= 0) {
        *timeSeconds = seconds;
        *timeFractional = fraction;
      }
      return status;
    });
  });
}
