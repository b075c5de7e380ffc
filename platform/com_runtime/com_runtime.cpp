// Apartments, the process's class table and CoCreateInstance.

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/builtin_classes.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime/apartment.h"

namespace {
// Per-thread state: initCount counts nested CoInitializeEx calls, and model is the concurrency
// model fixed by the first of them.
struct Apartment {
  int initCount = 0;
  DWORD model = COINIT_MULTITHREADED;
};
thread_local Apartment apartment;

struct ClassRecord {
  CLSID clsid;
  IClassFactory* factory;
};

// Never destroyed: factories may still be released by other static destructors at exit.
struct ClassTable {
  std::mutex mutex;
  std::unordered_map<DWORD, ClassRecord> records;
  // Starts at 1, and the search in CoRegisterClassObject skips 0, so a cookie of 0 never names a
  // registration.
  DWORD nextCookie = 1;
};
ClassTable& Classes() {
  static auto* table = new ClassTable;
  return *table;
}

// Fallback for classes nothing registered; CLSID_StdGlobalInterfaceTable is the only built-in one.
IClassFactory* BuiltinFactory(REFCLSID clsid) {
  if (clsid == CLSID_StdGlobalInterfaceTable) return GlobalInterfaceTableFactory();
  return nullptr;
}
}  // namespace

HRESULT CoInitializeEx(void*, DWORD concurrencyModel) {
  if (concurrencyModel != COINIT_MULTITHREADED && concurrencyModel != COINIT_APARTMENTTHREADED)
    return E_INVALIDARG;
  // A nested call must ask for the same model: multithreaded then apartment-threaded gives
  // RPC_E_CHANGED_MODE and leaves the count alone, while multithreaded twice gives S_FALSE with a
  // count of 2.
  if (apartment.initCount > 0) {
    if (apartment.model != concurrencyModel) return RPC_E_CHANGED_MODE;
    ++apartment.initCount;
    return S_FALSE;
  }
  apartment.model = concurrencyModel;
  apartment.initCount = 1;
  return S_OK;
}

void CoUninitialize() {
  // Calls beyond the count are ignored instead of going negative; at zero the thread is outside
  // any apartment again.
  if (apartment.initCount > 0) --apartment.initCount;
}

bool CoIsThreadInitialized() { return apartment.initCount > 0; }

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = 0;
  IClassFactory* classFactory = nullptr;
  // This reference belongs to the table, and CoRevokeClassObject releases it.
  HRESULT hr = factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&classFactory));
  if (FAILED(hr)) return hr;
  ClassTable& table = Classes();
  // Under the lock, the search below skips 0 and cookies still registered, so wrap-around cannot
  // hand out a live cookie.
  std::lock_guard lock(table.mutex);
  while (table.nextCookie == 0 || table.records.count(table.nextCookie)) ++table.nextCookie;
  *cookie = table.nextCookie++;
  table.records.emplace(*cookie, ClassRecord{clsid, classFactory});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IClassFactory* factory = nullptr;
  {
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    auto it = table.records.find(cookie);
    if (it == table.records.end()) return E_INVALIDARG;
    factory = it->second.factory;
    table.records.erase(it);
  }
  // Released after the mutex is dropped, so the factory's destruction may call back into the class
  // table.
  factory->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The thread must be in an apartment, even for built-in classes.
  if (!CoIsThreadInitialized()) return CO_E_NOTINITIALIZED;
  // Only in-process contexts are served; a context without either in-process flag gives
  // REGDB_E_CLASSNOTREG.
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  ComPtr<IClassFactory> factory;
  {
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    // The latest registration of a class wins.
    DWORD newest = 0;
    for (const auto& [cookie, record] : table.records)
      if (record.clsid == clsid && cookie >= newest) {
        newest = cookie;
        // ComPtr assignment adds a reference, so the factory survives a revoke on another thread
        // once the lock is released.
        factory = record.factory;
      }
  }
  if (!factory) factory = BuiltinFactory(clsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory->QueryInterface(riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  // Asks for IClassFactory itself; the factory's CreateInstance then handles aggregation and riid.
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.ReceiveVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, object);
}

// Zero bytes are rounded up to one, so a zero-size request still gets a block instead of a null
// that would read as failure.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

// Only checks for null; every non-null object counts as running.
HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }
