#pragma once
// The object interface as data: the type library QuarnPlatformLib with the IVI interfaces it
// imports, generated from com/typelib/type_library.decl into com/typelib/type_library_data.h
// (shapes in com/typelib/metadata.h). kMembers is indexed by ComMethod, kInterfaces by
// InterfaceId, kClasses by ClassId.

#include <string_view>
#include <vector>

#include "com/typelib/type_library_data.h"

constexpr const MemberInfo& Member(ComMethod method) {
  return kMembers[static_cast<size_t>(method)];
}
constexpr const InterfaceInfo& Interface(InterfaceId id) {
  return kInterfaces[static_cast<size_t>(id)];
}
constexpr const ClassInfo& Class(ClassId id) { return kClasses[static_cast<size_t>(id)]; }

// The library the driver defines itself (the last one; the others are imported).
constexpr const LibraryInfo& DriverLibrary() { return kLibraries[std::size(kLibraries) - 1]; }

// Null when nothing of that identifier or name is declared.
const InterfaceInfo* FindInterface(REFIID iid);
const InterfaceInfo* FindInterface(std::string_view name);
const ClassInfo* FindClass(std::string_view name);
// A member declared by the interface itself (not one of its base's).
const MemberInfo* FindMember(std::string_view interfaceName, std::string_view memberName);

// The members of an interface's table of functions after IUnknown's three, its base's first;
// entry i sits in slot 3 + i.
std::vector<const MemberInfo*> TableMembers(const InterfaceInfo& interface);

// The driver's type library (kTypeLibDescription), loaded on first use and kept for the life of
// the process; the registration of the server registers it. The reference is the caller's.
HRESULT LoadDriverTypeLib(ITypeLib** library);
// The type description of a class, from that library; E_POINTER for a null `info`.
HRESULT GetClassTypeInfo(ClassId id, ITypeInfo** info);
