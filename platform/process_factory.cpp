// The factories of classes that live as long as the process: the COM runtime's global interface
// table and the driver's built-in classes each use one (compiled into both libraries).

#include "platform/builtin_classes.h"

namespace {
class ProcessFactory final : public IClassFactory {
 public:
  using Create = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);
  ProcessFactory(IUnknown* object, Create create) : object_(object), create_(create) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (create_) return create_(outer, riid, object);
    if (outer) return CLASS_E_NOAGGREGATION;
    return object_->QueryInterface(riid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  IUnknown* object_;
  Create create_;
};
}  // namespace

IClassFactory* MakeSingletonFactory(IUnknown* object) { return new ProcessFactory(object, nullptr); }

IClassFactory* MakeFunctionFactory(HRESULT (*create)(IUnknown* outer, REFIID riid, void** object)) {
  return new ProcessFactory(nullptr, create);
}
