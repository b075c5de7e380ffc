/*
 * Keeps one thread-local list that every CallContextStack shares. Each entry pairs a stack with a
 * descriptor: Push appends, while Pop and Current search from the end for the calling stack's own
 * innermost entry and skip the entries of other drivers. Descriptors are built once, from the type
 * library's member and interface tables, into a deque, which keeps the addresses it hands out
 * valid.
 */
#include "com/framework/call_context.h"

#include <deque>
#include <vector>

namespace {
struct CallEntry {
  const CallContextStack* stack;
  const MethodDescriptor* method;
};
// The calls in progress on this thread, of every driver, innermost last.
thread_local std::vector<CallEntry> threadCalls;
}  // namespace

MethodDescriptor::MethodDescriptor(REFIID iid, std::string_view interfaceName,
                                   std::string_view methodName)
    : iid_(iid),
      interfaceName_(interfaceName),
      methodName_(methodName),
      qualifiedName_(QualifiedMethodName(interfaceName, methodName)) {}

std::string QualifiedMethodName(std::string_view interfaceName, std::string_view methodName) {
  std::string_view property = methodName;
  // "get_Level" becomes "Level", and "put_" is dropped the same way; "Get_Level" stays whole.
  if (property.starts_with("put_") || property.starts_with("get_")) property.remove_prefix(4);
  std::string name;
  name.reserve(interfaceName.size() + 1 + property.size());
  name.append(interfaceName).append(".").append(property);
  return name;
}

const MethodDescriptor& DescriptorOf(ComMethod method) {
  static const std::deque<MethodDescriptor> descriptors = [] {
    std::deque<MethodDescriptor> all;
    for (const MemberInfo& member : kMembers) {
      const InterfaceInfo& declaring = kInterfaces[member.interfaceIndex];
      all.emplace_back(*declaring.iid, declaring.name, member.name);
    }
    return all;
  }();
  // The enumerator's value indexes the descriptors, which are built in the order of kMembers.
  return descriptors[static_cast<size_t>(method)];
}

void CallContextStack::Push(const MethodDescriptor& method) {
  threadCalls.push_back({this, &method});
}

// A stack with no entry on this thread finds nothing, and Pop then does nothing.
void CallContextStack::Pop() {
  for (auto entry = threadCalls.rbegin(); entry != threadCalls.rend(); ++entry) {
    if (entry->stack == this) {
      // std::next(entry).base() turns the reverse iterator into the forward iterator of the same
      // element.
      threadCalls.erase(std::next(entry).base());
      return;
    }
  }
}

const MethodDescriptor* CallContextStack::Current() const {
  for (auto entry = threadCalls.rbegin(); entry != threadCalls.rend(); ++entry)
    if (entry->stack == this) return entry->method;
  return nullptr;
}
