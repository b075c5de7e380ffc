/*
 * Serves an in-process library's classes. Constructing a module makes it current, and destroying
 * it restores the module it replaced. Factories are made lazily, one per object-map slot, under
 * mutex_, and the module keeps one reference to each. GetClassObject hands them out, and
 * RegisterClassObjects publishes them to the runtime's class table, recording cookies that
 * RevokeClassObjects takes back. Registration runs each entry's script with MODULE and the common
 * replacements.
 */
#include "platform/com_module.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "platform/com_object.h"
#include "platform/registrar.h"

namespace {
// Holds the most recently constructed module; each module keeps the one it displaced in previous_,
// so modules nest like a stack.
std::atomic<ComModule*> currentModule{nullptr};
}

ComModule::ComModule(std::span<const ObjectMapEntry> objectMap)
    : objectMap_(objectMap), factories_(objectMap.size(), nullptr) {
  previous_ = currentModule.exchange(this);
}

ComModule::~ComModule() {
  RevokeClassObjects();
  for (IClassFactory* factory : factories_)
    if (factory) factory->Release();
  if (globalTable_) globalTable_->Release();
  // Restores previous_ only if this module is still current; if a later module has taken over, the
  // compare fails and the pointer is left alone.
  ComModule* self = this;
  currentModule.compare_exchange_strong(self, previous_);
}

// Atomic, so objects on any thread lock and unlock without mutex_; each returns the count after
// the change.
LONG ComModule::Lock() { return ++lockCount_; }
LONG ComModule::Unlock() { return --lockCount_; }
LONG ComModule::GetLockCount() const { return lockCount_.load(); }

ComModule* ComModule::Current() { return currentModule.load(); }

void ComModule::LockCurrent() {
  if (ComModule* module = Current()) module->Lock();
}

void ComModule::UnlockCurrent() {
  if (ComModule* module = Current()) module->Unlock();
}

HRESULT ComModule::GetGlobalInterfaceTable(IGlobalInterfaceTable** table) {
  if (!table) return E_POINTER;
  *table = nullptr;
  std::lock_guard lock(mutex_);
  // A failed creation leaves globalTable_ null, so the next call tries again.
  if (!globalTable_) {
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable,
                                  reinterpret_cast<void**>(&globalTable_));
    if (FAILED(hr)) return hr;
  }
  globalTable_->AddRef();
  *table = globalTable_;
  return S_OK;
}

void ComModule::AddCommonReplacements(std::map<std::string, std::string>&) {}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (size_t i = 0; i < objectMap_.size(); ++i) {
    const ObjectMapEntry& entry = objectMap_[i];
    if (!entry.createInstance || *entry.clsid != clsid) continue;
    IClassFactory* factory = nullptr;
    {
      std::lock_guard lock(mutex_);
      // The check and the store share the lock, so concurrent first requests make only one
      // factory; it starts at count 0, and the module's single reference lasts until its
      // destructor.
      if (!factories_[i]) {
        ComObject<FunctionClassFactory>* made = nullptr;
        HRESULT hr = ComObject<FunctionClassFactory>::Create(&made, entry.createInstance);
        if (FAILED(hr)) return hr;
        made->AddRef();
        factories_[i] = made;
      }
      factory = factories_[i];
    }
    // Called outside the lock; the module's reference keeps the factory alive.
    return factory->QueryInterface(riid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::CanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ComModule::RegisterClassObjects() {
  for (const ObjectMapEntry& entry : objectMap_) {
    if (!entry.createInstance) continue;
    IClassFactory* factory = nullptr;
    HRESULT hr = GetClassObject(*entry.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = CoRegisterClassObject(*entry.clsid, factory, CLSCTX_INPROC_SERVER, 0, &cookie);
    // CoRegisterClassObject takes its own reference through QueryInterface, so this temporary one
    // is dropped either way; on failure, cookies already recorded stay for RevokeClassObjects.
    factory->Release();
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    classCookies_.push_back(cookie);
  }
  return S_OK;
}

void ComModule::RevokeClassObjects() {
  std::vector<DWORD> cookies;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the list under the lock, so a second revoke does nothing and the runtime is
    // called without mutex_ held.
    cookies.swap(classCookies_);
  }
  for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
}

std::string ComModule::ModulePath() const {
  Dl_info info{};
  // LiveComObjects is defined in this library, so its address finds the file holding the module;
  // the result is empty when it is not found, and the unresolved name is used when realpath fails.
  if (!dladdr(reinterpret_cast<void*>(&LiveComObjects), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

HRESULT ComModule::UpdateRegistryFromScript(const char* script, bool doRegister, bool perUser,
                                            const std::map<std::string, std::string>& extra) {
  // A null script counts as success, so entries without one pass through UpdateRegistryOfClasses.
  if (!script) return S_OK;
  std::map<std::string, std::string> replacements = extra;
  AddCommonReplacements(replacements);
  // emplace keeps an existing key, so a MODULE given in extra or by AddCommonReplacements wins
  // over the module path.
  replacements.emplace("MODULE", ModulePath());
  return RunRegistrationScript(script, replacements,
                               doRegister ? RegistrarAction::Register : RegistrarAction::Unregister,
                               perUser);
}

HRESULT ComModule::UpdateRegistryOfClasses(bool doRegister, bool perUser) {
  for (const ObjectMapEntry& entry : objectMap_) {
    HRESULT hr = UpdateRegistryFromScript(entry.registrationScript, doRegister, perUser);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
