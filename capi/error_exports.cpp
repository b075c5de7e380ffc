// The error functions that need no driver object: a status's text and the session's last error.

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/export_guard.h"
#include "capi/status_map.h"
#include "platform/ivi_session/ivi_session.h"

extern "C" ViStatus QuarnPlatform_error_message(ViSession /*vi*/, ViStatus statusCode,
                                                ViChar message[256]) {
  return GuardExport(VI_NULL, [&] {
    // A length would read as a warning status, not as the refusal it is.
    if (!message) {
      return SetSessionError(VI_NULL, capi_status::kNullPointer, "Parameter message is VI_NULL.");
    }
    return CopyTextToBuffer(GetStatusMessage(statusCode), message, 256);
  });
}

extern "C" ViStatus QuarnPlatform_GetError(ViSession vi, ViStatus* errorCode, ViInt32 bufferSize,
                                           ViChar description[]) {
  return IviSession_GetError(vi, bufferSize, errorCode, description);
}

extern "C" ViStatus QuarnPlatform_ClearError(ViSession vi) { return IviSession_ClearError(vi); }
