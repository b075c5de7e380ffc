/* Compiled as C11: proves the public COM header is C, and that a C caller reaches a C++ object
 * through the same table of function pointers the C++ compiler made. */
#include "QuarnPlatform/com_base.h"
#include "QuarnPlatform/ivi_c_types.h"
#include "platform/ivi_session/ivi_session.h"

QUARN_DEFINE_GUID(IID_ICVtableProbe, 0x6D1C44A0, 0x1B2C, 0x4D3E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4,
                  0xE5, 0xF6);

/* Asks the object for IID_ICVtableProbe and for IUnknown, and releases what it got; returns the
 * reference count the last Release reported, or -1 when an answer was wrong. */
long CallObjectFromC(IUnknown* object) {
  void* probe = NULL;
  void* unknown = NULL;
  if (object->lpVtbl->QueryInterface(object, &IID_ICVtableProbe, &probe) != S_OK) return -1;
  if (object->lpVtbl->QueryInterface(object, &IID_IUnknown, &unknown) != S_OK) return -1;
  if (!IsEqualGUID(&IID_IUnknown, &IID_IUnknown) || IsEqualGUID(&IID_IUnknown, &GUID_NULL))
    return -1;
  ((IUnknown*)probe)->lpVtbl->Release((IUnknown*)probe);
  return (long)((IUnknown*)unknown)->lpVtbl->Release((IUnknown*)unknown);
}

/* A BSTR made and measured from C. */
UINT MeasureBstrFromC(void) {
  static const OLECHAR text[] = {'a', 0, 'b', 0};
  BSTR copy = SysAllocStringLen(text, 3);
  UINT length = SysStringLen(copy);
  SysFreeString(copy);
  return length;
}
