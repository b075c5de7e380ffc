// Loading the platform puts its built-in classes into the process's class table; unloading it
// takes them out again.

#include "platform/builtin_classes.h"

#include <vector>

namespace {
// The factories live as long as the process, but their code only as long as this library: a
// library that is unloaded must leave no entry in the class table that would call into it.
class BuiltinClasses {
 public:
  BuiltinClasses() {
    const bool categories = Register(CLSID_StdComponentCategoriesMgr, ComponentCategoriesFactory());
    const bool configStore = Register(CLSID_IviConfigStore, ConfigStoreFactory());
    registered_ = categories && configStore;
  }
  ~BuiltinClasses() {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
  }
  BuiltinClasses(const BuiltinClasses&) = delete;
  BuiltinClasses& operator=(const BuiltinClasses&) = delete;

  bool Registered() const { return registered_; }

 private:
  bool Register(REFCLSID clsid, IClassFactory* factory) {
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, 0, &cookie))) {
      return false;
    }
    cookies_.push_back(cookie);
    return true;
  }

  std::vector<DWORD> cookies_;
  bool registered_ = false;
};

const BuiltinClasses builtinClasses;
}  // namespace

// A program that links the platform's static layer names this symbol (platform/CMakeLists.txt), so
// that the linker takes this file from the archive and the registration runs there too.
extern "C" const bool quarn_builtin_classes_registered = builtinClasses.Registered();
