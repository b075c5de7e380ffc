#pragma once
// The registry: keys (case-insensitive names, case kept) holding named values, the default
// value having the empty name. Both hives live in one JSON file, "registry.json", in the folder
// named by the environment variable QUARN_REGISTRY_DIR; without it the registry reads as empty
// and refuses writes. Every call reads the file anew and every change rewrites it atomically
// under a file lock, so processes sharing a folder see each other's registrations.
//
// Key paths use "\" between names ("SOFTWARE\IVI"). ClassesRoot reads the merged class view:
// HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\Software\Classes; writing to it
// writes the machine's classes. Absent keys and values answer
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); a file that is not a registry
// HRESULT_FROM_WIN32(ERROR_BADDB).

#include <string>
#include <string_view>
#include <vector>

#include "QuarnPlatform/com_base.h"

enum class RegistryHive { LocalMachine, CurrentUser, ClassesRoot };

struct RegistryValue {
  enum class Type { String, ExpandString, Dword };
  Type type = Type::String;
  std::string text;  // String, ExpandString
  DWORD number = 0;  // Dword

  static RegistryValue String(std::string text) { return {Type::String, std::move(text), 0}; }
  static RegistryValue Dword(DWORD number) { return {Type::Dword, {}, number}; }
};

constexpr const char* kRegistryDirVariable = "QUARN_REGISTRY_DIR";

HRESULT RegistryGetValue(RegistryHive hive, std::string_view key, std::string_view name,
                         RegistryValue* value);
// Creates the key and its parents as needed.
HRESULT RegistrySetValue(RegistryHive hive, std::string_view key, std::string_view name,
                         const RegistryValue& value);
HRESULT RegistryCreateKey(RegistryHive hive, std::string_view key);
HRESULT RegistryDeleteValue(RegistryHive hive, std::string_view key, std::string_view name);
// The key with everything below it.
HRESULT RegistryDeleteTree(RegistryHive hive, std::string_view key);
bool RegistryKeyExists(RegistryHive hive, std::string_view key);
// Names of the subkeys, sorted without regard to case; none for an absent key.
std::vector<std::string> RegistrySubKeys(RegistryHive hive, std::string_view key);

// The ProgID registered for a class ("CLSID\{...}\ProgID" in the class view) as a
// CoTaskMemAlloc'd text; REGDB_E_CLASSNOTREG when the class has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
