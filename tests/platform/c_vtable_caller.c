/* Compiled as C11: proves the public COM header is C, and that a C caller reaches a C++ object
 * through the same table of function pointers the C++ compiler made. */
#include <string.h>

#include "QuarnPlatform/com_base.h"
#include "QuarnPlatform/com_runtime.h"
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

/* An object of the class made through its class factory, the server locked and unlocked on the
 * way; returns the count the object's last Release reported, or -1 when an answer was wrong. */
long CreateThroughFactoryFromC(REFCLSID clsid, REFIID riid) {
  IClassFactory* factory = NULL;
  IUnknown* object = NULL;
  if (CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, NULL, &IID_IClassFactory, (void**)&factory) !=
      S_OK)
    return -1;
  HRESULT created = factory->lpVtbl->CreateInstance(factory, NULL, riid, (void**)&object);
  HRESULT locked = factory->lpVtbl->LockServer(factory, TRUE);
  HRESULT unlocked = factory->lpVtbl->LockServer(factory, FALSE);
  factory->lpVtbl->Release(factory);
  if (created != S_OK || locked != S_OK || unlocked != S_OK) return -1;
  return (long)object->lpVtbl->Release(object);
}

/* An error object made and filled through ICreateErrorInfo, set on the thread, taken back with
 * GetErrorInfo and read through IErrorInfo. Returns 0, or the number of the step that went wrong. */
int ErrorObjectRoundTripFromC(void) {
  static OLECHAR text[] = {'b', 'r', 'o', 'k', 'e', 'n', 0};
  ICreateErrorInfo* created = NULL;
  IErrorInfo* error = NULL;
  IErrorInfo* taken = NULL;
  BSTR description = NULL;
  if (CreateErrorInfo(&created) != S_OK) return 1;
  if (created->lpVtbl->SetDescription(created, text) != S_OK) return 2;
  if (created->lpVtbl->QueryInterface(created, &IID_IErrorInfo, (void**)&error) != S_OK) return 3;
  created->lpVtbl->Release(created);
  if (SetErrorInfo(0, error) != S_OK) return 4;
  error->lpVtbl->Release(error);
  if (GetErrorInfo(0, &taken) != S_OK || taken != error) return 5;
  if (taken->lpVtbl->GetDescription(taken, &description) != S_OK) return 6;
  int same = SysStringLen(description) == 6 && memcmp(description, text, sizeof text) == 0;
  SysFreeString(description);
  if (!same) return 7;
  if (taken->lpVtbl->Release(taken) != 0) return 8;
  return GetErrorInfo(0, &taken) == S_FALSE && taken == NULL ? 0 : 9;
}
