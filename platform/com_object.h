#pragma once
// Object and module templates for the driver's COM classes:
//
//   class Thing : public ComObjectRoot<Thing>, public ISupportErrorInfo, public IThing {
//    public:
//     static std::span<const InterfaceEntry<Thing>> InterfaceMap() {
//       static constexpr InterfaceEntry<Thing> map[] = {
//           {&IID_ISupportErrorInfo, CastTo<Thing, ISupportErrorInfo>},
//           {&IID_IThing, CastTo<Thing, IThing>}};
//       return map;
//     }
//     HRESULT FinalConstruct();   // optional: runs with the count held at 1; a failure
//     void FinalRelease();        // destroys the object; FinalRelease runs before destruction
//     ...the interfaces' methods...
//   };
//   ComObject<Thing>* thing;  ComObject<Thing>::Create(&thing);  // count 0: AddRef it
//
// QueryInterface searches the map in order; IUnknown is answered by the first entry, which is
// therefore the object's identity. ComAggObject<T> is the same class created inside an outer
// object: its interfaces delegate QueryInterface, AddRef and Release to the outer object, its own
// IUnknown (handed only to the outer) controls its life. CreateComInstance<T> is the creation a
// class factory performs, with or without an outer object.
//
// Every object holds a recursive object lock (ObjectLock()) for the wrappers, takes a lock on
// the process's ComModule for its life (unless the class sets kUsesModuleLock to false, as the
// platform's own objects do), and is counted by LiveComObjects() from construction to
// destruction, so tests can prove that Close and Release free everything.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "platform/com.h"
#include "platform/com_module.h"

// Objects made by these templates in this library and not yet destroyed (the COM runtime's error
// objects are counted in the runtime, not here).
int64_t LiveComObjects();

namespace com_detail {
void CountObject(int delta);

// The creation both object templates share: allocate, run FinalConstruct with the count held at
// 1, destroy the object again when that fails; the object is handed out with a count of 0.
template <class Object, class... Args>
HRESULT CreateObject(Object** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Object* object = nullptr;
  try {
    object = new Object(std::forward<Args>(args)...);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  ++object->Count();
  HRESULT hr = object->Construct();
  --object->Count();
  if (FAILED(hr)) {
    object->Destroy();
    return hr;
  }
  *out = object;
  return S_OK;
}
}  // namespace com_detail

// In a class with several interfaces: one declaration of the IUnknown methods that stands for
// all of them, so that `thing->AddRef()` is not ambiguous; ComObject<T> supplies them.
#define QUARN_DECLARE_IUNKNOWN                                   \
  HRESULT QueryInterface(REFIID riid, void** object) override = 0; \
  ULONG AddRef() override = 0;                                    \
  ULONG Release() override = 0;

template <class T>
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(T* self);
};

template <class T, class I>
IUnknown* CastTo(T* self) {
  return static_cast<I*>(self);
}

template <class T>
HRESULT QueryInterfaceFromMap(T* self, std::span<const InterfaceEntry<T>> map, REFIID riid,
                              void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  if (!map.empty() && riid == IID_IUnknown) {
    found = map.front().cast(self);
  } else {
    for (const auto& entry : map) {
      if (*entry.iid == riid) {
        found = entry.cast(self);
        break;
      }
    }
  }
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *object = found;
  return S_OK;
}

class ComObjectRootBase {
 public:
  static constexpr bool kUsesModuleLock = true;

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  std::recursive_mutex& ObjectLock() { return objectLock_; }

 protected:
  ComObjectRootBase() { com_detail::CountObject(+1); }
  // Virtual so that every class built on it may be deleted through its most derived type only
  // by the templates below; it adds no slot to any interface's table.
  virtual ~ComObjectRootBase() { com_detail::CountObject(-1); }
  ComObjectRootBase(const ComObjectRootBase&) = delete;
  ComObjectRootBase& operator=(const ComObjectRootBase&) = delete;

  std::atomic<ULONG> refCount_{0};

 private:
  std::recursive_mutex objectLock_;
};

template <class T>
class ComObjectRoot : public ComObjectRootBase {
 public:
  // QueryInterface on this object's map, for bodies that hand out another of its interfaces.
  HRESULT InternalQueryInterface(REFIID riid, void** object) {
    return QueryInterfaceFromMap(static_cast<T*>(this), T::InterfaceMap(), riid, object);
  }
  // The identity pointer (no reference added).
  IUnknown* GetUnknown() { return T::InterfaceMap().front().cast(static_cast<T*>(this)); }
};

template <class T>
class ComObject final : public T {
 public:
  template <class... Args>
  explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
    if constexpr (T::kUsesModuleLock) ComModule::LockCurrent();
  }
  ~ComObject() {
    if constexpr (T::kUsesModuleLock) ComModule::UnlockCurrent();
  }

  // A new object with a reference count of 0, FinalConstruct done; the caller takes the first
  // reference. Allocation and construction failures give E_OUTOFMEMORY.
  template <class... Args>
  static HRESULT Create(ComObject** out, Args&&... args) {
    return com_detail::CreateObject(out, std::forward<Args>(args)...);
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return this->InternalQueryInterface(riid, object);
  }
  ULONG AddRef() override { return ++this->refCount_; }
  ULONG Release() override {
    ULONG count = --this->refCount_;
    if (count == 0) Destroy();
    return count;
  }

 private:
  template <class Object, class... Args>
  friend HRESULT com_detail::CreateObject(Object** out, Args&&... args);
  std::atomic<ULONG>& Count() { return this->refCount_; }
  HRESULT Construct() { return this->FinalConstruct(); }
  void Destroy() {
    // References taken and dropped during the final release must not destroy it again.
    this->refCount_ = 0x40000000;
    this->FinalRelease();
    delete this;
  }
};

// T inside an outer object: every interface of T delegates to `outer`.
template <class T>
class ComContainedObject final : public T {
 public:
  explicit ComContainedObject(IUnknown* outer) : outer_(outer) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return outer_->QueryInterface(riid, object);
  }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

 private:
  IUnknown* outer_;
};

template <class T>
class ComAggObject final : public IUnknown {
 public:
  // The contained object is the one counted by LiveComObjects().
  explicit ComAggObject(IUnknown* outer) : contained_(outer) {
    if constexpr (T::kUsesModuleLock) ComModule::LockCurrent();
  }
  ~ComAggObject() {
    if constexpr (T::kUsesModuleLock) ComModule::UnlockCurrent();
  }

  static HRESULT Create(IUnknown* outer, ComAggObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!outer) return E_INVALIDARG;
    return com_detail::CreateObject(out, outer);
  }

  // The non-delegating IUnknown, held by the outer object only.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return contained_.InternalQueryInterface(riid, object);
  }
  ULONG AddRef() override { return ++refCount_; }
  ULONG Release() override {
    ULONG count = --refCount_;
    if (count == 0) Destroy();
    return count;
  }
  T& Contained() { return contained_; }

 private:
  template <class Object, class... Args>
  friend HRESULT com_detail::CreateObject(Object** out, Args&&... args);
  std::atomic<ULONG>& Count() { return refCount_; }
  HRESULT Construct() { return contained_.FinalConstruct(); }
  void Destroy() {
    refCount_ = 0x40000000;
    contained_.FinalRelease();
    delete this;
  }

  std::atomic<ULONG> refCount_{0};
  ComContainedObject<T> contained_;
};

// What a class factory does for CreateInstance: with an outer object only IUnknown may be asked
// for (else CLASS_E_NOAGGREGATION); an object whose QueryInterface fails is destroyed again.
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  if (outer) {
    ComAggObject<T>* aggregate = nullptr;
    HRESULT hr = ComAggObject<T>::Create(outer, &aggregate);
    if (FAILED(hr)) return hr;
    aggregate->AddRef();
    hr = aggregate->QueryInterface(riid, object);
    aggregate->Release();
    return hr;
  }
  ComObject<T>* created = nullptr;
  HRESULT hr = ComObject<T>::Create(&created);
  if (FAILED(hr)) return hr;
  created->AddRef();
  hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

// A class factory that creates through one creation function.
class FunctionClassFactory : public ComObjectRoot<FunctionClassFactory>, public IClassFactory {
 public:
  using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);
  static constexpr bool kUsesModuleLock = false;

  explicit FunctionClassFactory(CreateFunction create) : create_(create) {}
  static std::span<const InterfaceEntry<FunctionClassFactory>> InterfaceMap() {
    static constexpr InterfaceEntry<FunctionClassFactory> map[] = {
        {&IID_IClassFactory, CastTo<FunctionClassFactory, IClassFactory>}};
    return map;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return create_(outer, riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    lock ? ComModule::LockCurrent() : ComModule::UnlockCurrent();
    return S_OK;
  }

 private:
  CreateFunction create_;
};
