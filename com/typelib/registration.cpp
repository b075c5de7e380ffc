/*
 * Produces the registry records that register the driver's own type library and its own
 * interfaces, and the list of removals that undoes them. Keys are built from the library's GUID
 * and its major.minor version. Interfaces of imported libraries are skipped in both directions.
 */
#include "com/typelib/registration.h"

#include <cstdio>

#include "com/typelib/type_library.h"
#include "platform/guid.h"

namespace {

std::string LibraryKey() { return "TypeLib\\" + GuidToString(*DriverLibrary().libid); }

// Major 1 and minor 0 give "1.0".
std::string Version() {
  const LibraryInfo& library = DriverLibrary();
  return std::to_string(library.majorVersion) + "." + std::to_string(library.minorVersion);
}

std::string VersionKey() { return LibraryKey() + "\\" + Version(); }

// Lowercase hex with no prefix: an LCID of 0x409 gives "409", and 0 gives "0".
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

template <class Visit>
void ForEachOwnInterface(Visit visit) {
  for (const InterfaceInfo& interface : kInterfaces)
    if (!kLibraries[interface.libraryIndex].imported) visit(interface);
}

}  // namespace

std::vector<RegistryRecord> TypeLibraryRegistration(std::string_view modulePath,
                                                    std::string_view helpDirectory) {
  const LibraryInfo& library = DriverLibrary();
  const std::string version = VersionKey();
  // The version key holds the help text. The subkey named by LCID and system kind points at the
  // module. FLAGS is "0" and HELPDIR is the help directory.
  std::vector<RegistryRecord> records = {
      {version, "", std::string(library.help)},
      {version + "\\" + Hex(library.lcid) + "\\" + std::string(library.sysKind), "",
       std::string(modulePath)},
      {version + "\\FLAGS", "", "0"},
      {version + "\\HELPDIR", "", std::string(helpDirectory)},
  };
  // Each own interface gets its name as the default value, plus a TypeLib subkey naming the
  // library's GUID and version.
  ForEachOwnInterface([&](const InterfaceInfo& interface) {
    const std::string key = "Interface\\" + GuidToString(*interface.iid);
    records.push_back({key, "", std::string(interface.name)});
    records.push_back({key + "\\TypeLib", "", GuidToString(*library.libid)});
    records.push_back({key + "\\TypeLib", "Version", Version()});
  });
  return records;
}

std::vector<RegistryRemoval> TypeLibraryUnregistration() {
  std::vector<RegistryRemoval> removals;
  ForEachOwnInterface([&](const InterfaceInfo& interface) {
    removals.push_back({"Interface\\" + GuidToString(*interface.iid), false});
  });
  // Interface keys come first, then the version key, then the library key. Only the library key is
  // flagged true.
  removals.push_back({VersionKey(), false});
  removals.push_back({LibraryKey(), true});
  return removals;
}
