/*
 * Implements the SAFEARRAY calls over two heap blocks: one holds a hidden type header followed by
 * the descriptor, the other holds the elements. SafeArrayCreate checks the type and sizes, writes
 * the VARTYPE into the header and stores the bounds in reverse order. Every accessor reads them
 * back through TypeOf and Bounds and undoes that reversal. String, interface and VARIANT elements
 * own resources: ClearElements releases them on destroy, and copy, get and put each make their own
 * duplicate or reference, so the caller and the array each hold their own.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/types.h"

// The element type lives in a header in front of the descriptor; the elements follow in one
// block, the first dimension varying fastest.
namespace {
// The VARTYPE is copied into the first bytes of this header and the SAFEARRAY descriptor starts
// right after it, so TypeOf reads backwards from the descriptor and SafeArrayDestroy frees from
// this offset back.
constexpr size_t kHeader = 16;
// 2^31: SafeArrayCreate caps both the element count and the element bytes at this, so count *
// elementSize stays at or below 2^31 bytes.
constexpr size_t kMaxBytes = size_t{1} << 31;

// Bytes per element for the supported types; 0 marks every other type, and SafeArrayCreate rejects
// those.
size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// Every array records its VARTYPE; the resource-owning types also get the flag naming which kind
// of element they hold.
USHORT Features(VARTYPE vt) {
  USHORT features = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) features |= FADF_BSTR;
  if (vt == VT_UNKNOWN) features |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) features |= FADF_DISPATCH;
  if (vt == VT_VARIANT) features |= FADF_VARIANT;
  return features;
}

// Copies the header bytes out instead of reading through a cast pointer, so neither their
// alignment nor their type matters.
VARTYPE TypeOf(const SAFEARRAY* array) {
  VARTYPE vt;
  std::memcpy(&vt, reinterpret_cast<const char*>(array) - kHeader, sizeof vt);
  return vt;
}

SAFEARRAYBOUND* Bounds(SAFEARRAY* array) { return array->rgsabound; }

// Product of every dimension's length; any dimension of length 0 makes it 0.
size_t ElementCount(SAFEARRAY* array) {
  size_t count = 1;
  for (USHORT d = 0; d < array->cDims; ++d) count *= Bounds(array)[d].cElements;
  return count;
}

// Releases what the elements own and zeroes them.
void ClearElements(SAFEARRAY* array) {
  VARTYPE vt = TypeOf(array);
  size_t count = ElementCount(array);
  if (vt == VT_BSTR) {
    auto* texts = static_cast<BSTR*>(array->pvData);
    for (size_t i = 0; i < count; ++i) SysFreeString(texts[i]);
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    auto* objects = static_cast<IUnknown**>(array->pvData);
    for (size_t i = 0; i < count; ++i)
      if (objects[i]) objects[i]->Release();
  } else if (vt == VT_VARIANT) {
    auto* variants = static_cast<VARIANT*>(array->pvData);
    for (size_t i = 0; i < count; ++i) VariantClear(&variants[i]);
  }
  // Zeroing after the release loops leaves no freed pointer behind in the element block.
  std::memset(array->pvData, 0, count * array->cbElements);
}

// Maps caller-order indices to an element address, with the first index varying fastest; slot
// cDims-1-d holds the caller's dimension d. With bounds {3 elements, lbound 0} and {4, lbound 1}
// and indices {2, 3}: d=0 gives at 2, offset 2, stride 3; d=1 gives at 2, offset 2+2*3=8. The
// result is pvData + 8*cbElements. Null indices or any index outside its bound give nullptr.
void* ElementAt(SAFEARRAY* array, const LONG* indices) {
  if (!indices) return nullptr;
  size_t offset = 0;
  size_t stride = 1;
  for (USHORT d = 0; d < array->cDims; ++d) {
    const SAFEARRAYBOUND& bound = Bounds(array)[array->cDims - 1 - d];
    // Widened to 64 bits so subtracting two LONGs cannot overflow.
    int64_t at = int64_t{indices[d]} - bound.lLbound;
    if (at < 0 || at >= int64_t{bound.cElements}) return nullptr;
    offset += static_cast<size_t>(at) * stride;
    stride *= bound.cElements;
  }
  return static_cast<char*>(array->pvData) + offset * array->cbElements;
}
}  // namespace

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  size_t elementSize = ElementSize(vt);
  // Up to 64 dimensions, which is what SafeArrayCopy's fixed bounds buffer holds.
  if (elementSize == 0 || dims == 0 || dims > 64 || !bounds) return nullptr;
  size_t count = 1;
  for (UINT d = 0; d < dims; ++d) {
    // Checked before multiplying so count cannot wrap; a zero-length dimension skips the division
    // and makes count 0.
    if (bounds[d].cElements != 0 && count > kMaxBytes / bounds[d].cElements) return nullptr;
    count *= bounds[d].cElements;
  }
  if (count > kMaxBytes / elementSize) return nullptr;
  // SAFEARRAY already contains one bound, so only dims-1 more are added.
  size_t descriptor = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<char*>(std::calloc(1, kHeader + descriptor));
  if (!block) return nullptr;
  // calloc zeroes the elements, so strings and interface pointers start null and VARIANTs start as
  // VT_EMPTY. An empty array still gets one element's worth of storage, so pvData is not null on
  // success.
  void* data = std::calloc(count ? count : 1, elementSize);
  if (!data) {
    std::free(block);
    return nullptr;
  }
  std::memcpy(block, &vt, sizeof vt);
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kHeader);
  array->cDims = static_cast<USHORT>(dims);
  array->fFeatures = Features(vt);
  array->cbElements = static_cast<ULONG>(elementSize);
  array->pvData = data;
  // Stored in reverse: the caller's bounds[0] lands in the last slot, and the readers below undo
  // this.
  for (UINT d = 0; d < dims; ++d) Bounds(array)[dims - 1 - d] = bounds[d];
  return array;
}

// SAFEARRAYBOUND lists the element count before the lower bound.
extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

// A null array is accepted as already done. Elements are released before their block is freed, and
// then the header block is freed from its true start.
extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  ClearElements(array);
  std::free(array->pvData);
  std::free(reinterpret_cast<char*>(array) - kHeader);
  return S_OK;
}

// On any failure *copy stays null and the partial result is destroyed, which releases whatever
// elements were already duplicated.
extern "C" HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!array || !copy) return E_INVALIDARG;
  *copy = nullptr;
  SAFEARRAYBOUND bounds[64];
  // Undoes the stored reversal, so SafeArrayCreate, which reverses again, receives the bounds in
  // caller order.
  for (USHORT d = 0; d < array->cDims; ++d) bounds[d] = Bounds(array)[array->cDims - 1 - d];
  VARTYPE vt = TypeOf(array);
  SAFEARRAY* result = SafeArrayCreate(vt, array->cDims, bounds);
  if (!result) return E_OUTOFMEMORY;
  size_t count = ElementCount(array);
  if (vt == VT_BSTR) {
    auto* from = static_cast<BSTR*>(array->pvData);
    auto* to = static_cast<BSTR*>(result->pvData);
    for (size_t i = 0; i < count; ++i) {
      // A null string stays null, because the new block starts zeroed.
      if (!from[i]) continue;
      to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
      if (!to[i]) {
        SafeArrayDestroy(result);
        return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_VARIANT) {
    auto* from = static_cast<VARIANT*>(array->pvData);
    auto* to = static_cast<VARIANT*>(result->pvData);
    for (size_t i = 0; i < count; ++i) {
      HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (FAILED(hr)) {
        SafeArrayDestroy(result);
        return hr;
      }
    }
  } else {
    // Plain values and interface pointers are copied bytewise; each interface then gets one AddRef
    // so that both arrays own a reference.
    std::memcpy(result->pvData, array->pvData, count * array->cbElements);
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      auto* objects = static_cast<IUnknown**>(result->pvData);
      for (size_t i = 0; i < count; ++i)
        if (objects[i]) objects[i]->AddRef();
    }
  }
  *copy = result;
  return S_OK;
}

extern "C" UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound) {
  if (!array || !lowerBound) return E_INVALIDARG;
  // dim is 1-based in caller order and reads slot cDims-dim. With bounds {3, lbound 0} and {4,
  // lbound 1}, dim 1 reads the last slot and gives 0.
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *lowerBound = Bounds(array)[array->cDims - dim].lLbound;
  return S_OK;
}

extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound) {
  if (!array || !upperBound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  // Computed in 64 bits: lbound 1 with 4 elements gives 1+4-1 = 4.
  const SAFEARRAYBOUND& bound = Bounds(array)[array->cDims - dim];
  *upperBound = static_cast<LONG>(int64_t{bound.lLbound} + bound.cElements - 1);
  return S_OK;
}

extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = TypeOf(array);
  return S_OK;
}

// value points at storage of the element type and receives the caller's own copy: a new BSTR, an
// AddRef'ed interface or a VariantCopy result, each to be freed by the caller.
extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (!array || !value) return E_INVALIDARG;
  void* element = ElementAt(array, indices);
  if (!element) return DISP_E_BADINDEX;
  switch (TypeOf(array)) {
    case VT_BSTR: {
      BSTR text = *static_cast<BSTR*>(element);
      BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      if (text && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(value) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* object = *static_cast<IUnknown**>(element);
      if (object) object->AddRef();
      *static_cast<IUnknown**>(value) = object;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so the caller's uninitialised storage is made
      // VT_EMPTY before that happens.
      VariantInit(static_cast<VARIANT*>(value));
      return VariantCopy(static_cast<VARIANT*>(value), static_cast<VARIANT*>(element));
    default:
      std::memcpy(value, element, array->cbElements);
      return S_OK;
  }
}

// For BSTR and interface arrays, value is the string or pointer itself and may be null; for
// VARIANT and plain arrays, it points at the value and must not be null.
extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (!array) return E_INVALIDARG;
  void* element = ElementAt(array, indices);
  if (!element) return DISP_E_BADINDEX;
  switch (TypeOf(array)) {
    case VT_BSTR: {
      auto text = static_cast<BSTR>(value);
      // The copy is made before the old string is freed, so a failed allocation leaves the element
      // unchanged.
      BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      if (text && !copy) return E_OUTOFMEMORY;
      SysFreeString(*static_cast<BSTR*>(element));
      *static_cast<BSTR*>(element) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto* object = static_cast<IUnknown*>(value);
      // AddRef comes before Release, so putting the object that is already stored keeps its count
      // above zero.
      if (object) object->AddRef();
      IUnknown* old = *static_cast<IUnknown**>(element);
      *static_cast<IUnknown**>(element) = object;
      if (old) old->Release();
      return S_OK;
    }
    case VT_VARIANT:
      if (!value) return E_INVALIDARG;
      return VariantCopy(static_cast<VARIANT*>(element), static_cast<VARIANT*>(value));
    default:
      if (!value) return E_INVALIDARG;
      std::memcpy(element, value, array->cbElements);
      return S_OK;
  }
}
