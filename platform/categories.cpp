#include "platform/categories.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {
class GuidEnumerator : public ComObjectRoot<GuidEnumerator>, public IEnumGUID {
 public:
  static constexpr bool kUsesModuleLock = false;
  static std::span<const InterfaceEntry<GuidEnumerator>> InterfaceMap() {
    static constexpr InterfaceEntry<GuidEnumerator> map[] = {
        {&IID_IEnumGUID, CastTo<GuidEnumerator, IEnumGUID>}};
    return map;
  }
  void Set(std::vector<GUID> items, size_t next) {
    items_ = std::move(items);
    next_ = next;
  }

  // A count above 1 requires fetched, while a count of 1 may pass null. With 3 items, next_ at 1
  // and count 5, two GUIDs are copied, *fetched becomes 2, and the call returns S_FALSE.
  HRESULT Next(ULONG count, GUID* items, ULONG* fetched) override {
    if (!items || (count > 1 && !fetched)) return E_POINTER;
    ULONG taken = 0;
    while (taken < count && next_ < items_.size()) items[taken++] = items_[next_++];
    if (fetched) *fetched = taken;
    return taken == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = items_.size() - next_;
    // Clamped to what is left: with 2 items left, Skip(5) moves to the end and returns S_FALSE.
    next_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  // The clone gets its own copy of the list and the same cursor, so each enumerator then advances
  // independently.
  HRESULT Clone(IEnumGUID** copy) override { return Make(items_, next_, copy); }

  static HRESULT Make(std::vector<GUID> items, size_t next, IEnumGUID** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<GuidEnumerator>* object = nullptr;
    HRESULT hr = ComObject<GuidEnumerator>::Create(&object);
    if (FAILED(hr)) return hr;
    object->Set(std::move(items), next);
    object->AddRef();
    *out = object;
    return S_OK;
  }

 private:
  std::vector<GUID> items_;
  size_t next_ = 0;
};

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

// A count of 0 means nothing is listed, so nothing matches.
bool Listed(const GUID& category, ULONG count, const CATID list[]) {
  for (ULONG i = 0; i < count; ++i)
    if (list[i] == category) return true;
  return false;
}

std::vector<GUID> CategoriesOf(const std::string& classKey, const char* kind) {
  std::vector<GUID> categories;
  for (const std::string& name : RegistrySubKeys(RegistryHive::ClassesRoot, classKey + "\\" + kind))
    if (auto category = ParseGuid(name)) categories.push_back(*category);
  return categories;
}

class CategoryManager final : public ICatRegister, public ICatInformation {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_ICatRegister)
      *object = static_cast<ICatRegister*>(this);
    else if (riid == IID_ICatInformation)
      *object = static_cast<ICatInformation*>(this);
    return *object ? S_OK : E_NOINTERFACE;
  }
  // Neither call ever deletes the object; it lives for the process, held by the singleton factory.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID categories[]) override {
    if (count && !categories) return E_POINTER;
    // Stops at the first failure; keys already created for earlier categories stay in place.
    for (ULONG i = 0; i < count; ++i) {
      HRESULT hr = RegistryCreateKey(RegistryHive::ClassesRoot,
                                     ClassKey(clsid) + "\\Implemented Categories\\" +
                                         GuidToString(categories[i]));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID categories[]) override {
    if (count && !categories) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      HRESULT hr = RegistryDeleteTree(RegistryHive::ClassesRoot,
                                      ClassKey(clsid) + "\\Implemented Categories\\" +
                                          GuidToString(categories[i]));
      // A missing key counts as success, so unregistering a category that was never registered
      // returns S_OK.
      if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return hr;
    }
    return S_OK;
  }

  HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID implemented[],
                                  ULONG requiredCount, const CATID required[],
                                  IEnumGUID** classes) override {
    if (!classes) return E_POINTER;
    *classes = nullptr;
    // A count of (ULONG)-1 turns that filter off, and its array is then not checked or read.
    const ULONG any = static_cast<ULONG>(-1);
    if ((implementedCount != any && implementedCount && !implemented) ||
        (requiredCount != any && requiredCount && !required))
      return E_POINTER;
    std::vector<GUID> found;
    for (const std::string& name : RegistrySubKeys(RegistryHive::ClassesRoot, "CLSID")) {
      auto clsid = ParseGuid(name);
      if (!clsid) continue;
      std::string key = "CLSID\\" + name;
      // A class passes when any one of its implemented categories is listed. With the filter off,
      // every class passes, including one with no categories; with a count of 0, none passes.
      bool implements = implementedCount == any;
      for (const GUID& category : CategoriesOf(key, "Implemented Categories"))
        implements = implements || Listed(category, implementedCount, implemented);
      if (!implements) continue;
      // Every required category of the class must be in the caller's list, so a class with none
      // passes. For example, a class requiring A and B is left out when only A is given.
      bool satisfied = true;
      if (requiredCount != any)
        for (const GUID& category : CategoriesOf(key, "Required Categories"))
          satisfied = satisfied && Listed(category, requiredCount, required);
      if (satisfied) found.push_back(*clsid);
    }
    return GuidEnumerator::Make(std::move(found), 0, classes);
  }
};
}  // namespace

IClassFactory* ComponentCategoriesFactory() {
  // A function-local static, so the manager and its factory are created once, on the first call.
  static IClassFactory* factory =
      MakeSingletonFactory(static_cast<ICatRegister*>(new CategoryManager));
  return factory;
}
