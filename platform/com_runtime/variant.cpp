/*
 * Implements VARIANT initialisation, clearing, copying and a narrow VariantChangeType. Clearing
 * and copying dispatch on the vt flags: by-reference values are copied and dropped without
 * touching what they point at, while arrays, strings and interface pointers are destroyed,
 * duplicated or reference-counted. Conversion first reads the source, by value or by reference,
 * into a Scalar of one of five kinds. One converter per target type then works from that Scalar,
 * and text sources go through a strict decimal parser.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/bstr.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {
// Types whose value sits inline in the VARIANT and owns nothing, so clearing them needs no
// release.
bool IsScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: case VT_R4: case VT_R8:
    case VT_BOOL: case VT_ERROR: case VT_CY: case VT_DATE:
      return true;
    default:
      return false;
  }
}

// Any by-reference or array type counts as known; VariantClear and VariantCopy refuse every other
// unlisted type with DISP_E_BADVARTYPE.
bool IsKnown(VARTYPE vt) {
  if (vt & VT_BYREF) return true;
  if (vt & VT_ARRAY) return true;
  return IsScalar(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

// The value of a source VARIANT as one of the few kinds conversions work on.
struct Scalar {
  // Only the member matching kind is meaningful; text is borrowed from the source VARIANT, not
  // owned.
  enum Kind { Empty, Integer, Real, Boolean, Text } kind = Empty;
  int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  BSTR text = nullptr;
};

// Returns false for anything it cannot convert: a by-reference VARIANT with a null pointer,
// by-reference VT_EMPTY, and types missing from the switch such as VT_NULL, VT_I8 or VT_DATE.
bool ReadScalar(const VARIANT& v, Scalar& out) {
  bool byRef = (v.vt & VT_BYREF) != 0;
  VARTYPE type = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  if (byRef && !v.byref) return false;
  switch (type) {
    case VT_EMPTY: if (byRef) return false; out.kind = Scalar::Empty; return true;
    case VT_I1: out.kind = Scalar::Integer; out.integer = byRef ? *v.pcVal : v.cVal; return true;
    case VT_I2: out.kind = Scalar::Integer; out.integer = byRef ? *v.piVal : v.iVal; return true;
    case VT_I4: out.kind = Scalar::Integer; out.integer = byRef ? *v.plVal : v.lVal; return true;
    case VT_INT: out.kind = Scalar::Integer; out.integer = byRef ? *v.pintVal : v.intVal; return true;
    case VT_UI1: out.kind = Scalar::Integer; out.integer = byRef ? *v.pbVal : v.bVal; return true;
    case VT_UI2: out.kind = Scalar::Integer; out.integer = byRef ? *v.puiVal : v.uiVal; return true;
    case VT_UI4: out.kind = Scalar::Integer; out.integer = byRef ? *v.pulVal : v.ulVal; return true;
    case VT_R4: out.kind = Scalar::Real; out.real = byRef ? *v.pfltVal : v.fltVal; return true;
    case VT_R8: out.kind = Scalar::Real; out.real = byRef ? *v.pdblVal : v.dblVal; return true;
    case VT_BOOL:
      out.kind = Scalar::Boolean;
      out.boolean = (byRef ? *v.pboolVal : v.boolVal) != 0;
      return true;
    case VT_BSTR: out.kind = Scalar::Text; out.text = byRef ? *v.pbstrVal : v.bstrVal; return true;
    default:
      return false;
  }
}

// Trimmed UTF-8 copy of the text, used by the number parser and the true/false check.
std::string Trimmed(BSTR text) { return std::string(TrimText(Utf8FromBstr(text))); }

// A decimal number: sign, digits, an optional fraction and exponent. No hexadecimal, no
// infinities, nothing behind it.
HRESULT ParseNumber(BSTR text, double& out) {
  std::string number = Trimmed(text);
  if (number.empty()) return DISP_E_TYPEMISMATCH;
  size_t i = 0;
  if (number[i] == '+' || number[i] == '-') ++i;
  size_t digits = 0;
  while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i, ++digits;
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i, ++digits;
  }
  // At least one digit is needed before or after the point: ".5" and "5." pass, while "." and "+"
  // fail.
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])))
      ++i, ++exponentDigits;
    // An exponent needs digits: "1e" fails, while "1e3" and "2E-4" pass.
    if (exponentDigits == 0) return DISP_E_TYPEMISMATCH;
  }
  // Anything left over, as in "12abc" or "0x10", fails the whole text.
  if (i != number.size()) return DISP_E_TYPEMISMATCH;
  out = std::strtod(number.c_str(), nullptr);
  // strtod turns out-of-range text such as "1e400" into an infinity, which is reported as
  // overflow.
  if (!std::isfinite(out)) return DISP_E_OVERFLOW;
  return S_OK;
}

HRESULT ToInt32(const Scalar& s, LONG& out) {
  double value;
  switch (s.kind) {
    case Scalar::Empty: out = 0; return S_OK;
    case Scalar::Boolean: out = s.boolean ? -1 : 0; return S_OK;
    case Scalar::Integer:
      if (s.integer < INT32_MIN || s.integer > INT32_MAX) return DISP_E_OVERFLOW;
      out = static_cast<LONG>(s.integer);
      return S_OK;
    case Scalar::Real: value = s.real; break;
    case Scalar::Text: {
      HRESULT hr = ParseNumber(s.text, value);
      if (FAILED(hr)) return hr;
      break;
    }
  }
  double rounded = std::nearbyint(value);  // the default rounding mode rounds half to even
  // Written negated so that a NaN real, which fails both comparisons, is also reported as
  // overflow.
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) return DISP_E_OVERFLOW;
  out = static_cast<LONG>(rounded);
  return S_OK;
}

HRESULT ToDouble(const Scalar& s, double& out) {
  switch (s.kind) {
    case Scalar::Empty: out = 0; return S_OK;
    case Scalar::Boolean: out = s.boolean ? -1.0 : 0.0; return S_OK;
    case Scalar::Integer: out = static_cast<double>(s.integer); return S_OK;
    case Scalar::Real: out = s.real; return S_OK;
    case Scalar::Text: return ParseNumber(s.text, out);
  }
  return DISP_E_TYPEMISMATCH;
}

// Text accepts "true" or "false" in any case after trimming, and otherwise any number: "0" gives
// false and " 2.5 " gives true.
HRESULT ToBool(const Scalar& s, bool& out) {
  switch (s.kind) {
    case Scalar::Empty: out = false; return S_OK;
    case Scalar::Boolean: out = s.boolean; return S_OK;
    case Scalar::Integer: out = s.integer != 0; return S_OK;
    case Scalar::Real: out = s.real != 0; return S_OK;
    case Scalar::Text: {
      std::string text = Trimmed(s.text);
      if (EqualsNoCase(text, "true")) { out = true; return S_OK; }
      if (EqualsNoCase(text, "false")) { out = false; return S_OK; }
      double number;
      HRESULT hr = ParseNumber(s.text, number);
      if (FAILED(hr)) return hr;
      out = number != 0;
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Reals print with up to 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20". Text is
// duplicated as is, without UTF-8 conversion.
HRESULT ToText(const Scalar& s, BSTR& out) {
  std::string text;
  switch (s.kind) {
    case Scalar::Empty: break;
    case Scalar::Boolean: text = s.boolean ? "True" : "False"; break;
    case Scalar::Integer: text = std::to_string(s.integer); break;
    case Scalar::Real: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.15g", s.real);
      text = buffer;
      break;
    }
    case Scalar::Text:
      out = SysAllocStringLen(s.text, SysStringLen(s.text));
      return out ? S_OK : E_OUTOFMEMORY;
  }
  out = BstrFromUtf8(text);
  return out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

extern "C" void VariantInit(VARIANTARG* variant) {
  // Zeroes the whole union so no stale pointer remains.
  std::memset(variant, 0, sizeof *variant);
  variant->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANTARG* variant) {
  if (!variant) return E_INVALIDARG;
  VARTYPE vt = variant->vt;
  if (!IsKnown(vt)) return DISP_E_BADVARTYPE;
  // By-reference values are not owned, so for them only the vt is reset; owned arrays, strings and
  // interfaces are released first.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      SafeArrayDestroy(variant->parray);
    } else if (vt == VT_BSTR) {
      SysFreeString(variant->bstrVal);
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && variant->punkVal) {
      variant->punkVal->Release();
    }
  }
  VariantInit(variant);
  return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  if (!IsKnown(source->vt)) return DISP_E_BADVARTYPE;
  // Starts as a byte copy, which is already right for scalars and by-reference values; owned
  // arrays, strings and interfaces are then duplicated or AddRef'ed.
  VARIANT copy = *source;
  VARTYPE vt = source->vt;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (source->parray) {
        HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR && source->bstrVal) {
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && source->punkVal) {
      source->punkVal->AddRef();
    }
  }
  // dest is cleared only after the copy succeeded, so a failed duplicate leaves dest as it was. If
  // the clear fails, the fresh copy is released.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// The flags argument is ignored. Only VT_I4, VT_R8, VT_BOOL and VT_BSTR are produced; any other
// target, or a source that ReadScalar rejects, gives DISP_E_TYPEMISMATCH without touching dest.
extern "C" HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT,
                                     VARTYPE vt) {
  if (!dest || !source) return E_INVALIDARG;
  Scalar value;
  if (!ReadScalar(*source, value)) return DISP_E_TYPEMISMATCH;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  switch (vt) {
    case VT_I4: hr = ToInt32(value, result.lVal); break;
    case VT_R8: hr = ToDouble(value, result.dblVal); break;
    case VT_BOOL: {
      bool flag = false;
      hr = ToBool(value, flag);
      result.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: hr = ToText(value, result.bstrVal); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  // On failure dest is untouched and result owns nothing, because ToText stores a string only on
  // success.
  if (FAILED(hr)) return hr;
  result.vt = vt;
  // Clearing the destination may free the source's text when both are one VARIANT; the result
  // was made before that.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}
