#pragma once
// Values across the object interface: COM values (VARIANT_BOOL, BSTR, enumerations, numbers) to
// and from the implementation's (bool, narrow text, int32_t, double), and an implementation
// property (LibProperty) read into, or written from, a COM value. Text is UTF-8 inside and UTF-16
// in a BSTR; a null BSTR is the empty text. Memory running out is std::bad_alloc, which the bodies
// answer as E_OUTOFMEMORY.

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "session/imp_platform.h"

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Narrow text into a new BSTR for the caller.
inline void StoreText(BSTR* out, std::string_view text) {
  BSTR made = BstrFromUtf8(text);
  if (!made) throw std::bad_alloc();
  *out = made;
}
// An [in,out] text: the caller's old string is freed once the new one exists.
inline void ReplaceText(BSTR* inOut, std::string_view text) {
  BSTR made = BstrFromUtf8(text);
  if (!made) throw std::bad_alloc();
  SysFreeString(*inOut);
  *inOut = made;
}

inline void StoreValue(VARIANT_BOOL* out, bool value) { *out = ToVariantBool(value); }
inline void StoreValue(BSTR* out, const std::string& value) { StoreText(out, value); }
inline void StoreValue(DOUBLE* out, double value) { *out = value; }
template <class Out>
void StoreValue(Out* out, int32_t value) {
  *out = static_cast<Out>(value);
}

inline bool FromComValue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }
inline std::string FromComValue(BSTR value) { return Utf8FromBstr(value); }
inline double FromComValue(DOUBLE value) { return value; }
template <class In>
int32_t FromComValue(In value) {
  return static_cast<int32_t>(value);
}

// One property of an implementation object read into, or written from, a COM value. The out
// value is written only once the read succeeded.
template <class T, class Out>
void ReadProperty(const LibProperty<T>& property, Out* out) {
  T value{};
  property.Get(&value);
  StoreValue(out, value);
}
template <class T, class In>
void WriteProperty(const LibProperty<T>& property, In value) {
  property.Set(static_cast<T>(FromComValue(value)));
}
