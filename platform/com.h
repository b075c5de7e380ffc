#pragma once
// The COM runtime of this platform, in-process only:
//
//   Apartments   CoInitializeEx answers S_OK for a thread's first call, S_FALSE for a repeated
//                call in the same model (each must be balanced by CoUninitialize) and
//                RPC_E_CHANGED_MODE (nothing counted) for a call in the other model. Objects are
//                never marshalled: every interface pointer is usable from every thread.
//   Classes      a process-wide class table: CoRegisterClassObject puts a class factory under a
//                CLSID (the table holds a reference until CoRevokeClassObject); the global
//                interface table, the component category manager and the IVI configuration store
//                are always there. CoCreateInstance and CoGetClassObject answer
//                CO_E_NOTINITIALIZED on a thread without an apartment, REGDB_E_CLASSNOTREG for an
//                unknown class or a context without CLSCTX_INPROC_SERVER.
//   Errors       one current error object per thread: SetErrorInfo adds a reference to the object
//                it is given and releases the one it replaces; GetErrorInfo hands the current one
//                over to the caller (S_FALSE and null when there is none) and leaves none behind.
//                A thread's object is released when the thread ends.
//   Global table CLSID_StdGlobalInterfaceTable: one table per process, guarded by one mutex;
//                registering adds a reference, revoking releases it, getting answers the
//                registered object's QueryInterface; a cookie that is not registered gives
//                E_INVALIDARG. Cookies are non-zero and not reused while registered.

#include <cstddef>

#include "QuarnPlatform/com_base.h"

QUARN_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x46);
QUARN_DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B,
                  0xD1, 0x19);
QUARN_DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                  0x2B, 0xD1, 0x19);
QUARN_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                  0x2B, 0xD1, 0x19);
QUARN_DEFINE_GUID(IID_IGlobalInterfaceTable, 0x00000146, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x46);
QUARN_DEFINE_GUID(CLSID_StdGlobalInterfaceTable, 0x00000323, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x46);

enum : DWORD { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };
enum : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
  // S_OK when errors of that interface carry error objects, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

HRESULT CoInitializeEx(void* reserved, DWORD concurrencyModel);
void CoUninitialize();
// True when the calling thread is in an apartment.
bool CoIsThreadInitialized();

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);
// `factory` is asked for IClassFactory; `context` and `flags` are kept for the record only.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

// Every object here is in-process and running already.
HRESULT OleRun(IUnknown* object);

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo);
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* errorInfo);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** errorInfo);
