#pragma once
// The conversions every IVI-C export makes between C values and the driver's COM values.

#include "QuarnPlatform/com_base.h"
#include "QuarnPlatform/ivi_c_types.h"
#include "capi/status_map.h"
#include "platform/bstr.h"

// A ViBoolean is true when its 16-bit value is not 0.
inline VARIANT_BOOL ToVariantBool(ViBoolean value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
inline ViBoolean ToViBoolean(VARIANT_BOOL value) { return value ? VI_TRUE : VI_FALSE; }

// A caller's text as the driver takes it; VI_NULL is the null BSTR.
inline Bstr ToBstr(ViConstString text) { return text ? Bstr(text) : Bstr(); }

// The buffer result rule of a string output: when the call's mapped status is not negative the
// text is copied and a warning wins over the copy's result; otherwise the buffer is not touched.
inline ViStatus BufferResult(ViStatus status, BSTR text, ViChar* buffer, ViInt32 bufferSize) {
  if (status < 0) return status;
  const ViStatus copied = CopyBstrToBuffer(text, buffer, bufferSize);
  return status != VI_SUCCESS ? status : copied;
}
