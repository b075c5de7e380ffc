// Error objects and the current error object of each thread.

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace {
// Callers fill an error object through ICreateErrorInfo and read it through IErrorInfo, which
// comes first in the map and so is its identity. It takes no lock on ComModule.
class ErrorInfo : public ComObjectRoot<ErrorInfo>, public IErrorInfo, public ICreateErrorInfo {
 public:
  static constexpr bool kUsesModuleLock = false;

  static std::span<const InterfaceEntry<ErrorInfo>> InterfaceMap() {
    static constexpr InterfaceEntry<ErrorInfo> map[] = {
        {&IID_IErrorInfo, CastTo<ErrorInfo, IErrorInfo>},
        {&IID_ICreateErrorInfo, CastTo<ErrorInfo, ICreateErrorInfo>}};
    return map;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Copy(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Copy(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(helpFile_, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Store(source_, source); }
  HRESULT SetDescription(LPOLESTR description) override { return Store(description_, description); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return Store(helpFile_, helpFile); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  // Hands out a fresh copy for the caller to free. The stored length keeps embedded nulls. A
  // stored null gives null with S_OK, and only a failed copy of a non-null string gives
  // E_OUTOFMEMORY.
  static HRESULT Copy(const Bstr& from, BSTR* to) {
    if (!to) return E_INVALIDARG;
    *to = from.Get() ? SysAllocStringLen(from.Get(), SysStringLen(from.Get())) : nullptr;
    return (from.Get() && !*to) ? E_OUTOFMEMORY : S_OK;
  }
  // A null text stores null, clearing the field; a failed copy returns before Attach, so the old
  // value stays.
  static HRESULT Store(Bstr& to, LPOLESTR text) {
    BSTR copy = SysAllocString(text);
    if (text && !copy) return E_OUTOFMEMORY;
    to.Attach(copy);
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  Bstr source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// Releases the thread's error object when the thread ends.
struct ThreadError {
  ComPtr<IErrorInfo> current;
};
thread_local ThreadError threadError;
}  // namespace

// Returns the new object with one reference, as ICreateErrorInfo; the caller queries it for
// IErrorInfo before passing it to SetErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) {
  if (!errorInfo) return E_INVALIDARG;
  *errorInfo = nullptr;
  ComObject<ErrorInfo>* object = nullptr;
  HRESULT hr = ComObject<ErrorInfo>::Create(&object);
  if (FAILED(hr)) return hr;
  object->AddRef();
  *errorInfo = object;
  return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* errorInfo) {
  // ComPtr assignment adds a reference to the new object and releases the old one; passing null
  // clears the thread's error.
  threadError.current = errorInfo;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** errorInfo) {
  if (!errorInfo) return E_INVALIDARG;
  *errorInfo = threadError.current.Detach();
  return *errorInfo ? S_OK : S_FALSE;
}
