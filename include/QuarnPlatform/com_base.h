#ifndef QUARNPLATFORM_COM_BASE_H
#define QUARNPLATFORM_COM_BASE_H
/*
 * The C-compatible basics of the driver's object interface, usable from C11 and C++20:
 *
 *   - the 32-bit integer types of the interfaces (never Linux `long`), HRESULT and its codes;
 *   - GUID/IID/CLSID, compared by content, with QUARN_DEFINE_GUID to declare constants;
 *   - IUnknown: in C++ an abstract struct whose virtual slots are its declaration order, in C the
 *     same object seen as a pointer to a table of function pointers (`obj->lpVtbl->AddRef(obj)`);
 *     the Itanium C++ ABI places the first virtual function at the vtable pointer's target, so
 *     both views call the same functions. Interfaces therefore declare no virtual destructor;
 *   - BSTR: UTF-16 (`char16_t`) text with a 32-bit byte length in front and a terminating zero;
 *     a null BSTR is the empty text. Sys* functions allocate and free them;
 *   - VARIANT (the subset of types listed below) and SAFEARRAY with the functions that make,
 *     copy, convert and free them.
 *
 * Ownership follows COM: a function that hands out an interface pointer has added a reference;
 * VariantClear frees what a VARIANT owns (a BSTR, a reference, an array) but never the target
 * of a VT_BYREF value. Every function here is safe to call from any thread.
 */

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <string.h>
#include <uchar.h>
#endif

#ifdef __cplusplus
#define QUARN_EXTERN_C extern "C"
#define QUARN_EXTERN_C_BEGIN extern "C" {
#define QUARN_EXTERN_C_END }
#else
#define QUARN_EXTERN_C extern
#define QUARN_EXTERN_C_BEGIN
#define QUARN_EXTERN_C_END
#endif

/* ---- integer and text types ------------------------------------------------------------------ */

typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int8_t CHAR;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
typedef LONG SCODE;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef DWORD LCID;
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#ifdef __cplusplus
#define QUARN_CAST(type, value) static_cast<type>(value)
#else
#define QUARN_CAST(type, value) ((type)(value))
#endif

#define VARIANT_TRUE QUARN_CAST(VARIANT_BOOL, -1)
#define VARIANT_FALSE QUARN_CAST(VARIANT_BOOL, 0)
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* ---- results --------------------------------------------------------------------------------- */

/* An HRESULT from its unsigned 32-bit spelling, such as QUARN_HRESULT(0x80004005). */
#define QUARN_HRESULT(code) QUARN_CAST(HRESULT, code##u)

#ifdef __cplusplus
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
#else
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#define S_OK QUARN_HRESULT(0x00000000)
#define S_FALSE QUARN_HRESULT(0x00000001)
#define NOERROR S_OK
#define E_UNEXPECTED QUARN_HRESULT(0x8000FFFF)
#define E_NOTIMPL QUARN_HRESULT(0x80004001)
#define E_NOINTERFACE QUARN_HRESULT(0x80004002)
#define E_POINTER QUARN_HRESULT(0x80004003)
#define E_ABORT QUARN_HRESULT(0x80004004)
#define E_FAIL QUARN_HRESULT(0x80004005)
#define E_ACCESSDENIED QUARN_HRESULT(0x80070005)
#define E_HANDLE QUARN_HRESULT(0x80070006)
#define E_OUTOFMEMORY QUARN_HRESULT(0x8007000E)
#define E_INVALIDARG QUARN_HRESULT(0x80070057)
#define CLASS_E_NOAGGREGATION QUARN_HRESULT(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE QUARN_HRESULT(0x80040111)
#define REGDB_E_CLASSNOTREG QUARN_HRESULT(0x80040154)
#define CO_E_NOTINITIALIZED QUARN_HRESULT(0x800401F0)
#define RPC_E_CHANGED_MODE QUARN_HRESULT(0x80010106)
#define DISP_E_MEMBERNOTFOUND QUARN_HRESULT(0x80020003)
#define DISP_E_TYPEMISMATCH QUARN_HRESULT(0x80020005)
#define DISP_E_UNKNOWNNAME QUARN_HRESULT(0x80020006)
#define DISP_E_BADVARTYPE QUARN_HRESULT(0x80020008)
#define DISP_E_EXCEPTION QUARN_HRESULT(0x80020009)
#define DISP_E_OVERFLOW QUARN_HRESULT(0x8002000A)
#define DISP_E_BADINDEX QUARN_HRESULT(0x8002000B)
#define DISP_E_BADPARAMCOUNT QUARN_HRESULT(0x8002000E)
#define TYPE_E_ELEMENTNOTFOUND QUARN_HRESULT(0x8002802B)

/* ---- GUID ------------------------------------------------------------------------------------ */

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID CATID;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

#define QUARN_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;

static inline int IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(a, b, sizeof(GUID)) == 0; }

#define QUARN_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name __attribute__((unused)) = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

QUARN_DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
QUARN_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
QUARN_DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* ---- IUnknown and IDispatch ------------------------------------------------------------------ */

typedef struct VARIANT VARIANT;
typedef VARIANT VARIANTARG;
typedef struct SAFEARRAY SAFEARRAY;

/* Arguments of IDispatch::Invoke; rgvarg holds the arguments last first. */
typedef struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;
/* Exception details of Invoke; this platform never fills one, callers pass null. */
typedef struct EXCEPINFO EXCEPINFO;

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define LOCALE_USER_DEFAULT QUARN_CAST(LCID, 0x0400)

#ifdef __cplusplus
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct ITypeInfo;

// Late binding, as far as trace listeners need it: look a name up, then invoke it.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT nameCount, LCID lcid,
                                DISPID* dispIds) = 0;
  virtual HRESULT Invoke(DISPID dispId, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};
#else
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(IUnknown* self, REFIID riid, void** object);
  ULONG (*AddRef)(IUnknown* self);
  ULONG (*Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};
typedef struct IDispatch IDispatch;
#endif

/* ---- BSTR ------------------------------------------------------------------------------------ */

QUARN_EXTERN_C_BEGIN
/* A copy of the zero-terminated text; null for a null text or when memory runs out. */
BSTR SysAllocString(const OLECHAR* text);
/* `length` units of `text` (zeros included), or that many zero units when text is null. */
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
/* Length in UTF-16 units (0 for null), from the prefix, so embedded zeros count. */
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
QUARN_EXTERN_C_END

/* ---- VARIANT --------------------------------------------------------------------------------- */

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    void* byref;
  };
};

QUARN_EXTERN_C_BEGIN
/* Sets VT_EMPTY. */
void VariantInit(VARIANTARG* variant);
/* Frees what the value owns and sets VT_EMPTY; DISP_E_BADVARTYPE for a type outside the subset. */
HRESULT VariantClear(VARIANTARG* variant);
/* Clears `dest`, then copies `source` deeply (BSTR copied, reference added, array copied);
 * a VT_BYREF value is copied as the pointer. */
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
/* Converts `source` into `dest` (which may be the same VARIANT) as VT_I4, VT_R8, VT_BOOL or
 * VT_BSTR, from VT_EMPTY, VT_I1/I2/I4/INT/UI1/UI2/UI4, VT_R4/R8, VT_BOOL or VT_BSTR (by
 * reference too). Texts convert as decimal numbers or as "true"/"false" in any letter case;
 * doubles round half to even; a value that does not fit gives DISP_E_OVERFLOW, a text that is no
 * number DISP_E_TYPEMISMATCH. On failure `dest` is left as it was. `flags` is unused. */
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE vt);
QUARN_EXTERN_C_END

/* ---- SAFEARRAY ------------------------------------------------------------------------------- */

typedef struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

/* rgsabound holds cDims bounds, the last dimension first. */
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

QUARN_EXTERN_C_BEGIN
/* An array of `dims` dimensions whose bounds are given first dimension first, elements zeroed.
 * Element types: VT_I1/I2/I4/INT/UI1/UI2/UI4/UINT/I8/UI8, VT_R4/R8, VT_BOOL, VT_BSTR,
 * VT_UNKNOWN, VT_DISPATCH, VT_VARIANT. Null for another type or when memory runs out. */
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
/* A deep copy (texts copied, references added) into *copy. */
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
/* Frees the elements (texts, references, VARIANTs) and the array. */
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
/* dim counts from 1 (the first dimension); DISP_E_BADINDEX outside 1..cDims. */
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
/* indices: one per dimension, first dimension first; DISP_E_BADINDEX outside the bounds.
 * Get copies out (a new BSTR, an added reference, a VARIANT copy into an uninitialised VARIANT);
 * Put stores a copy. `value` points at the element's type, except that for VT_BSTR, VT_UNKNOWN and
 * VT_DISPATCH Put takes the BSTR or interface pointer itself. */
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
QUARN_EXTERN_C_END

#endif /* QUARNPLATFORM_COM_BASE_H */
