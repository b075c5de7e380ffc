#include "com/typelib/type_library.h"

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
  if (interface.baseIndex >= 0) members = TableMembers(kInterfaces[interface.baseIndex]);
  for (const MemberInfo& member : interface.members) members.push_back(&member);
  return members;
}
