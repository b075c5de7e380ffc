/*
 * Checks how member descriptors are built from the type library and how a driver's call context
 * tracks the call in progress. A descriptor holds an interface id, an interface name and a member
 * name, and its qualified name drops a leading lowercase accessor prefix. A CallContextScope
 * pushes a descriptor when it is made and pops it when it ends, so GetCurrentCall answers the
 * innermost live scope or null. The last tests show that this stack is kept apart per driver and
 * per thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "com/framework/call_context.h"
#include "platform/guid.h"
#include "tests/com/framework/framework_fixture.h"

using namespace framework_test;

namespace {
struct QualifiedCase {
  std::string_view interfaceName, methodName, qualified;
};

// Only an exact lowercase "get_" or "put_" at the very start is removed. "Get_Delay" and
// "xget_Delay" stay whole, a bare "get_" leaves an empty tail ("IX."), and "put" without the
// underscore is kept.
TEST(MethodDescriptors, QualifiedNamesDropOnlyALeadingLowerCaseAccessorPrefix) {
  const QualifiedCase cases[] = {
      {"IQuarnPlatformTriggerSource", "get_Delay", "IQuarnPlatformTriggerSource.Delay"},
      {"IQuarnPlatformAlarm", "put_Enabled", "IQuarnPlatformAlarm.Enabled"},
      {"IIviLxiSyncTriggerSources", "RemoveAllCustomTriggerSources",
       "IIviLxiSyncTriggerSources.RemoveAllCustomTriggerSources"},
      {"IIviLxiSyncTriggerAlarms", "Add", "IIviLxiSyncTriggerAlarms.Add"},
      {"IX", "Get_Delay", "IX.Get_Delay"},
      {"IX", "xget_Delay", "IX.xget_Delay"},
      {"IX", "get_", "IX."},
      {"IX", "put", "IX.put"},
  };
  for (const QualifiedCase& c : cases) {
    // A null interface id is enough here because only names are compared.
    MethodDescriptor descriptor(GUID_NULL, c.interfaceName, c.methodName);
    EXPECT_EQ(descriptor.QualifiedName(), c.qualified) << c.methodName;
  }
}

TEST(MethodDescriptors, EveryMemberHasOneDescriptorFromTheTypeLibrary) {
  for (size_t i = 0; i < kComMethodCount; ++i) {
    const auto method = static_cast<ComMethod>(i);
    const MemberInfo& member = Member(method);
    const InterfaceInfo& declaring = kInterfaces[member.interfaceIndex];
    const MethodDescriptor& descriptor = DescriptorOf(method);
    // Asking twice gives the same address, so each member has one shared descriptor rather than a
    // fresh one per call.
    EXPECT_EQ(&descriptor, &DescriptorOf(method));
    EXPECT_EQ(descriptor.Iid(), *declaring.iid);
    EXPECT_EQ(descriptor.InterfaceName(), declaring.name);
    EXPECT_EQ(descriptor.MethodName(), member.name);
    // Methods qualify with their own name, properties with the property name, so get_Delay and
    // put_Delay both end in ".Delay".
    const std::string_view tail = member.kind == MemberKind::Method ? member.name : member.property;
    EXPECT_EQ(descriptor.QualifiedName(), std::string(declaring.name) + "." + std::string(tail));
  }
  // Pins the number of members; adding or removing one in the type library must change this count.
  EXPECT_EQ(kComMethodCount, 332u);
  EXPECT_EQ(DescriptorOf(ComMethod::IIviLxiSyncTriggerAlarm_Configure).Iid(),
            GuidLiteral("{47ED5351-A398-11D4-BA58-000064657374}"));
}

TEST(CallContext, NestedCallsStackUpAndAnEmptyStackGivesNoCall) {
  auto driver = Make<TestDriver>();
  const MethodDescriptor& outer = DescriptorOf(ComMethod::IIviLxiSyncTriggerSource_put_Delay);
  const MethodDescriptor& inner = DescriptorOf(ComMethod::IQuarnPlatformTriggerSource_put_Delay);
  EXPECT_EQ(driver->GetCurrentCall(), nullptr);
  {
    // Leaving the inner scope must restore the outer descriptor, not clear the stack.
    CallContextScope first(driver->CallContext(), outer);
    EXPECT_EQ(driver->GetCurrentCall(), &outer);
    {
      CallContextScope second(driver->CallContext(), inner);
      EXPECT_EQ(driver->GetCurrentCall(), &inner);
    }
    EXPECT_EQ(driver->GetCurrentCall(), &outer);
  }
  EXPECT_EQ(driver->GetCurrentCall(), nullptr);
}

TEST(CallContext, TwoDriversOnOneThreadKeepTheirOwnCalls) {
  auto a = Make<TestDriver>();
  auto b = Make<TestDriver>();
  const MethodDescriptor& first = DescriptorOf(ComMethod::IQuarnPlatformAlarm_get_Enabled);
  const MethodDescriptor& second = DescriptorOf(ComMethod::IQuarnPlatformFan_get_Speed);
  // Each driver keeps its own context, so a scope on b does not hide a's call on the same thread.
  CallContextScope inA(a->CallContext(), first);
  CallContextScope inB(b->CallContext(), second);
  EXPECT_EQ(a->GetCurrentCall(), &first);
  EXPECT_EQ(b->GetCurrentCall(), &second);
}

// Two threads inside calls of one driver at the same time, each reporting an error while the
// other's call is in progress: each error names its own thread's interface and method.
TEST(CallContext, AnErrorOnOneThreadNeverCarriesAnotherThreadsCall) {
  auto driver = Make<TestDriver>();
  const MethodDescriptor* calls[] = {&DescriptorOf(ComMethod::IQuarnPlatformAlarm_get_Enabled),
                                     &DescriptorOf(ComMethod::IQuarnPlatformLine_put_Reserved)};
  // The first wait puts both threads inside their scopes before either reports. The second keeps
  // each scope alive until both have taken their error, so a shared context would show the other
  // thread's call.
  std::barrier both(2);
  std::atomic<int> mismatches = 0;
  auto run = [&](const MethodDescriptor* mine) {
    for (int round = 0; round < 200; ++round) {
      CallContextScope scope(driver->CallContext(), *mine);
      both.arrive_and_wait();
      driver->GetErrorReporter()->ReportMethodNotSupported(
          driver->GetErrorReporter()->CurrentMethodName());
      const PostedError posted = TakePostedError();
      // A round counts as wrong if the posted interface id or the quoted method name belongs to
      // the other thread's call.
      if (posted.iid != mine->Iid() ||
          posted.description.find("'" + mine->MethodName() + "'") == std::string::npos)
        ++mismatches;
      both.arrive_and_wait();
    }
  };
  std::thread other(run, calls[1]);
  run(calls[0]);
  other.join();
  EXPECT_EQ(mismatches, 0);
  // A fresh thread sees no call, although two other threads used this driver.
  std::thread([&] { EXPECT_EQ(driver->GetCurrentCall(), nullptr); }).join();
}
}  // namespace
