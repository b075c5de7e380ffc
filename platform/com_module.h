#pragma once
// ComModule: the module of an in-process COM server library. It counts locks (every object of
// the library holds one, as does IClassFactory::LockServer), serves the class factories of its
// object map (made once per class under the module's mutex and kept), puts them into the
// process's class table, registers and unregisters the classes through their registration
// scripts (see platform/registrar.h), and keeps the process's global interface table on first
// request. The most recently constructed module is the process's module (Current()).

#include <atomic>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/com.h"

struct ObjectMapEntry {
  const CLSID* clsid;
  const char* progId;            // the versioned programmatic identifier
  const char* registrationScript;  // registrar script text; null when there is none
  // Creates an instance (CreateComInstance<T>); null for a class that is registered but that
  // clients cannot create.
  HRESULT (*createInstance)(IUnknown* outer, REFIID riid, void** object);
};

class ComModule {
 public:
  explicit ComModule(std::span<const ObjectMapEntry> objectMap = {});
  virtual ~ComModule();
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  virtual LONG Lock();
  virtual LONG Unlock();
  virtual LONG GetLockCount() const;
  // On first use creates CLSID_StdGlobalInterfaceTable and keeps it; returns it with a reference
  // added. E_POINTER for a null out-pointer.
  virtual HRESULT GetGlobalInterfaceTable(IGlobalInterfaceTable** table);
  // Replacements that every script of this module gets (such as "APPID"); the module adds
  // "MODULE" itself.
  virtual void AddCommonReplacements(std::map<std::string, std::string>& replacements);

  static ComModule* Current();
  static void LockCurrent();
  static void UnlockCurrent();

  // DllGetClassObject: E_POINTER for a null out-pointer; the first map entry with a creation
  // function and that CLSID gets its factory made once and asked for riid;
  // CLASS_E_CLASSNOTAVAILABLE when there is none.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
  // DllCanUnloadNow: S_OK when no lock is held, else S_FALSE.
  HRESULT CanUnloadNow() const;
  // Makes every creatable class of the map reachable through CoCreateInstance.
  HRESULT RegisterClassObjects();
  void RevokeClassObjects();

  // Runs a script (register or unregister) with the common replacements, "MODULE" (the path of
  // the library holding this module) and `extra`. Per-user writes what the script puts under
  // HKCR below HKEY_CURRENT_USER\Software\Classes.
  HRESULT UpdateRegistryFromScript(const char* script, bool doRegister, bool perUser,
                                   const std::map<std::string, std::string>& extra = {});
  // The scripts of every map entry, in map order; the first failure stops and is returned.
  HRESULT UpdateRegistryOfClasses(bool doRegister, bool perUser);
  // Full path of the shared library or program that contains this module.
  std::string ModulePath() const;

 private:
  std::span<const ObjectMapEntry> objectMap_;
  std::atomic<LONG> lockCount_{0};
  std::mutex mutex_;
  std::vector<IClassFactory*> factories_;  // one per map entry, made on first request
  std::vector<DWORD> classCookies_;
  IGlobalInterfaceTable* globalTable_ = nullptr;
  ComModule* previous_ = nullptr;
};
