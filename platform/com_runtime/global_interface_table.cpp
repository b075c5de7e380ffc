// The process's global interface table.

#include <mutex>
#include <unordered_map>

#include "platform/builtin_classes.h"
#include "platform/com.h"
#include "platform/com_runtime/apartment.h"

namespace {
// The IID is stored with the object, but lookups answer through the object's QueryInterface.
struct Registration {
  IUnknown* object;
  IID iid;
};

// AddRef and Release do nothing and return 1, so the single instance made by
// GlobalInterfaceTableFactory is never freed.
class StdGlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable) {
      *object = static_cast<IGlobalInterfaceTable*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override {
    if (!cookie) return E_INVALIDARG;
    *cookie = 0;
    // The cookie is zeroed before the other checks, so every failure after that leaves 0, which is
    // never a valid cookie.
    if (!object) return E_INVALIDARG;
    if (!CoIsThreadInitialized()) return CO_E_NOTINITIALIZED;
    // The table's reference, which RevokeInterfaceFromGlobal releases.
    object->AddRef();
    // The search below skips 0 and cookies still registered, so a wrapped counter cannot reuse a
    // live cookie.
    std::lock_guard lock(mutex_);
    while (nextCookie_ == 0 || entries_.count(nextCookie_)) ++nextCookie_;
    *cookie = nextCookie_++;
    entries_.emplace(*cookie, Registration{object, riid});
    return S_OK;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    if (!CoIsThreadInitialized()) return CO_E_NOTINITIALIZED;
    IUnknown* object = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return E_INVALIDARG;
      object = it->second.object;
      entries_.erase(it);
    }
    // Released outside the mutex: the object's destruction may use the table itself.
    object->Release();
    return S_OK;
  }

  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!CoIsThreadInitialized()) return CO_E_NOTINITIALIZED;
    IUnknown* registered = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return E_INVALIDARG;
      registered = it->second.object;
      // A reference taken under the lock keeps the object alive if another thread revokes it
      // before QueryInterface runs.
      registered->AddRef();
    }
    HRESULT hr = registered->QueryInterface(riid, object);
    registered->Release();
    return hr;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<DWORD, Registration> entries_;
  DWORD nextCookie_ = 1;
};
}  // namespace

IClassFactory* GlobalInterfaceTableFactory() {
  // The function-local static builds the table and its factory once, on first request, with
  // thread-safe initialization.
  static IClassFactory* factory = MakeSingletonFactory(new StdGlobalInterfaceTable);
  return factory;
}
