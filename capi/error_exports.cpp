// The error functions that need no driver object: a status's text and the session's last error.

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/export_guard.h"
#include "capi/status_map.h"
#include "platform/ivi_session/ivi_session.h"

extern "C" ViStatus QuarnPlatform_error_message(ViSession /*vi*/, ViStatus statusCode,
                                                ViChar message[256]) {
  // A null buffer asks for the size: nothing is written and the text's length plus one returned.
  return GuardExport(VI_NULL,
                     [&] { return CopyTextToBuffer(GetStatusMessage(statusCode), message, 256); });
}

extern "C" ViStatus QuarnPlatform_GetError(ViSession vi, ViStatus* errorCode, ViInt32 bufferSize,
                                           ViChar description[]) {
  return IviSession_GetError(vi, bufferSize, errorCode, description);
}

extern "C" ViStatus QuarnPlatform_ClearError(ViSession vi) { return IviSession_ClearError(vi); }
