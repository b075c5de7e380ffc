// Loading the platform puts its built-in classes into the process's class table.

#include "platform/builtin_classes.h"

namespace {
// Never revoked: the factories live as long as the process.
bool Register(REFCLSID clsid, IClassFactory* factory) {
  DWORD cookie = 0;
  return SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, 0, &cookie));
}

bool RegisterBuiltinClasses() {
  bool categories = Register(CLSID_StdComponentCategoriesMgr, ComponentCategoriesFactory());
  bool configStore = Register(CLSID_IviConfigStore, ConfigStoreFactory());
  return categories && configStore;
}
}  // namespace

// A program that links the platform's static layer names this symbol (platform/CMakeLists.txt), so
// that the linker takes this file from the archive and the registration runs there too.
extern "C" const bool quarn_builtin_classes_registered = RegisterBuiltinClasses();
