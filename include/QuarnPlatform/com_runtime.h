#ifndef QUARNPLATFORM_COM_RUNTIME_H
#define QUARNPLATFORM_COM_RUNTIME_H
/*
 * The COM runtime a program uses with the driver's object interface: libQuarnCom, one per
 * process, shared by the driver library and the program (link both: pkg-config QuarnPlatform
 * names them). It is in-process only:
 *
 *   Apartments  CoInitializeEx answers S_OK for a thread's first call, S_FALSE for a repeated call
 *               in the same model (each must be balanced by CoUninitialize) and RPC_E_CHANGED_MODE
 *               (nothing counted) for a call in the other model. Objects are never marshalled:
 *               every interface pointer is usable from every thread.
 *   Classes     one class table per process: CoRegisterClassObject puts a class factory under a
 *               CLSID (the table holds a reference until CoRevokeClassObject; the latest
 *               registration of a class wins). Loading the driver library registers its root class
 *               (CLSID_QuarnPlatform). CoCreateInstance and CoGetClassObject answer
 *               CO_E_NOTINITIALIZED on a thread without an apartment, REGDB_E_CLASSNOTREG for an
 *               unknown class or a context without CLSCTX_INPROC_SERVER.
 *   Errors      one current error object per thread: a method that fails with an error object sets
 *               it (SetErrorInfo adds a reference and releases the one it replaces); GetErrorInfo
 *               hands it over to the caller (S_FALSE and null when there is none) and leaves none
 *               behind. An object tells whether its interface sets one through ISupportErrorInfo.
 *               A thread's object is released when the thread ends.
 *
 * The usual sequence:
 *
 *   CoInitializeEx(NULL, COINIT_MULTITHREADED);
 *   CoCreateInstance(CLSID_QuarnPlatform, NULL, CLSCTX_INPROC_SERVER, IID_IQuarnPlatform, &driver);
 *   ...a call fails: GetErrorInfo(0, &error); error->GetDescription(&text); SysFreeString(text);
 *   ...release every interface; DllCanUnloadNow() then answers S_OK;
 *   CoUninitialize();
 */

#include "QuarnPlatform/com_base.h"

QUARN_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x46);
QUARN_DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B,
                  0xD1, 0x19);
QUARN_DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                  0x2B, 0xD1, 0x19);
QUARN_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                  0x2B, 0xD1, 0x19);

#ifdef __cplusplus
enum COINIT : DWORD {
#else
typedef enum COINIT {
#endif
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2
#ifdef __cplusplus
};
#else
} COINIT;
#endif

#ifdef __cplusplus
enum CLSCTX : DWORD {
#else
typedef enum CLSCTX {
#endif
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17
#ifdef __cplusplus
};
#else
} CLSCTX;
#endif

/* ---- interfaces ------------------------------------------------------------------------------ */

#ifdef __cplusplus
struct IClassFactory : IUnknown {
  // A new object; `outer` non-null asks for one inside an aggregate (then only IUnknown).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Each getter hands out a copy the caller frees with SysFreeString.
struct IErrorInfo : IUnknown {
  // The interface that set the error.
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

// Fills an object from CreateErrorInfo; each setter keeps a copy.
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
  // S_OK when a failing method of that interface sets the thread's error object, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
#else
typedef struct IClassFactory IClassFactory;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;

typedef struct IClassFactoryVtbl {
  HRESULT (*QueryInterface)(IClassFactory* self, REFIID riid, void** object);
  ULONG (*AddRef)(IClassFactory* self);
  ULONG (*Release)(IClassFactory* self);
  HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, REFIID riid, void** object);
  HRESULT (*LockServer)(IClassFactory* self, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};

typedef struct IErrorInfoVtbl {
  HRESULT (*QueryInterface)(IErrorInfo* self, REFIID riid, void** object);
  ULONG (*AddRef)(IErrorInfo* self);
  ULONG (*Release)(IErrorInfo* self);
  HRESULT (*GetGUID)(IErrorInfo* self, GUID* guid);
  HRESULT (*GetSource)(IErrorInfo* self, BSTR* source);
  HRESULT (*GetDescription)(IErrorInfo* self, BSTR* description);
  HRESULT (*GetHelpFile)(IErrorInfo* self, BSTR* helpFile);
  HRESULT (*GetHelpContext)(IErrorInfo* self, DWORD* helpContext);
} IErrorInfoVtbl;
struct IErrorInfo {
  const IErrorInfoVtbl* lpVtbl;
};

typedef struct ICreateErrorInfoVtbl {
  HRESULT (*QueryInterface)(ICreateErrorInfo* self, REFIID riid, void** object);
  ULONG (*AddRef)(ICreateErrorInfo* self);
  ULONG (*Release)(ICreateErrorInfo* self);
  HRESULT (*SetGUID)(ICreateErrorInfo* self, REFGUID guid);
  HRESULT (*SetSource)(ICreateErrorInfo* self, LPOLESTR source);
  HRESULT (*SetDescription)(ICreateErrorInfo* self, LPOLESTR description);
  HRESULT (*SetHelpFile)(ICreateErrorInfo* self, LPOLESTR helpFile);
  HRESULT (*SetHelpContext)(ICreateErrorInfo* self, DWORD helpContext);
} ICreateErrorInfoVtbl;
struct ICreateErrorInfo {
  const ICreateErrorInfoVtbl* lpVtbl;
};

typedef struct ISupportErrorInfoVtbl {
  HRESULT (*QueryInterface)(ISupportErrorInfo* self, REFIID riid, void** object);
  ULONG (*AddRef)(ISupportErrorInfo* self);
  ULONG (*Release)(ISupportErrorInfo* self);
  HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* self, REFIID riid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
  const ISupportErrorInfoVtbl* lpVtbl;
};
#endif

/* ---- functions ------------------------------------------------------------------------------- */

QUARN_EXTERN_C_BEGIN
/* `reserved` is unused; `concurrencyModel` is COINIT_MULTITHREADED or COINIT_APARTMENTTHREADED
 * (E_INVALIDARG otherwise). */
HRESULT CoInitializeEx(void* reserved, DWORD concurrencyModel);
void CoUninitialize(void);

/* `context` must include CLSCTX_INPROC_SERVER (or CLSCTX_INPROC_HANDLER); `reserved` is unused. */
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);
/* `factory` is asked for IClassFactory; `context` and `flags` are kept for the record only.
 * The cookie is non-zero and not reused while registered. */
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

/* Every object here is in-process and running already: S_OK for any object. */
HRESULT OleRun(IUnknown* object);

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo);
/* `reserved` is unused. */
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* errorInfo);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** errorInfo);

/* The entry points of an in-process server library, such as libQuarnPlatform: DllCanUnloadNow
 * answers S_OK once none of its objects and no lock on its factories is left. */
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT DllCanUnloadNow(void);
HRESULT DllRegisterServer(void);
HRESULT DllUnregisterServer(void);
HRESULT DllInstall(BOOL install, LPCOLESTR commandLine);
QUARN_EXTERN_C_END

#endif /* QUARNPLATFORM_COM_RUNTIME_H */
