#pragma once
// The driver library as an in-process COM server: its one module object (lock count, object
// map of the 14 classes, class factories, the process's global interface table), the
// registration of every class, the AppID and the type library into the registry (machine-wide,
// or below HKEY_CURRENT_USER\Software\Classes after DllInstall(true, "user")), and the server's
// entry points. Loading the library puts the root class into the process's class table, so
// CoCreateInstance(CLSID_QuarnPlatform) works without any registration; unloading it takes the
// class out again. The library does not read QUARNLIBDIR32: the environment never changes where
// code is loaded from.
//
// Only the root class has a class factory; the repeated-capability classes are registered but
// made by the driver itself (DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE for them).
//
// The root class's creation is a seam: the layer that assembles the root object with its
// interface entries hands its creation function to SetRootClassCreator; until it does, the
// factory creates QuarnPlatformObject<QuarnPlatformBasePositions>.

#include <map>
#include <string>

#include "platform/com_module.h"

// The AppID every class of the server is registered under.
inline constexpr const char* kQuarnPlatformAppId = "{aeae869e-9473-4398-8bd3-56599079275d}";

class CQuarnPlatformModule : public ComModule {
 public:
  CQuarnPlatformModule();
  // "APPID".
  void AddCommonReplacements(std::map<std::string, std::string>& replacements) override;

  // The AppID script, every class in map order, then the type library; the first failure
  // stops and is returned, and what was written stays.
  HRESULT RegisterServer(bool perUser);
  // The same scripts removed, then the type library; the first failure is returned.
  HRESULT UnregisterServer(bool perUser);
};

// The library's module, made on first use.
CQuarnPlatformModule& QuarnPlatformModule();

using RootCreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);
// Replaces the creation function of the root class's factory; null restores the one above.
void SetRootClassCreator(RootCreateFunction create);

// Whether registration writes below HKEY_CURRENT_USER\Software\Classes; DllInstall(.., "user")
// switches it on for the rest of the process.
bool PerUserRegistration();

extern "C" {
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
// `commandLine` "user" (in any letter case) makes this and every later registration per user.
// Installing undoes a failed registration again and answers the registration's failure.
HRESULT DllInstall(BOOL install, LPCOLESTR commandLine);
}
