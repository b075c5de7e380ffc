#pragma once
// The conversions every IVI-C export makes between C values and the driver's COM values.

#include <string_view>

#include "QuarnPlatform/com_base.h"
#include "QuarnPlatform/ivi_c_types.h"
#include "capi/status_map.h"
#include "platform/bstr.h"

// A ViBoolean is true when its 16-bit value is not 0.
inline VARIANT_BOOL ToVariantBool(ViBoolean value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
inline ViBoolean ToViBoolean(VARIANT_BOOL value) { return value ? VI_TRUE : VI_FALSE; }

// A caller's text that is not UTF-8, found while converting it: GuardExport reports it as an
// invalid value naming the parameter, so that no replacement character is sent in its place.
struct NotUtf8Text {
  const char* parameter;
};

// Well-formed UTF-8: no stray or missing continuation byte, no overlong form, no surrogate, nothing
// beyond U+10FFFF.
bool IsUtf8(std::string_view text) noexcept;

// A caller's text as the driver takes it; VI_NULL is the null BSTR. Throws NotUtf8Text.
inline Bstr ToBstr(ViConstString text, const char* parameter) {
  if (!text) return Bstr();
  if (!IsUtf8(text)) throw NotUtf8Text{parameter};
  return Bstr(text);
}

// The buffer result rule of a string output: when the call's mapped status is not negative the
// text is copied and a warning wins over the copy's result; otherwise the buffer is not touched.
inline ViStatus BufferResult(ViStatus status, BSTR text, ViChar* buffer, ViInt32 bufferSize) {
  if (status < 0) return status;
  const ViStatus copied = CopyBstrToBuffer(text, buffer, bufferSize);
  return status != VI_SUCCESS ? status : copied;
}
