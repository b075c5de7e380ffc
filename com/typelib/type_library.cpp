/*
 * Lookups over the generated tables, plus the driver's loaded type library. Each Find scans its
 * table in order and returns the first match, or null when none matches. LoadDriverTypeLib builds
 * the library once from kTypeLibDescription, and GetClassTypeInfo resolves a class in it by CLSID.
 */
#include "com/typelib/type_library.h"

#include "platform/com_ptr.h"

const InterfaceInfo* FindInterface(REFIID iid) {
  for (const InterfaceInfo& interface : kInterfaces)
    if (*interface.iid == iid) return &interface;
  return nullptr;
}

const InterfaceInfo* FindInterface(std::string_view name) {
  for (const InterfaceInfo& interface : kInterfaces)
    if (interface.name == name) return &interface;
  return nullptr;
}

const ClassInfo* FindClass(std::string_view name) {
  for (const ClassInfo& info : kClasses)
    if (info.name == name) return &info;
  return nullptr;
}

const MemberInfo* FindMember(std::string_view interfaceName, std::string_view memberName) {
  const InterfaceInfo* interface = FindInterface(interfaceName);
  if (!interface) return nullptr;
  for (const MemberInfo& member : interface->members)
    if (member.name == memberName) return &member;
  return nullptr;
}

std::vector<const MemberInfo*> TableMembers(const InterfaceInfo& interface) {
  std::vector<const MemberInfo*> members;
  // The recursion puts the base's entries first. For example, a base with 2 members and an
  // interface with 3 give 5 entries.
  if (interface.baseIndex >= 0) members = TableMembers(kInterfaces[interface.baseIndex]);
  for (const MemberInfo& member : interface.members) members.push_back(&member);
  return members;
}

HRESULT LoadDriverTypeLib(ITypeLib** library) {
  if (!library) return E_POINTER;
  *library = nullptr;
  static ComPtr<ITypeLib> kept;
  // The load runs once; a failed result is kept, so later calls return the same failure without
  // trying again.
  static const HRESULT loaded = LoadTypeLibFromDescription(&kTypeLibDescription, kept.Receive());
  if (FAILED(loaded)) return loaded;
  // The static holds one reference for the process; this added one is the caller's.
  kept->AddRef();
  *library = kept.Get();
  return S_OK;
}

HRESULT GetClassTypeInfo(ClassId id, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ComPtr<ITypeLib> library;
  HRESULT hr = LoadDriverTypeLib(library.Receive());
  if (FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(*Class(id).clsid, info);
}
