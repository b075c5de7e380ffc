#pragma once
// Which COM method a piece of code serves. Every member of the object interface has one
// MethodDescriptor (its interface's IID and name, the method literal and the qualified name),
// made from the type library's metadata on first use and referred to by address only. A wrapper
// puts its descriptor on its driver's call-context stack for the duration of the call:
//
//   const MethodDescriptor& method = DescriptorOf(ComMethod::IQuarnPlatformAlarm_put_Enabled);
//   CallContextScope scope(object->GetDriverNode()->CallContext(), method);
//   ...  // the error reporter's IID and method inserts, the enumeration-text lookups
//
// The stack is kept per driver and per thread: a call on one thread never sees the calls of
// another, nested calls on one thread (a body calling another wrapper) stack up, and asking a
// thread with no call in progress gives no descriptor. No lock is involved; each thread touches
// only its own entries.

#include <string>
#include <string_view>

#include "com/typelib/type_library.h"

class MethodDescriptor {
 public:
  MethodDescriptor(REFIID iid, std::string_view interfaceName, std::string_view methodName);
  MethodDescriptor(const MethodDescriptor&) = delete;
  MethodDescriptor& operator=(const MethodDescriptor&) = delete;

  const IID& Iid() const { return iid_; }
  const std::string& InterfaceName() const { return interfaceName_; }
  const std::string& MethodName() const { return methodName_; }
  // "IQuarnPlatformAlarm.Enabled": the key of the property's simulated value.
  const std::string& QualifiedName() const { return qualifiedName_; }

 private:
  IID iid_;
  std::string interfaceName_;
  std::string methodName_;
  std::string qualifiedName_;
};

// The interface name, "." and the method name without a leading "get_" or "put_" (exactly
// these four characters; "Get_X" and "xget_" stay whole).
std::string QualifiedMethodName(std::string_view interfaceName, std::string_view methodName);

// The descriptor of a member of the type library, named by its declaring interface; the same
// object on every call.
const MethodDescriptor& DescriptorOf(ComMethod method);

// Answered by every node of a driver: the innermost call in progress on the calling thread.
class ICallContextProvider {
 public:
  // Null when the thread has no call of this driver in progress.
  virtual const MethodDescriptor* GetCurrentCall() = 0;

 protected:
  ~ICallContextProvider() = default;
};

// A driver's stack of calls in progress, one per calling thread.
class CallContextStack {
 public:
  CallContextStack() = default;
  CallContextStack(const CallContextStack&) = delete;
  CallContextStack& operator=(const CallContextStack&) = delete;

  void Push(const MethodDescriptor& method);
  // Removes the calling thread's innermost entry of this stack.
  void Pop();
  const MethodDescriptor* Current() const;
};

// Pushes for its lifetime.
class CallContextScope {
 public:
  CallContextScope(CallContextStack& stack, const MethodDescriptor& method) : stack_(stack) {
    stack_.Push(method);
  }
  ~CallContextScope() { stack_.Pop(); }
  CallContextScope(const CallContextScope&) = delete;
  CallContextScope& operator=(const CallContextScope&) = delete;

 private:
  CallContextStack& stack_;
};
