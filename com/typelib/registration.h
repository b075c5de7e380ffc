#pragma once
// The registry records of the driver's type library, for the server's registration to write
// (DllRegisterServer, DllInstall) and to remove (DllUnregisterServer). Keys are relative to the
// classes root the registration writes to: the machine's classes, or
// HKEY_CURRENT_USER\Software\Classes when registering per user.
//
//   TypeLib\{LIBID}\1.16             (default) = the library's help string
//   TypeLib\{LIBID}\1.16\409\win32   (default) = the driver library's path
//   TypeLib\{LIBID}\1.16\FLAGS       (default) = "0"
//   TypeLib\{LIBID}\1.16\HELPDIR     (default) = the folder of the help file
//   Interface\{IID}                  (default) = the interface's name      for each interface
//   Interface\{IID}\TypeLib          (default) = "{LIBID}", Version = "1.16"   the library defines
//
// The version, the locale (hexadecimal) and the system kind are written as the library declares
// them; the interfaces of the imported IVI libraries are theirs to register.

#include <string>
#include <string_view>
#include <vector>

struct RegistryRecord {
  std::string key;
  std::string name;  // empty: the key's default value
  std::string value;
};

// In writing order: every key comes after its parent.
std::vector<RegistryRecord> TypeLibraryRegistration(std::string_view modulePath,
                                                    std::string_view helpDirectory);

struct RegistryRemoval {
  std::string key;      // removed with everything below it
  bool onlyWhenEmpty;   // kept while it still has subkeys (another version of the library)
};

// In removal order.
std::vector<RegistryRemoval> TypeLibraryUnregistration();
